// The widget kinds of the main window beyond GTK's own: the layout's labels,
// the multi-line edit boxes and the link label. UI thread only.
#ifndef MORVELLIN_UI_WINDOW_WIDGETS_H_
#define MORVELLIN_UI_WINDOW_WIDGETS_H_

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace morvellin {

// A label of the layout: its caption on one line, left, centred vertically in
// the box the layout gives it, even where the font's line is a pixel taller
// than the box.
class Caption : public Gtk::Label {
 protected:
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
};

// A multi-line edit box: a text view in a frame without visible scroll bars,
// wrapping at the box's width. Enter types CR LF, so that every line of the
// box's text ends the same way whatever was typed; text put in keeps its own.
//
// Marked text is drawn red and its lines show a note as their tooltip. One
// tag draws every mark: a text view slows down with every tag its text
// carries, and a box may hold tens of thousands of marked lines. The notes
// are kept by line, and moved with the lines by every insert and erase, the
// user's too; a tooltip shows only over text that is still red.
class MultiLineBox : public Gtk::ScrolledWindow {
 public:
  MultiLineBox();
  ~MultiLineBox() override;
  Gtk::TextView view;

  // Scrolls the caret into view, now and once more when GTK has measured
  // the lines that were just added.
  void ScrollToCaret();

  // Inserts `utf8` at the caret drawn in red, with `note` (UTF-8) as the
  // tooltip of its lines; the text itself is as insert_at_cursor makes it.
  void InsertMarkedAtCaret(const std::string& utf8, const std::string& note);

  // Replaces the whole text with `utf8`, unmarked.
  void SetText(const std::string& utf8);

  // A stretch [begin, end) of a text, in bytes, to be marked with `note`.
  struct MarkedStretch {
    size_t begin = 0;
    size_t end = 0;
    std::string note;  // UTF-8
  };
  // Replaces the whole text with `utf8` in one insert, then marks
  // `stretches` of it: ascending, apart, each starting a line; one out of
  // order or beyond the text is left unmarked. The caret goes to the end.
  void SetMarkedText(const std::string& utf8, const std::vector<MarkedStretch>& stretches);

  // The note of the marked text under the point (x, y) of the view, in its
  // widget's coordinates, as its tooltip shows it; empty over unmarked text.
  std::string NoteAt(int x, int y);

 private:
  // Lines first to last (a text view's lines, from 0) and their note.
  struct MarkedLines {
    int first = 0;
    int last = 0;
    std::string note;
  };

  bool OnKeyPress(GdkEventKey* event);
  void ScrollToCaretLater();
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  void ReplaceText(const std::string& utf8, const std::vector<MarkedStretch>& stretches);
  // Drops every mark, before the text is replaced.
  void ForgetMarks();
  // The red tag, made and put in the buffer's table when first needed.
  const Glib::RefPtr<Gtk::TextTag>& RedTag();
  // Marks the text from `start` to `end`, just drawn red, with `note`; the
  // note replaces any other on those lines.
  void AddMark(const Gtk::TextIter& start, const Gtk::TextIter& end, const std::string& note);
  // Keep marks_ on their lines as the buffer's text changes.
  void BeforeInsert(const Gtk::TextIter& at);
  void AfterInsert(const Gtk::TextIter& end);
  void BeforeErase(const Gtk::TextIter& start, const Gtk::TextIter& end);
  // The first mark whose last line is `line` or later.
  std::vector<MarkedLines>::iterator FirstMarkReaching(int line);

  bool scroll_pending_ = false;
  // The view's buffer, which it lets go of while the whole text is replaced.
  const Glib::RefPtr<Gtk::TextBuffer> buffer_;
  Glib::RefPtr<Gtk::TextTag> red_;  // in the buffer's table only while set
  // Ascending and apart.
  std::vector<MarkedLines> marks_;
  // Where the insert under way began.
  int insert_line_ = 0;
  int insert_line_offset_ = 0;
};

// A label that answers the release of the left mouse button over it, when the
// button was also pressed over it.
class LinkLabel : public Gtk::EventBox {
 public:
  LinkLabel();
  Caption label;
  std::function<void()> on_release;

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WINDOW_WIDGETS_H_

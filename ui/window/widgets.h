// The widget kinds of the main window beyond GTK's own: the layout's labels,
// the multi-line edit boxes and the link label. UI thread only.
#ifndef MORVELLIN_UI_WINDOW_WIDGETS_H_
#define MORVELLIN_UI_WINDOW_WIDGETS_H_

#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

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
class MultiLineBox : public Gtk::ScrolledWindow {
 public:
  MultiLineBox();
  Gtk::TextView view;

  // Scrolls the caret into view, now and once more when GTK has measured
  // the lines that were just added.
  void ScrollToCaret();

  // Inserts `utf8` at the caret drawn in red, with `note` (UTF-8) as the
  // tooltip of that text; the text itself is as insert_at_cursor makes it.
  void InsertMarkedAtCaret(const std::string& utf8, const std::string& note);
  // The note of the marked text under the point (x, y) of the view, in its
  // widget's coordinates, as its tooltip shows it; empty over unmarked text.
  std::string NoteAt(int x, int y);
  // Drops every mark, before the text is replaced.
  void ForgetMarks();

 private:
  bool OnKeyPress(GdkEventKey* event);
  void ScrollToCaretLater();
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

  bool scroll_pending_ = false;
  // One tag per marked stretch of text, with its note; text that the user
  // edits keeps the tag of its neighbours, as a text view does.
  std::map<Gtk::TextTag*, std::pair<Glib::RefPtr<Gtk::TextTag>, std::string>> marks_;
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

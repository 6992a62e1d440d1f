// The widget kinds of the main window beyond GTK's own: the layout's labels,
// the multi-line edit boxes and the link label. UI thread only.
#ifndef MORVELLIN_UI_WINDOW_WIDGETS_H_
#define MORVELLIN_UI_WINDOW_WIDGETS_H_

#include <gtkmm.h>

#include <functional>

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

 private:
  bool OnKeyPress(GdkEventKey* event);
  void ScrollToCaretLater();

  bool scroll_pending_ = false;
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

// BusyState: the one rule for "a handler is running" in the main window.
// While a handler runs (and during the waits it makes), input to the window is
// dropped, not queued, while other windows such as dialogs still get theirs; a
// click that reaches another handler meanwhile (only a programmatic one can)
// is dropped as well; a close request waits, and the window is hidden as soon
// as the outermost busy scope ends.
//
// Owned by the main window; UI thread only. While busy it stands in front of
// GTK's event handler for the whole process (gdk_event_handler_set), so at
// most one BusyState may be busy at a time.
#ifndef MORVELLIN_UI_WINDOW_BUSY_STATE_H_
#define MORVELLIN_UI_WINDOW_BUSY_STATE_H_

#include <gtkmm.h>

#include <functional>
#include <vector>

namespace morvellin {

class BusyState {
 public:
  // `window` is the toplevel whose input is dropped; it outlives this.
  explicit BusyState(Gtk::Window& window);
  ~BusyState();
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

  // Marks the window busy for its life; scopes nest.
  class Scope {
   public:
    explicit Scope(BusyState& state);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BusyState& state_;
  };

  bool busy() const { return depth_ > 0; }
  // True from the first close request on.
  bool closing() const { return closing_; }

  // Runs `handler` in a busy scope; does nothing while busy or closing.
  void RunHandler(const std::function<void()>& handler);

  // While busy, input to these widgets (and keys while one of them has the
  // focus) still reaches them; empty: none. Used while a handler waits for
  // the user, as for a login.
  void AllowInput(std::vector<Gtk::Widget*> widgets) { allowed_ = std::move(widgets); }

  // Records a close request. True when the window may close now; false while
  // busy, and then the window is hidden when the outermost scope ends.
  bool RequestClose();

 private:
  static void FilterEvent(GdkEvent* event, gpointer state);
  bool Allowed(GdkEvent* event) const;

  Gtk::Window& window_;
  int depth_ = 0;
  bool closing_ = false;
  bool close_pending_ = false;
  std::vector<Gtk::Widget*> allowed_;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WINDOW_BUSY_STATE_H_

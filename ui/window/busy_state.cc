#include "ui/window/busy_state.h"

namespace morvellin {
namespace {

bool IsInputEvent(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return true;
    default:
      return false;
  }
}

// GTK's own event handler, which FilterEvent stands in front of while busy.
void PassEvent(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

BusyState::BusyState(Gtk::Window& window) : window_(window) {}

BusyState::~BusyState() {
  if (depth_ > 0) gdk_event_handler_set(PassEvent, nullptr, nullptr);
}

BusyState::Scope::Scope(BusyState& state) : state_(state) {
  if (state_.depth_++ == 0) gdk_event_handler_set(FilterEvent, &state_, nullptr);
}

BusyState::Scope::~Scope() {
  if (--state_.depth_ > 0) return;
  gdk_event_handler_set(PassEvent, nullptr, nullptr);
  if (state_.close_pending_) {
    state_.close_pending_ = false;
    state_.window_.hide();
  }
}

void BusyState::RunHandler(const std::function<void()>& handler) {
  if (busy() || closing_) return;
  Scope scope(*this);
  handler();
}

bool BusyState::RequestClose() {
  closing_ = true;
  if (!busy()) return true;
  close_pending_ = true;
  return false;
}

bool BusyState::Allowed(GdkEvent* event) const {
  if (allowed_.empty()) return false;
  // Keys go to the toplevel and on to its focus; pointer input to the
  // widget under the pointer.
  const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
  GtkWidget* target = key ? gtk_window_get_focus(GTK_WINDOW(window_.gobj()))
                          : gtk_get_event_widget(event);
  if (!target) return false;
  for (Gtk::Widget* allowed : allowed_) {
    if (target == allowed->gobj() || gtk_widget_is_ancestor(target, allowed->gobj())) return true;
  }
  return false;
}

void BusyState::FilterEvent(GdkEvent* event, gpointer data) {
  auto* state = static_cast<BusyState*>(data);
  if (IsInputEvent(event->type) && event->any.window) {
    // The main window's input is dropped while busy.
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(state->window_.gobj()));
    if (own && gdk_window_get_toplevel(event->any.window) == own && !state->Allowed(event)) {
      return;
    }
    // So is input for a widget that is gone from the screen: a dialog closed
    // by a key press still gets that key's release, and GTK must not hand it
    // to a widget that is no longer realized.
    GtkWidget* target = gtk_get_event_widget(event);
    if (target && !gtk_widget_get_realized(target)) return;
  }
  gtk_main_do_event(event);
}

}  // namespace morvellin

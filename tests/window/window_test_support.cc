/*
 * Helpers that drive a GTK window in tests. They run the main loop until a condition holds, read
 * the window's size and place from the X server, and push synthetic key and button events onto
 * GDK's event queue. One process-wide string holds the scratch folder, and every
 * NewScratchSubfolder call makes a fresh numbered folder inside it. Queued input reaches widgets
 * only while the main loop runs, so callers send events and then wait through WaitUntil or
 * WaitForQueuedInput. The WebKit helpers connect handlers to state on their own stack, start the
 * work, spin the loop until a callback marks it done, then disconnect.
 */
#include "tests/window/window_test_support.h"

#include <glib/gstdio.h>

#include <atomic>
#include <filesystem>

#include "ui/embed/main_loop_wait.h"

namespace morvellin::testing {
namespace {

// A function-local static is built on first use, so it does not depend on static initialization
// order; ScratchFolder and SetScratchFolder share it.
std::string& ScratchStorage() {
  static std::string folder;
  return folder;
}

void QueueEvent(GdkEvent* event) {
  // GDK queues a copy of the event, so the caller's event is freed here; the copy is dispatched
  // only once the main loop runs.
  gdk_display_put_event(gdk_display_get_default(), event);
  gdk_event_free(event);
}

}  // namespace

const std::string& ScratchFolder() { return ScratchStorage(); }

void SetScratchFolder(const std::string& folder) { ScratchStorage() = folder; }

std::string NewScratchSubfolder(const std::string& stem) {
  // One counter serves every stem, so names never repeat within the process; QuietBrowserOptions'
  // first call makes "browser-data-1", then "browser-cache-2".
  static std::atomic<int> counter{0};
  std::string folder = ScratchFolder() + "/" + stem + "-" + std::to_string(++counter);
  std::filesystem::create_directories(folder);
  return folder;
}

LoginBrowserOptions QuietBrowserOptions() {
  LoginBrowserOptions options;
  options.load_login_page = false;
  options.data_directory = NewScratchSubfolder("browser-data");
  options.cache_directory = NewScratchSubfolder("browser-cache");
  options.fetch.connect_timeout_seconds = 5;
  options.fetch.idle_timeout_seconds = 10;
  return options;
}

ProgramOptions QuietProgramOptions() {
  ProgramOptions options;
  options.browser = QuietBrowserOptions();
  return options;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return RunMainLoopUntil(done, limit);
}

void RunFor(std::chrono::milliseconds time) {
  // The condition never holds, so the loop runs for the whole time.
  RunMainLoopUntil([] { return false; }, time);
}

Frame WindowFrame(Gtk::Window& window) {
  Frame frame;
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  // Before the widget is realized it has no GdkWindow, so an all-zero Frame comes back and size
  // checks keep waiting.
  if (!own) return frame;
  gdk_window_get_origin(own, &frame.x, &frame.y);
  frame.width = gdk_window_get_width(own);
  frame.height = gdk_window_get_height(own);
  return frame;
}

bool ShowAndWait(MainWindow& window) {
  window.show();
  // The window must be mapped and at kStartWidth by kHeight on the server, so later layout checks
  // start from the starting size.
  const bool mapped = WaitUntil([&] {
    Frame frame = WindowFrame(window);
    return window.get_mapped() && frame.width == MainWindow::kStartWidth &&
           frame.height == MainWindow::kHeight;
  });
  // Short-circuit: focus is only asked for once the mapped wait succeeded.
  return mapped && TakeKeyboardFocus(window);
}

bool TakeKeyboardFocus(Gtk::Window& window) {
  // With no window manager, the server's keyboard focus stays where earlier
  // clients left it: on the root once a window that held it went, and then
  // only with the pointer. Give it to the window, as a desktop does to a
  // window that opens.
  gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window.gobj())), GDK_CURRENT_TIME);
  return WaitUntil([&] { return window.has_toplevel_focus(); });
}

bool WaitForWidth(Gtk::Window& window, int width) {
  return WaitUntil([&] {
    // The server's width and GTK's allocation are both required, since the allocation changes only
    // after GTK handles the server's configure event.
    return WindowFrame(window).width == width && window.get_allocated_width() == width;
  });
}

// Depth-first and pre-order: `root` itself is checked first, then each child's subtree in
// get_children order. A widget that is not a container ends its branch.
Gtk::Widget* FindByName(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (!container) return nullptr;
  for (Gtk::Widget* child : container->get_children()) {
    if (Gtk::Widget* found = FindByName(*child, name)) return found;
  }
  return nullptr;
}

std::string AccessibleName(Gtk::Widget& widget) {
  AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  // A missing accessible object or name gives an empty string.
  return name ? name : "";
}

GdkWindow* InputWindowOf(Gtk::Widget& widget) {
  GtkWidget* gtk = widget.gobj();
  GdkWindow* parent = gtk_widget_get_window(gtk);
  if (gtk_widget_get_has_window(gtk)) return parent;
  // Widgets without a window of their own (buttons) take input through an
  // input-only child window of their parent's window.
  for (GList* child = gdk_window_peek_children(parent); child; child = child->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == gtk) return GDK_WINDOW(child->data);
  }
  return parent;
}

void SendKey(Gtk::Window& window, guint keyval, guint state) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The hardware keycode and group come from the keymap so handlers that read them see real
  // values. With no entry for the keyval they keep what gdk_event_new set.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference on the window, released when the event is freed.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    if (count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    // Giving the event the seat's keyboard device lets GTK route it as keyboard input.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    QueueEvent(event);
  }
  g_free(keys);
}

// Queued events are dispatched in order. So once the key release sent to this fresh, realized but
// unshown window is handled, every event queued before it has been handled too. Returns false if
// it does not arrive within `limit`.
bool WaitForQueuedInput(std::chrono::milliseconds limit) {
  // GDK dispatches the events queued with gdk_display_put_event in order.
  Gtk::Window sentinel;
  gtk_widget_realize(GTK_WIDGET(sentinel.gobj()));
  bool released = false;
  sigc::connection seen = sentinel.signal_key_release_event().connect(
      [&](GdkEventKey*) {
        released = true;
        return true;
      },
      false);
  SendKey(sentinel, GDK_KEY_F35);
  const bool through = WaitUntil([&] { return released; }, limit);
  // The handler captures `released` from this frame, so it is disconnected before returning.
  seen.disconnect();
  return through;
}

void SendButton(GdkWindow* target, GdkEventType type, double x, double y, guint button) {
  GdkDisplay* display = gdk_display_get_default();
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  gint root_x = 0, root_y = 0;
  // The root coordinates are derived from the window-relative point, truncated to whole pixels, so
  // handlers that read x_root and y_root see the same place.
  gdk_window_get_root_coords(target, static_cast<gint>(x), static_cast<gint>(y), &root_x,
                             &root_y);
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  event->button.button = button;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  QueueEvent(event);
}

void SendClick(Gtk::Widget& widget) {
  GdkWindow* target = InputWindowOf(widget);
  // Coordinates are those of the receiving window; an input-only child
  // window covers the widget exactly.
  int x = widget.get_allocated_width() / 2;
  int y = widget.get_allocated_height() / 2;
  // This branch covers only the fallback where the target is the parent's window and the widget
  // has none of its own.
  if (target == gtk_widget_get_window(widget.gobj()) && !widget.get_has_window()) {
    Gtk::Allocation allocation = widget.get_allocation();
    x += allocation.get_x();
    y += allocation.get_y();
  }
  SendButton(target, GDK_BUTTON_PRESS, x, y);
  SendButton(target, GDK_BUTTON_RELEASE, x, y);
}

namespace {

// Lives on WaitForLoad's stack; both handlers are disconnected before that returns.
struct LoadState {
  bool finished = false;
  bool failed = false;
};

bool WaitForLoad(WebKitWebView* view, const std::function<void()>& start,
                 std::chrono::milliseconds limit) {
  LoadState state;
  gulong changed = g_signal_connect(
      view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<LoadState*>(data)->finished = true;
      }),
      &state);
  gulong failed = g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        static_cast<LoadState*>(data)->failed = true;
        // Returning FALSE leaves the failure to the view's other handlers.
        return FALSE;
      }),
      &state);
  // Handlers are connected before the load starts so that no early signal is missed.
  start();
  // WebKit emits load-changed FINISHED after a failed load as well, so waiting on `finished` alone
  // also covers failures. A timeout leaves `finished` false, and the result is then false.
  WaitUntil([&] { return state.finished; }, limit);
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  return state.finished && !state.failed;
}

}  // namespace

bool LoadPage(WebKitWebView* view, const std::string& uri, std::chrono::milliseconds limit) {
  // The lambda captures by reference; WaitForLoad calls it before returning, while `uri` is alive.
  return WaitForLoad(view, [&] { webkit_web_view_load_uri(view, uri.c_str()); }, limit);
}

bool LoadHtml(WebKitWebView* view, const std::string& html, const std::string& base_uri,
              std::chrono::milliseconds limit) {
  return WaitForLoad(
      view, [&] { webkit_web_view_load_html(view, html.c_str(), base_uri.c_str()); }, limit);
}

std::string RunScript(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::string value;
  } outcome;
  // Length -1 means a NUL-terminated script. If evaluation fails or throws, the result is null,
  // `value` stays empty and `done` is still set.
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          out->value = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  WaitUntil([&] { return outcome.done; });
  return outcome.value;
}

void SaveScreenshot(Gtk::Window& window, const std::string& file) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const int width = window.get_allocated_width();
  const int height = window.get_allocated_height();
  // The surface is sized to GTK's allocation, so it holds the client area without window-manager
  // decorations.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  auto context = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), context->cobj());
  surface->write_to_png(file);
}

LineMark MarkOfLine(MultiLineBox& box, int line) {
  Gtk::TextIter start = box.view.get_buffer()->get_iter_at_line(line);
  Gdk::Rectangle place;
  box.view.get_iter_location(start, place);
  int x = 0;
  int y = 0;
  // Takes a point one pixel inside the line's left edge at half its height, in widget coordinates,
  // so NoteAt sees what hovering the line's first character shows. Example: a line at buffer y 36
  // with height 18 is probed at y 45 before conversion.
  box.view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, place.get_x() + 1,
                                   place.get_y() + place.get_height() / 2, x, y);
  LineMark mark;
  mark.note = box.NoteAt(x, y);
  for (const Glib::RefPtr<Gtk::TextTag>& tag : start.get_tags()) {
    const Gdk::RGBA color = tag->property_foreground_rgba();
    // A line counts as red only if some tag at its start sets its foreground to exactly (1,0,0);
    // tags whose foreground is unset are ignored.
    mark.red = mark.red || (tag->property_foreground_set() && color.get_red() == 1.0 &&
                            color.get_green() == 0.0 && color.get_blue() == 0.0);
  }
  return mark;
}

std::vector<LineMark> LineMarks(MultiLineBox& box) {
  std::vector<LineMark> marks;
  // GtkTextBuffer counts the empty line after a final newline, so such text gets one more mark
  // than it has lines.
  for (int line = 0; line < box.view.get_buffer()->get_line_count(); ++line) {
    marks.push_back(MarkOfLine(box, line));
  }
  return marks;
}

}  // namespace morvellin::testing

/*
 * Support for the login pane tests: a process-wide environment record that the test main fills,
 * waits that turn the main loop, and a Pane that builds the browser pane inside a shown window and
 * drives it. Pane counts finished loads through its load-changed handler, so Load and LoadHtml
 * wait for a load that finishes after the call rather than an earlier one. Scripts run
 * asynchronously through Start, and Run turns the main loop until the answer comes or the wait
 * ends. ClickElement finds an element's centre by script, then queues a synthetic button press and
 * release on the view's window.
 */
#include "tests/embed/embed_test_support.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "ui/embed/browser_pane.h"
#include "ui/embed/login_pane_policy.h"
#include "ui/embed/main_loop_wait.h"

namespace morvellin::testing {

EmbedEnvironment& MutableEnvironment() {
  // A function-local static: the test main's SetUp fills it through MutableEnvironment before
  // tests read it through Environment.
  static EmbedEnvironment environment;
  return environment;
}

const EmbedEnvironment& Environment() { return MutableEnvironment(); }

std::vector<std::string> AddressesOpenedInSystemBrowser() {
  std::vector<std::string> addresses;
  std::ifstream in(Environment().opened_addresses_file);
  for (std::string line; std::getline(in, line);) addresses.push_back(line);
  return addresses;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return RunMainLoopUntil(done, limit);
}

void RunFor(std::chrono::milliseconds time) {
  // A condition that never holds makes the loop run for the whole time.
  RunMainLoopUntil([] { return false; }, time);
}

Pane::Pane(const std::string& proxy) {
  // Numbering the panes keeps each one's data and cache folders apart within the scratch folder.
  static int panes = 0;
  data_ = Environment().scratch + "/pane-" + std::to_string(++panes);
  BrowserPaneOptions options;
  options.data_directory = data_ + "/data";
  options.cache_directory = data_ + "/cache";
  options.proxy_address = proxy;
  website_data_ = CreateBrowserData(options);
  context_ = webkit_web_context_new_with_website_data_manager(website_data_);
  InstallLoginContextPolicy(context_, website_data_);
  view_ = CreateBrowserPane(context_);
  InstallLoginPanePolicy(view_);
  // Counts only finished loads and keeps the address each ended at; Load, LoadHtml and
  // WaitForLoadOf wait on these.
  handler_ = g_signal_connect(
      view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event,
                                            gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* pane = static_cast<Pane*>(data);
        ++pane->loads_finished_;
        const char* uri = webkit_web_view_get_uri(view);
        pane->last_finished_ = uri ? uri : "";
      }),
      this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  // Waits until the view is mapped, so that ClickElement finds a window to send events to.
  WaitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(view_)); });
}

Pane::~Pane() {
  // Disconnected first, so the handler cannot run with this Pane while the view is torn down.
  g_signal_handler_disconnect(view_, handler_);
  gtk_widget_destroy(window_);  // drops the container's reference to the view
  g_object_unref(view_);
  g_object_unref(context_);
  g_object_unref(website_data_);
}

std::string Pane::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

bool Pane::WaitForLoadOf(const std::string& uri, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        // A finished load alone is not enough: another load may have started since, so the view
        // must also be idle and, when uri is given, the last finished load must have ended there.
        return loads_finished_ > 0 && !webkit_web_view_is_loading(view_) &&
               (uri.empty() || last_finished_ == uri);
      },
      limit);
}

bool Pane::Load(const std::string& uri, std::chrono::milliseconds limit) {
  // Counting from the number before the call keeps an earlier finished load from satisfying the
  // wait.
  const int before = loads_finished_;
  webkit_web_view_load_uri(view_, uri.c_str());
  return WaitUntil([&] { return loads_finished_ > before; }, limit);
}

bool Pane::LoadHtml(const std::string& html, const std::string& base_uri) {
  const int before = loads_finished_;
  webkit_web_view_load_html(view_, html.c_str(), base_uri.c_str());
  return WaitUntil([&] { return loads_finished_ > before; });
}

std::shared_ptr<Pane::ScriptResult> Pane::Start(const std::string& script) {
  // Shared with the callback, which may come after the caller gave up.
  auto result = std::make_shared<ScriptResult>();
  // The callback gets a heap copy of the shared pointer and deletes it, so the result outlives a
  // Run that stopped waiting.
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        std::unique_ptr<std::shared_ptr<ScriptResult>> shared(
            static_cast<std::shared_ptr<ScriptResult>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
        if (value) {
          // Undefined gives ""; a failed evaluation leaves value as it was and only sets done.
          gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_string(value);
          (*shared)->value = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        (*shared)->done = true;
      },
      new std::shared_ptr<ScriptResult>(result));
  return result;
}

std::string Pane::Run(const std::string& script) {
  std::shared_ptr<ScriptResult> result = Start(script);
  WaitUntil([&] { return result->done; });
  // On a timeout the answer is "", though the script may still finish later.
  return result->done ? result->value : "";
}

bool Pane::ClickElement(const std::string& id, guint button) {
  // The script yields the centre of the element's box in view coordinates, or "" when no element
  // has this id.
  const std::string centre = Run(
      "(function(){var e=document.getElementById('" + id +
      "');if(!e)return '';var r=e.getBoundingClientRect();"
      "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
  const size_t comma = centre.find(',');
  if (comma == std::string::npos) return false;
  // The script rounds both halves, so each parses as a whole number.
  const double x = std::stod(centre.substr(0, comma));
  const double y = std::stod(centre.substr(comma + 1));

  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // A press and then a release at the same point make one click with the given button.
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window, which gdk_event_free drops.
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    gint root_x = 0, root_y = 0;
    gdk_window_get_root_coords(target, static_cast<gint>(x), static_cast<gint>(y), &root_x,
                               &root_y);
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = button;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    // Put on the display's queue, the event is handled on a later turn of the main loop, after
    // this function has returned.
    gdk_display_put_event(display, event);
    gdk_event_free(event);
  }
  // True means the events were queued, not that the page reacted.
  return true;
}

}  // namespace morvellin::testing

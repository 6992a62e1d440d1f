// Helpers of the login pane tests: the process's scratch folder and stand-in
// system browser, a pane (the product's web view with its policy installed)
// in a shown window, loads, scripts and clicks inside the page.
#ifndef MORVELLIN_TESTS_EMBED_EMBED_TEST_SUPPORT_H_
#define MORVELLIN_TESTS_EMBED_EMBED_TEST_SUPPORT_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvellin::testing {

using namespace std::chrono_literals;

// Set up by the test main before GTK starts: HOME and the XDG folders point
// into the scratch folder, and a stand-in registered there as the handler of
// http and https appends every address it is started with to a file.
struct EmbedEnvironment {
  std::string scratch;
  std::string opened_addresses_file;
  // The accessibility bus of this process's own D-Bus session; "" when
  // dbus-daemon or at-spi2-core is missing.
  std::string accessibility_bus;
};
const EmbedEnvironment& Environment();
EmbedEnvironment& MutableEnvironment();

// The addresses the stand-in browser was started with, in order.
std::vector<std::string> AddressesOpenedInSystemBrowser();

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);
void RunFor(std::chrono::milliseconds time);

// The product's login pane: a web view, its web context and website data
// made as LoginBrowser makes them, with the pane's policy, in a shown
// 400 x 300 window. The pane holds the context and the data. Requests go through `proxy`
// ("http://127.0.0.1:port"); empty goes direct (loopback addresses only).
class Pane {
 public:
  explicit Pane(const std::string& proxy);
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* window() const { return window_; }
  std::string uri() const;

  // Loads and waits for the load to finish (a failure shown as a page
  // finishes too); false on time-out.
  bool Load(const std::string& uri, std::chrono::milliseconds limit = 10s);
  bool LoadHtml(const std::string& html, const std::string& base_uri);
  // Waits until a load has finished on `uri` (any, when empty).
  bool WaitForLoadOf(const std::string& uri, std::chrono::milliseconds limit = 10s);
  // Starts `script` in the page; its value, as a string, lands in the
  // result when the script has ended ("" on error).
  struct ScriptResult {
    bool done = false;
    std::string value;
  };
  std::shared_ptr<ScriptResult> Start(const std::string& script);
  // Start and wait; "" on error or time-out.
  std::string Run(const std::string& script);
  // A press and release of mouse `button` at the middle of the element with
  // `id`, delivered as the user's input; false when there is no such element.
  bool ClickElement(const std::string& id, guint button = GDK_BUTTON_PRIMARY);

 private:
  std::string data_;
  WebKitWebsiteDataManager* website_data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  int loads_finished_ = 0;
  std::string last_finished_;
  gulong handler_ = 0;
};

}  // namespace morvellin::testing

#endif  // MORVELLIN_TESTS_EMBED_EMBED_TEST_SUPPORT_H_

// Helpers of the window tests: the scratch folder that HOME and the XDG
// folders point into, waiting on the main loop, finding controls by name,
// synthetic input through GDK's event queue (so it meets the window's busy
// filter like real input), page loads in the browser pane and screenshots.
#ifndef MORVELLIN_TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_
#define MORVELLIN_TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/embed/login_browser.h"
#include "ui/window/main_window.h"
#include "ui/window/program.h"

namespace morvellin::testing {

using namespace std::chrono_literals;

// This test process's scratch folder; HOME and XDG_* point into it. The test
// main sets it before GTK starts.
const std::string& ScratchFolder();
void SetScratchFolder(const std::string& folder);
// A new, empty folder inside the scratch folder.
std::string NewScratchSubfolder(const std::string& stem);

// Options for a browser, or a program, that loads nothing by itself and
// keeps its website data in a folder of its own.
LoginBrowserOptions QuietBrowserOptions();
ProgramOptions QuietProgramOptions();

// A line of a multi-line box as the user sees it: its tooltip note and
// whether it is drawn red.
struct LineMark {
  std::string note;
  bool red = false;
  bool operator==(const LineMark&) const = default;
};
LineMark MarkOfLine(MultiLineBox& box, int line);
// Every line's mark, in order.
std::vector<LineMark> LineMarks(MultiLineBox& box);

// A window hosting a browser of its own, as the program has them, without
// the program's handlers.
struct HostedWindow {
  explicit HostedWindow(const ProgramOptions& options = QuietProgramOptions())
      : browser(options.browser), window(browser, options.window) {}
  LoginBrowser browser;
  MainWindow window;
};

// Runs the main loop until `done` or `limit`; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);
// Runs the main loop for `time`.
void RunFor(std::chrono::milliseconds time);

// The toplevel's place on the screen and size, as the X server has them.
struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
};
Frame WindowFrame(Gtk::Window& window);
// Shows the window, waits until the server has mapped it at its size, and
// gives it the keyboard focus (TakeKeyboardFocus).
bool ShowAndWait(MainWindow& window);
// Gives the mapped `window` the server's keyboard focus and waits until it
// has it, whatever windows before it left the focus to.
bool TakeKeyboardFocus(Gtk::Window& window);
// Waits until the server's width of the window is `width`.
bool WaitForWidth(Gtk::Window& window, int width);

// The widget named `name` under `root`, or null.
Gtk::Widget* FindByName(Gtk::Widget& root, const std::string& name);
// The name that a screen reader reads for `widget`: its accessible object's,
// which the accessibility bridge hands on as it is.
std::string AccessibleName(Gtk::Widget& widget);
// The GDK window that receives `widget`'s pointer input.
GdkWindow* InputWindowOf(Gtk::Widget& widget);

// Queues a key press and release for the toplevel window of `window`.
void SendKey(Gtk::Window& window, guint keyval, guint state = 0);
// Returns once every input event queued so far has been dispatched (or
// dropped): a key sent to a hidden window behind them has come through.
// Call it before checking that some input changed nothing.
bool WaitForQueuedInput(std::chrono::milliseconds limit = 10s);
// Queues a press or a release of mouse `button` at (x, y) of `target`.
void SendButton(GdkWindow* target, GdkEventType type, double x, double y,
                guint button = GDK_BUTTON_PRIMARY);
// A press and a release at the middle of `widget`.
void SendClick(Gtk::Widget& widget);

// Loads `uri` into the pane; true once the load finished without failing.
bool LoadPage(WebKitWebView* view, const std::string& uri,
              std::chrono::milliseconds limit = 10s);
bool LoadHtml(WebKitWebView* view, const std::string& html, const std::string& base_uri,
              std::chrono::milliseconds limit = 10s);

// Runs `script` in the pane's page and returns its value as a string.
std::string RunScript(WebKitWebView* view, const std::string& script);

// Draws the window's client area into a PNG file, making its folder.
void SaveScreenshot(Gtk::Window& window, const std::string& file);

}  // namespace morvellin::testing

#endif  // MORVELLIN_TESTS_WINDOW_WINDOW_TEST_SUPPORT_H_

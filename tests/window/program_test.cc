// The whole program in its real window against loopback servers: start-up
// with the version check, import through the file-open dialog, the batch run,
// the copy as another program reads it, the single lookup and the clear; the
// upgrade notice before the window; input dropped during a run while the
// window keeps painting; the close box ending a run at once; a run that
// pauses for a new login and goes on after it, or ends with the close box.
#include "ui/window/program.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lookup/charset.h"
#include "lookup/split.h"
#include "lookup/member_lookup.h"
#include "lookup/taobao_login.h"
#include "tests/support/loopback_server.h"
#include "tests/window/window_test_support.h"
#include "ui/workflow/addresses.h"
#include "ui/workflow/login_panel.h"
#include "ui/workflow/nickname_workflow.h"
#include "ui/workflow/run_journal.h"

// Last: Xlib's macros (None, Status, True...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace morvellin {
namespace {

namespace wt = morvellin::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kCardPath[] = "/tradecard/nameCard.htm";
constexpr char kVersionPath[] = "/velkorrj/chaid.txt";
constexpr char kCaptionSuffix[] = "-本软件供至尊VIP内部使用！";
// The login stand-in as the pane asks for it through its proxy, and the
// cookie that answers a user's login there.
constexpr char kPaneLoginPage[] = "http://login.taobao.com/member/login.jhtml";
constexpr char kLoginCookie[] = "cookie2=relogged";
// The site's verification page, and the cookie that passing it sets.
constexpr char kPunishHost[] = "sec.taobao.com";
constexpr char kPunishPage[] = "http://sec.taobao.com/_____tmd_____/punish";
constexpr char kPassCookie[] = "x5sec=passed";

// The uid parameter of a trade-card request as its address spells it
// ("cntaobao%BC%D7" for 甲).
std::string UidOf(const std::string& target) {
  const size_t start = target.find("&uid=");
  if (start == std::string::npos) return {};
  const size_t value = start + 5;
  return target.substr(value, target.find('&', value) - value);
}

// A trade card whose data-buyerId is `buyer_id` (UTF-8); for an empty ID, a
// page without one.
std::string CardPage(const std::string& buyer_id) {
  if (buyer_id.empty()) return "<html><body>没有找到</body></html>";
  return "<html><body><div class=\"card\" data-buyerId=\"" + buyer_id +
         "\"></div></body></html>";
}

// A one-shot latch between the test and a server thread.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // True when it opened within `limit`.
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Runs a command to its end while the main loop goes on (so that this
// process can serve the X selections the command asks for). Its standard
// output; nothing when it could not start, failed or outran `limit`.
std::optional<std::string> RunCommand(const std::vector<std::string>& command,
                                      std::chrono::milliseconds limit = 10s) {
  std::vector<const char*> argv;
  for (const std::string& word : command) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!process) {
    ADD_FAILURE() << command[0] << ": " << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  // Shared with the callback, which may come after a wait that gave up.
  struct Outcome {
    bool done = false;
    bool abandoned = false;
    bool ok = false;
    std::string output;
  };
  auto* outcome = new Outcome;
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        gchar* text = nullptr;
        out->ok = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text,
                                                       nullptr, nullptr) &&
                  g_subprocess_get_successful(G_SUBPROCESS(source));
        if (text) out->output = text;
        g_free(text);
        out->done = true;
        if (out->abandoned) delete out;
      },
      outcome);
  if (!wt::WaitUntil([&] { return outcome->done; }, limit)) {
    ADD_FAILURE() << command[0] << " did not end";
    g_subprocess_force_exit(process);
    wt::WaitUntil([&] { return outcome->done; }, 2s);
  }
  std::optional<std::string> output;
  if (outcome->done) {
    if (outcome->ok) output = outcome->output;
    delete outcome;
  } else {
    outcome->abandoned = true;
  }
  g_object_unref(process);
  return output;
}

// Real pointer and keyboard input through the X server (XTEST).
bool Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command).has_value();
}

// xdotool's words for moving the pointer to the middle of `widget`.
std::vector<std::string> PointerTo(Gtk::Widget& widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(widget.get_toplevel()->get_window()->gobj(), &x, &y);
  int left = 0, top = 0;
  widget.translate_coordinates(*widget.get_toplevel(), widget.get_allocated_width() / 2,
                               widget.get_allocated_height() / 2, left, top);
  return {"mousemove", std::to_string(x + left), std::to_string(y + top)};
}

// What another program reads from the clipboard.
std::optional<std::string> ReadClipboardElsewhere() {
  return RunCommand({"xclip", "-selection", "clipboard", "-o"});
}

// Whether a window of this process holds the clipboard (GDK knows no other).
bool OwnsClipboard() { return gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD) != nullptr; }

// Asks the window to close as a window manager's close box does: the
// WM_DELETE_WINDOW message, through the X server.
void SendCloseRequest(Gtk::Window& window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkDisplay* display = gdk_window_get_display(own);
  Display* x_display = gdk_x11_display_get_xdisplay(display);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_window_get_xid(own);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = gdk_x11_get_xatom_by_name_for_display(display, "WM_DELETE_WINDOW");
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_display, event.xclient.window, False, NoEventMask, &event);
  XFlush(x_display);
}

// Counts the button and key presses that the X server delivers to a window
// while `counting` says so, before GTK sees (or drops) them.
class PressCounter {
 public:
  PressCounter(Gtk::Window& window, std::function<bool()> counting)
      : counting_(std::move(counting)) {
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    window_ = gdk_x11_window_get_xid(own);
    int event = 0, error = 0;
    XQueryExtension(gdk_x11_display_get_xdisplay(gdk_window_get_display(own)), "XInputExtension",
                    &input_opcode_, &event, &error);
    gdk_window_add_filter(nullptr, &PressCounter::Filter, this);
  }
  ~PressCounter() { gdk_window_remove_filter(nullptr, &PressCounter::Filter, this); }
  PressCounter(const PressCounter&) = delete;
  PressCounter& operator=(const PressCounter&) = delete;

  int presses() const { return presses_; }

 private:
  static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<PressCounter*>(data);
    auto* event = static_cast<XEvent*>(native);
    Window target = 0;
    if (event->type == ButtonPress || event->type == KeyPress) {
      target = event->xany.window;
    } else if (event->type == GenericEvent && event->xcookie.extension == self->input_opcode_ &&
               event->xcookie.data != nullptr &&
               (event->xcookie.evtype == XI_ButtonPress || event->xcookie.evtype == XI_KeyPress)) {
      target = static_cast<XIDeviceEvent*>(event->xcookie.data)->event;
    }
    if (target != 0 && target == self->window_ && self->counting_()) ++self->presses_;
    return GDK_FILTER_CONTINUE;
  }

  std::function<bool()> counting_;
  Window window_ = 0;
  int input_opcode_ = -1;
  int presses_ = 0;
};

// The number of CR LF-ended lines in `text`.
int LineCount(const std::string& text) {
  int lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// Watches the pane for a load of `address`: whether one started, and
// whether it has ended since (loaded or failed).
class PaneLoads {
 public:
  PaneLoads(WebKitWebView* view, std::string address) : view_(view), address_(std::move(address)) {
    handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(&PaneLoads::OnLoadChanged), this);
  }
  ~PaneLoads() { g_signal_handler_disconnect(view_, handler_); }
  PaneLoads(const PaneLoads&) = delete;
  PaneLoads& operator=(const PaneLoads&) = delete;

  bool started = false;
  bool ended = false;

 private:
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PaneLoads*>(data);
    const char* address = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED && address != nullptr && address == self->address_) {
      self->started = true;
      self->ended = false;
    } else if (event == WEBKIT_LOAD_FINISHED && self->started) {
      self->ended = true;
    }
  }

  WebKitWebView* view_;
  std::string address_;
  gulong handler_ = 0;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "these tests drive X11";
    version_route = version_server.ConnectTo(kMakerHost);
    version_server.Handle(kVersionPath, [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(mutex);
      response.set_content(published_version, "text/plain");
    });
    card_server.Handle(kCardPath, [this](const httplib::Request& request,
                                         httplib::Response& response) {
      const std::string uid = UidOf(request.target);
      {
        std::lock_guard<std::mutex> lock(mutex);
        card_times.push_back(Clock::now());
      }
      if (before_card) before_card(uid);
      const auto found = buyer_ids.find(uid);
      response.set_content(CardPage(found == buyer_ids.end() ? "" : found->second),
                           "text/html; charset=utf-8");
    });
  }

  void TearDown() override {
    card_gate.Open();
    program.reset();
    wt::RunFor(200ms);  // callbacks the window left queued must not find it gone
  }

  ProgramOptions Options() {
    ProgramOptions options = wt::QuietProgramOptions();
    options.browser.fetch.connect_to = {
        card_server.ConnectTo(kTradeCardHost), version_route,
        login_server.ConnectTo(kLoginHost, 80), login_server.ConnectTo(kPunishHost, 80),
        std::string(kLoginHost) + ":443:127.0.0.1:" + std::to_string(wt::UnusedLoopbackPort())};
    // Whatever the pane loads goes to the login stand-in, which answers the
    // pages it knows and refuses the rest (https among them).
    options.browser.proxy_address = login_server.Origin();
    if (!data_directory.empty()) options.browser.data_directory = data_directory;
    if (!cache_directory.empty()) options.browser.cache_directory = cache_directory;
    return options;
  }

  // Runs the program's loop, which ends when its window goes, as the
  // application's does. False when the window was still there a minute on.
  static bool RunUntilTheWindowGoes(MainWindow& window) {
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    sigc::connection hidden = window.signal_hide().connect([&] { loop->quit(); });
    bool gave_up = false;
    sigc::connection guard = Glib::signal_timeout().connect(
        [&] {
          gave_up = true;
          loop->quit();
          return false;
        },
        60000);
    loop->run();
    guard.disconnect();
    hidden.disconnect();
    return !gave_up;
  }

  // A run that never resumes ends with the close box a minute on, with a
  // failure, rather than hang the test.
  static sigc::connection EndARunThatNeverGoesOn(MainWindow& window) {
    return Glib::signal_timeout().connect(
        [&window] {
          ADD_FAILURE() << "the run did not go on";
          SendCloseRequest(window);
          return false;
        },
        60000);
  }

  void PublishVersion(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex);
    published_version = body;
  }

  // What the upgrade notice looked like, if it came.
  struct Notice {
    bool shown = false;
    std::string title, text;
    bool window_on_screen = false;  // when the notice came
  };

  // Builds the program and runs its start, answering the notice when it
  // comes, then waits until the window is on screen: at its own place, or
  // at `place` when given.
  Notice StartProgram(std::optional<std::pair<int, int>> place = std::nullopt) {
    program = std::make_unique<Program>(Options());
    if (before_start) before_start(*program);
    MainWindow& window = program->window();
    if (place) window.move(place->first, place->second);
    Notice notice;
    sigc::connection watch = WhenShown<Gtk::MessageDialog>([&](Gtk::MessageDialog& dialog) {
      notice.shown = true;
      notice.title = dialog.get_title();
      notice.text = dialog.property_text().get_value();
      notice.window_on_screen = window.get_visible() || window.get_mapped();
      dialog.response(Gtk::RESPONSE_OK);
    });
    program->Start();
    watch.disconnect();
    EXPECT_TRUE(wt::WaitUntil([&] {
      const wt::Frame frame = wt::WindowFrame(window);
      return window.get_mapped() && frame.width == MainWindow::kStartWidth &&
             (!place || (frame.x == place->first && frame.y == place->second));
    }));
    return notice;
  }

  // Every 50 ms, until it has acted once or the connection is cut: acts on a
  // mapped dialog of type D.
  template <typename D>
  sigc::connection WhenShown(std::function<void(D&)> act) {
    return Glib::signal_timeout().connect(
        [act] {
          for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            if (auto* dialog = dynamic_cast<D*>(shown); dialog && dialog->get_mapped()) {
              act(*dialog);
              return false;
            }
          }
          return true;
        },
        50);
  }

  // Clicks 按钮2 and picks `file` in the real file-open dialog; true once the
  // import has ended.
  bool ImportFile(const std::string& file) {
    bool picked = false;
    sigc::connection answer =
        WhenShown<Gtk::FileChooserDialog>([&](Gtk::FileChooserDialog& dialog) {
          dialog.set_filename(file);
          wt::WaitUntil([&] { return dialog.get_filename() == file; });
          picked = dialog.get_filename() == file;
          dialog.response(Gtk::RESPONSE_ACCEPT);
        });
    wt::SendClick(program->window().按钮2);
    const bool ended = wt::WaitUntil([&] { return picked && !program->window().busy(); }, 20s);
    answer.disconnect();
    return ended;
  }

  // A GBK nickname file in the scratch folder.
  static std::string WriteNicknameFile(const std::string& utf8_text) {
    const std::string file = wt::NewScratchSubfolder("nicknames") + "/名单.txt";
    std::ofstream(file, std::ios::binary) << Utf8ToGbk(utf8_text);
    return file;
  }

  // A multi-line box's text as GTK holds it (UTF-8).
  static std::string BoxText(MultiLineBox& box) { return box.view.get_buffer()->get_text(true); }

  // The uids of the trade-card requests so far, in order.
  std::vector<std::string> CardUids() const {
    std::vector<std::string> uids;
    for (const wt::RecordedRequest& request : card_server.Requests()) {
      uids.push_back(UidOf(request.target));
    }
    return uids;
  }

  // Taobao's answer to a lapsed login: the card of `uid` is sent on to the
  // login page until a request carries the cookie of a new login, which the
  // login page sets when the pane asks for it. The lookup's own visit there
  // (straight, not through the proxy) sets nothing.
  void AskForLoginOnCardOf(const std::string& uid) {
    card_server.Handle(kCardPath, [this, uid](const httplib::Request& request,
                                              httplib::Response& response) {
      const std::string asked = UidOf(request.target);
      if (asked == uid &&
          request.get_header_value("Cookie").find(kLoginCookie) == std::string::npos) {
        response.set_redirect("http://" + std::string(kLoginHost) +
                              "/member/login.jhtml?redirectURL=card");
        return;
      }
      const auto found = buyer_ids.find(asked);
      response.set_content(CardPage(found == buyer_ids.end() ? "" : found->second),
                           "text/html; charset=utf-8");
    });
    login_server.Handle("/member/login.jhtml", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html><body><form>login</form></body></html>", "text/html");
    });
    login_server.Handle(kPaneLoginPage, [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Set-Cookie", std::string(kLoginCookie) + "; Domain=taobao.com; Path=/");
      r.set_content("<html><body>logged in</body></html>", "text/html");
    });
    login_server.Handle("http://proxy-check.test/", [](const httplib::Request&,
                                                        httplib::Response& r) {
      r.set_content("<html><body>proxied</body></html>", "text/html");
    });
  }

  // Taobao's verification: the card of `uid` is sent on to the verification
  // page until a request carries the cookie that passing it sets, which the
  // page sets when the pane asks for it (or never, when `passable` is
  // false). The lookup's own visit there (straight, not through the proxy)
  // sets nothing. Cards of uids in `failing` answer 503.
  void AskForVerificationOnCardOf(const std::string& uid, bool passable = true,
                                  std::set<std::string> failing = {}) {
    card_server.Handle(kCardPath, [this, uid, passable, failing](
                                      const httplib::Request& request,
                                      httplib::Response& response) {
      const std::string asked = UidOf(request.target);
      if (failing.count(asked) > 0) {
        response.status = 503;
        response.set_content("<html>busy</html>", "text/html");
        return;
      }
      if (asked == uid && (!passable || request.get_header_value("Cookie").find(kPassCookie) ==
                                            std::string::npos)) {
        response.set_redirect(std::string(kPunishPage) + "?x5secdata=abc");
        return;
      }
      const auto found = buyer_ids.find(asked);
      response.set_content(CardPage(found == buyer_ids.end() ? "" : found->second),
                           "text/html; charset=utf-8");
    });
    login_server.Handle("/_____tmd_____/punish", [](const httplib::Request&,
                                                    httplib::Response& r) {
      r.set_content("<html><body>slide</body></html>", "text/html");
    });
    login_server.Handle(kPunishPage, [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Set-Cookie", std::string(kPassCookie) + "; Domain=taobao.com; Path=/");
      r.set_content("<html><body>passed</body></html>", "text/html");
    });
  }

  // A screen reader hears what the progress bar shows over it: the line is
  // the bar's accessible name, and cleared with it.
  void ExpectHeardAsShown() {
    Gtk::ProgressBar& bar = program->window().进度条1;
    EXPECT_EQ(wt::AccessibleName(bar), bar.get_show_text() ? bar.get_text() : "");
  }

  // Whether the window shows that the run waits for a verification.
  bool WaitsForVerification() {
    MainWindow& window = program->window();
    return window.busy() && wt::WindowFrame(window).width == kWideWindowWidth &&
           window.进度条1.get_show_text() &&
           window.进度条1.get_text() == std::string(kVerificationMessage);
  }

  // The tooltip of line `line` (from 0) of 编辑框4 where the pointer would
  // rest on it, and whether its text is drawn red.
  wt::LineMark MarkOfLine(int line) { return wt::MarkOfLine(program->window().编辑框4, line); }

  // The texts shown over the progress bar, each once in the order seen,
  // sampled every 20 ms while the connection lives; each as a screen reader
  // hears it too.
  sigc::connection WatchProgressText(std::vector<std::string>* seen) {
    return Glib::signal_timeout().connect(
        [this, seen] {
          MainWindow& window = program->window();
          const std::string text = window.进度条1.get_show_text() ? window.进度条1.get_text() : "";
          if (seen->empty() || seen->back() != text) {
            seen->push_back(text);
            ExpectHeardAsShown();
          }
          return true;
        },
        20);
  }

  // The requests of the login stand-in for `path` (an absolute address when
  // the pane asked through its proxy).
  std::vector<wt::RecordedRequest> LoginRequests(const std::string& path) const {
    std::vector<wt::RecordedRequest> found;
    for (const wt::RecordedRequest& request : login_server.Requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  // Whether the window shows that the run waits for a login: the panel
  // open, the reason said over the bar.
  bool WaitsForLogin() {
    MainWindow& window = program->window();
    return window.busy() && wt::WindowFrame(window).width == kWideWindowWidth &&
           window.进度条1.get_show_text() &&
           window.进度条1.get_text() == std::string(kLoginLapsedMessage);
  }

  // Shared with the servers' threads; declared before the servers, so that
  // it outlives them.
  std::mutex mutex;
  std::string published_version = "V1.0";           // guarded by mutex
  std::vector<Clock::time_point> card_times;         // guarded by mutex
  // uid as the address escapes it → buyer ID (UTF-8) on its card.
  const std::map<std::string, std::string> buyer_ids = {
      {"cntaobao%BC%D7", "2208876543"},  // 甲
      {"cntaobaob", "1002"},
      {"cntaobaoc", "买家3"},
      {"cntaobaod", "1004"},
      {"cntaobao%D2%D2x", "3003"},  // 乙x
  };
  // Runs on a server thread before a card is answered; set before the run.
  std::function<void(const std::string& uid)> before_card;
  Gate card_gate;
  std::atomic<bool> card_connection_closed{false};

  wt::LoopbackServer version_server;
  wt::LoopbackServer card_server;
  // Stands in for the login host, for the lookups and as the pane's proxy.
  wt::LoopbackServer login_server;
  std::string version_route;  // where requests for the maker's host go
  std::unique_ptr<Program> program;
  // The program's data folder, kept from one program to the next; empty:
  // a new one for each.
  std::string data_directory;
  // Its cache folder; empty: a new one for each.
  std::string cache_directory;
  // Runs between the program's construction and its start.
  std::function<void(Program&)> before_start;
};

TEST_F(ProgramTest, DoesTheWholeJobEndToEnd) {
  const Notice notice = StartProgram();
  EXPECT_FALSE(notice.shown) << notice.title;
  MainWindow& window = program->window();
  EXPECT_EQ(window.get_title(), std::string("MorvellinV1.0") + kCaptionSuffix);
  const std::vector<wt::RecordedRequest> version_requests = version_server.Requests();
  ASSERT_EQ(version_requests.size(), 1u);
  EXPECT_EQ(version_requests[0].target, kVersionPath);
  EXPECT_EQ(version_requests[0].version, "HTTP/1.0");
  EXPECT_EQ(version_requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(version_requests[0].Host(), kMakerHost);

  // Import: the GBK file through the real dialog.
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\n")));
  EXPECT_EQ(BoxText(window.编辑框3), "甲\r\nb\r\nc\r\n");
  EXPECT_EQ(window.标签5.get_text(), "3");
  EXPECT_EQ(program->workflow().NicknameCount(), 3);

  // The run: one line per entry in file order, the bar full, a pause after
  // every lookup.
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() == 3 && !window.busy(); }, 30s));
  const std::string results = "甲 2208876543\r\nb 1002\r\nc 买家3\r\n";
  EXPECT_EQ(BoxText(window.编辑框4), results);
  EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 1.0);
  EXPECT_EQ(CardUids(), (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob", "cntaobaoc"}));
  for (const wt::RecordedRequest& request : card_server.Requests()) {
    EXPECT_EQ(request.path, kCardPath);
    EXPECT_EQ(request.Host(), kTradeCardHost);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(card_times.size(), 3u);
    for (size_t i = 1; i < card_times.size(); ++i) {
      EXPECT_GE(card_times[i] - card_times[i - 1], 200ms) << "no pause before entry " << i + 1;
    }
  }

  // The copy: the confirmation, and the results on the clipboard for other
  // programs, as UTF-8. The tests that use the display run one at a time, so
  // nothing else takes the clipboard meanwhile.
  Notice confirmation;
  sigc::connection answer = WhenShown<Gtk::MessageDialog>([&](Gtk::MessageDialog& dialog) {
    confirmation.shown = true;
    confirmation.title = dialog.get_title();
    confirmation.text = dialog.property_text().get_value();
    dialog.response(Gtk::RESPONSE_OK);
  });
  wt::SendClick(window.按钮5);
  ASSERT_TRUE(wt::WaitUntil([&] { return confirmation.shown && !window.busy(); }, 20s));
  answer.disconnect();
  EXPECT_EQ(confirmation.title, "复制完成！");
  EXPECT_EQ(confirmation.text, "复制成功！请粘贴到您新建的TXT文本里！");
  EXPECT_TRUE(OwnsClipboard());
  const std::optional<std::string> pasted = ReadClipboardElsewhere();
  EXPECT_EQ(pasted, results);

  // The single lookup of a typed nickname: no line, no pause, no progress.
  window.编辑框1.grab_focus();
  wt::SendKey(window, gdk_unicode_to_keyval(U'乙'));
  wt::SendKey(window, GDK_KEY_x);
  ASSERT_TRUE(wt::WaitUntil([&] { return window.编辑框1.get_text() == "乙x"; }));
  wt::SendClick(window.按钮3);
  ASSERT_TRUE(wt::WaitUntil([&] { return window.编辑框2.get_text() == "3003"; }, 20s));
  EXPECT_EQ(CardUids().size(), 4u);
  EXPECT_EQ(CardUids().back(), "cntaobao%D2%D2x");
  EXPECT_EQ(BoxText(window.编辑框4), results);

  // The clear empties the four boxes; the list, its count and the bar stay.
  wt::SendClick(window.按钮6);
  ASSERT_TRUE(wt::WaitUntil([&] { return BoxText(window.编辑框4).empty(); }));
  EXPECT_EQ(window.编辑框1.get_text(), "");
  EXPECT_EQ(window.编辑框2.get_text(), "");
  EXPECT_EQ(BoxText(window.编辑框3), "");
  EXPECT_EQ(window.标签5.get_text(), "3");
  EXPECT_EQ(program->workflow().NicknameList().size(), 3u);
  EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 1.0);
}

// Sets or clears the immutable flag of `folder`, which keeps even root from
// adding files to it; false where the file system or the user cannot.
bool SetImmutable(const std::string& folder, bool immutable) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// The rights of the file or folder at `path`, not following a link; -1 when
// it is missing.
int ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Whether a file can be made in `folder`.
bool CanAddFile(const std::string& folder) {
  std::string probe = folder + "/probe-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

// With a data folder that cannot be written, or that is another user's, the
// login in the pane lasts only until the window closes: the window says so
// once, over the progress bar, in Chinese, and works on, keeping nothing.
TEST_F(ProgramTest, SaysOnceWhenItsDataFolderCannotBeWritten) {
  const std::string read_only = wt::NewScratchSubfolder("read-only-data");
  ASSERT_EQ(chmod(read_only.c_str(), 0555), 0);
  const bool immutable = geteuid() == 0 && SetImmutable(read_only, true);
  const std::string plain_file = wt::NewScratchSubfolder("data-under-a-file") + "/file";
  std::ofstream(plain_file) << "not a folder\n";
  // Another user's folder that this one may write (root writes any): the
  // login would be theirs to read. Only root can give a folder away.
  const std::string others = wt::NewScratchSubfolder("others-data");
  ASSERT_EQ(chmod(others.c_str(), 0777), 0);
  const bool given_away = chown(others.c_str(), 65534, 65534) == 0;
  const std::string link_to_others = wt::NewScratchSubfolder("link") + "/morvellin";
  ASSERT_EQ(symlink(others.c_str(), link_to_others.c_str()), 0);
  struct Case {
    std::string name;
    std::string folder;
  } cases[] = {
      {"a read-only folder", read_only},
      {"a folder that cannot be made", plain_file + "/morvellin"},
      {"another user's folder", others},
      {"a link to another user's folder", link_to_others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder == read_only && CanAddFile(read_only)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": this user writes a read-only folder "
                << "(root where the immutable flag is not at hand)\n";
      continue;
    }
    if ((c.folder == others || c.folder == link_to_others) && !given_away) {
      std::cout << "[ SKIPPED  ] " << c.name << ": only root gives a folder to another user\n";
      continue;
    }
    program.reset();
    data_directory = c.folder;
    const Notice notice = StartProgram();
    EXPECT_FALSE(notice.shown) << "no message box: " << notice.text;
    MainWindow& window = program->window();
    EXPECT_TRUE(window.进度条1.get_show_text());
    const std::string said = window.进度条1.get_text();
    EXPECT_NE(said.find("登录"), std::string::npos) << said;
    EXPECT_NE(said.find("不会保留"), std::string::npos) << said;
    ExpectHeardAsShown();
    wt::RunFor(300ms);
    wt::SaveScreenshot(window,
                       std::string(MORVELLIN_SCREENSHOT_DIR) + "/data-folder-unwritable.png");

    // It works on: a lookup gives its ID, and the line over the bar stays
    // as it was, said once.
    window.编辑框1.set_text("b");
    wt::SendClick(window.按钮3);
    ASSERT_TRUE(wt::WaitUntil([&] { return window.编辑框2.get_text() == "1002"; }, 20s));
    EXPECT_EQ(window.进度条1.get_text(), said);
    EXPECT_FALSE(std::filesystem::exists(c.folder + "/cookies.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(c.folder + "/runs.sqlite"));
  }
  // Left as it was: the rights of another user's folder are theirs.
  EXPECT_EQ(ModeOf(others), 0777);
  program.reset();
  wt::RunFor(200ms);
  if (immutable) {
    EXPECT_TRUE(SetImmutable(read_only, false));
  }
  chmod(read_only.c_str(), 0755);

  // A folder that can be written: nothing is said.
  data_directory = wt::NewScratchSubfolder("writable-data");
  StartProgram();
  EXPECT_FALSE(program->window().进度条1.get_show_text());
  EXPECT_EQ(program->window().进度条1.get_text(), "");
}

TEST_F(ProgramTest, UpgradeNoticeComesBeforeTheWindowShows) {
  struct Case {
    const char* name;
    std::optional<std::string> published;  // none: nothing listens for the maker's host
    std::string caption;
  };
  const Case cases[] = {
      {"newer version", "V1.1", std::string("MorvellinV1.1") + kCaptionSuffix},
      {"no server", std::nullopt, std::string("Morvellin") + kCaptionSuffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishVersion(c.published.value_or(""));
    wt::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    version_route = c.published ? version_server.ConnectTo(kMakerHost)
                                : std::string(kMakerHost) + ":80:127.0.0.1:" +
                                      std::to_string(refusing.port());
    const size_t requests_before = version_server.Requests().size();

    const Notice notice = StartProgram();
    EXPECT_TRUE(notice.shown);
    EXPECT_EQ(notice.title, "升级提醒");
    EXPECT_EQ(notice.text, "已有新版本，请联系Velkor宝客服索取新版！");
    EXPECT_FALSE(notice.window_on_screen);
    EXPECT_EQ(version_server.Requests().size(), requests_before + (c.published ? 1 : 0));
    EXPECT_EQ(program->window().get_title(), c.caption);
    program.reset();
  }
}

// Return on the real keyboard confirms the file dialog; its release reaches
// the dialog after it is gone, while the window is still busy importing, and
// must pass without a GLib critical (which fails the test).
TEST_F(ProgramTest, ReturnConfirmsTheFileDialog) {
  StartProgram(std::pair{-180, 0});
  MainWindow& window = program->window();
  const std::string file = WriteNicknameFile("甲\r\nb\r\n");
  bool pressed = false;
  sigc::connection answer =
      WhenShown<Gtk::FileChooserDialog>([&](Gtk::FileChooserDialog& dialog) {
        dialog.set_filename(file);
        wt::WaitUntil([&] { return dialog.get_filename() == file; });
        // No window manager: the keyboard goes where the pointer is.
        std::vector<std::string> input = PointerTo(dialog);
        for (const char* word : {"keydown", "Return", "sleep", "0.3", "keyup", "Return"}) {
          input.push_back(word);
        }
        pressed = Xdotool(input);
      });
  wt::SendClick(window.按钮2);
  ASSERT_TRUE(wt::WaitUntil([&] { return pressed && !window.busy(); }, 20s));
  answer.disconnect();
  EXPECT_EQ(BoxText(window.编辑框3), "甲\r\nb\r\n");
  // The release has come from the server and through GTK.
  gdk_display_sync(gdk_display_get_default());
  EXPECT_TRUE(wt::WaitForQueuedInput());
}

// A nickname with a character that GBK cannot hold is not looked up, in the
// batch run and in the single lookup: its ID is empty. The list is what the
// box shows, also of a file whose bytes are no GBK.
TEST_F(ProgramTest, NicknamesGbkCannotHoldGetAnEmptyIdWithoutALookup) {
  StartProgram();
  MainWindow& window = program->window();
  const std::string file = wt::NewScratchSubfolder("nicknames") + "/utf8.txt";
  std::ofstream(file, std::ios::binary) << "甲\n가나\nb\n";
  ASSERT_TRUE(ImportFile(file));
  EXPECT_EQ(BoxText(window.编辑框3), "甲\r\n??\r\nb\r\n");

  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return LineCount(BoxText(window.编辑框4)) == 3 && !window.busy(); },
                            30s));
  EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\n?? \r\nb 1002\r\n");
  EXPECT_EQ(CardUids(), (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob"}));

  window.编辑框1.set_text("가나");
  window.编辑框2.set_text("old");
  window.按钮3.clicked();
  EXPECT_EQ(window.编辑框2.get_text(), "");
  EXPECT_EQ(CardUids().size(), 2u);

  // Bytes that are no GBK show as the box can show them, and are listed so.
  const std::string raw = wt::NewScratchSubfolder("nicknames") + "/raw.txt";
  std::ofstream(raw, std::ios::binary) << "\x81\x7F\xFF\r\nb\r\n";
  ASSERT_TRUE(ImportFile(raw));
  EXPECT_EQ(program->workflow().NicknameList(),
            SplitAtCrLf(Utf8ToGbk(BoxText(window.编辑框3))));
  EXPECT_EQ(program->workflow().NicknameList().size(), 2u);
}

TEST_F(ProgramTest, InputDuringARunIsDroppedWhileTheWindowKeepsPainting) {
  before_card = [this](const std::string& uid) {
    card_server.Stall(400ms);  // a slow server
    // The second card waits until the input below is in, so that it lands
    // during the run whatever the machine's load.
    if (uid == "cntaobaob") card_gate.Wait(20s);
  };
  // Real pointer input goes to whatever window is on top at the pointer.
  // The other window tests centre their windows on the same display, so this
  // one stands at the left edge, its buttons where none of theirs reach.
  StartProgram(std::pair{-180, 0});
  MainWindow& window = program->window();
  const std::string file_text = "甲\r\nb\r\nc\r\nd\r\n";
  ASSERT_TRUE(ImportFile(WriteNicknameFile(file_text)));

  // What the window painted while the run was under way.
  bool painted_lines = false;
  bool painted_progress = false;
  window.编辑框4.view.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        const int lines = LineCount(BoxText(window.编辑框4));
        if (window.busy() && lines > 0 && lines < 4) painted_lines = true;
        return false;
      },
      false);
  window.进度条1.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        const double shown = window.进度条1.get_fraction();
        if (window.busy() && shown > 0 && shown < 1) painted_progress = true;
        return false;
      },
      false);
  PressCounter presses_while_busy(window, [&] { return window.busy(); });

  // Once the first line is in: a second click on 按钮1, a click on 按钮6,
  // Space on the focused 按钮1 and a letter for 编辑框1. On an idle window
  // each would act.
  bool input_sent_during_run = false;
  sigc::connection interrupt = Glib::signal_timeout().connect(
      [&] {
        if (!window.busy() || BoxText(window.编辑框4).empty()) return true;
        window.按钮1.grab_focus();
        std::vector<std::string> input = PointerTo(window.按钮1);
        for (const char* word : {"click", "1"}) input.push_back(word);
        for (const std::string& word : PointerTo(window.按钮6)) input.push_back(word);
        for (const char* word : {"click", "1", "key", "space"}) input.push_back(word);
        EXPECT_TRUE(Xdotool(input));
        window.编辑框1.grab_focus();
        EXPECT_TRUE(Xdotool({"type", "z"}));
        // The server has delivered it all: wait until GDK has read the four
        // presses, then until GTK has dispatched (and dropped) them.
        gdk_display_sync(gdk_display_get_default());
        EXPECT_TRUE(wt::WaitUntil([&] { return presses_while_busy.presses() >= 4; }));
        EXPECT_TRUE(wt::WaitForQueuedInput());
        input_sent_during_run = window.busy();
        card_gate.Open();
        return false;
      },
      20);

  std::vector<std::string> start = PointerTo(window.按钮1);
  for (const char* word : {"click", "1"}) start.push_back(word);
  ASSERT_TRUE(Xdotool(start));
  ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() >= 4 && !window.busy(); }, 40s));
  interrupt.disconnect();
  ASSERT_TRUE(wt::WaitForQueuedInput());  // anything still queued has come through

  EXPECT_TRUE(input_sent_during_run);
  EXPECT_GE(presses_while_busy.presses(), 4);
  EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\nb 1002\r\nc 买家3\r\nd 1004\r\n");
  EXPECT_EQ(CardUids().size(), 4u);
  EXPECT_EQ(BoxText(window.编辑框3), file_text);
  EXPECT_EQ(window.编辑框1.get_text(), "");
  EXPECT_TRUE(painted_lines);
  EXPECT_TRUE(painted_progress);
  EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 1.0);

  // The same input reaches the idle window.
  window.编辑框1.grab_focus();
  ASSERT_TRUE(Xdotool({"type", "z"}));
  EXPECT_TRUE(wt::WaitUntil([&] { return window.编辑框1.get_text() == "z"; }));
  std::vector<std::string> clear = PointerTo(window.按钮6);
  for (const char* word : {"click", "1"}) clear.push_back(word);
  ASSERT_TRUE(Xdotool(clear));
  EXPECT_TRUE(wt::WaitUntil([&] {
    return BoxText(window.编辑框4).empty() && BoxText(window.编辑框3).empty() &&
           window.编辑框1.get_text().empty();
  }));
}

TEST_F(ProgramTest, CloseBoxDuringARunCancelsTheLookupAndEndsTheProgram) {
  static constexpr std::chrono::seconds kCardHold{30};
  before_card = [this](const std::string&) {
    // Holds the answer until the client hangs up, kCardHold at most.
    const int fd = wt::internal::current_stream ? wt::internal::current_stream->socket() : -1;
    const auto give_up = Clock::now() + kCardHold;
    while (fd >= 0 && Clock::now() < give_up) {
      pollfd hangup = {fd, POLLIN | POLLRDHUP, 0};
      char byte;
      if (poll(&hangup, 1, 0) > 0) {
        const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          card_connection_closed = true;
          return;
        }
      }
      if (!card_server.Stall(20ms)) return;  // the server is stopping
    }
  };
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\n")));

  // The close box once the first lookup is stalled at the server.
  std::optional<Clock::time_point> close_sent;
  bool busy_at_close = false;
  sigc::connection closer = Glib::signal_timeout().connect(
      [&] {
        if (CardUids().empty()) return true;
        busy_at_close = window.busy();
        close_sent = Clock::now();
        SendCloseRequest(window);
        return false;
      },
      20);
  wt::SendClick(window.按钮1);
  const bool went = RunUntilTheWindowGoes(window);
  const Clock::time_point ended = Clock::now();
  closer.disconnect();

  ASSERT_TRUE(went);
  ASSERT_TRUE(close_sent.has_value());
  EXPECT_TRUE(busy_at_close);
  // The client hung up on the held answer: the lookup was cancelled, not
  // waited for. The window went in a small part of the hold (a close takes
  // a fraction of a second; half the hold is a generous multiple of it).
  EXPECT_TRUE(wt::WaitUntil([&] { return card_connection_closed.load(); }, 5s));
  EXPECT_LT(ended - *close_sent, kCardHold / 2) << "the stalled lookup was waited for";
  EXPECT_TRUE(window.closing());
  EXPECT_FALSE(window.get_visible());

  program.reset();
  wt::RunFor(1s);
  EXPECT_EQ(CardUids().size(), 1u) << "a lookup after the close";
}

// Taobao sends the third of five lookups to its login page: the run waits
// on that entry with the login panel open until the user has logged in in
// the pane and clicked 按钮7, then looks the entry up again under the new
// login and goes on. Every line comes once, in order.
TEST_F(ProgramTest, ALapsedLoginPausesTheRunUntilTheUserLogsInAgain) {
  AskForLoginOnCardOf("cntaobaoc");
  StartProgram();
  MainWindow& window = program->window();
  // Nothing the pane asks for leaves the machine: a name that resolves
  // nowhere reaches the stand-in.
  ASSERT_TRUE(wt::LoadPage(window.web_view(), "http://proxy-check.test/"));
  ASSERT_EQ(LoginRequests("http://proxy-check.test/").size(), 1u);
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\nd\r\n乙x\r\n")));

  // Whether the pane was asked for the login page, and whether that load has
  // ended (the stand-in refuses https, so it fails, and that is fine).
  PaneLoads login_page(window.web_view(), std::string(kLoginPageAddress));

  // While the run waits: what the window shows, then the user's login in the
  // pane and 按钮7.
  struct Paused {
    bool seen = false;
    std::string results;
    double progress = 0;
  } paused;
  sigc::connection relogin = Glib::signal_timeout().connect(
      [&] {
        if (!login_page.started || !WaitsForLogin()) return true;
        paused.seen = true;
        ExpectHeardAsShown();
        paused.results = BoxText(window.编辑框4);
        paused.progress = window.进度条1.get_fraction();
        // The user logs in once the pane is done with the login page.
        EXPECT_TRUE(wt::WaitUntil([&] { return login_page.ended; }));
        EXPECT_TRUE(wt::LoadPage(window.web_view(), kPaneLoginPage));
        wt::SendClick(window.按钮7);
        return false;
      },
      20);
  sigc::connection guard = EndARunThatNeverGoesOn(window);
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return LineCount(BoxText(window.编辑框4)) == 5 && !window.busy(); },
                            90s));
  guard.disconnect();
  relogin.disconnect();

  ASSERT_TRUE(paused.seen);
  EXPECT_EQ(paused.results, "甲 2208876543\r\nb 1002\r\n") << "a line for the entry that waits";
  EXPECT_DOUBLE_EQ(paused.progress, 2.0 / 5.0);
  EXPECT_EQ(BoxText(window.编辑框4),
            "甲 2208876543\r\nb 1002\r\nc 买家3\r\nd 1004\r\n乙x 3003\r\n");
  EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 1.0);
  // The lookup followed Taobao to the login host; the user logged in there
  // through the pane.
  ASSERT_FALSE(LoginRequests("/member/login.jhtml").empty());
  EXPECT_EQ(LoginRequests("/member/login.jhtml")[0].Host(), kLoginHost);
  EXPECT_EQ(LoginRequests(kPaneLoginPage).size(), 1u);
  // The entry was looked up again, with the new login's cookie.
  const std::vector<wt::RecordedRequest> cards = card_server.Requests();
  ASSERT_EQ(CardUids(), (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob", "cntaobaoc",
                                                  "cntaobaoc", "cntaobaod", "cntaobao%D2%D2x"}));
  EXPECT_EQ(cards[2].Cookie().find(kLoginCookie), std::string::npos);
  EXPECT_NE(cards[3].Cookie().find(kLoginCookie), std::string::npos) << cards[3].Cookie();
  // 按钮7 took the panel and the message back; the run's counts replaced it.
  EXPECT_TRUE(wt::WaitForWidth(window, kNarrowWindowWidth));
  EXPECT_EQ(window.进度条1.get_text(), "完成：找到 5，未找到 0，失败 0，未查询 0");
}

// The close box while the run waits for a login ends the wait, the run and
// the program; the entry that waits gets no line and nothing after it is
// looked up.
TEST_F(ProgramTest, CloseBoxWhileARunWaitsForALoginEndsTheProgram) {
  AskForLoginOnCardOf("cntaobaob");
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\n")));
  PaneLoads login_page(window.web_view(), std::string(kLoginPageAddress));

  // The program's loop, which ends when its window goes, as the
  // application's does.
  Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  window.signal_hide().connect([&] { loop->quit(); });
  // The close box once the run waits; the window must be gone well before
  // the guard, which stands for a wait on the user.
  bool closed_while_waiting = false;
  bool gave_up = false;
  sigc::connection guard;
  sigc::connection closer = Glib::signal_timeout().connect(
      [&] {
        if (!login_page.started || !WaitsForLogin()) return true;
        closed_while_waiting = true;
        SendCloseRequest(window);
        guard = Glib::signal_timeout().connect(
            [&] {
              gave_up = true;
              wt::SendClick(window.按钮7);  // lets the run end
              loop->quit();
              return false;
            },
            10000);
        return false;
      },
      20);
  // A run that never comes to wait ends the same way rather than hang.
  sigc::connection no_wait = Glib::signal_timeout().connect(
      [&] {
        gave_up = true;
        SendCloseRequest(window);
        loop->quit();
        return false;
      },
      60000);
  wt::SendClick(window.按钮1);
  loop->run();
  guard.disconnect();
  closer.disconnect();
  no_wait.disconnect();

  ASSERT_TRUE(closed_while_waiting);
  EXPECT_FALSE(gave_up) << "the close waited for the login";
  EXPECT_TRUE(window.closing());
  EXPECT_FALSE(window.get_visible());
  EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\n");

  wt::RunFor(1s);
  EXPECT_EQ(CardUids().size(), 2u) << "a lookup after the close";
}

// Taobao asks for a verification on the third of five lookups: the run waits
// on that entry with the pane showing the site's page until the user has
// passed it there and clicked 按钮7, then looks the entry up again with the
// pass and goes on, slowed and saying so. The entry's line is marked.
TEST_F(ProgramTest, AVerificationPausesTheRunUntilTheUserPassesIt) {
  AskForVerificationOnCardOf("cntaobaoc");
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\nd\r\n乙x\r\n")));
  const std::string shown_page = std::string(kPunishPage) + "?x5secdata=abc";
  PaneLoads verification_page(window.web_view(), shown_page);

  struct Paused {
    bool seen = false;
    std::string results;
  } paused;
  sigc::connection pass = Glib::signal_timeout().connect(
      [&] {
        if (!verification_page.started || !WaitsForVerification()) return true;
        paused.seen = true;
        ExpectHeardAsShown();
        paused.results = BoxText(window.编辑框4);
        // The user passes it in the pane, then clicks 按钮7.
        EXPECT_TRUE(wt::WaitUntil([&] { return verification_page.ended; }));
        wt::SendClick(window.按钮7);
        return false;
      },
      20);
  sigc::connection guard = EndARunThatNeverGoesOn(window);
  std::vector<std::string> progress_texts;
  sigc::connection watch = WatchProgressText(&progress_texts);
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil(
      [&] { return LineCount(BoxText(window.编辑框4)) == 5 && !window.busy(); }, 90s));
  guard.disconnect();
  pass.disconnect();
  watch.disconnect();
  progress_texts.push_back(window.进度条1.get_text());  // what the run ended with

  ASSERT_TRUE(paused.seen);
  EXPECT_EQ(paused.results, "甲 2208876543\r\nb 1002\r\n") << "a line for the entry that waits";
  EXPECT_EQ(BoxText(window.编辑框4),
            "甲 2208876543\r\nb 1002\r\nc 买家3\r\nd 1004\r\n乙x 3003\r\n");
  // The pane asked for the page itself, through its proxy, and got the pass.
  ASSERT_EQ(LoginRequests(kPunishPage).size(), 1u);
  const std::vector<wt::RecordedRequest> cards = card_server.Requests();
  ASSERT_EQ(CardUids(), (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob", "cntaobaoc",
                                                  "cntaobaoc", "cntaobaod", "cntaobao%D2%D2x"}));
  EXPECT_NE(cards[3].Cookie().find(kPassCookie), std::string::npos) << cards[3].Cookie();
  // The run said why it waited, then that it goes on slowed, then its counts.
  const std::vector<std::string> expected = {
      std::string(kVerificationMessage), std::string(kSlowedMessage),
      "完成：找到 5，未找到 0，失败 0，未查询 0"};
  std::vector<std::string> said;
  for (const std::string& text : progress_texts) {
    if (!text.empty() && (said.empty() || said.back() != text)) said.push_back(text);
  }
  EXPECT_EQ(said, expected);
  EXPECT_TRUE(wt::WaitForWidth(window, kNarrowWindowWidth));
  EXPECT_EQ(MarkOfLine(2).note, "淘宝曾要求安全验证");
  EXPECT_TRUE(MarkOfLine(2).red);
  EXPECT_EQ(MarkOfLine(1).note, "");
  EXPECT_FALSE(MarkOfLine(1).red);
}

// When the pass does not hold, the same entry is blocked again right after
// 按钮7: the run stops before its line instead of asking again, says so,
// and the window takes input again.
TEST_F(ProgramTest, ABlockRightAfterTheVerificationStopsTheRun) {
  AskForVerificationOnCardOf("cntaobaoc", /*passable=*/false);
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\nd\r\n")));
  PaneLoads verification_page(window.web_view(), std::string(kPunishPage) + "?x5secdata=abc");
  int asked = 0;
  sigc::connection pass = Glib::signal_timeout().connect(
      [&] {
        if (!verification_page.started || !WaitsForVerification()) return true;
        ++asked;
        EXPECT_TRUE(wt::WaitUntil([&] { return verification_page.ended; }));
        verification_page.started = false;
        wt::SendClick(window.按钮7);
        return true;
      },
      20);
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil(
      [&] {
        return !window.busy() && window.进度条1.get_text() == std::string(kStillBlockedMessage);
      },
      60s));
  ExpectHeardAsShown();
  pass.disconnect();

  EXPECT_EQ(asked, 1);
  EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\nb 1002\r\n");
  EXPECT_EQ(CardUids(), (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob", "cntaobaoc",
                                                  "cntaobaoc"}));
  EXPECT_TRUE(wt::WaitForWidth(window, kNarrowWindowWidth));
  EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 2.0 / 4.0);
  // The window takes input again: the copy works.
  sigc::connection answer = WhenShown<Gtk::MessageDialog>(
      [](Gtk::MessageDialog& dialog) { dialog.response(Gtk::RESPONSE_OK); });
  bool copied = false;
  sigc::connection copy_seen = window.按钮5.signal_clicked().connect([&] { copied = true; });
  wt::SendClick(window.按钮5);
  EXPECT_TRUE(wt::WaitUntil([&] { return copied && !window.busy(); }, 20s));
  answer.disconnect();
  copy_seen.disconnect();
}

// Each line shows its outcome: a failed lookup's line is red with the
// reason as its tooltip, a repeated nickname is looked up once, and the run
// ends with its counts. The text of the box stays "nickname ID" lines.
TEST_F(ProgramTest, MarkedLinesRepeatsAndTheCountsOfARun) {
  AskForVerificationOnCardOf("none", true, {"cntaobaoc"});
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("b\r\nc\r\nzz\r\nb\r\n甲\r\nzz\r\n")));
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil(
      [&] { return LineCount(BoxText(window.编辑框4)) == 6 && !window.busy(); }, 60s));

  EXPECT_EQ(BoxText(window.编辑框4), "b 1002\r\nc \r\nzz \r\nb 1002\r\n甲 2208876543\r\nzz \r\n");
  EXPECT_EQ(CardUids(),
            (std::vector<std::string>{"cntaobaob", "cntaobaoc", "cntaobaozz", "cntaobao%BC%D7"}));
  EXPECT_EQ(window.进度条1.get_text(), "完成：找到 3，未找到 2，失败 1，未查询 0");
  ExpectHeardAsShown();
  const std::vector<std::string> notes = {"", "查询失败：HTTP status 503", "", "", "", ""};
  for (int line = 0; line < 6; ++line) {
    EXPECT_EQ(MarkOfLine(line).note, notes[line]) << "line " << line;
    EXPECT_EQ(MarkOfLine(line).red, !notes[line].empty()) << "line " << line;
  }
  // The clear takes the marks with the text.
  wt::SendClick(window.按钮6);
  ASSERT_TRUE(wt::WaitUntil([&] { return BoxText(window.编辑框4).empty() && !window.busy(); }));
  EXPECT_EQ(window.编辑框4.view.get_buffer()->get_tag_table()->get_size(), 0);
}


// --- A run kept as it goes: going on after a close or a kill, starting
// over, looking the failures up again, the table, an unusable database.

constexpr char kFiveList[] = "甲\r\nb\r\nc\r\nd\r\n乙x\r\n";
constexpr char kFiveLines[] = "甲 2208876543\r\nb 1002\r\nc 买家3\r\nd 1004\r\n乙x 3003\r\n";
constexpr char kResumeText[] = "上次的批量查询还有 3 个旺旺号没有查完，是否继续？";
constexpr char kKillTestData[] = "MORVELLIN_KILL_TEST_DATA";

class KeptRunWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    data_directory = wt::NewScratchSubfolder("data");
  }

  // What the continue-or-restart boxes said.
  struct Question {
    std::string text, yes, no;
  };
  // How a question box is answered.
  enum class Reply { kContinue, kRestart, kEscape, kCloseBox };

  // Answers every question box while the connection lives.
  sigc::connection AnswerQuestions(std::vector<Question>* seen, Reply reply) {
    // A key or a close request takes a main loop turn to arrive: the box
    // is answered once.
    auto answered = std::make_shared<std::set<Gtk::Window*>>();
    return Glib::signal_timeout().connect(
        [seen, reply, answered] {
          for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(shown);
            if (!dialog || !dialog->get_mapped() || !answered->insert(dialog).second) continue;
            Question question;
            question.text = dialog->property_text().get_value();
            if (auto* yes = dynamic_cast<Gtk::Button*>(
                    dialog->get_widget_for_response(Gtk::RESPONSE_YES))) {
              question.yes = yes->get_label();
            }
            if (auto* no = dynamic_cast<Gtk::Button*>(
                    dialog->get_widget_for_response(Gtk::RESPONSE_NO))) {
              question.no = no->get_label();
            }
            seen->push_back(question);
            switch (reply) {
              case Reply::kContinue:
                dialog->response(Gtk::RESPONSE_YES);
                break;
              case Reply::kRestart:
                dialog->response(Gtk::RESPONSE_NO);
                break;
              case Reply::kEscape:
                wt::SendKey(*dialog, GDK_KEY_Escape);
                break;
              case Reply::kCloseBox:
                SendCloseRequest(*dialog);
                break;
            }
          }
          return true;
        },
        50);
  }

  // The card of c held until the gate opens, the first run of the five is
  // closed with the close box once c is asked for: two lines were kept.
  void RunFiveAndCloseAfterTwo() {
    before_card = [this](const std::string& uid) {
      if (uid == "cntaobaoc") card_gate.Wait(30s);
    };
    StartProgram();
    MainWindow& window = program->window();
    ASSERT_TRUE(ImportFile(WriteNicknameFile(kFiveList)));
    sigc::connection closer = Glib::signal_timeout().connect(
        [&] {
          if (CardUids().size() < 3) return true;
          SendCloseRequest(window);
          return false;
        },
        20);
    wt::SendClick(window.按钮1);
    const bool went = RunUntilTheWindowGoes(window);
    closer.disconnect();
    ASSERT_TRUE(went);
    EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\nb 1002\r\n");
    program.reset();
    card_gate.Open();
  }

  // Starts the program again, answers its question, and waits until the
  // run it goes on with has ended.
  std::vector<Question> StartAgainAndAnswer(Reply reply) {
    std::vector<Question> questions;
    sigc::connection answer = AnswerQuestions(&questions, reply);
    StartProgram();
    EXPECT_TRUE(wt::WaitUntil([&] { return !questions.empty() && !program->window().busy(); },
                              60s))
        << "over the bar: " << program->window().进度条1.get_text();
    answer.disconnect();
    return questions;
  }

  void ExpectGoneOn(const std::vector<Question>& questions,
                    const std::vector<std::string>& uids_before) {
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, kResumeText);
    EXPECT_EQ(questions[0].yes, "继续");
    EXPECT_EQ(questions[0].no, "重新开始");
    MainWindow& window = program->window();
    EXPECT_EQ(BoxText(window.编辑框3), kFiveList);
    EXPECT_EQ(window.标签5.get_text(), "5");
    EXPECT_EQ(BoxText(window.编辑框4), kFiveLines);
    EXPECT_DOUBLE_EQ(window.进度条1.get_fraction(), 1.0);
    std::vector<std::string> uids = CardUids();
    uids.erase(uids.begin(), uids.begin() + static_cast<long>(uids_before.size()));
    EXPECT_EQ(uids, (std::vector<std::string>{"cntaobaoc", "cntaobaod", "cntaobao%D2%D2x"}));
  }

  // The 编辑框4 context menu's item captioned `caption`, activated.
  bool ActivateResultsMenuItem(const std::string& caption) {
    Gtk::Menu menu;
    g_signal_emit_by_name(program->window().编辑框4.view.gobj(), "populate-popup", menu.gobj());
    for (Gtk::Widget* child : menu.get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      if (item && item->get_label() == caption) {
        item->activate();
        return true;
      }
    }
    return false;
  }
};

TEST_F(KeptRunWindowTest, AfterTheCloseBoxContinueLooksUpTheRestOnce) {
  RunFiveAndCloseAfterTwo();
  const std::vector<std::string> before = CardUids();
  ExpectGoneOn(StartAgainAndAnswer(Reply::kContinue), before);

  // The run ended: the same list on 按钮1 is not offered again.
  program.reset();
  std::vector<Question> questions;
  sigc::connection answer = AnswerQuestions(&questions, Reply::kContinue);
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile(kFiveList)));
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil(
      [&] { return CardUids().size() == before.size() + 8 && !window.busy(); }, 60s));
  answer.disconnect();
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(BoxText(window.编辑框4), kFiveLines);
}

// 重新开始 puts the list back and looks it up from its first entry, as a
// new run: the next start offers nothing.
TEST_F(KeptRunWindowTest, RestartPutsTheListBackAndLooksItUpFromTheFirst) {
  RunFiveAndCloseAfterTwo();
  const size_t before = CardUids().size();
  const std::vector<Question> questions = StartAgainAndAnswer(Reply::kRestart);
  ASSERT_EQ(questions.size(), 1u);
  MainWindow& window = program->window();
  ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() == before + 5 && !window.busy(); },
                            60s));
  EXPECT_EQ(BoxText(window.编辑框3), kFiveList);
  EXPECT_EQ(window.标签5.get_text(), "5");
  EXPECT_EQ(BoxText(window.编辑框4), kFiveLines);
  std::vector<std::string> uids = CardUids();
  EXPECT_EQ(std::vector<std::string>(uids.begin() + static_cast<long>(before), uids.end()),
            (std::vector<std::string>{"cntaobao%BC%D7", "cntaobaob", "cntaobaoc", "cntaobaod",
                                      "cntaobao%D2%D2x"}));

  program.reset();
  std::vector<Question> later;
  sigc::connection answer = AnswerQuestions(&later, Reply::kContinue);
  StartProgram();
  wt::RunFor(500ms);
  answer.disconnect();
  EXPECT_TRUE(later.empty());
  EXPECT_EQ(CardUids().size(), before + 5);
}

// Esc or the close box on the question decides nothing: the boxes stay
// empty, nothing is looked up, and the next start asks again.
TEST_F(KeptRunWindowTest, ClosingTheQuestionKeepsTheRunForTheNextStart) {
  RunFiveAndCloseAfterTwo();
  const std::vector<std::string> before = CardUids();
  for (Reply reply : {Reply::kEscape, Reply::kCloseBox}) {
    SCOPED_TRACE(reply == Reply::kEscape ? "Esc" : "close box");
    program.reset();
    const std::vector<Question> questions = StartAgainAndAnswer(reply);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, kResumeText);
    MainWindow& window = program->window();
    wt::RunFor(500ms);
    EXPECT_EQ(BoxText(window.编辑框3), "");
    EXPECT_EQ(BoxText(window.编辑框4), "");
    EXPECT_EQ(CardUids(), before);
  }
  program.reset();
  ExpectGoneOn(StartAgainAndAnswer(Reply::kContinue), before);
}

// Not a test of its own: the window process that the next test kills in
// the middle of its run. It runs only when that test starts it.
TEST_F(KeptRunWindowTest, ChildRunsUntilKilled) {
  const char* data = g_getenv(kKillTestData);
  if (data == nullptr) GTEST_SKIP() << "run by KilledInTheMiddle";
  data_directory = data;
  before_card = [this](const std::string& uid) {
    if (uid != "cntaobaoc") return;
    std::ofstream(data_directory + "/at-c") << "c";
    card_gate.Wait(60s);
  };
  StartProgram();
  ASSERT_TRUE(ImportFile(WriteNicknameFile(kFiveList)));
  wt::SendClick(program->window().按钮1);
  wt::WaitUntil([] { return false; }, 60s);
}

TEST_F(KeptRunWindowTest, KilledInTheMiddleThenContinue) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_setenv(launcher, kKillTestData, data_directory.c_str(), TRUE);
  const char* argv[] = {"/proc/self/exe", "--gtest_filter=KeptRunWindowTest.ChildRunsUntilKilled",
                        nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  ASSERT_NE(child, nullptr) << error->message;
  // The file comes without an event here: look every 20 ms.
  sigc::connection tick = Glib::signal_timeout().connect([] { return true; }, 20);
  const bool at_c = wt::WaitUntil(
      [&] { return g_file_test((data_directory + "/at-c").c_str(), G_FILE_TEST_EXISTS); }, 60s);
  tick.disconnect();
  g_subprocess_send_signal(child, SIGKILL);
  bool ended = false;
  g_subprocess_wait_async(
      child, nullptr,
      [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; }, &ended);
  EXPECT_TRUE(wt::WaitUntil([&] { return ended; }, 20s));
  const bool killed = g_subprocess_get_if_signaled(child) && g_subprocess_get_term_sig(child) == SIGKILL;
  g_object_unref(child);
  ASSERT_TRUE(at_c);
  ASSERT_TRUE(killed);

  // The child asked its own servers; these see only what is left.
  ExpectGoneOn(StartAgainAndAnswer(Reply::kContinue), {});
}

TEST_F(KeptRunWindowTest, RetryFromTheMenuLooksUpTheTwoFailuresAndPutsTheirLinesInPlace) {
  auto failing = std::make_shared<std::set<std::string>>(
      std::set<std::string>{"cntaobaob", "cntaobaod"});
  card_server.Handle(kCardPath, [this, failing](const httplib::Request& request,
                                                httplib::Response& response) {
    const std::string uid = UidOf(request.target);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (failing->erase(uid) > 0) {
        response.status = 503;
        response.set_content("<html>busy</html>", "text/html");
        return;
      }
    }
    const auto found = buyer_ids.find(uid);
    response.set_content(CardPage(found == buyer_ids.end() ? "" : found->second),
                         "text/html; charset=utf-8");
  });
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile(kFiveList)));
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() == 5 && !window.busy(); }, 60s));
  ASSERT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\nb \r\nc 买家3\r\nd \r\n乙x 3003\r\n");
  ASSERT_TRUE(MarkOfLine(1).red);

  ASSERT_TRUE(ActivateResultsMenuItem("重新查询失败的旺旺号"));
  ASSERT_TRUE(wt::WaitUntil(
      [&] { return CardUids().size() == 7 && BoxText(window.编辑框4) == kFiveLines && !window.busy(); },
      60s));
  const std::vector<std::string> uids = CardUids();
  EXPECT_EQ(std::vector<std::string>(uids.begin() + 5, uids.end()),
            (std::vector<std::string>{"cntaobaob", "cntaobaod"}));
  for (int line = 0; line < 5; ++line) EXPECT_FALSE(MarkOfLine(line).red) << "line " << line;
  EXPECT_EQ(window.进度条1.get_text(), "完成：找到 5，未找到 0，失败 0，未查询 0");
}

TEST_F(KeptRunWindowTest, CtrlSSavesATableThatPythonReadsBackWhole) {
  StartProgram();
  MainWindow& window = program->window();
  const std::string list = WriteNicknameFile("甲\r\nx,\"y\"\r\np\rq\r\nb\r\n");
  ASSERT_TRUE(ImportFile(list));
  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() == 4 && !window.busy(); }, 60s));

  const std::string folder = wt::NewScratchSubfolder("tables");
  const std::string table = folder + "/表.csv";
  std::string proposed;
  bool saved = false;
  sigc::connection answer =
      WhenShown<Gtk::FileChooserDialog>([&](Gtk::FileChooserDialog& dialog) {
        proposed = dialog.get_current_name();
        dialog.set_current_folder(folder);
        dialog.set_current_name("表.csv");
        wt::WaitUntil([&] { return dialog.get_filename() == table; });
        saved = dialog.get_filename() == table;
        dialog.response(Gtk::RESPONSE_ACCEPT);
      });
  wt::SendKey(window, GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(wt::WaitUntil([&] { return saved && !window.busy(); }, 20s));
  answer.disconnect();
  EXPECT_EQ(proposed, "名单-" + TodayDate() + ".csv");

  const std::optional<std::string> read = RunCommand(
      {"python3", "-c",
       "import csv, json, sys\n"
       "data = open(sys.argv[1], 'rb').read()\n"
       "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
       "print(json.dumps({'bom': data.startswith(b'\\xef\\xbb\\xbf'),\n"
       "                  'crlf': data.count(b'\\r\\n'), 'lf': data.count(b'\\n'),\n"
       "                  'rows': rows}, ensure_ascii=False))\n",
       table});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read,
            "{\"bom\": true, \"crlf\": 5, \"lf\": 5, \"rows\": [[\"旺旺号\", \"买家ID\", \"结果\"], "
            "[\"甲\", \"2208876543\", \"找到\"], [\"x,\\\"y\\\"\", \"\", \"未找到\"], "
            "[\"p\\rq\", \"\", \"未找到\"], [\"b\", \"1002\", \"找到\"]]}\n");
}

// The data folder holds the login and the seller's buyer list, the cache
// folder what the pane loaded: both are the user's alone, made so or
// narrowed from wider rights, and so are the cookie database and the run
// database with the files SQLite keeps beside them, whatever the umask.
TEST_F(KeptRunWindowTest, WhatIsKeptIsTheUsersAlone) {
  struct Umask {  // the usual one, which leaves new files readable by others
    mode_t before = umask(022);
    ~Umask() { umask(before); }
  } usual;
  constexpr char kKeptCookiePage[] = "http://login.taobao.com/kept-cookie";
  login_server.Handle(kKeptCookiePage, [](const httplib::Request&, httplib::Response& r) {
    r.set_header("Set-Cookie", "kept=1; Max-Age=3600; Domain=taobao.com; Path=/");
    r.set_content("<html><body>kept</body></html>", "text/html");
  });
  const std::string fresh = wt::NewScratchSubfolder("fresh");
  const std::string wide_cache = wt::NewScratchSubfolder("wide-cache");
  ASSERT_EQ(chmod(data_directory.c_str(), 0755), 0);
  ASSERT_EQ(chmod(wide_cache.c_str(), 0755), 0);
  struct Case {
    std::string name, data, cache;
  } cases[] = {
      {"made by the program", fresh + "/share/morvellin", fresh + "/cache/morvellin"},
      {"left readable by others", data_directory, wide_cache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_directory = c.data;
    cache_directory = c.cache;
    StartProgram();
    MainWindow& window = program->window();
    ASSERT_TRUE(wt::LoadPage(window.web_view(), kKeptCookiePage));
    ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\n")));
    const size_t cards_before = CardUids().size();
    wt::SendClick(window.按钮1);
    ASSERT_TRUE(wt::WaitUntil(
        [&] { return CardUids().size() == cards_before + 2 && !window.busy(); }, 60s));
    // The network process writes the cookie as it comes.
    const std::string cookies = c.data + "/cookies.sqlite";
    ASSERT_TRUE(wt::WaitUntil([&] {
      std::error_code ignored;
      return std::filesystem::file_size(cookies, ignored) > 0;
    }, 20s));
    const std::string runs = c.data + "/runs.sqlite";
    EXPECT_EQ(ModeOf(c.data), 0700);
    EXPECT_EQ(ModeOf(c.cache), 0700);
    EXPECT_EQ(ModeOf(cookies), 0600);
    EXPECT_EQ(ModeOf(runs), 0600);
    EXPECT_EQ(ModeOf(runs + "-wal"), 0600);  // the run database is held open
    for (const std::string& database : {cookies, runs}) {
      for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const int mode = ModeOf(database + suffix);
        if (mode != -1) {
          EXPECT_EQ(mode, 0600) << database << suffix;
        }
      }
    }
    program.reset();
    wt::RunFor(200ms);
    EXPECT_EQ(ModeOf(c.data), 0700);
    EXPECT_EQ(ModeOf(cookies), 0600);
    EXPECT_EQ(ModeOf(runs), 0600);
  }
}

// A database that cannot be used: the run goes on, said once in Chinese.
struct UnusableDatabase {
  const char* name;
  // Readies the data folder; gives the database to keep runs in, or empty
  // for the program's own.
  std::function<std::string(const std::string& data, RunJournal& holder)> make;
};

class UnusableDatabaseTest : public KeptRunWindowTest,
                             public ::testing::WithParamInterface<UnusableDatabase> {};

TEST_P(UnusableDatabaseTest, TheRunGoesOnWithOneNotice) {
  RunJournal holder;
  const std::string database = GetParam().make(data_directory, holder);
  std::vector<std::string> seen;
  sigc::connection watch;
  before_start = [&](Program& started) {
    if (!database.empty()) started.workflow().KeepRunsAt(database);
    watch = WatchProgressText(&seen);
  };
  StartProgram();
  MainWindow& window = program->window();
  ASSERT_TRUE(ImportFile(WriteNicknameFile("甲\r\nb\r\nc\r\n")));
  for (int run = 1; run <= 2; ++run) {
    wt::SendClick(window.按钮1);
    ASSERT_TRUE(wt::WaitUntil([&] { return CardUids().size() == 3u * run && !window.busy(); },
                              60s));
  }
  wt::RunFor(100ms);
  watch.disconnect();
  EXPECT_EQ(BoxText(window.编辑框4), "甲 2208876543\r\nb 1002\r\nc 买家3\r\n"
                                    "甲 2208876543\r\nb 1002\r\nc 买家3\r\n");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(kNotKeptMessage)), 1)
      << ::testing::PrintToString(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, UnusableDatabaseTest,
    ::testing::Values(
        UnusableDatabase{"HeldByAnotherWindow",
                         [](const std::string& data, RunJournal& holder) {
                           std::string err;
                           EXPECT_TRUE(holder.Open(data + "/runs.sqlite", &err)) << err;
                           return std::string();
                         }},
        UnusableDatabase{"NotADatabase",
                         [](const std::string& data, RunJournal&) {
                           std::ofstream(data + "/runs.sqlite") << std::string(8192, 'Z');
                           return std::string();
                         }},
        // Root may write anywhere: a folder that cannot be written is a
        // path through a file.
        UnusableDatabase{"FolderCannotBeWritten",
                         [](const std::string& data, RunJournal&) {
                           std::ofstream(data + "/file") << "x";
                           return data + "/file/runs.sqlite";
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvellin

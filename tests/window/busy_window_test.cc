// The busy state under which button handlers run: the window drops input
// meanwhile (dialogs still get theirs), a close request waits for the
// handler and cancels its waits, and lookups of a closing window end at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>

#include "tests/window/window_test_support.h"
#include "ui/window/gtk_toolkit.h"
#include "ui/window/main_window.h"

namespace morvellin {
namespace {

namespace wt = morvellin::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BusyWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wt::ShowAndWait(window)); }

  wt::HostedWindow hosted;
  MainWindow& window = hosted.window;
};

TEST_F(BusyWindowTest, InputDuringAHandlerIsDroppedNotQueued) {
  int clears = 0;
  window.OnClicked(Control::按钮6, [&] { ++clears; });
  window.OnClicked(Control::按钮1, [&] {
    window.编辑框1.grab_focus();
    wt::SendKey(window, GDK_KEY_x);
    wt::SendClick(window.按钮6);
    EXPECT_TRUE(window.Sleep(300));
  });

  wt::SendClick(window.按钮1);
  ASSERT_TRUE(wt::WaitUntil([&] { return !window.busy(); }));
  ASSERT_TRUE(wt::WaitForQueuedInput());
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(window.编辑框1.get_text(), "");

  // The same input outside a handler does reach the window.
  wt::SendClick(window.按钮6);
  EXPECT_TRUE(wt::WaitUntil([&] { return clears == 1; }));
  window.编辑框1.grab_focus();  // the click took the focus to the button
  wt::SendKey(window, GDK_KEY_x);
  EXPECT_TRUE(wt::WaitUntil([&] { return window.编辑框1.get_text() == "x"; }));
}

// The window keeps painting during a handler's waits; a click that still
// reaches a handler meanwhile (a programmatic one) does not run it, for each
// of the eight, nor the running one a second time.
TEST_F(BusyWindowTest, ClicksThatReachHandlersWhileBusyAreDropped) {
  const Control handlers[] = {Control::按钮1, Control::按钮2, Control::按钮3, Control::按钮4,
                              Control::按钮5, Control::按钮6, Control::按钮7, Control::标签11};
  auto click = [&](Control control) {
    if (control == Control::标签11) {
      window.标签11.on_release();
    } else {
      static_cast<Gtk::Button*>(window.ControlWidget(control))->clicked();
    }
  };
  std::map<Control, int> runs;
  for (Control control : handlers) {
    window.OnClicked(control, [&, control] {
      ++runs[control];
      if (control != Control::按钮1) return;
      for (Control other : handlers) click(other);
      EXPECT_TRUE(window.Sleep(50));
      for (Control other : handlers) click(other);
    });
  }
  click(Control::按钮1);
  EXPECT_EQ(runs, (std::map<Control, int>{{Control::按钮1, 1}}));

  // Outside a handler each click runs its handler once.
  for (Control control : handlers) {
    if (control != Control::按钮1) click(control);
  }
  for (Control control : handlers) EXPECT_EQ(runs[control], 1) << ControlName(control);
}

// Return confirms the file dialog while the window is busy: the key's
// release then reaches a dialog that is gone, and must be dropped quietly
// (a GLib critical fails this test).
TEST_F(BusyWindowTest, ReturnConfirmsTheFileDialogWithoutACritical) {
  GtkToolkit toolkit(window);
  const std::string file = wt::NewScratchSubfolder("dialog") + "/names.txt";
  std::ofstream(file) << "a\r\n";
  bool pressed = false;
  sigc::connection answer = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
          auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(shown);
          if (!dialog || !dialog->get_mapped()) continue;
          dialog->set_filename(file);
          if (!wt::WaitUntil([&] { return dialog->get_filename() == file; })) return true;
          wt::SendKey(*dialog, GDK_KEY_Return);
          pressed = true;
          return false;
        }
        return true;
      },
      50);
  bool confirmed = false;
  window.OnClicked(Control::按钮2, [&] {
    confirmed = toolkit.ShowOpenDialog();
    // The handler goes on for a while, as an import does.
    EXPECT_TRUE(window.Sleep(200));
  });
  window.按钮2.clicked();
  answer.disconnect();
  ASSERT_TRUE(pressed);
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(toolkit.DialogFileName(), file);
  EXPECT_TRUE(wt::WaitForQueuedInput());
}

// While a handler waits for a login, the browser pane and 按钮7 take input
// and nothing else of the window does; 按钮7 ends the wait, and so does a
// close request.
TEST_F(BusyWindowTest, WaitingForALoginTakesInputOnlyInThePaneAnd按钮7) {
  window.SetOuterWidth(965);
  ASSERT_TRUE(wt::WaitForWidth(window, 965));
  ASSERT_TRUE(wt::LoadHtml(window.web_view(), "<html><body><input id=name autofocus></body></html>",
                           "http://pane.test/"));
  int clears = 0;
  window.OnClicked(Control::按钮6, [&] { ++clears; });
  std::optional<bool> logged_in;
  window.OnClicked(Control::按钮1, [&] { logged_in = window.WaitForLogin(); });

  Glib::signal_timeout().connect_once(
      [&] {
        // Refused: a click on 按钮6 and a key for 编辑框1.
        wt::SendClick(window.按钮6);
        window.编辑框1.grab_focus();
        wt::SendKey(window, GDK_KEY_q);
        ASSERT_TRUE(wt::WaitForQueuedInput());
        // Taken: a click into the pane and a key for its field.
        wt::SendClick(*window.超文本浏览框1);
        ASSERT_TRUE(wt::WaitUntil(
            [&] { return gtk_widget_has_focus(GTK_WIDGET(window.web_view())); }));
        wt::RunScript(window.web_view(), "document.getElementById('name').focus()");
        wt::SendKey(window, GDK_KEY_x);
        EXPECT_TRUE(wt::WaitUntil([&] {
          return wt::RunScript(window.web_view(), "document.getElementById('name').value") == "x";
        }));
        EXPECT_FALSE(logged_in.has_value());
        wt::SendClick(window.按钮7);
      },
      100);
  window.按钮1.clicked();
  EXPECT_EQ(logged_in, std::optional<bool>(true));
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(window.编辑框1.get_text(), "");
  EXPECT_FALSE(window.busy());

  // The same wait ended by the close box.
  logged_in.reset();
  Glib::signal_timeout().connect_once([&] { window.close(); }, 100);
  window.按钮1.clicked();
  EXPECT_EQ(logged_in, std::optional<bool>(false));
  EXPECT_TRUE(wt::WaitUntil([&] { return !window.get_visible(); }));
}

TEST_F(BusyWindowTest, CloseDuringAHandlerEndsItsWaitAndClosesAfterIt) {
  bool slept = true;
  bool visible_after_close = false;
  Clock::duration asleep{};
  // The close comes 100 ms into a wait 200 times as long.
  static constexpr std::chrono::milliseconds kLongWait{20000};
  window.OnClicked(Control::按钮1, [&] {
    Glib::signal_timeout().connect_once([&] { window.close(); }, 100);
    const auto start = Clock::now();
    slept = window.Sleep(kLongWait.count());
    asleep = Clock::now() - start;
    EXPECT_TRUE(window.closing());
    EXPECT_TRUE(window.browser().cancelled());
    // Once closing, later waits and lookups give up at once.
    EXPECT_FALSE(window.Sleep(kLongWait.count()));
    const LookupOutcome lookup = hosted.browser.LookUp("nick");
    EXPECT_EQ(lookup.status, LookupStatus::kFailed);
    EXPECT_EQ(lookup.reason, kCancelledReason);
    visible_after_close = window.get_visible();
  });

  window.按钮1.clicked();
  EXPECT_FALSE(slept);
  EXPECT_LT(asleep, kLongWait / 2) << "the close did not end the wait";
  EXPECT_TRUE(visible_after_close);  // the handler ran to its end first
  EXPECT_TRUE(wt::WaitUntil([&] { return !window.get_visible(); }));
}

TEST_F(BusyWindowTest, DialogsOfAHandlerStillTakeInput) {
  GtkToolkit toolkit(window);
  bool dialog_seen = false;
  window.OnClicked(Control::按钮5, [&] {
    // Esc reaches the message box although the main window is busy.
    Glib::signal_timeout().connect_once(
        [&] {
          for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
            if (dynamic_cast<Gtk::MessageDialog*>(shown) && shown->get_mapped()) {
              dialog_seen = true;
              wt::SendKey(*shown, GDK_KEY_Escape);
            }
          }
        },
        500);
    toolkit.ShowMessageBox("text", "title");
  });
  window.按钮5.clicked();
  EXPECT_TRUE(dialog_seen);
  EXPECT_TRUE(window.get_visible());
  EXPECT_FALSE(window.busy());
}

TEST_F(BusyWindowTest, SleepWaitsWhilePainting) {
  const auto start = Clock::now();
  EXPECT_TRUE(window.Sleep(200));
  EXPECT_GE(Clock::now() - start, 190ms);
  EXPECT_TRUE(window.Sleep(-5));
  EXPECT_TRUE(window.Sleep(0));
  EXPECT_FALSE(window.busy());
}

}  // namespace
}  // namespace morvellin

// MainWindow: the program's one window. Every control of the layout table
// (ui/workflow/control.h) sits at its fixed place and size in a Gtk::Layout;
// the login panel with the browser pane lies right of the narrow client area
// until the window is widened. Handlers connected through OnClicked run in
// the window's busy state (busy_state.h).
//
// The window owns its controls and the busy state. It hosts the LoginBrowser
// that the program owns: it shows the browser's view as 超文本浏览框1 and
// cancels the browser's lookups when it is closed. Everything here runs on
// the UI thread.
#ifndef MORVELLIN_UI_WINDOW_MAIN_WINDOW_H_
#define MORVELLIN_UI_WINDOW_MAIN_WINDOW_H_

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "lookup/text.h"
#include "ui/embed/login_browser.h"
#include "ui/window/busy_state.h"
#include "ui/window/widgets.h"
#include "ui/workflow/control.h"

namespace morvellin {

struct MainWindowOptions {
  // Opens a UTF-8 address in the system's browser. Empty: GTK's default
  // handler for the address's scheme. Tests put a recorder here.
  std::function<void(const std::string& address)> open_address;
};

// The widget type of each kind of control in the layout table.
namespace control_kind {
struct NoWidget {};
using Button = Gtk::Button;
using LineBox = Gtk::Entry;
using TextBox = MultiLineBox;
using Label = Caption;
using Link = LinkLabel;
using ProgressBar = Gtk::ProgressBar;
using Picture = Gtk::Image;
using WebPane = Gtk::Widget*;  // the LoginBrowser's view, which the browser owns
using FileDialog = NoWidget;   // GtkToolkit makes the dialog when it is needed
}  // namespace control_kind

class MainWindow : public Gtk::Window {
 public:
  // Outer sizes as GTK sets them (the window manager's frame comes on top).
  static constexpr int kStartWidth = 552;
  static constexpr int kHeight = 537;

  // Builds every control and puts `browser`'s view in the login panel. The
  // browser must outlive the window. The window is not shown.
  explicit MainWindow(LoginBrowser& browser, MainWindowOptions options = {});
  ~MainWindow() override;

  // The controls, by the names of the layout; each widget's name is its
  // control's name.
#define MORVELLIN_CONTROL_MEMBER(name, kind, ...) control_kind::kind name{};
  MORVELLIN_CONTROLS(MORVELLIN_CONTROL_MEMBER)
#undef MORVELLIN_CONTROL_MEMBER

  // The control's widget; null for 通用对话框1.
  Gtk::Widget* ControlWidget(Control control);
  // The caption holder of a label, link or button; null for other controls.
  Gtk::Label* CaptionLabel(Control control);

  LoginBrowser& browser() { return browser_; }
  WebKitWebView* web_view() const { return browser_.view(); }

  // Makes the window `width` wide; left and top edges and height stay.
  void SetOuterWidth(int width);
  // Opens a UTF-8 address in the system's browser; failures are not reported.
  void OpenAddress(const std::string& address);

  // Connects `handler` to the click of a button, or to the release over a
  // link. It runs in the busy state; a click while busy or closing is
  // dropped.
  void OnClicked(Control control, std::function<void()> handler);

  // Runs `handler` as a click's handler runs: in the busy state, dropped
  // while busy or closing.
  void RunAsHandler(const std::function<void()>& handler) { busy_.RunHandler(handler); }

  // The two actions of 编辑框4's context menu, "重新查询失败的旺旺号" and
  // "导出为表格…"; the second also answers Ctrl+S in the window. Each runs
  // as a handler.
  void OnRetryFailures(std::function<void()> handler) { retry_failures_ = std::move(handler); }
  void OnExport(std::function<void()> handler) { export_ = std::move(handler); }

  bool busy() const { return busy_.busy(); }
  // True from the first close request on; lookups are cancelled from then.
  bool closing() const { return busy_.closing(); }

  // Waits `milliseconds` (negative counts as 0) while the window keeps
  // painting and drops input. False, at once, when the window is closing.
  bool Sleep(int milliseconds);

  // Waits, in the busy state, while only the browser pane and 按钮7 take
  // input. True once 按钮7 was clicked; false, at once, when closing.
  bool WaitForLogin();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_delete_event(GdkEventAny* event) override;

 private:
  struct Row;
  void BuildControls();
  template <typename Kind>
  void PlaceControl(Kind& control, const Row& row);
  void ApplyStyle();
  void AddResultsMenuItems(Gtk::Menu* menu);

  MainWindowOptions options_;
  LoginBrowser& browser_;
  BusyState busy_{*this};
  Gtk::Layout layout_;
  Glib::RefPtr<Gtk::CssProvider> style_;
  std::function<void()> retry_failures_;
  std::function<void()> export_;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WINDOW_MAIN_WINDOW_H_

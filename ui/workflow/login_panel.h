// The login panel's handlers: 按钮4 widens the window so that the browser
// pane right of the client area shows, 按钮7 narrows it again, and a release
// over 标签11 opens the maker's site. A lookup that finds the login lapsed
// asks for a new one through AskForLogin, one that meets the site's
// verification has the user pass it through AskForVerification. They touch the window only through
// the Toolkit; UI thread only.
#ifndef MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_
#define MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_

#include <string>
#include <string_view>

#include "ui/workflow/toolkit.h"

namespace morvellin {

// Outer widths of the main window with the login panel shown and hidden.
inline constexpr int kWideWindowWidth = 965;
inline constexpr int kNarrowWindowWidth = 559;

// What the window says when a lookup was sent to the login page (UTF-8).
inline constexpr std::string_view kLoginLapsedMessage =
    "登录已失效，请在右侧重新登录后点击“收回窗口”继续";
// What the window says at its start when its data folder cannot be written,
// so that the login in the pane and the runs last until the window closes
// (UTF-8).
inline constexpr std::string_view kLoginNotKeptMessage =
    "数据文件夹无法写入：本次登录和查询进度关闭程序后不会保留";

// What the window says when the site asks for a verification (UTF-8).
inline constexpr std::string_view kVerificationMessage =
    "淘宝要求安全验证，请在右侧完成验证后点击“收回窗口”继续";

class LoginPanel {
 public:
  // `toolkit` must outlive this.
  explicit LoginPanel(Toolkit& toolkit) : toolkit_(toolkit) {}

  void Show();              // 按钮4
  void Hide();              // 按钮7; also takes back what AskForLogin said
  void OpenMakerWebsite();  // release over 标签11

  // Shows the panel, loads the login page and says why over the progress
  // bar.
  void AskForLogin();
  // Says over the progress bar that the login will not be kept after the
  // window closes; the start-up does so once when the data folder cannot be
  // written.
  void SayLoginNotKept();
  // Shows the panel, loads `page`, on which the site asks for a
  // verification, and says why over the progress bar.
  void AskForVerification(const std::string& page);

 private:
  Toolkit& toolkit_;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_

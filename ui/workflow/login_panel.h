// The login panel's handlers: 按钮4 widens the window so that the browser
// pane right of the client area shows, 按钮7 narrows it again, and a release
// over 标签11 opens the maker's site. They touch the window only through the
// Toolkit; UI thread only.
#ifndef MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_
#define MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_

#include "ui/workflow/toolkit.h"

namespace morvellin {

// Outer widths of the main window with the login panel shown and hidden.
inline constexpr int kWideWindowWidth = 965;
inline constexpr int kNarrowWindowWidth = 559;

class LoginPanel {
 public:
  // `toolkit` must outlive this.
  explicit LoginPanel(Toolkit& toolkit) : toolkit_(toolkit) {}

  void Show();              // 按钮4
  void Hide();              // 按钮7
  void OpenMakerWebsite();  // release over 标签11

 private:
  Toolkit& toolkit_;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_LOGIN_PANEL_H_

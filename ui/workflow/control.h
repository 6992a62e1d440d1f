// The controls of the main window: one table that says, for each control, its
// layout name, its kind, its place and size in the client area, its caption,
// its style and what it is for. The window builds itself from this table and
// the workflow names controls by the enum made from it; adding a control is
// one row here plus its use.
#ifndef MORVELLIN_UI_WORKFLOW_CONTROL_H_
#define MORVELLIN_UI_WORKFLOW_CONTROL_H_

#include <string_view>

// ROW(name, kind, left, top, width, height, caption, style, purpose)
//   name     the layout name; also the widget's name and the window's member
//   kind     Button, LineBox (one-line edit box), TextBox (multi-line edit
//            box), Label, Link (a label that answers a click), ProgressBar,
//            Picture, WebPane (the login panel's browser), FileDialog (no
//            widget of its own)
//   left, top, width, height   pixels in the client area
//   caption  the starting caption (UTF-8) of a button or label
//   style    style classes of its caption in window.css, space-separated
//   purpose  a few words for the reader
// The rows are in the window's stacking and focus order.
#define MORVELLIN_CONTROLS(ROW)                                                                \
  ROW(按钮2, Button, 18, 8, 174, 32, "①导入文本", "", "asks for a nickname file")               \
  ROW(编辑框3, TextBox, 19, 47, 173, 441, "", "", "the imported file's text")                   \
  ROW(按钮6, Button, 213, 25, 80, 32, "清空内容", "", "empties the four edit boxes")            \
  ROW(标签1, Label, 200, 80, 96, 16, "要查询的旺旺号：", "", "names the single-lookup box")      \
  ROW(编辑框1, LineBox, 200, 100, 112, 24, "", "", "the nickname of a single lookup")           \
  ROW(标签2, Label, 200, 132, 96, 16, "查询结果：", "", "names the single result box")           \
  ROW(编辑框2, LineBox, 200, 152, 112, 24, "", "", "the single lookup's ID")                    \
  ROW(按钮3, Button, 199, 184, 112, 24, "单号查ID", "", "looks up 编辑框1")                     \
  ROW(标签4, Label, 208, 224, 40, 24, "总数：", "", "names the count")                          \
  ROW(标签5, Label, 248, 223, 64, 16, "", "", "the number of imported entries")                 \
  ROW(标签11, Link, 194, 264, 128, 40, "进入官网了解更多软件", "bold-caption",                  \
      "opens the maker's site")                                                                \
  ROW(标签12, Label, 208, 304, 112, 16, "批量查号，省时省心", "", "the slogan")                  \
  ROW(标签3, Label, 240, 336, 64, 40, "》》》》", "", "points at the results")                    \
  ROW(按钮4, Button, 200, 400, 111, 40, "②登录淘宝帐号", "", "widens the window to log in")     \
  ROW(按钮1, Button, 199, 448, 112, 40, "③批量查询ID信息", "", "looks up every entry")          \
  ROW(按钮5, Button, 328, 8, 208, 32, "④复制结果到剪切版", "", "copies the results")            \
  ROW(编辑框4, TextBox, 322, 48, 216, 440, "", "", "the result lines")                          \
  ROW(进度条1, ProgressBar, 15, 496, 521, 16, "", "", "how far the batch run is")              \
  ROW(超文本浏览框1, WebPane, 559, 12, 385, 236, "", "", "the Taobao login page")               \
  ROW(按钮7, Button, 560, 256, 384, 32, "<<<<<<<<<<<      登录好帐号后点击收回窗口",           \
      "bold-caption", "narrows the window after the login")                                    \
  ROW(图片框1, Picture, 553, 289, 208, 304, "", "", "the QR code of the maker's site")          \
  ROW(标签6, Label, 768, 296, 160, 32, "扫一扫关注Velkor微信公众帐号：",                         \
      "red-caption tight-caption", "beside the QR code")                                       \
  ROW(标签7, Label, 768, 328, 144, 48, "新资讯第一时间了解！", "red-caption", "beside the QR code") \
  ROW(标签8, Label, 767, 375, 168, 48, "每周还有不同的福利等着你哦！", "red-caption",             \
      "beside the QR code")                                                                    \
  ROW(标签9, Label, 768, 416, 184, 48, "关注成功后，回复“福利”", "red-caption",                 \
      "beside the QR code")                                                                    \
  ROW(标签10, Label, 768, 456, 176, 40, "即可领取！！", "red-caption", "beside the QR code")     \
  ROW(通用对话框1, FileDialog, 0, 0, 0, 0, "", "", "the file-open dialog of 按钮2")

namespace morvellin {

#define MORVELLIN_CONTROL_ENUM(name, ...) name,
enum class Control { MORVELLIN_CONTROLS(MORVELLIN_CONTROL_ENUM) };
#undef MORVELLIN_CONTROL_ENUM

// The layout name, which is also the widget's name ("编辑框3").
std::string_view ControlName(Control control);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_CONTROL_H_

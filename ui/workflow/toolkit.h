// The window-system operations that the batch workflow and start-up use.
//
// The GTK main window implements it; tests run the same logic against an
// in-memory stand-in. Every text crossing this interface is GBK; the GTK
// implementation converts to and from UTF-8 at its edge. All calls are made
// on the UI thread.
#ifndef MORVELLIN_UI_WORKFLOW_TOOLKIT_H_
#define MORVELLIN_UI_WORKFLOW_TOOLKIT_H_

#include <cstddef>
#include <vector>

#include "lookup/text.h"
#include "ui/workflow/control.h"

namespace morvellin {

// The answers to the question whether a kept run goes on.
enum class ResumeAnswer {
  kContinue,  // 继续
  kRestart,   // 重新开始
  kLater,     // the box was closed otherwise (Esc, its close box): not now
};

// A line of a multi-line box shown marked, as AppendMarkedText marks it.
struct MarkedLine {
  size_t line = 0;  // from 0, lines ended by CR LF
  Text note;        // its tooltip; not empty
  bool operator==(const MarkedLine&) const = default;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Whole text of an edit box, its lines joined by CR LF.
  virtual Text GetText(Control edit_box) = 0;
  virtual void SetText(Control edit_box, const Text& text) = 0;
  // Puts the caret after the last character, scrolls it into view and
  // inserts `text` there, without an undo record.
  virtual void AppendText(Control edit_box, const Text& text) = 0;
  // AppendText, with the appended text marked as needing the user's eye (in
  // red) and `note` shown as its tooltip. The text itself, as GetText and
  // the clipboard see it, is what AppendText would have made.
  virtual void AppendMarkedText(Control edit_box, const Text& text, const Text& note) = 0;
  // Replaces line `line` (from 0, lines ended by CR LF) of a multi-line box
  // with `text`, marked as AppendMarkedText marks it when `note` is not
  // empty; the caret and the other lines stay. False, changing nothing,
  // when the box has no such line.
  virtual bool ReplaceLine(Control edit_box, size_t line, const Text& text, const Text& note) = 0;
  // Replaces the whole text of a multi-line box with `text`, lines ended by
  // CR LF, and marks each line that `marks` names (in increasing order, each
  // a line of the text) with its line end, as AppendMarkedText marks its
  // text. The box ends as emptying it and appending the lines one by one
  // (the marked ones with AppendMarkedText) would leave it, caret and
  // scroll included, in one step however many lines there are.
  virtual void SetMarkedText(Control edit_box, const Text& text,
                             const std::vector<MarkedLine>& marks) = 0;
  // False when the box holds a character that GBK cannot encode, which
  // GetText gives as "?".
  virtual bool TextFitsGbk(Control edit_box) = 0;

  virtual void SetCaption(Control label, const Text& caption) = 0;
  virtual Text GetWindowCaption() = 0;
  virtual void SetWindowCaption(const Text& caption) = 0;

  // Outer width of the main window; left and top edges and height stay.
  virtual void SetWindowWidth(int width) = 0;

  // Both clamped to 0..32767; the bar shows the position clamped into
  // 0..maximum.
  virtual void SetProgressMaximum(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;

  // The modal file-open dialog of 通用对话框1 (filter "文本（*.txt）|*.txt",
  // file-name field starting with DialogFileName()). OK gives true and sets
  // DialogFileName() to the chosen file's full path; cancel gives false and
  // leaves it unchanged.
  virtual bool ShowOpenDialog() = 0;
  virtual Text DialogFileName() = 0;

  // A modal message box with one OK button and no icon; returns when closed.
  virtual void ShowMessageBox(const Text& text, const Text& title) = 0;

  // A modal box showing `question` with the buttons "继续" and "重新开始";
  // a box closed otherwise (Esc, its close box, the window going) answers
  // kLater.
  virtual ResumeAnswer AskContinueOrRestart(const Text& question) = 0;

  // The modal file-save dialog, its name field starting with `proposed_name`
  // (a file name without a folder); it asks before a chosen file is
  // replaced. OK gives true and the chosen file's full path in `path`;
  // cancel gives false.
  virtual bool ShowSaveDialog(const Text& proposed_name, Text* path) = 0;

  // Empties the clipboard and gives it `text`; false when the clipboard could
  // not be taken, which leaves it as it was.
  virtual bool SetClipboardText(const Text& text) = 0;

  // Opens `address` in the system's browser; the outcome is not reported.
  virtual void OpenAddress(const Text& address) = 0;

  // The login panel's browser pane starts loading the Taobao login page.
  virtual void LoadLoginPage() = 0;
  // The login panel's browser pane starts loading `address` (an http or
  // https address, ASCII), such as the page on which the site asks for a
  // verification.
  virtual void LoadPaneAddress(const Text& address) = 0;
  // Shows `text` as a line over the progress bar, whose position stays; an
  // empty text shows none.
  virtual void SetProgressText(const Text& text) = 0;
  // Waits while the user logs in or passes a verification in the pane: the
  // browser pane and 按钮7 take input,
  // nothing else of the window does, and the window keeps painting. True
  // once 按钮7 was clicked; false, at once, when the window is being closed.
  virtual bool WaitForLogin() = 0;

  // Waits `milliseconds` (negative counts as 0). The window keeps painting and
  // takes no input meanwhile. Returns false, at once, when the window is being
  // closed: a long-running handler then stops.
  virtual bool Sleep(int milliseconds) = 0;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_TOOLKIT_H_

// An in-memory Toolkit for driving the workflow and the version check without
// a display.
//
// It keeps every control's text and caption, the progress bar with the
// toolkit's 0..32767 clamps, a scripted file-open dialog, the message boxes,
// the clipboard and a scripted login, and writes each call to a readable log (UTF-8) so that
// tests can check the order of effects. Sleep returns at once unless
// `real_sleep` is set, and reports the window closing from the
// `close_at_sleep`-th call on.
#ifndef MORVELLIN_TESTS_WORKFLOW_FAKE_TOOLKIT_H_
#define MORVELLIN_TESTS_WORKFLOW_FAKE_TOOLKIT_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/workflow/toolkit.h"

namespace morvellin {

class FakeToolkit : public Toolkit {
 public:
  struct MessageBox {
    Text text;
    Text title;
    bool operator==(const MessageBox&) const = default;
  };

  Text GetText(Control edit_box) override;
  void SetText(Control edit_box, const Text& text) override;
  void AppendText(Control edit_box, const Text& text) override;
  void AppendMarkedText(Control edit_box, const Text& text, const Text& note) override;
  bool ReplaceLine(Control edit_box, size_t line, const Text& text, const Text& note) override;
  void SetMarkedText(Control edit_box, const Text& text,
                     const std::vector<MarkedLine>& marks) override;
  bool TextFitsGbk(Control edit_box) override;
  void SetCaption(Control label, const Text& caption) override;
  Text GetWindowCaption() override;
  void SetWindowCaption(const Text& caption) override;
  void SetWindowWidth(int width) override;
  void SetProgressMaximum(int maximum) override;
  void SetProgressPosition(int position) override;
  bool ShowOpenDialog() override;
  Text DialogFileName() override;
  void ShowMessageBox(const Text& text, const Text& title) override;
  ResumeAnswer AskContinueOrRestart(const Text& question) override;
  bool ShowSaveDialog(const Text& proposed_name, Text* path) override;
  bool SetClipboardText(const Text& text) override;
  void OpenAddress(const Text& address) override;
  void LoadLoginPage() override;
  void LoadPaneAddress(const Text& address) override;
  void SetProgressText(const Text& text) override;
  bool WaitForLogin() override;
  bool Sleep(int milliseconds) override;

  // Adds a line to the log, as the tests' lookup functions do.
  void Log(std::string line);

  // --- Scripted behaviour.
  // The answers of the next dialogs: a GBK path for OK, nullopt for cancel.
  // With no answer left the dialog is cancelled.
  std::deque<std::optional<Text>> dialog_answers;
  // The answers to the continue-or-restart questions, in order; with none
  // left, 重新开始.
  std::deque<ResumeAnswer> resume_answers;
  // The save dialog's answer: a GBK path for OK, nullopt for cancel.
  std::optional<Text> save_answer;
  bool clipboard_available = true;
  int close_at_sleep = 0;     // 0: the window never closes
  bool real_sleep = false;
  bool keep_log = true;       // off for runs with very many entries
  // The user's login while WaitForLogin waits: true for 按钮7, false for the
  // window closing. Unset: 按钮7 at once.
  std::function<bool()> log_in;

  // --- What the window holds (GBK).
  std::map<Control, Text> texts;
  std::map<Control, Text> captions;
  // Boxes whose text, as a user typed it, had a character GBK lacks (their
  // text above has "?" there); SetText clears the mark.
  std::set<Control> texts_outside_gbk;
  Text window_caption = "Morvellin";
  int window_width = 552;
  int progress_maximum = 100;
  int progress_position = 0;
  Text progress_text;
  Text dialog_file_name;
  std::optional<Text> clipboard;  // nullopt: nothing was ever put there

  // The marked text of each box with its note, in the order appended (or
  // set); a replaced line's mark goes and the new one comes last.
  std::map<Control, std::vector<std::pair<Text, Text>>> marks;

  // --- What happened.
  std::vector<std::string> log;
  std::vector<MessageBox> message_boxes;
  std::vector<Text> questions;       // continue-or-restart, in order
  std::vector<Text> proposed_names;  // of the save dialogs, in order
  int sleep_count = 0;
  int sleep_milliseconds = 0;  // sum of the pauses asked for
};

}  // namespace morvellin

#endif  // MORVELLIN_TESTS_WORKFLOW_FAKE_TOOLKIT_H_

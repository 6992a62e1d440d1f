/*
 * An in-memory Toolkit. Each call stores its effect in a public field that tests read, and appends
 * a UTF-8 line to the log. Box text is kept in GBK per control, next to `marks`: each marked
 * line's exact text, with its "\r\n", paired with its note. ReplaceLine and SetMarkedText update
 * the marks together with the text. Dialogs, resume questions, login and clipboard are scripted
 * through fields set before the call, and the queues are consumed from the front.
 */
#include "tests/workflow/fake_toolkit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "lookup/charset.h"

namespace morvellin {

namespace {

// Stores within 0..32767, so 40000 becomes 32767 and -3 becomes 0; the log shows the unclamped
// value.
int ClampProgress(int value) { return std::clamp(value, 0, 32767); }

std::string Name(Control control) { return std::string(ControlName(control)); }

}  // namespace

void FakeToolkit::Log(std::string line) {
  if (keep_log) log.push_back(std::move(line));
}

Text FakeToolkit::GetText(Control edit_box) {
  Log("get " + Name(edit_box));
  // operator[] inserts an empty entry, so a box never set reads as empty.
  return texts[edit_box];
}

void FakeToolkit::SetText(Control edit_box, const Text& text) {
  // Log checks keep_log itself; this guard also skips the GBK-to-UTF-8 conversion.
  if (keep_log) Log("set " + Name(edit_box) + " " + GbkToUtf8(text));
  texts[edit_box] = text;
  texts_outside_gbk.erase(edit_box);
  // A full replace drops both the outside-GBK flag and the box's marks; AppendText keeps them.
  marks.erase(edit_box);
}

void FakeToolkit::AppendText(Control edit_box, const Text& text) {
  if (keep_log) Log("append " + Name(edit_box) + " " + GbkToUtf8(text));
  texts[edit_box] += text;
}

void FakeToolkit::AppendMarkedText(Control edit_box, const Text& text, const Text& note) {
  if (keep_log) {
    Log("append marked " + Name(edit_box) + " " + GbkToUtf8(text) + " (" + GbkToUtf8(note) + ")");
  }
  texts[edit_box] += text;
  // The mark stores exactly the appended text. ReplaceLine matches it against a whole line with
  // its line end, so it finds only marks appended as one complete line.
  marks[edit_box].emplace_back(text, note);
}

bool FakeToolkit::ReplaceLine(Control edit_box, size_t line, const Text& text, const Text& note) {
  Text& box = texts[edit_box];
  size_t start = 0;
  for (size_t k = 0; k < line && start != Text::npos; ++k) {
    start = box.find("\r\n", start);
    if (start != Text::npos) start += 2;
  }
  // A line past the end, or one starting exactly at the end of text ending in "\r\n", changes
  // nothing.
  if (start == Text::npos || start >= box.size()) return false;
  const size_t end = box.find("\r\n", start);
  const size_t stop = end == Text::npos ? box.size() : end + 2;
  const Text old = box.substr(start, stop - start);
  if (keep_log) {
    Log("replace " + Name(edit_box) + " " + std::to_string(line) + " " + GbkToUtf8(text) +
        (note.empty() ? "" : " (" + GbkToUtf8(note) + ")"));
  }
  // The whole line, line end included, is replaced, so `text` must carry its own "\r\n".
  box.replace(start, stop - start, text);
  std::vector<std::pair<Text, Text>>& box_marks = marks[edit_box];
  auto old_mark = std::find_if(box_marks.begin(), box_marks.end(),
                               [&](const auto& mark) { return mark.first == old; });
  // Only the first mark equal to the old line is removed. The new mark is added last and only for
  // a non-empty note, so the order of marks follows replacements, not positions.
  if (old_mark != box_marks.end()) box_marks.erase(old_mark);
  if (!note.empty()) box_marks.emplace_back(text, note);
  return true;
}

void FakeToolkit::SetMarkedText(Control edit_box, const Text& text,
                                const std::vector<MarkedLine>& marked_lines) {
  std::string marked;
  for (const MarkedLine& mark : marked_lines) {
    marked += " " + std::to_string(mark.line) + " (" + GbkToUtf8(mark.note) + ")";
  }
  if (keep_log) Log("set marked " + Name(edit_box) + " " + GbkToUtf8(text) + " marks" + marked);
  texts[edit_box] = text;
  texts_outside_gbk.erase(edit_box);
  // The marked lines with their line ends, found in one pass.
  std::vector<std::pair<Text, Text>>& box_marks = marks[edit_box];
  box_marks.clear();
  size_t start = 0;
  size_t line = 0;
  for (const MarkedLine& mark : marked_lines) {
    for (; line < mark.line && start < text.size(); ++line) {
      const size_t end = text.find("\r\n", start);
      start = end == Text::npos ? text.size() : end + 2;
    }
    const size_t end = text.find("\r\n", start);
    const size_t stop = end == Text::npos ? text.size() : end + 2;
    box_marks.emplace_back(text.substr(start, stop - start), mark.note);
    start = stop;
    line = mark.line + 1;
  }
}

bool FakeToolkit::TextFitsGbk(Control edit_box) {
  // Reflects only what tests put into texts_outside_gbk; the text itself is not examined.
  return texts_outside_gbk.count(edit_box) == 0;
}

void FakeToolkit::SetCaption(Control label, const Text& caption) {
  if (keep_log) Log("caption " + Name(label) + " " + GbkToUtf8(caption));
  captions[label] = caption;
}

Text FakeToolkit::GetWindowCaption() { return window_caption; }

void FakeToolkit::SetWindowCaption(const Text& caption) {
  if (keep_log) Log("window caption " + GbkToUtf8(caption));
  window_caption = caption;
}

void FakeToolkit::SetWindowWidth(int width) {
  Log("width " + std::to_string(width));
  window_width = width;
}

void FakeToolkit::SetProgressMaximum(int maximum) {
  Log("maximum " + std::to_string(maximum));
  progress_maximum = ClampProgress(maximum);
}

void FakeToolkit::SetProgressPosition(int position) {
  Log("position " + std::to_string(position));
  progress_position = ClampProgress(position);
}

bool FakeToolkit::ShowOpenDialog() {
  std::optional<Text> answer;
  if (!dialog_answers.empty()) {
    answer = dialog_answers.front();
    dialog_answers.pop_front();
  }
  Log(answer ? "dialog ok" : "dialog cancel");
  // A queued nullopt and an empty queue both cancel; an OK answer becomes DialogFileName.
  if (!answer) return false;
  dialog_file_name = *answer;
  return true;
}

Text FakeToolkit::DialogFileName() { return dialog_file_name; }

void FakeToolkit::ShowMessageBox(const Text& text, const Text& title) {
  if (keep_log) Log("message " + GbkToUtf8(title) + " " + GbkToUtf8(text));
  message_boxes.push_back({text, title});
}

ResumeAnswer FakeToolkit::AskContinueOrRestart(const Text& question) {
  questions.push_back(question);
  // The question is recorded first, and kRestart answers once no answers remain.
  ResumeAnswer answer = ResumeAnswer::kRestart;
  if (!resume_answers.empty()) {
    answer = resume_answers.front();
    resume_answers.pop_front();
  }
  if (keep_log) {
    const char* word = answer == ResumeAnswer::kContinue  ? " 继续"
                       : answer == ResumeAnswer::kRestart ? " 重新开始"
                                                          : " 关闭";
    Log("ask " + GbkToUtf8(question) + word);
  }
  return answer;
}

bool FakeToolkit::ShowSaveDialog(const Text& proposed_name, Text* path) {
  proposed_names.push_back(proposed_name);
  Log(save_answer ? "save dialog ok" : "save dialog cancel");
  // save_answer is not consumed, so every save dialog gets the same answer.
  if (!save_answer) return false;
  *path = *save_answer;
  return true;
}

bool FakeToolkit::SetClipboardText(const Text& text) {
  if (!clipboard_available) {
    // A refusal leaves the earlier clipboard content in place.
    Log("clipboard refused");
    return false;
  }
  if (keep_log) Log("clipboard " + GbkToUtf8(text));
  clipboard = text;
  return true;
}

void FakeToolkit::OpenAddress(const Text& address) { Log("open " + address); }

void FakeToolkit::LoadLoginPage() { Log("load login page"); }

void FakeToolkit::LoadPaneAddress(const Text& address) { Log("load " + address); }

void FakeToolkit::SetProgressText(const Text& text) {
  if (keep_log) Log("progress text " + GbkToUtf8(text));
  progress_text = text;
}

bool FakeToolkit::WaitForLogin() {
  Log("wait for login");
  // With no scripted login, the login succeeds at once.
  return log_in ? log_in() : true;
}

bool FakeToolkit::Sleep(int milliseconds) {
  ++sleep_count;
  // Example: with close_at_sleep 3, calls 1 and 2 pause, and call 3 and every later call return
  // false. Interrupted calls still count in sleep_count but add no milliseconds.
  if (close_at_sleep > 0 && sleep_count >= close_at_sleep) {
    Log("sleep interrupted");
    return false;
  }
  Log("sleep " + std::to_string(milliseconds));
  // Negative pauses count as zero.
  sleep_milliseconds += std::max(milliseconds, 0);
  if (real_sleep) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
  }
  return true;
}

}  // namespace morvellin

#include "ui/workflow/nickname_workflow.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "lookup/charset.h"
#include "lookup/file_bytes.h"
#include "lookup/nickname_text.h"
#include "lookup/repeat_answers.h"
#include "lookup/split.h"
#include "ui/workflow/login_panel.h"

namespace morvellin {

namespace {

constexpr std::string_view kCopyDoneMessage = "复制成功！请粘贴到您新建的TXT文本里！";
constexpr std::string_view kCopyDoneTitle = "复制完成！";
// A nickname file is a list of short lines; anything larger is not one, and
// the whole text is shown in a box besides being listed.
constexpr size_t kMaxNicknameFileBytes = size_t{256} << 20;

}  // namespace

Bytes ReadNicknameFile(const Text& path) {
  if (path.empty()) return {};
  // The dialog hands over GBK; the file system names files in UTF-8.
  const std::string file_path = GbkToUtf8(path);
  // Only a regular file: a pipe or a device could hold the window for ever.
  Bytes bytes;
  std::string err;
  if (!ReadFileBytes(file_path, kMaxNicknameFileBytes, &bytes, &err)) return {};
  return bytes;
}

std::vector<bool> LinesOutsideGbk(std::string_view file_bytes) {
  // The same text as NicknameTextFromFile lists: up to the first 0x00 or
  // 0x1A, without a byte-order mark, one line per LF or CR LF.
  std::string_view utf8 =
      file_bytes.substr(0, file_bytes.find_first_of(std::string_view("\0\x1A", 2)));
  if (utf8.starts_with(kUtf8ByteOrderMark)) utf8.remove_prefix(kUtf8ByteOrderMark.size());
  if (!IsValidUtf8(utf8)) return {};
  std::vector<bool> outside;
  while (!utf8.empty()) {
    const size_t end = utf8.find('\n');
    std::string_view line = utf8.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    outside.push_back(!FitsGbk(line));
    utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
  }
  if (std::find(outside.begin(), outside.end(), true) == outside.end()) return {};
  return outside;
}

Text ResultLine(const Text& nickname, const Text& member_id) {
  Text line;
  line.reserve(nickname.size() + member_id.size() + 3);
  line += nickname;
  line += ' ';
  line += member_id;
  line += "\r\n";
  return line;
}

Text LineNote(const LookupOutcome& outcome, bool met_verification) {
  std::string note = met_verification ? "淘宝曾要求安全验证" : "";
  auto add = [&note](std::string_view part) {
    if (!note.empty()) note += "；";
    note += part;
  };
  switch (outcome.status) {
    case LookupStatus::kFound:
    case LookupStatus::kNotFound:
      break;
    case LookupStatus::kSkipped:
      add(outcome.reason == kOutsideGbkReason ? "未查询：含有GBK无法表示的字符"
                                              : "未查询：" + outcome.reason);
      break;
    case LookupStatus::kFailed:
      add("查询失败：" + outcome.reason);
      break;
    case LookupStatus::kLogin:
      add("需要登录");
      break;
    case LookupStatus::kVerification:
      add("需要安全验证");
      break;
  }
  return Utf8ToGbk(note);
}

Text CountsLine(const OutcomeCounts& counts) {
  auto count = [&](LookupStatus status) { return std::to_string(counts.Of(status)); };
  return Utf8ToGbk("完成：找到 " + count(LookupStatus::kFound) + "，未找到 " +
                   count(LookupStatus::kNotFound) + "，失败 " + count(LookupStatus::kFailed) +
                   "，未查询 " + count(LookupStatus::kSkipped));
}

NicknameWorkflow::NicknameWorkflow(Toolkit& toolkit, LookupFunction lookup)
    : toolkit_(toolkit), lookup_(std::move(lookup)) {}

int NicknameWorkflow::NicknameCount() const {
  return static_cast<int>(std::min<size_t>(nickname_list_.size(), INT_MAX));
}

bool NicknameWorkflow::EntryLostCharacters(size_t index) const {
  return index < lost_characters_.size() && lost_characters_[index];
}

void NicknameWorkflow::ImportNicknameFile() {
  // Whether the user confirmed or cancelled does not matter: a cancel leaves
  // the name confirmed last time, which is then read again.
  toolkit_.ShowOpenDialog();
  const Bytes file = ReadNicknameFile(toolkit_.DialogFileName());
  toolkit_.SetText(Control::编辑框3, NicknameTextFromFile(file));
  // The list follows what the box holds, which is what the user sees. The
  // box holds a character GBK lacks as "?", so which lines lost one is read
  // from the file itself.
  ReplaceList(SplitAtCrLf(toolkit_.GetText(Control::编辑框3)), LinesOutsideGbk(file));
}

void NicknameWorkflow::ReplaceList(std::vector<Text> entries,
                                   std::vector<bool> lost_characters) {
  nickname_list_ = std::move(entries);
  lost_characters_ = std::move(lost_characters);
  toolkit_.SetCaption(Control::标签5, std::to_string(NicknameCount()));
}

void NicknameWorkflow::RunBatchLookup() {
  toolkit_.SetProgressMaximum(NicknameCount());
  if (left_progress_text_) toolkit_.SetProgressText(Text());
  left_progress_text_ = false;
  OutcomeCounts counts;
  RepeatAnswers answers;
  int pause = kPauseAfterLookupMilliseconds;
  for (size_t k = 0; k < nickname_list_.size(); ++k) {
    const Text& entry = nickname_list_[k];
    LookupOutcome outcome;
    EntryPath path;
    if (EntryLostCharacters(k)) {
      // An entry with "?" for a lost character would ask for another account.
      outcome = SkippedOutcome(kOutsideGbkReason);
    } else if (std::optional<LookupOutcome> kept = answers.Find(entry)) {
      outcome = std::move(*kept);
    } else {
      switch (LookUpUntilAnswered(entry, &outcome, &path)) {
        case Answer::kClosed:
          return;
        case Answer::kBlockedAgain:
          // Asking again at once would only loop; what was done stays.
          toolkit_.SetProgressText(Utf8ToGbk(kStillBlockedMessage));
          left_progress_text_ = true;
          return;
        case Answer::kAnswered:
          break;
      }
      answers.Remember(entry, outcome);
    }
    if (path.met_verification) pause = kPauseAfterVerificationMilliseconds;
    // Taking the panel back took the line over the bar with it.
    if (path.asked_user && pause == kPauseAfterVerificationMilliseconds) {
      toolkit_.SetProgressText(Utf8ToGbk(kSlowedMessage));
    }
    const Text line = ResultLine(entry, outcome.id);
    if (const Text note = LineNote(outcome, path.met_verification); !note.empty()) {
      toolkit_.AppendMarkedText(Control::编辑框4, line, note);
    } else {
      toolkit_.AppendText(Control::编辑框4, line);
    }
    counts.Add(outcome.status);
    toolkit_.SetProgressPosition(static_cast<int>(std::min<size_t>(k + 1, INT_MAX)));
    if (!toolkit_.Sleep(pause)) return;
  }
  if (!nickname_list_.empty()) {
    toolkit_.SetProgressText(CountsLine(counts));
    left_progress_text_ = true;
  }
}

NicknameWorkflow::Answer NicknameWorkflow::LookUpUntilAnswered(const Text& entry,
                                                               LookupOutcome* outcome,
                                                               EntryPath* path) {
  LoginPanel panel(toolkit_);
  bool just_verified = false;
  for (;;) {
    *outcome = lookup_(entry);
    if (outcome->status == LookupStatus::kLogin) {
      panel.AskForLogin();
    } else if (outcome->status == LookupStatus::kVerification) {
      path->met_verification = true;
      if (just_verified) return Answer::kBlockedAgain;
      panel.AskForVerification(outcome->page);
      just_verified = true;
    } else {
      return Answer::kAnswered;
    }
    path->asked_user = true;
    if (!toolkit_.WaitForLogin()) return Answer::kClosed;
    panel.Hide();
  }
}

void NicknameWorkflow::LookupSingleNickname() {
  const Text nickname = toolkit_.GetText(Control::编辑框1);
  LookupOutcome outcome = toolkit_.TextFitsGbk(Control::编辑框1)
                              ? lookup_(nickname)
                              : SkippedOutcome(kOutsideGbkReason);
  toolkit_.SetText(Control::编辑框2, outcome.id);
  if (outcome.status == LookupStatus::kLogin) LoginPanel(toolkit_).AskForLogin();
  if (outcome.status == LookupStatus::kVerification) {
    LoginPanel(toolkit_).AskForVerification(outcome.page);
  }
}

void NicknameWorkflow::CopyResults() {
  // The confirmation follows every copy, also one the clipboard refused.
  toolkit_.SetClipboardText(toolkit_.GetText(Control::编辑框4));
  toolkit_.ShowMessageBox(Utf8ToGbk(kCopyDoneMessage), Utf8ToGbk(kCopyDoneTitle));
}

void NicknameWorkflow::ClearBoxes() {
  for (Control box : {Control::编辑框1, Control::编辑框2, Control::编辑框3, Control::编辑框4}) {
    toolkit_.SetText(box, Text());
  }
}

}  // namespace morvellin

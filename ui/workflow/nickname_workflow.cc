#include "ui/workflow/nickname_workflow.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "lookup/charset.h"
#include "lookup/file_bytes.h"
#include "lookup/member_lookup.h"
#include "lookup/nickname_text.h"
#include "lookup/split.h"
#include "ui/workflow/login_panel.h"

namespace morvellin {

namespace {

constexpr std::string_view kCopyDoneMessage = "复制成功！请粘贴到您新建的TXT文本里！";
constexpr std::string_view kCopyDoneTitle = "复制完成！";
// A nickname file is a list of short lines; anything larger is not one, and
// the whole text is shown in a box besides being listed.
constexpr size_t kMaxNicknameFileBytes = size_t{256} << 20;
constexpr std::string_view kNotImportedTitle = "无法导入";

// The number (from 1) of the first line of the file's text that is longer
// than `limit` bytes, its line end not counted, and its length; 0 when none
// is. The text ends at the first 0x00 or 0x1A.
size_t FirstLineLongerThan(std::string_view file, size_t limit, size_t* length) {
  file = file.substr(0, file.find_first_of(std::string_view("\0\x1A", 2)));
  for (size_t number = 1; !file.empty(); ++number) {
    const size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > limit) {
      *length = line.size();
      return number;
    }
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
  }
  return 0;
}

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
  // A line longer than any lookup can send is no nickname: such a file is no
  // nickname list, and the boxes and the list stay as they were.
  size_t length = 0;
  if (const size_t line = FirstLineLongerThan(file, kMaxLookupAddressBytes, &length)) {
    toolkit_.ShowMessageBox(
        Utf8ToGbk("文件第" + std::to_string(line) + "行长达" + std::to_string(length) +
                  "字节，超过一次查询所能发送的最长地址（" +
                  std::to_string(kMaxLookupAddressBytes) + "字节），不是旺旺昵称，文件未导入。"),
        Utf8ToGbk(kNotImportedTitle));
    return;
  }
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
  for (size_t k = 0; k < nickname_list_.size(); ++k) {
    const Text& entry = nickname_list_[k];
    // An entry with "?" for a lost character would ask for another account.
    Text member_id;
    if (!EntryLostCharacters(k) && !LookUpLoggedIn(entry, &member_id)) return;
    toolkit_.AppendText(Control::编辑框4, ResultLine(entry, member_id));
    toolkit_.SetProgressPosition(static_cast<int>(std::min<size_t>(k + 1, INT_MAX)));
    if (!toolkit_.Sleep(kPauseAfterLookupMilliseconds)) return;
  }
}

bool NicknameWorkflow::LookUpLoggedIn(const Text& entry, Text* member_id) {
  LoginPanel login(toolkit_);
  for (;;) {
    bool needs_login = false;
    *member_id = lookup_(entry, &needs_login);
    if (!needs_login) return true;
    login.AskForLogin();
    if (!toolkit_.WaitForLogin()) return false;
    login.Hide();
  }
}

void NicknameWorkflow::LookupSingleNickname() {
  const Text nickname = toolkit_.GetText(Control::编辑框1);
  Text member_id;
  bool needs_login = false;
  if (toolkit_.TextFitsGbk(Control::编辑框1)) member_id = lookup_(nickname, &needs_login);
  toolkit_.SetText(Control::编辑框2, member_id);
  if (needs_login) LoginPanel(toolkit_).AskForLogin();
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

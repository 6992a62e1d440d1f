// The work behind the main window's five action buttons: importing a nickname
// file, the batch lookup, the single lookup, copying the results and emptying
// the boxes.
//
// A NicknameWorkflow owns the program's nickname list; it is made empty before
// the window is loaded and released with the program. It touches the window
// only through the Toolkit it is given, and the lookup engine only through the
// lookup function, which the window supplies. Handlers are not re-entered:
// the window runs one at a time and drops clicks meanwhile.
#ifndef MORVELLIN_UI_WORKFLOW_NICKNAME_WORKFLOW_H_
#define MORVELLIN_UI_WORKFLOW_NICKNAME_WORKFLOW_H_

#include <functional>
#include <string_view>
#include <vector>

#include "lookup/text.h"
#include "ui/workflow/toolkit.h"

namespace morvellin {

// The pause after every entry of a batch run.
inline constexpr int kPauseAfterLookupMilliseconds = 200;

class NicknameWorkflow {
 public:
  // Nickname in, buyer ID out (empty when none was found); `*needs_login`
  // set when the request was sent to Taobao's login page, the login having
  // lapsed. The window's function keeps the window painting while the lookup
  // runs and gives an empty Text once the window is being closed.
  using LookupFunction = std::function<Text(const Text& nickname, bool* needs_login)>;

  // Starts with an empty list. `toolkit` must outlive this.
  NicknameWorkflow(Toolkit& toolkit, LookupFunction lookup);

  NicknameWorkflow(const NicknameWorkflow&) = delete;
  NicknameWorkflow& operator=(const NicknameWorkflow&) = delete;

  // The click handlers.

  // 按钮2: asks for a file, shows its text in 编辑框3, lists its lines and
  // shows their number in 标签5. A cancelled dialog reads the file confirmed
  // last time again, or imports nothing when there was none. A file with a
  // line longer than the longest address a lookup can send is refused with a
  // message; the boxes and the list stay as they were.
  void ImportNicknameFile();
  // 按钮1: looks up every listed nickname in turn, appends one line per entry
  // to 编辑框4, moves 进度条1 and pauses 200 ms after each; stops at once when
  // the window is being closed. An entry that GBK cannot hold is not looked
  // up: its line has an empty ID. When a lookup needs a login the run pauses
  // on that entry, before its line, until the user has logged in and
  // clicked 按钮7, and then looks the entry up again.
  void RunBatchLookup();
  // 按钮3: looks up the nickname in 编辑框1 and shows the result in 编辑框2;
  // a nickname that GBK cannot hold is not looked up and gets an empty ID.
  // A lookup that needs a login asks for one and shows an empty ID.
  void LookupSingleNickname();
  // 按钮5: puts the whole text of 编辑框4 on the clipboard and confirms.
  void CopyResults();
  // 按钮6: empties 编辑框1 to 编辑框4; the list stays.
  void ClearBoxes();

  // One entry per line of the last imported file, in file order.
  const std::vector<Text>& NicknameList() const { return nickname_list_; }
  // The number of entries, at most INT_MAX.
  int NicknameCount() const;
  // Whether the file's line behind entry `index` had a character that GBK
  // cannot hold (its entry then shows "?" in its place).
  bool EntryLostCharacters(size_t index) const;

 private:
  void ReplaceList(std::vector<Text> entries, std::vector<bool> lost_characters);
  // The ID of `entry` once no login is needed for it; false when the window
  // was closed while waiting for the login.
  bool LookUpLoggedIn(const Text& entry, Text* member_id);

  Toolkit& toolkit_;
  LookupFunction lookup_;
  std::vector<Text> nickname_list_;
  std::vector<bool> lost_characters_;  // per entry; shorter when none lost any
};

// The bytes of the file at `path` (a GBK path, as the dialog gives it),
// opened for reading only. Empty when the path is empty, names no regular file
// (a folder, a pipe, a device), or the file cannot be opened or read.
Bytes ReadNicknameFile(const Text& path);

// For each line of a nickname file, as NicknameTextFromFile lists them,
// whether it holds a character that GBK cannot encode. Empty for a file that
// is not UTF-8: GBK holds every character of a GBK file.
std::vector<bool> LinesOutsideGbk(std::string_view file_bytes);

// "nickname ID" and CR LF: the line a batch run appends for one entry.
Text ResultLine(const Text& nickname, const Text& member_id);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_NICKNAME_WORKFLOW_H_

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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup_outcome.h"
#include "lookup/text.h"
#include "ui/workflow/run_journal.h"
#include "ui/workflow/toolkit.h"

namespace morvellin {

// The pause after every entry of a batch run.
inline constexpr int kPauseAfterLookupMilliseconds = 200;
// The pause after every entry for the rest of a run in which the site asked
// for a verification: slower traffic is what the site asks for.
inline constexpr int kPauseAfterVerificationMilliseconds = 1000;

// What the window says over the progress bar (UTF-8): a run stopped because
// the site still blocks an entry right after the user passed its
// verification; and a run going on slowed after a verification.
inline constexpr std::string_view kStillBlockedMessage = "验证后仍被拦截，请稍后再继续查询";
inline constexpr std::string_view kSlowedMessage = "安全验证后已放慢：每条间隔1秒";
// The question before a kept run with entries left goes on, and its two
// answers; "%d" stands for the number of entries left.
inline constexpr std::string_view kResumeQuestion =
    "上次的批量查询还有 %d 个旺旺号没有查完，是否继续？";
// Over the progress bar, once, when runs cannot be kept: they go on unkept.
inline constexpr std::string_view kNotKeptMessage = "无法保存查询进度，本次照常查询";
// Over the progress bar when a retry finds nothing to look up again.
inline constexpr std::string_view kNothingToRetryMessage = "没有查询失败的旺旺号";
// The title and text of the message box when a table cannot be written.
inline constexpr std::string_view kExportTitle = "导出为表格";
inline constexpr std::string_view kExportFailedMessage = "无法保存表格，请换个位置或文件名再试";

class NicknameWorkflow {
 public:
  // Nickname in, the lookup's outcome out (LookUpMember). The window's
  // function keeps the window painting while the lookup runs and gives a
  // failed outcome once the window is being closed.
  using LookupFunction = std::function<LookupOutcome(const Text& nickname)>;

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
  // up: its line has an empty ID. A nickname met again in the run repeats
  // its found or not-found answer without a lookup. When a lookup needs a
  // login or a verification the run pauses on that entry, before its line,
  // until the user has logged in or passed it in the pane and clicked 按钮7,
  // and then looks the entry up again; an entry blocked again right after a
  // verification stops the run there, and the rest of a run that met one
  // pauses 1 s after each entry. A line that failed, was skipped or met a
  // verification is marked with the reason; the run ends with its counts
  // over the progress bar.
  void RunBatchLookup();
  // 按钮3: looks up the nickname in 编辑框1 and shows the result in 编辑框2;
  // a nickname that GBK cannot hold is not looked up and gets an empty ID.
  // A lookup that needs a login or a verification asks for it and shows an
  // empty ID.
  void LookupSingleNickname();
  // 按钮5: puts the whole text of 编辑框4 on the clipboard and confirms.
  void CopyResults();
  // 按钮6: empties 编辑框1 to 编辑框4; the list stays.
  void ClearBoxes();

  // Keeps each batch run from its first lookup in the database at `path`
  // (UTF-8; its folder must exist), each entry's outcome committed as the
  // entry ends. Empty, as at the start, keeps nothing. A database that
  // cannot be used is said once over the progress bar and runs go on
  // unkept.
  void KeepRunsAt(std::string path);
  // At start: when the kept run has entries left, asks whether to go on
  // with it. 继续 goes on with it; 重新开始 puts its list back and looks it
  // up from its first entry; a box closed otherwise changes nothing, and
  // the run is offered again. 按钮1 asks the same when its list is the kept
  // run's, and then starts nothing when the box is closed.
  void OfferKeptRun();
  // 编辑框4's menu: looks up again, in list order, the entries of the last
  // run that failed or met a verification, and puts each new line in place
  // of the old one.
  void RetryFailures();
  // 编辑框4's menu and Ctrl+S: saves the list and its outcomes as a table
  // (ResultsCsv) where the save dialog says; an entry not looked up is
  // kSkipped in it.
  void ExportResults();

  // One entry per line of the last imported file, in file order.
  const std::vector<Text>& NicknameList() const { return nickname_list_; }
  // The number of entries, at most INT_MAX.
  int NicknameCount() const;
  // Whether the file's line behind entry `index` had a character that GBK
  // cannot hold (its entry then shows "?" in its place).
  bool EntryLostCharacters(size_t index) const;

 private:
  // What happened on the way to an entry's answer.
  struct EntryPath {
    bool met_verification = false;
    bool asked_user = false;  // the panel asked for a login or a verification
  };

  // What became of an entry of the current run.
  struct EntryResult {
    LookupOutcome outcome;
    bool met_verification = false;
  };

  // Which entries a run looks up.
  enum class RunKind {
    kBatch,  // each entry without a result, at the end of 编辑框4
    kRetry,  // each whose result failed or met a verification, in place
  };

  // A retried entry's line as the run showed it: line `line` of 编辑框4.
  struct OldLine {
    size_t line = 0;
    Text text;
  };

  void ReplaceList(std::vector<Text> entries, std::vector<bool> lost_characters);
  // Starts a run of the list from its first entry, kept when runs are.
  void StartRun();
  // The one run loop: the batch, the rest of a kept run and the retry of
  // failures. Goes through the entries from `from` on, in list order; those
  // before it have their lines in 编辑框4 and their results in results_. A
  // batch looks up each entry without a result and shows an entry with one
  // (a kept run's) without a lookup; a retry looks up again only the
  // entries that failed or met a verification. Ends with the counts.
  void RunEntries(size_t from, RunKind kind);
  // Entry `index`'s line as a run shows it, and in `note` (when not null)
  // its tooltip, empty for an unmarked line. The entry has a result.
  Text EntryLine(size_t index, Text* note) const;
  // Shows entry `index`'s line, marked when it has a note: in place of
  // `old_line` while 编辑框4 still holds it there, else at the box's end.
  void ShowLine(size_t index, const std::optional<OldLine>& old_line);
  // The kept run when it has entries left and can be used, else nullopt.
  std::optional<KeptRun> UnfinishedKeptRun();
  // Asks whether `kept` goes on and does what the answer says; 重新开始
  // puts `kept`'s list back first when `put_back_list` is set.
  void AnswerAboutKeptRun(const KeptRun& kept, bool put_back_list);
  // Puts back `kept`'s list: 编辑框3, the count in 标签5 and the list's file.
  void RestoreList(const KeptRun& kept);
  // Restores `kept` (its list, its lines so far in 编辑框4, the progress
  // bar) and runs the entries left.
  void GoOnWith(const KeptRun& kept);
  // Opens the journal once; false (said once) when it cannot be used.
  bool JournalReady();
  void JournalFailed();
  // Keeps entry `index`'s result when the run is kept; the milliseconds
  // that took.
  int KeepEntry(size_t index);
  // Shows `text` over the progress bar until the next run takes it back.
  void LeaveProgressText(const Text& text);
  // Takes back the line a run or a notice left over the progress bar, as
  // a run starts.
  void TakeBackProgressText();
  // Looks `entry` up, asking the user for a login or a verification as
  // often as the site wants one, but never twice in a row for a
  // verification. True with an outcome that needs neither; false when the
  // run must end: the window was closed while it waited for the user, or
  // the verification came back right after the user passed it (which is
  // then said over the progress bar, since asking again at once would only
  // loop).
  bool LookUpUntilAnswered(const Text& entry, LookupOutcome* outcome, EntryPath* path);

  Toolkit& toolkit_;
  LookupFunction lookup_;
  std::vector<Text> nickname_list_;
  std::vector<bool> lost_characters_;  // per entry; shorter when none lost any
  // A run left a line over the progress bar (its counts, or why it
  // stopped), which the next run takes back as it starts.
  bool left_progress_text_ = false;

  Text list_text_;       // 编辑框3's text when the list was made
  Text list_file_name_;  // the file it was read from; empty for none
  // One per entry of the list once a run has begun; empty before.
  std::vector<std::optional<EntryResult>> results_;

  std::string journal_path_;
  RunJournal journal_;
  bool journal_failed_ = false;  // said once; runs go on unkept
  bool keeping_ = false;         // the current run is kept
  bool notice_pending_ = false;  // the line over the bar is that notice
};

// "nickname ID" and CR LF: the line a batch run appends for one entry.
Text ResultLine(const Text& nickname, const Text& member_id);

// The tooltip of an entry's line (GBK), or an empty Text for a line that
// needs no mark: one that was found or not found without a verification.
// Else the status's word as its row's note form says, after a word on a
// verification met on the way.
Text LineNote(const LookupOutcome& outcome, bool met_verification);

// The current local date as YYYYMMDD.
std::string TodayDate();

// "完成：" and the counts by their count words (CountsText), GBK: the end of
// a run.
Text CountsLine(const OutcomeCounts& counts);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_NICKNAME_WORKFLOW_H_

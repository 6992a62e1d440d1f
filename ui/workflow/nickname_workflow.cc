#include "ui/workflow/nickname_workflow.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/disk_interface.h"
#include "lookup/member_lookup.h"
#include "lookup/repeat_answers.h"
#include "lookup/split.h"
#include "ui/workflow/login_panel.h"
#include "ui/workflow/nickname_file.h"
#include "ui/workflow/results_table.h"

namespace morvellin {

namespace {

constexpr std::string_view kCopyDoneMessage = "复制成功！请粘贴到您新建的TXT文本里！";
constexpr std::string_view kCopyDoneTitle = "复制完成！";
constexpr std::string_view kNotImportedTitle = "无法导入";

// Whether line `line` (CR LF-ended lines, from 0) of `text` starts with
// `expected`.
bool LineStartsWith(std::string_view text, size_t line, std::string_view expected) {
  size_t at = 0;
  for (size_t k = 0; k < line && at != std::string_view::npos; ++k) {
    at = text.find("\r\n", at);
    if (at != std::string_view::npos) at += 2;
  }
  return at != std::string_view::npos && text.substr(at).starts_with(expected);
}

size_t CrLfCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string_view::npos; at += 2) ++count;
  return count;
}

// Whether a retry looks the entry of `result` up again.
template <typename EntryResult>
bool Retried(const std::optional<EntryResult>& result) {
  return result && (result->outcome.status == LookupStatus::kFailed ||
                    result->outcome.status == LookupStatus::kVerification);
}

}  // namespace

std::string TodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[16] = "";
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(date, sizeof date, "%Y%m%d", &local) == 0) {
    return "00000000";
  }
  return date;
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
  const StatusWords& words = WordsOf(outcome.status);
  if (words.note == NoteForm::kNone) return Utf8ToGbk(note);
  if (!note.empty()) note += "；";
  note += words.word;
  if (words.note == NoteForm::kWordAndReason) {
    note += "：";
    note += outcome.reason == kOutsideGbkReason ? "含有GBK无法表示的字符" : outcome.reason;
  }
  return Utf8ToGbk(note);
}

Text CountsLine(const OutcomeCounts& counts) {
  return Utf8ToGbk("完成：" + CountsText(counts, CountsReader::kWindow));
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
  // The list is what the box shows: a byte that starts no GBK character is
  // "?" there, as is a character GBK lacks, so which lines lost one is read
  // from the file itself.
  list_text_ = ListedText(file);
  toolkit_.SetText(Control::编辑框3, list_text_);
  list_file_name_ = file.empty() ? Text() : toolkit_.DialogFileName();
  ReplaceList(SplitAtCrLf(list_text_), LinesOutsideGbk(file));
}

void NicknameWorkflow::ReplaceList(std::vector<Text> entries,
                                   std::vector<bool> lost_characters) {
  nickname_list_ = std::move(entries);
  lost_characters_ = std::move(lost_characters);
  results_.clear();
  toolkit_.SetCaption(Control::标签5, std::to_string(NicknameCount()));
}

void NicknameWorkflow::RunBatchLookup() {
  // The same list as a kept run with entries left: the user may go on.
  if (!journal_path_.empty() && !nickname_list_.empty()) {
    if (std::optional<KeptRun> kept = UnfinishedKeptRun();
        kept && kept->list_text == list_text_ && kept->entry_count == nickname_list_.size()) {
      AnswerAboutKeptRun(*kept, /*put_back_list=*/false);
      return;
    }
  }
  StartRun();
}

void NicknameWorkflow::StartRun() {
  toolkit_.SetProgressMaximum(NicknameCount());
  TakeBackProgressText();
  results_.assign(nickname_list_.size(), std::nullopt);
  keeping_ = false;
  if (!nickname_list_.empty() && JournalReady()) {
    std::string err;
    keeping_ = journal_.Start(list_text_, list_file_name_, nickname_list_.size(), &err);
    if (!keeping_) JournalFailed();
  }
  RunEntries(0, RunKind::kBatch);
}

void NicknameWorkflow::RunEntries(size_t from, RunKind kind) {
  const bool retry = kind == RunKind::kRetry;
  RepeatAnswers answers;
  for (size_t k = 0; k < results_.size() && !retry; ++k) {
    if (results_[k] && !EntryLostCharacters(k)) {
      answers.Remember(nickname_list_[k], results_[k]->outcome);
    }
  }
  // A retry puts each line where the run put it: the run's lines end the
  // box, one per entry that has a result (a run goes in list order), after
  // whatever the box held before the run.
  size_t first_line = 0;
  if (retry) {
    const size_t with_results = static_cast<size_t>(std::count_if(
        results_.begin(), results_.end(), [](const auto& r) { return r.has_value(); }));
    const size_t box_lines = CrLfCount(toolkit_.GetText(Control::编辑框4));
    first_line = box_lines >= with_results ? box_lines - with_results : 0;
  }
  int pause = kPauseAfterLookupMilliseconds;
  size_t shown = from;  // the bar's position
  for (size_t k = from; k < nickname_list_.size(); ++k) {
    if (retry && !Retried(results_[k])) continue;
    // An entry of a kept run that has its result gets its line again.
    const bool kept = !retry && results_[k].has_value();
    std::optional<OldLine> old_line;
    int keeping_milliseconds = 0;
    if (!kept) {
      const Text& entry = nickname_list_[k];
      LookupOutcome outcome;
      EntryPath path;
      // An entry with "?" for a lost character would ask for another account.
      if (std::optional<LookupOutcome> answer =
              answers.AnswerWithoutLookup(entry, !EntryLostCharacters(k))) {
        outcome = std::move(*answer);
      } else {
        // Ending here, what was done stays.
        if (!LookUpUntilAnswered(entry, &outcome, &path)) return;
        if (!retry) answers.Remember(entry, outcome);
      }
      if (retry) old_line = OldLine{first_line + k, EntryLine(k, nullptr)};
      results_[k] = EntryResult{std::move(outcome), path.met_verification};
      keeping_milliseconds = KeepEntry(k);
      if (path.met_verification) pause = kPauseAfterVerificationMilliseconds;
      // Taking the panel back took the line over the bar with it.
      if (path.asked_user && pause == kPauseAfterVerificationMilliseconds) {
        toolkit_.SetProgressText(Utf8ToGbk(kSlowedMessage));
      }
    }
    ShowLine(k, old_line);
    toolkit_.SetProgressPosition(static_cast<int>(std::min<size_t>(++shown, INT_MAX)));
    // Keeping the entry took part of the pause between two lookups.
    if (!kept && !toolkit_.Sleep(pause - keeping_milliseconds)) return;
  }
  OutcomeCounts counts;
  for (const std::optional<EntryResult>& result : results_) {
    if (result) counts.Add(result->outcome.status);
  }
  // A retry leaves the run as ended or unended as the run left it.
  if (keeping_ && !retry) {
    std::string err;
    if (!journal_.Finish(&err)) JournalFailed();
  }
  if (!results_.empty()) LeaveProgressText(CountsLine(counts));
}

Text NicknameWorkflow::EntryLine(size_t index, Text* note) const {
  const EntryResult& result = *results_[index];
  if (note) *note = LineNote(result.outcome, result.met_verification);
  return ResultLine(nickname_list_[index], result.outcome.id);
}

void NicknameWorkflow::ShowLine(size_t index, const std::optional<OldLine>& old_line) {
  Text note;
  const Text line = EntryLine(index, &note);
  if (old_line) {
    // In place while the box still holds the old line there; after the
    // user changed the box, at its end.
    if (LineStartsWith(toolkit_.GetText(Control::编辑框4), old_line->line, old_line->text) &&
        toolkit_.ReplaceLine(Control::编辑框4, old_line->line, line, note)) {
      return;
    }
  }
  if (note.empty()) {
    toolkit_.AppendText(Control::编辑框4, line);
  } else {
    toolkit_.AppendMarkedText(Control::编辑框4, line, note);
  }
}

void NicknameWorkflow::LeaveProgressText(const Text& text) {
  toolkit_.SetProgressText(text);
  left_progress_text_ = true;
  notice_pending_ = false;
}

void NicknameWorkflow::TakeBackProgressText() {
  // The notice that runs are not kept stays for the run after it.
  if (left_progress_text_ && !notice_pending_) toolkit_.SetProgressText(Text());
  left_progress_text_ = notice_pending_;
  notice_pending_ = false;
}

void NicknameWorkflow::KeepRunsAt(std::string path) {
  journal_.Close();
  journal_path_ = std::move(path);
  journal_failed_ = false;
  keeping_ = false;
}

bool NicknameWorkflow::JournalReady() {
  if (journal_path_.empty() || journal_failed_) return false;
  if (journal_.is_open()) return true;
  std::string err;
  if (journal_.Open(journal_path_, &err)) return true;
  JournalFailed();
  return false;
}

void NicknameWorkflow::JournalFailed() {
  keeping_ = false;
  journal_.Close();
  if (journal_failed_) return;
  journal_failed_ = true;
  toolkit_.SetProgressText(Utf8ToGbk(kNotKeptMessage));
  left_progress_text_ = true;
  notice_pending_ = true;
}

int NicknameWorkflow::KeepEntry(size_t index) {
  if (!keeping_) return 0;
  const auto start = std::chrono::steady_clock::now();
  const LookupOutcome& outcome = results_[index]->outcome;
  KeptEntry entry{index, nickname_list_[index], outcome.status, outcome.id, outcome.reason};
  std::string err;
  if (!journal_.Record(entry, &err)) JournalFailed();
  const auto took = std::chrono::steady_clock::now() - start;
  return static_cast<int>(std::min<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), INT_MAX));
}

std::optional<KeptRun> NicknameWorkflow::UnfinishedKeptRun() {
  if (!JournalReady()) return std::nullopt;
  KeptRun run;
  std::string err;
  if (!journal_.Load(&run, &err)) {
    if (!err.empty()) JournalFailed();
    return std::nullopt;
  }
  if (run.finished || run.entries.size() >= run.entry_count) return std::nullopt;
  // The file may have been changed by something else: only a run whose
  // every part agrees with the others is offered.
  bool sound = run.list_text.size() <= kMaxNicknameFileBytes &&
               run.file_name.size() <= 4096 && run.entry_count <= run.list_text.size();
  const std::vector<Text> entries = sound ? SplitAtCrLf(run.list_text) : std::vector<Text>();
  sound = sound && entries.size() == run.entry_count;
  for (const KeptEntry& entry : run.entries) {
    if (!sound) break;
    sound = entries[entry.position] == entry.nickname && entry.id.size() <= kMaxBuyerIdBytes &&
            entry.reason.size() <= 256 &&
            (entry.status == LookupStatus::kFound) == !entry.id.empty();
  }
  if (!sound) {
    JournalFailed();
    return std::nullopt;
  }
  return run;
}

void NicknameWorkflow::AnswerAboutKeptRun(const KeptRun& kept, bool put_back_list) {
  const size_t left = kept.entry_count - kept.entries.size();
  std::string question(kResumeQuestion);
  question.replace(question.find("%d"), 2, std::to_string(left));
  switch (toolkit_.AskContinueOrRestart(Utf8ToGbk(question))) {
    case ResumeAnswer::kContinue:
      GoOnWith(kept);
      break;
    case ResumeAnswer::kRestart:
      // At start its list comes back first: the user need not find the
      // file again.
      if (put_back_list) RestoreList(kept);
      StartRun();
      break;
    case ResumeAnswer::kLater:
      break;  // the run stays kept, to be offered again
  }
}

void NicknameWorkflow::RestoreList(const KeptRun& kept) {
  toolkit_.SetText(Control::编辑框3, kept.list_text);
  list_text_ = kept.list_text;
  list_file_name_ = kept.file_name;
  // Which lines lost a character is read from the file again, when it
  // still holds the list.
  const Bytes file = ReadNicknameFile(kept.file_name);
  ReplaceList(SplitAtCrLf(kept.list_text),
              ListedText(file) == kept.list_text ? LinesOutsideGbk(file) : std::vector<bool>());
}

void NicknameWorkflow::GoOnWith(const KeptRun& kept) {
  RestoreList(kept);
  results_.assign(nickname_list_.size(), std::nullopt);
  for (const KeptEntry& entry : kept.entries) {
    LookupOutcome& outcome = results_[entry.position].emplace().outcome;
    outcome.status = entry.status;
    outcome.id = entry.id;
    outcome.reason = entry.reason;
  }
  size_t from = 0;
  while (from < results_.size() && results_[from]) ++from;

  // The lines so far, as the run appended them, in one step: a run of
  // hundreds of thousands of entries goes on at once.
  Text lines;
  std::vector<MarkedLine> marks;
  for (size_t k = 0; k < from; ++k) {
    Text note;
    lines += EntryLine(k, &note);
    if (!note.empty()) marks.push_back(MarkedLine{k, std::move(note)});
  }
  toolkit_.SetMarkedText(Control::编辑框4, lines, marks);
  toolkit_.SetProgressMaximum(NicknameCount());
  TakeBackProgressText();
  toolkit_.SetProgressPosition(static_cast<int>(std::min<size_t>(from, INT_MAX)));
  keeping_ = true;
  RunEntries(from, RunKind::kBatch);
}

void NicknameWorkflow::OfferKeptRun() {
  if (std::optional<KeptRun> kept = UnfinishedKeptRun()) {
    AnswerAboutKeptRun(*kept, /*put_back_list=*/true);
  }
}

void NicknameWorkflow::RetryFailures() {
  const size_t failed =
      static_cast<size_t>(std::count_if(results_.begin(), results_.end(), Retried<EntryResult>));
  TakeBackProgressText();
  if (failed == 0) {
    LeaveProgressText(Utf8ToGbk(kNothingToRetryMessage));
    return;
  }
  toolkit_.SetProgressMaximum(static_cast<int>(std::min<size_t>(failed, INT_MAX)));
  toolkit_.SetProgressPosition(0);
  RunEntries(0, RunKind::kRetry);
}

void NicknameWorkflow::ExportResults() {
  std::vector<ResultRow> rows;
  rows.reserve(nickname_list_.size());
  for (size_t k = 0; k < nickname_list_.size(); ++k) {
    ResultRow row{nickname_list_[k], LookupStatus::kSkipped, Text()};
    if (k < results_.size() && results_[k]) {
      row.status = results_[k]->outcome.status;
      row.id = results_[k]->outcome.id;
    }
    rows.push_back(std::move(row));
  }
  Text path;
  if (!toolkit_.ShowSaveDialog(ProposedTableName(list_file_name_, TodayDate()), &path)) return;
  // A table the user already had stays whole until the new one is written
  // whole: on a full disk it is kept.
  std::string err;
  if (path.empty() || !ReplaceFile(GbkToUtf8(path), ResultsCsv(rows), &err)) {
    toolkit_.ShowMessageBox(Utf8ToGbk(kExportFailedMessage), Utf8ToGbk(kExportTitle));
  }
}

bool NicknameWorkflow::LookUpUntilAnswered(const Text& entry, LookupOutcome* outcome,
                                           EntryPath* path) {
  LoginPanel panel(toolkit_);
  bool just_verified = false;
  for (;;) {
    *outcome = lookup_(entry);
    // Cut short by the window closing: no answer, and not one to keep.
    if (outcome->status == LookupStatus::kFailed && outcome->reason == kCancelledReason) {
      return false;
    }
    if (outcome->status == LookupStatus::kLogin) {
      panel.AskForLogin();
    } else if (outcome->status == LookupStatus::kVerification) {
      path->met_verification = true;
      if (just_verified) {
        LeaveProgressText(Utf8ToGbk(kStillBlockedMessage));
        return false;
      }
      panel.AskForVerification(outcome->page);
      just_verified = true;
    } else {
      return true;
    }
    path->asked_user = true;
    if (!toolkit_.WaitForLogin()) return false;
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

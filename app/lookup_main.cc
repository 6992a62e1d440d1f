// morvellin-lookup: the lookup engine without a window, for scripts. Reads
// nicknames from a file or standard input and writes "nickname ID" lines in
// UTF-8, optionally keeping the Taobao login's cookies in a cookie file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/result_output.h"
#include "app/run_report.h"
#include "app/stop_signals.h"
#include "lookup/charset.h"
#include "lookup/cookie_file.h"
#include "lookup/cookie_store.h"
#include "lookup/disk_interface.h"
#include "lookup/member_lookup.h"
#include "lookup/nickname_stream.h"
#include "lookup/repeat_answers.h"

namespace morvellin {
namespace {

constexpr char kProgram[] = "morvellin-lookup";

// Exit statuses; --help lists them.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitNeedsLogin = 3;
constexpr int kExitNeedsVerification = 4;
constexpr int kExitSomeFailed = 5;
constexpr int kExitStopped = 130;

// One line on standard error; what the message quotes cannot drive the
// terminal.
void Complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, EscapeControls(message).c_str());
}

bool OpenInput(const std::string& input, NicknameStream* nicknames, std::string* err) {
  if (input != "-") return nicknames->OpenFile(input, err);
  ReadableFile standard_input;
  standard_input.OpenStandardInput();
  Bytes content;
  if (!standard_input.ReadAll(kMaxStandardInputBytes, &content, err)) return false;
  nicknames->OpenBytes(std::move(content));
  return true;
}

// The outcome of one input line, as RepeatAnswers::AnswerWithoutLookup
// rules or by a lookup. `asked` says whether a request was sent.
LookupOutcome LookUpLine(std::string_view entry, bool utf8, const FetchOptions& options,
                         RepeatAnswers* answers, bool* asked) {
  *asked = false;
  const bool fits_gbk = !utf8 || FitsGbk(entry);
  const Text converted = utf8 && fits_gbk ? Utf8ToGbk(entry) : Text();
  const std::string_view nickname = utf8 ? std::string_view(converted) : entry;
  if (std::optional<LookupOutcome> answer = answers->AnswerWithoutLookup(nickname, fits_gbk)) {
    return *answer;
  }
  LookupOutcome outcome = LookUpMember(nickname, options);
  *asked = outcome.status != LookupStatus::kSkipped;
  answers->Remember(nickname, outcome);
  return outcome;
}

bool WriteOutcome(OutputFormat format, size_t line, std::string_view entry, bool utf8,
                  const LookupOutcome& outcome, std::string* err) {
  if (format == OutputFormat::kJsonl) return WriteJsonLine(line, entry, utf8, outcome, err);
  return WriteResultLine(entry, utf8, outcome.id, err);
}

// WriteOutcome for an entry too long to hold, read again from the file in
// pieces.
bool WriteSkippedLine(OutputFormat format, size_t line, NicknameStream* nicknames,
                      const LookupOutcome& outcome, std::string* err) {
  const bool json = format == OutputFormat::kJsonl;
  if (json && !BeginJsonLine(line, err)) return false;
  const bool pieces = nicknames->ReadSkippedEntry(
      [&](std::string_view piece) {
        return WriteNicknamePiece(piece, nicknames->utf8(), json, err);
      },
      err);
  if (!pieces) return false;
  return json ? EndJsonLine(outcome, err) : EndResultLine(outcome.id, err);
}

int Run(int argc, char** argv) {
  CommandLine command;
  std::string problem;
  if (!ParseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc), &command,
                        &problem)) {
    Complain(problem + " (see --help)");
    return kExitRefused;
  }
  if (command.help) {
    std::fputs(LookupHelp().c_str(), stdout);
    return kExitDone;
  }
  if (command.version) {
    std::printf("%s %s\n", kProgram, MORVELLIN_VERSION);
    return kExitDone;
  }

  NicknameStream nicknames;
  if (!OpenInput(command.input, &nicknames, &problem)) {
    Complain(problem);
    return kExitRefused;
  }
  // The store tells what this run changed since it loaded the file: the save
  // writes back only that, so that runs sharing the file lose nothing.
  CookieStore cookies;
  std::vector<std::string> skipped;
  if (command.cookie_file &&
      !PrepareCookieFile(*command.cookie_file, &cookies, &problem, &skipped)) {
    Complain(problem);
    return kExitRefused;
  }
  // The skipped lines stay in the file; the user hears of each once.
  for (const std::string& line : skipped) Complain("warning: " + line);
  if (!InstallStopSignals(&problem)) {
    Complain(problem);
    return kExitFailed;
  }

  FetchOptions options;
  options.cookies = &cookies;
  options.cancel = &StopRequested();
  options.connect_to = command.connect_to;

  ProgressBar progress(isatty(STDERR_FILENO) == 1, nicknames.count());
  progress.Draw(0);
  int status = kExitDone;
  size_t done = 0;
  OutcomeCounts counts;
  RepeatAnswers answers;
  std::string_view entry;
  while (!StopRequested().load() && nicknames.Next(&entry, &problem)) {
    const size_t line_number = done + 1;
    if (line_number < command.from_line) {
      // Read, so that the line numbers stay those of the file, but not looked up.
      done = line_number;
      continue;
    }
    // A line too long for any address was read past, not held.
    const bool held = !nicknames.entry_skipped();
    bool asked = false;
    const LookupOutcome outcome =
        held ? LookUpLine(entry, nicknames.utf8(), options, &answers, &asked)
             : SkippedOutcome(kTooLongReason);
    // An interrupted lookup saw only part of its page: no line for it.
    if (StopRequested().load()) break;
    progress.Clear();
    counts.Add(outcome.status);
    const bool blocked = outcome.status == LookupStatus::kLogin ||
                         outcome.status == LookupStatus::kVerification;
    // The entry as the messages show it; made only for one, as a line may be
    // megabytes long.
    auto shown = [&] { return nicknames.utf8() ? std::string(entry) : GbkToUtf8(entry); };
    if (blocked && !command.keep_going) {
      // The entry's object comes before the stop, so that a reader of the
      // objects sees where the run stopped; the text lines stay as they were.
      if (command.format == OutputFormat::kJsonl &&
          !WriteJsonLine(line_number, entry, nicknames.utf8(), outcome, &problem)) {
        Complain(problem);
        status = kExitFailed;
        break;
      }
      Complain(StopMessage(line_number, shown(), outcome.status));
      status = outcome.status == LookupStatus::kLogin ? kExitNeedsLogin : kExitNeedsVerification;
      break;
    }
    if (outcome.status == LookupStatus::kSkipped && outcome.reason == kOutsideGbkReason) {
      Complain("line " + std::to_string(line_number) +
               " not looked up: it holds a character that GBK cannot encode, and the "
               "trade card takes GBK nicknames only");
    } else if (outcome.status == LookupStatus::kSkipped && outcome.reason == kTooLongReason) {
      Complain("line " + std::to_string(line_number) +
               " not looked up: it is longer than the longest address a lookup can send (" +
               std::to_string(kMaxLookupAddressBytes) + " bytes)");
    }
    if (outcome.status == LookupStatus::kFailed) {
      Complain(FailedMessage(line_number, shown(), outcome.reason));
    }
    const bool written =
        held ? WriteOutcome(command.format, line_number, entry, nicknames.utf8(), outcome,
                            &problem)
             : WriteSkippedLine(command.format, line_number, &nicknames, outcome, &problem);
    if (!written) {
      Complain(problem);
      status = kExitFailed;
      break;
    }
    done = line_number;
    progress.Draw(done);
    // The pause paces the requests; a line that sent none needs none.
    if (asked) PauseUnlessStopped(command.pause_ms);
  }
  if (!problem.empty() && status == kExitDone) {
    Complain(problem);
    status = kExitFailed;
  }
  progress.Finish();

  if (command.cookie_file && !SaveCookieFile(*command.cookie_file, cookies, &problem)) {
    Complain(problem);
    status = kExitFailed;
  }
  if (status == kExitDone && StopRequested().load()) {
    Complain("interrupted after " + std::to_string(done) + " of " +
             std::to_string(nicknames.count()) + " nicknames");
    status = kExitStopped;
  }
  if (status == kExitDone && counts.Of(LookupStatus::kFailed) > 0) status = kExitSomeFailed;
  Complain(SummaryMessage(counts));
  return status;
}

}  // namespace
}  // namespace morvellin

int main(int argc, char** argv) { return morvellin::Run(argc, argv); }

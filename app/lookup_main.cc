// morvellin-lookup: the lookup engine without a window, for scripts. Reads
// nicknames from a file or standard input and writes "nickname ID" lines in
// UTF-8, optionally keeping the Taobao login's cookies in a cookie file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/result_output.h"
#include "app/stop_signals.h"
#include "lookup/charset.h"
#include "lookup/cookie_file.h"
#include "lookup/cookie_store.h"
#include "lookup/file_bytes.h"
#include "lookup/member_lookup.h"
#include "lookup/nickname_stream.h"

namespace morvellin {
namespace {

constexpr char kProgram[] = "morvellin-lookup";
// Standard input cannot be read twice, so it is held whole; this much at most.
constexpr size_t kMaxStandardInputBytes = size_t{512} << 20;

// Exit statuses; --help lists them.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitNeedsLogin = 3;
constexpr int kExitStopped = 130;

// One line on standard error.
void Complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

bool OpenInput(const std::string& input, NicknameStream* nicknames, std::string* err) {
  if (input != "-") return nicknames->OpenFile(input, err);
  Bytes content;
  if (!ReadDescriptor(STDIN_FILENO, "cannot read standard input", kMaxStandardInputBytes,
                      &content, err)) {
    return false;
  }
  nicknames->OpenBytes(std::move(content));
  return true;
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
    std::fputs(kLookupHelp, stdout);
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
  CookieStore cookies;
  if (command.cookie_file && !PrepareCookieFile(*command.cookie_file, &cookies, &problem)) {
    Complain(problem);
    return kExitRefused;
  }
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
  std::string_view entry;
  Text converted;
  while (!StopRequested().load() && nicknames.Next(&entry, &problem)) {
    const size_t line_number = done + 1;
    // The trade card takes GBK: a UTF-8 nickname that GBK cannot hold would
    // be asked for as another one, with "?" in place of what was lost.
    const bool fits = !nicknames.utf8() || FitsGbk(entry);
    std::string_view nickname = entry;
    if (nicknames.utf8() && fits) {
      converted = Utf8ToGbk(entry);
      nickname = converted;
    }
    Text id;
    bool needs_login = false;
    if (fits) id = LookupMemberId(nickname, options, &needs_login);
    converted = Text();
    // An interrupted lookup saw only part of its page: no line for it.
    if (StopRequested().load()) break;
    progress.Clear();
    if (needs_login && !command.keep_going) {
      const std::string shown = nicknames.utf8() ? std::string(entry) : GbkToUtf8(entry);
      Complain("line " + std::to_string(line_number) + " \"" + shown +
               "\": Taobao asks for a login; the cookies have lapsed. Log in, export the "
               "cookies again and run again from line " + std::to_string(line_number) + ".");
      status = kExitNeedsLogin;
      break;
    }
    if (!fits) {
      Complain("line " + std::to_string(line_number) +
               " not looked up: it holds a character that GBK cannot encode, and the "
               "trade card takes GBK nicknames only");
    }
    if (!WriteResultLine(entry, nicknames.utf8(), id, &problem)) {
      Complain(problem);
      status = kExitFailed;
      break;
    }
    ++done;
    progress.Draw(done);
    PauseUnlessStopped(command.pause_ms);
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
  return status;
}

}  // namespace
}  // namespace morvellin

int main(int argc, char** argv) { return morvellin::Run(argc, argv); }

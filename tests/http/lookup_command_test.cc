// morvellin-lookup end to end: the built program run against a loopback
// trade-card server, its output, its cookie file and its errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/command_line.h"
#include "lookup/buyer_id.h"
#include "lookup/member_lookup.h"
#include "lookup/taobao_login.h"
#include "tests/support/temp_folder.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

struct Outcome {
  int exit_code = -1;
  int signal_number = 0;  // the signal that ended the command, if one did
  std::string out;
  std::string err;  // standard error without the summary line
  // The summary line that ends every run, without its line end; empty when
  // there was none.
  std::string summary;
};

constexpr std::string_view kSummaryStart = "morvellin-lookup: summary: ";

// Moves the last line of `outcome->err` to `outcome->summary` when it is
// the summary line.
void SplitSummary(Outcome* outcome) {
  std::string_view err = outcome->err;
  if (!err.ends_with('\n')) return;
  err.remove_suffix(1);
  const size_t start = err.rfind('\n') + 1;  // 0 when it is the only line
  std::string_view last = err.substr(start);
  if (!last.starts_with(kSummaryStart)) return;
  if (last.ends_with('\r')) last.remove_suffix(1);
  outcome->summary = last;
  outcome->err.resize(start);
}

struct RunSettings {
  std::string input = "";        // standard input
  bool output_closed = false;    // standard output a pipe whose reader has gone
  bool error_on_terminal = false;  // standard error on a pseudo-terminal
  // Files of the folder for standard input and the outputs; one set per
  // child, so that children may run side by side.
  std::string name = "";
  // The largest file the command may write (RLIMIT_FSIZE); 0: no limit.
  rlim_t file_size_limit = 0;
  // Another program than the one built (a copy of it), run as another user
  // (root's tests only); empty and -1: the built one, as the caller.
  std::string program = "";
  uid_t user = static_cast<uid_t>(-1);
};

// A started morvellin-lookup.
struct Child {
  pid_t pid = -1;
  std::string output_path;  // empty when standard output was a closed pipe
  std::string error_path;
  int terminal = -1;  // the pseudo-terminal's master side, or -1
};

// Starts the program with `args`, standard input read from a file, and the
// outputs caught in files or on a pseudo-terminal.
Child StartCommand(const TempFolder& folder, const std::vector<std::string>& args,
                   const RunSettings& settings = {}) {
  Child child;
  const std::string input_path = folder / (settings.name + "stdin");
  if (!settings.output_closed) child.output_path = folder / (settings.name + "stdout");
  child.error_path = folder / (settings.name + "stderr");
  WriteFile(input_path, settings.input);
  // Emptied before the child starts, not by it: a caller that waits for the
  // output of a child started under a name used before must not see the
  // earlier child's.
  if (!child.output_path.empty()) WriteFile(child.output_path, "");
  WriteFile(child.error_path, "");
  int terminal_slave = -1;
  if (settings.error_on_terminal && openpty(&child.terminal, &terminal_slave, nullptr, nullptr,
                                            nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
  }
  // A pipe whose read end is closed before the program starts: every write
  // to it fails (EPIPE), as when the reader of a shell pipeline has gone.
  int output_pipe[2] = {-1, -1};
  if (settings.output_closed) {
    if (pipe(output_pipe) != 0) ADD_FAILURE() << "no pipe";
    close(output_pipe[0]);
  }
  std::vector<std::string> arguments = {
      settings.program.empty() ? std::string(MORVELLIN_LOOKUP_COMMAND) : settings.program};
  arguments.insert(arguments.end(), args.begin(), args.end());
  child.pid = fork();
  if (child.pid == 0) {
    std::vector<char*> argv;
    for (std::string& arg : arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in = open(input_path.c_str(), O_RDONLY);
    int out = settings.output_closed
                  ? output_pipe[1]
                  : open(child.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = terminal_slave >= 0 ? terminal_slave : open(child.error_path.c_str(), O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (settings.user != static_cast<uid_t>(-1) &&
        (setgid(settings.user) != 0 || setuid(settings.user) != 0)) {
      _exit(126);
    }
    if (settings.file_size_limit != 0) {
      rlimit limit = {settings.file_size_limit, settings.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (terminal_slave >= 0) close(terminal_slave);
  if (settings.output_closed) close(output_pipe[1]);
  return child;
}

// Waits for the child, killing it if it runs for more than a minute.
Outcome FinishCommand(const Child& child) {
  Outcome outcome;
  int status = 0;
  for (int waited = 0; waitpid(child.pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 6000) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      ADD_FAILURE() << "morvellin-lookup ran for more than a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.out = child.output_path.empty() ? "" : ReadFile(child.output_path);
  outcome.err = ReadFile(child.error_path);
  if (child.terminal >= 0) {
    char block[4096];
    for (ssize_t n; (n = read(child.terminal, block, sizeof block)) > 0;) {
      outcome.err.append(block, static_cast<size_t>(n));
    }
    close(child.terminal);
  }
  SplitSummary(&outcome);
  return outcome;
}

Outcome RunCommand(const TempFolder& folder, const std::vector<std::string>& args,
                   const std::string& input = "") {
  return FinishCommand(StartCommand(folder, args, {.input = input}));
}

// A trade-card server that knows three buyers, by GBK nickname; it sets a
// cookie on every answer and deletes "stale".
class LookupCommandTest : public ::testing::Test {
 protected:
  LookupCommandTest() {
    server_.Handle("/tradecard/nameCard.htm",
                   [this](const httplib::Request& request, httplib::Response& response) {
                     const std::string nickname = request.get_param_value("uid").substr(8);
                     if (nickname == "slow") server_.Stall(std::chrono::seconds(20));
                     auto found = ids_.find(nickname);
                     response.set_header("Set-Cookie", "visit=" + nickname + "; Path=/");
                     response.headers.emplace("Set-Cookie", "stale=; Domain=taobao.com; Path=/; Max-Age=0");
                     response.set_content(
                         found == ids_.end() ? "<html>no card</html>"
                                             : "<div data-buyerId=\"" + found->second + "\">",
                         "text/html");
                   });
  }

  // The arguments that send the lookups to the loopback server at once.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--pause", "0", "--connect-to",
                                     server_.ConnectTo(kTradeCardHost, 80)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // "买家甲" in GBK and in UTF-8.
  const std::string buyer_gbk_ = "\xc2\xf2\xbc\xd2\xbc\xd7";
  const std::string buyer_utf8_ = "\xe4\xb9\xb0\xe5\xae\xb6\xe7\x94\xb2";
  std::map<std::string, std::string> ids_ = {
      {buyer_gbk_, "111"}, {"alice", "222"}, {"", "0"}};
  TempFolder folder_;
  testing::LoopbackServer server_;
};

TEST_F(LookupCommandTest, LooksUpEveryLineOfUtf8AndGbkFiles) {
  const std::string expected = buyer_utf8_ + " 111\nalice 222\n 0\nbob \n";
  struct Case {
    std::string name;
    std::string content;
  } cases[] = {
      {"UTF-8 with BOM, mixed line ends",
       "\xef\xbb\xbf" + buyer_utf8_ + "\r\nalice\n\nbob\r\n"},
      {"GBK", buyer_gbk_ + "\r\nalice\r\n\r\nbob"},
  };
  for (const Case& c : cases) {
    WriteFile(folder_ / "names.txt", c.content);
    Outcome outcome = RunCommand(folder_, Args({folder_ / "names.txt"}));
    EXPECT_EQ(outcome.exit_code, 0) << c.name << ": " << outcome.err;
    EXPECT_EQ(outcome.out, expected) << c.name;
    EXPECT_EQ(outcome.err, "") << c.name << ": no progress bar off a terminal";
  }
  EXPECT_EQ(server_.Requests().size(), 8u);
}

TEST_F(LookupCommandTest, ReadsStandardInputWithoutOrWithDash) {
  for (std::vector<std::string> args : {Args({}), Args({"-"})}) {
    Outcome outcome = RunCommand(folder_, args, "alice\nbob\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "alice 222\nbob \n");
  }
  Outcome empty = RunCommand(folder_, Args({}), "");
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

TEST_F(LookupCommandTest, CookieFileIsLoadedAndWrittenBack) {
  const std::string cookies = folder_ / "cookies.txt";
  // Missing at first: created at the end with what the responses set.
  Outcome first = RunCommand(folder_, Args({"--cookies", cookies}), "alice\n");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(ReadFile(cookies).find(
                "tradecardseller.wangwang.taobao.com\tFALSE\t/\tFALSE\t0\tvisit\talice\n"),
            std::string::npos)
      << ReadFile(cookies);

  // A login cookie added by hand is sent; the response's deletion sticks.
  WriteFile(cookies, ReadFile(cookies) +
                         ".taobao.com\tTRUE\t/\tFALSE\t0\t_tb_token_\tt0k\n"
                         ".taobao.com\tTRUE\t/\tFALSE\t0\tstale\tx\n");
  Outcome second = RunCommand(folder_, Args({"--cookies=" + cookies}), "bob\n");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string sent = server_.Requests().back().Cookie();
  EXPECT_NE(sent.find("_tb_token_=t0k"), std::string::npos) << sent;
  EXPECT_NE(sent.find("visit=alice"), std::string::npos) << sent;
  const std::string saved = ReadFile(cookies);
  EXPECT_NE(saved.find("\tvisit\tbob\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\t_tb_token_\tt0k\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("stale"), std::string::npos) << saved;
}

// An export with lines that cannot be read or that no browser would keep:
// the run reads the rest, warns once for each skipped line, sends nothing of
// those lines and leaves them in the file as they stand. A host-only and a
// domain cookie of one name are both sent.
TEST_F(LookupCommandTest, CookieFileLinesThatAreSkippedAreToldSentNeverAndKept) {
  const std::string cookies = folder_ / "cookies.txt";
  const std::string host = std::string(kTradeCardHost);
  const std::string text =
      "# Netscape HTTP Cookie File\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\t_tb_token_\tt0k\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\tdoubled\t\ttab\n"
      ".com\tTRUE\t/\tFALSE\t0\twide\t1\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\tbell\tx\a\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\t__Secure-s\t1\n" +
      host + "\tFALSE\t/\tFALSE\t0\tsid\thost\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\tsid\tdomain\n";
  WriteFile(cookies, text);
  Outcome outcome = RunCommand(folder_, Args({"--cookies", cookies}), "alice\n");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "alice 222\n");
  const std::string warning = "morvellin-lookup: warning: " + cookies + ": line ";
  EXPECT_EQ(outcome.err,
            warning + "3 skipped: expected 7 tab-separated fields, found 8\n" + warning +
                "4 skipped: a cookie for every site under the public suffix com\n" + warning +
                "5 skipped: a control byte in the cookie's name or value\n" + warning +
                "6 skipped: a __Secure- cookie without the secure flag\n");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Cookie(), "_tb_token_=t0k; sid=host; sid=domain");
  EXPECT_EQ(ReadFile(cookies), text + host + "\tFALSE\t/\tFALSE\t0\tvisit\talice\n");
}

TEST_F(LookupCommandTest, ErrorsExitWithTwoAndChangeNoFile) {
  const std::string names = folder_ / "names.txt";
  WriteFile(names, "alice\n");
  const std::string malformed = folder_ / "bad-cookies.txt";
  const std::string malformed_text = "shop.test\tTRUE\t/\n";
  WriteFile(malformed, malformed_text);
  const std::string fresh_cookies = folder_ / "fresh-cookies.txt";
  std::filesystem::create_directory(folder_ / "a-folder");
  const std::string fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string read_only = folder_ / "read-only.txt";
  WriteFile(read_only, "# no cookies yet\n");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus", names}, "unknown option '--bogus'"},
      {{"-x", names}, "unknown option '-x'"},
      {{"--pause", "soon", names}, "invalid pause 'soon'"},
      {{"--pause", "-5", names}, "invalid pause '-5'"},
      {{names, "--cookies"}, "option '--cookies' needs a value"},
      {{names, names}, "more than one input file"},
      {{"--cookies", fresh_cookies, folder_ / "missing.txt"}, "cannot read"},
      {{"--cookies", fresh_cookies, folder_ / "a-folder"}, "cannot read"},
      {{"--cookies", malformed, names}, "line 1: expected 7 tab-separated fields"},
      {{"--cookies", folder_ / "a-folder", names}, "cannot read"},
      {{"--cookies", folder_ / "no-such-folder/c.txt", names}, "cannot write"},
      {{"--cookies", fifo, names}, "not a regular file"},
      {{"--cookies", read_only, names}, "the file is read-only"},
      {{"--cookies", fresh_cookies, fifo}, "not a regular file"},
  };
  for (const Case& c : cases) {
    Outcome outcome = RunCommand(folder_, Args(c.args));
    EXPECT_EQ(outcome.exit_code, 2) << c.message;
    EXPECT_EQ(outcome.out, "") << c.message;
    EXPECT_EQ(outcome.err.rfind("morvellin-lookup: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ReadFile(malformed), malformed_text);
  EXPECT_FALSE(std::filesystem::exists(fresh_cookies));
  EXPECT_EQ(ReadFile(names), "alice\n");
  EXPECT_EQ(ReadFile(read_only), "# no cookies yet\n");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A cookie file that the save could not write back is refused before any
// lookup, as the kernel would refuse it at the end: another user's link in
// a shared sticky folder, and another user's file there that the caller may
// write but not replace.
TEST_F(LookupCommandTest, ACookieFileThatASaveCouldNotReplaceIsRefusedAtTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  constexpr uid_t kOtherUser = 65534;
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
  const std::string shared = folder_ / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string names = folder_.WriteFile("names.txt", "alice\n");
  // Root's own cookie file, and another user's link to it in the shared folder.
  const std::string roots = folder_.WriteFile("roots-cookies.txt", "# Netscape HTTP Cookie File\n");
  const std::string planted = shared + "/cookies.txt";
  ASSERT_EQ(symlink(roots.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), kOtherUser, kOtherUser), 0);
  // Root's file that everyone may write, in the shared folder.
  const std::string writable = shared + "/everyones.txt";
  testing::WriteFile(writable, "# Netscape HTTP Cookie File\n");
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  // The other user runs a copy of the program that it may reach.
  const std::string program = folder_ / "morvellin-lookup";
  std::filesystem::copy_file(MORVELLIN_LOOKUP_COMMAND, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  struct Case {
    std::string cookies;
    uid_t user;
    std::string message;
  } cases[] = {
      {planted, static_cast<uid_t>(-1), "another user's symbolic link in a shared sticky folder"},
      {writable, kOtherUser, "another user's file in a sticky folder, which a save cannot replace"},
  };
  for (const Case& c : cases) {
    Outcome outcome = FinishCommand(StartCommand(
        folder_, Args({"--cookies", c.cookies, names}),
        {.name = std::to_string(c.user), .program = program, .user = c.user}));
    EXPECT_EQ(outcome.exit_code, 2) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("morvellin-lookup: cannot write " + c.cookies + ": ", 0), 0u)
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(ReadFile(roots), "# Netscape HTTP Cookie File\n");
  EXPECT_EQ(ReadFile(writable), "# Netscape HTTP Cookie File\n");
}

TEST_F(LookupCommandTest, ProgressBarGoesToATerminalOnly) {
  Outcome outcome = FinishCommand(StartCommand(
      folder_, Args({}), {.input = "alice\nbob\n", .error_on_terminal = true}));
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "alice 222\nbob \n") << "results stay on standard output";
  EXPECT_NE(outcome.err.find("] 1/2"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("] 2/2"), std::string::npos) << outcome.err;
}

TEST_F(LookupCommandTest, StopSignalsEndTheRunAndKeepItsResultsAndCookies) {
  struct Case {
    int signal_number;
    std::string pause;  // a day: only the signal can end it
    std::string when;
  } cases[] = {
      {SIGINT, "0", "while the second lookup waits for its page"},
      {SIGTERM, "0", "while the second lookup waits for its page"},
      {SIGHUP, "0", "while the second lookup waits for its page"},
      {SIGINT, "86400000", "during the pause after the first lookup"},
      {SIGHUP, "86400000", "during the pause after the first lookup"},
      // Signals whose default would end the run without its cookies.
      {SIGUSR1, "0", "while the second lookup waits for its page"},
      {SIGUSR2, "0", "while the second lookup waits for its page"},
      {SIGALRM, "0", "while the second lookup waits for its page"},
      {SIGUSR1, "86400000", "during the pause after the first lookup"},
      {SIGUSR2, "86400000", "during the pause after the first lookup"},
      {SIGALRM, "86400000", "during the pause after the first lookup"},
  };
  for (const Case& c : cases) {
    const std::string cookies = folder_ / "cookies.txt";
    std::filesystem::remove(cookies);
    const size_t requests_before = server_.Requests().size();
    std::vector<std::string> args = Args({"--cookies", cookies});
    args[1] = c.pause;
    Child child = StartCommand(folder_, args, {.input = "alice\nslow\nbob\n"});
    const size_t wanted = c.pause == "0" ? 2 : 1;
    for (int i = 0; i < 1000 && server_.Requests().size() < requests_before + wanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server_.Requests().size(), requests_before + wanted) << c.when;
    if (wanted == 1) {
      // The first line is out once the pause has begun.
      for (int i = 0; i < 1000 && ReadFile(child.output_path).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    kill(child.pid, c.signal_number);
    Outcome outcome = FinishCommand(child);
    EXPECT_EQ(outcome.exit_code, 130) << strsignal(c.signal_number) << " " << c.when;
    EXPECT_EQ(outcome.out, "alice 222\n") << c.when;
    EXPECT_EQ(outcome.err, "morvellin-lookup: interrupted after 1 of 3 nicknames\n") << c.when;
    EXPECT_EQ(outcome.summary,
              std::string(kSummaryStart) + "found 1, not found 0, failed 0, skipped 0")
        << "the summary ends a stopped run too";
    EXPECT_NE(ReadFile(cookies).find("\tvisit\talice\n"), std::string::npos)
        << strsignal(c.signal_number) << " " << c.when << ": " << ReadFile(cookies);
    EXPECT_EQ(server_.Requests().size(), requests_before + wanted) << c.when;
  }
}

TEST_F(LookupCommandTest, NicknamesThatGbkCannotHoldAreNotLookedUp) {
  // "가나" and "a가" have no GBK form: asked for as "??" and "a?", they
  // would fetch other accounts' cards.
  const std::string input = "alice\n\xea\xb0\x80\xeb\x82\x98\r\n" + buyer_utf8_ +
                            "\na\xea\xb0\x80\n";
  Outcome outcome = RunCommand(folder_, Args({}), input);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "alice 222\n\xea\xb0\x80\xeb\x82\x98 \n" + buyer_utf8_ +
                             " 111\na\xea\xb0\x80 \n");
  EXPECT_EQ(outcome.err,
            "morvellin-lookup: line 2 not looked up: it holds a character that GBK cannot "
            "encode, and the trade card takes GBK nicknames only\n"
            "morvellin-lookup: line 4 not looked up: it holds a character that GBK cannot "
            "encode, and the trade card takes GBK nicknames only\n");
  std::vector<std::string> asked;
  for (const auto& request : server_.Requests()) asked.push_back(request.target);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].find("%3F"), std::string::npos) << asked[1];
}

// Taobao asks for a login by sending the request on to its login host; here
// the third of five lookups is sent there.
TEST_F(LookupCommandTest, ALapsedLoginStopsTheRunAtItsEntry) {
  testing::LoopbackServer login_host;
  login_host.Handle("/member/login.jhtml", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>please log in</html>", "text/html");
  });
  server_.Handle("/tradecard/nameCard.htm",
                 [](const httplib::Request& request, httplib::Response& response) {
                   const std::string nickname = request.get_param_value("uid").substr(8);
                   response.set_header("Set-Cookie", "visit=" + nickname + "; Path=/");
                   if (nickname == "third") {
                     response.set_redirect("http://" + std::string(kLoginHost) +
                                           "/member/login.jhtml?redirectURL=x");
                     return;
                   }
                   response.set_content("<div data-buyerId=\"" + nickname + "-id\">",
                                        "text/html");
                 });
  const std::string input = "first\nsecond\nthird\nfourth\nfifth\n";
  const std::string cookies = folder_ / "cookies.txt";
  std::vector<std::string> args =
      Args({"--connect-to", login_host.ConnectTo(kLoginHost, 80), "--cookies", cookies});

  Outcome stopped = RunCommand(folder_, args, input);
  EXPECT_EQ(stopped.exit_code, 3) << stopped.err;
  EXPECT_EQ(stopped.out, "first first-id\nsecond second-id\n");
  EXPECT_EQ(stopped.err,
            "morvellin-lookup: line 3 \"third\": Taobao asks for a login; the cookies have "
            "lapsed. Log in, export the cookies again and run again from line 3 (--from 3).\n");
  EXPECT_EQ(server_.Requests().size(), 3u) << "no lookup after the stop";
  EXPECT_NE(ReadFile(cookies).find("\tvisit\tthird\n"), std::string::npos)
      << "the cookies are saved as at any end: " << ReadFile(cookies);

  args.push_back("--keep-going");
  Outcome kept_going = RunCommand(folder_, args, input);
  EXPECT_EQ(kept_going.exit_code, 0) << kept_going.err;
  EXPECT_EQ(kept_going.out,
            "first first-id\nsecond second-id\nthird \nfourth fourth-id\nfifth fifth-id\n");
  EXPECT_EQ(kept_going.err, "");
}

TEST_F(LookupCommandTest, UnwritableOutputStopsTheRunButKeepsTheCookies) {
  const std::string cookies = folder_ / "cookies.txt";
  Outcome outcome = FinishCommand(StartCommand(
      folder_, Args({"--cookies", cookies}), {.input = "alice\nbob\n", .output_closed = true}));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err.rfind("morvellin-lookup: cannot write the results: ", 0), 0u)
      << outcome.err;
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_NE(ReadFile(cookies).find("\tvisit\talice\n"), std::string::npos);
}

TEST_F(LookupCommandTest, HelpSaysHowToUseIt) {
  Outcome outcome = RunCommand(folder_, {"--help"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  for (const char* part :
       {"Usage: morvellin-lookup [--cookies FILE] [--pause MS] [--keep-going] [FILE]",
        "standard input", "\"-\"", "UTF-8", "GBK", "default 200", "--connect-to",
        "--keep-going", "login", "exit status 3", "progress bar", "SIGHUP", "SIGUSR1",
        "SIGALRM", "Exit status", "512 MiB", "HOST:PORT:HOST2:PORT2", "1 to 65535",
        "--from N", "--format", "jsonl", "not_found", "verification", "exit status 4",
        "  5    the run went to its end and some lookups failed", "summary"}) {
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// `n` with a comma between each group of three digits, as the README writes
// large numbers.
std::string Grouped(size_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The limits that --help, the manual and the README state are those the
// constants set: each text says each limit in its own words.
TEST_F(LookupCommandTest, HelpManualAndReadmeStateTheLimitsThatHold) {
  const std::string help = RunCommand(folder_, {"--help"}).out;
  const std::string manual = ReadFile(MORVELLIN_MANUAL_SOURCE);
  const std::string readme = ReadFile(MORVELLIN_README);
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  const std::string input_mib = std::to_string(kMaxStandardInputBytes >> 20) + " MiB";
  const std::string pause = std::to_string(CommandLine().pause_ms);
  const std::string connect = std::to_string(FetchOptions().connect_timeout_seconds);
  const std::string idle = std::to_string(FetchOptions().idle_timeout_seconds);
  const struct {
    const std::string& text;
    std::string limit;
  } cases[] = {
      {help, "lookup, " + input_mib + " at most"},
      {help, "over " + input_mib},
      {help, "(" + std::to_string(kMaxLookupAddressBytes) + " bytes)"},
      {help, "longer than " + std::to_string(kMaxBuyerIdBytes) + " bytes is no ID"},
      {manual, input_mib + " at most"},
      {manual, "more than " + input_mib},
      {manual, "(" + std::to_string(kMaxLookupAddressBytes) + " bytes)"},
      {manual, "longer than " + std::to_string(kMaxBuyerIdBytes) + " bytes is no ID"},
      {help, "(default " + pause + ")"},
      {help, "after " + connect + " s and"},
      {help, "for " + idle + " s."},
      {manual, "(" + pause + " ms unless"},
      {manual, "The default is " + pause + "."},
      {manual, "after " + connect + " seconds"},
      {manual, "for " + idle + " seconds."},
      {readme, "(default " + pause + ")"},
      {readme, "may be " + input_mib + " at most"},
      {readme, "(" + Grouped(kMaxLookupAddressBytes) + " bytes)"},
      {readme, "longer than " + std::to_string(kMaxBuyerIdBytes >> 10) + " KiB is no ID"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.text.find(c.limit), std::string::npos)
        << (&c.text == &help ? "--help" : &c.text == &manual ? "the manual" : "the README")
        << " lacks \"" << c.limit << "\"";
  }
}

// The cookie file's lines as name → value; every name once.
std::map<std::string, std::string> CookieValues(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || (line[0] == '#' && !line.starts_with("#HttpOnly_"))) continue;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() != 7) {
      ADD_FAILURE() << "not a cookie line: " << line;
      continue;
    }
    EXPECT_TRUE(values.emplace(fields[5], fields[6]).second) << "twice: " << fields[5];
  }
  return values;
}

// Runs that share one cookie file and overlap: every run has loaded the
// file before any of them saves. Each sets a cookie of its own; run0 also
// rotates the login token and run1 deletes a cookie. The file ends with all
// of it, whatever the order of the saves; a run killed before it saved adds
// nothing and takes nothing away.
TEST_F(LookupCommandTest, RunsSharingACookieFileLoseNothing) {
  server_.Handle("/tradecard/nameCard.htm",
                 [](const httplib::Request& request, httplib::Response& response) {
                   const std::string run = request.get_param_value("uid").substr(8);
                   response.set_header("Set-Cookie", "own_" + run + "=" + run + "; Path=/");
                   if (run == "run0") {
                     response.headers.emplace("Set-Cookie",
                                              "_tb_token_=rotated; Domain=taobao.com; Path=/");
                   }
                   if (run == "run1") {
                     response.headers.emplace("Set-Cookie",
                                              "stale=; Domain=taobao.com; Path=/; Max-Age=0");
                   }
                   response.set_content("<div data-buyerId=\"1\">", "text/html");
                 });
  struct Case {
    std::string name;
    int runs;
    int killed;  // the run killed before it saves, or -1
  } cases[] = {
      {"two runs", 2, -1},
      {"ten runs", 10, -1},
      {"three runs, the last killed before it saves", 3, 2},
      {"ten runs, one killed before it saves", 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cookies = folder_ / "shared-cookies.txt";
    WriteFile(cookies,
              "# Netscape HTTP Cookie File\n"
              ".taobao.com\tTRUE\t/\tFALSE\t0\t_tb_token_\told\n"
              ".taobao.com\tTRUE\t/\tFALSE\t0\tstale\tx\n"
              ".taobao.com\tTRUE\t/\tFALSE\t0\tkeep\t1\n");
    // A pause of a day after the lookup: only a signal ends a run.
    std::vector<std::string> args = Args({"--cookies", cookies});
    args[1] = "86400000";
    std::vector<Child> children;
    for (int run = 0; run < c.runs; ++run) {
      const std::string name = "run" + std::to_string(run);
      children.push_back(StartCommand(folder_, args, {.input = name + "\n", .name = name + "-"}));
    }
    // Every run has loaded the file, made its lookup and taken its cookies.
    for (const Child& child : children) {
      for (int i = 0; i < 2000 && ReadFile(child.output_path).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_NE(ReadFile(child.output_path), "");
    }
    if (c.killed >= 0) kill(children[static_cast<size_t>(c.killed)].pid, SIGKILL);
    for (const Child& child : children) kill(child.pid, SIGTERM);
    for (int run = 0; run < c.runs; ++run) {
      const Outcome outcome = FinishCommand(children[static_cast<size_t>(run)]);
      if (run == c.killed) {
        EXPECT_EQ(outcome.signal_number, SIGKILL);
      } else {
        EXPECT_EQ(outcome.exit_code, 130)
            << "run" << run << " (signal " << outcome.signal_number << "): " << outcome.err;
      }
    }
    std::map<std::string, std::string> expected = {{"_tb_token_", "rotated"}, {"keep", "1"}};
    for (int run = 0; run < c.runs; ++run) {
      if (run != c.killed) expected["own_run" + std::to_string(run)] = "run" + std::to_string(run);
    }
    EXPECT_EQ(CookieValues(ReadFile(cookies)), expected) << ReadFile(cookies);
  }
}

// A save that dies half-way (here: the temporary file outgrows the file-size
// limit, and SIGXFSZ ends the process) leaves a partial copy of the logins
// beside the file. The next save removes it, and only its own kind.
TEST_F(LookupCommandTest, TheNextSaveRemovesWhatACrashedSaveLeftBehind) {
  const std::string cookies = folder_ / "cookies.txt";
  const std::string original =
      "# Netscape HTTP Cookie File\n"
      ".taobao.com\tTRUE\t/\tFALSE\t0\t_tb_token_\t" + std::string(600, 't') + "\n";
  WriteFile(cookies, original);
  const std::vector<std::string> others = {"cookies.txt.backup", "cookies.txt.1",
                                           "cookies.txt.Xy12Ab", "notes.txt"};
  for (const std::string& other : others) WriteFile(folder_ / other, "kept\n");
  auto entries = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with("stdin") && !name.ends_with("stdout") && !name.ends_with("stderr")) {
        names.insert(name);
      }
    }
    return names;
  };
  std::set<std::string> expected_entries(others.begin(), others.end());
  expected_entries.insert("cookies.txt");

  const Outcome crashed = FinishCommand(StartCommand(
      folder_, Args({"--cookies", cookies}), {.input = "alice\n", .file_size_limit = 400}));
  ASSERT_EQ(crashed.signal_number, SIGXFSZ) << crashed.exit_code << " " << crashed.err;
  EXPECT_EQ(ReadFile(cookies), original) << "the file is the old one";
  ASSERT_GT(entries().size(), expected_entries.size()) << "the crash left its temporary file";

  const Outcome next = RunCommand(folder_, Args({"--cookies", cookies}), "bob\n");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(entries(), expected_entries);
  for (const std::string& other : others) EXPECT_EQ(ReadFile(folder_ / other), "kept\n");
  EXPECT_NE(ReadFile(cookies).find("\tvisit\tbob\n"), std::string::npos) << ReadFile(cookies);
  EXPECT_NE(ReadFile(cookies).find(std::string(600, 't')), std::string::npos);
}

// --connect-to takes HOST:PORT:HOST2:PORT2 and nothing else; a value it
// cannot take is a bad option before anything is looked up.
TEST_F(LookupCommandTest, ConnectToTakesHostPortHostPortOnly) {
  const std::string names = folder_ / "names.txt";
  WriteFile(names, "alice\n");
  const std::string port = std::to_string(server_.port());
  const std::string host(kTradeCardHost);
  struct Case {
    std::string value;
    bool taken;
  } cases[] = {
      {host + ":80:127.0.0.1:" + port, true},
      {host + ":80:localhost:" + port, true},
      {host + ":00080:127.0.0.1:" + port, true},
      {"bad", false},
      {"a:b:c:d", false},
      {"::::", false},
      {":::", false},
      {"", false},
      {host + ":80:127.0.0.1", false},
      {host + ":80:127.0.0.1:" + port + ":9", false},
      {host + ":80::" + port, false},
      {":80:127.0.0.1:" + port, false},
      {host + "::127.0.0.1:" + port, false},
      {host + ":80:127.0.0.1:", false},
      {host + ":0:127.0.0.1:" + port, false},
      {host + ":80:127.0.0.1:0", false},
      {host + ":65536:127.0.0.1:" + port, false},
      {host + ":80:127.0.0.1:99999", false},
      {host + ":-80:127.0.0.1:" + port, false},
      {host + ":+80:127.0.0.1:" + port, false},
      {host + ": 80:127.0.0.1:" + port, false},
      {host + ":80:127.0.0.1:" + port + " ", false},
      {host + ":80:127.0.0.1:0x50", false},
      {host + ":80:[::1:" + port, false},
      {"a host:80:127.0.0.1:" + port, false},
      {host + ":80:127.0.0.1:1\n2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t requests_before = server_.Requests().size();
    Outcome outcome = RunCommand(folder_, {"--pause", "0", "--connect-to", c.value, names});
    if (c.taken) {
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_EQ(outcome.out, "alice 222\n");
      EXPECT_EQ(server_.Requests().size(), requests_before + 1);
      continue;
    }
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("morvellin-lookup: invalid --connect-to ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("HOST:PORT:HOST2:PORT2"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    EXPECT_EQ(server_.Requests().size(), requests_before);
  }
}

// A line longer than the longest address a lookup can send is no nickname:
// it gets its line with an empty ID, and standard error says why; the lines
// around it are looked up.
TEST_F(LookupCommandTest, ALineTooLongForAnyLookupIsSaidSo) {
  const std::string ascii(kMaxLookupAddressBytes + 1, 'a');
  std::string gbk;
  while (gbk.size() <= kMaxLookupAddressBytes) gbk += buyer_gbk_;
  std::string gbk_as_utf8;
  while (gbk_as_utf8.size() < gbk.size() / 2 * 3) gbk_as_utf8 += buyer_utf8_;
  // Short enough to read, too long for the address around it.
  const std::string almost(kMaxLookupAddressBytes - 10, 'b');
  struct Case {
    std::string name;
    std::string line;      // as the file has it
    std::string shown;     // as standard output shows it
    bool standard_input;
    bool jsonl;
  } cases[] = {
      {"UTF-8 file", ascii, ascii, false, false},
      {"GBK file", gbk, gbk_as_utf8, false, false},
      {"standard input", ascii, ascii, true, false},
      {"a line that fits the reading but not the address", almost, almost, false, false},
      {"JSON lines", ascii, ascii, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty nickname after it has an ID of its own.
    const std::string content = "alice\r\n" + c.line + "\r\n\n";
    const size_t requests_before = server_.Requests().size();
    std::vector<std::string> args = Args({});
    if (c.jsonl) args.insert(args.end(), {"--format", "jsonl"});
    Outcome outcome;
    if (c.standard_input) {
      outcome = RunCommand(folder_, args, content);
    } else {
      WriteFile(folder_ / "names.txt", content);
      args.push_back(folder_ / "names.txt");
      outcome = RunCommand(folder_, args);
    }
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string expected =
        c.jsonl ? "{\"line\": 1, \"nickname\": \"alice\", \"id\": \"222\", \"status\": \"found\"}\n"
                  "{\"line\": 2, \"nickname\": \"" + c.shown + "\", \"id\": \"\", \"status\": "
                  "\"skipped\", \"reason\": \"too long for an address\"}\n"
                  "{\"line\": 3, \"nickname\": \"\", \"id\": \"0\", \"status\": \"found\"}\n"
                : "alice 222\n" + c.shown + " \n 0\n";
    EXPECT_TRUE(outcome.out == expected)
        << outcome.out.size() << " bytes: " << outcome.out.substr(0, 100);
    EXPECT_EQ(outcome.err,
              "morvellin-lookup: line 2 not looked up: it is longer than the longest address a "
              "lookup can send (" + std::to_string(kMaxLookupAddressBytes) + " bytes)\n");
    EXPECT_EQ(server_.Requests().size(), requests_before + 2);
  }
}

// A data-buyerId value longer than 64 KiB is no buyer ID: the lookup failed,
// and standard error says why.
TEST_F(LookupCommandTest, AnAttributeValueTooLongForAnIdIsAFailure) {
  server_.Handle("/tradecard/nameCard.htm",
                 [](const httplib::Request& request, httplib::Response& response) {
                   const std::string nickname = request.get_param_value("uid").substr(8);
                   const size_t length = nickname == "long" ? 65537 : 65536;
                   response.set_content("<div data-buyerId=\"" + std::string(length, '7') + "\">",
                                        "text/html");
                 });
  Outcome outcome = RunCommand(folder_, Args({}), "long\nlongest\n");
  EXPECT_EQ(outcome.exit_code, 5) << outcome.err;
  EXPECT_EQ(outcome.out, "long \nlongest " + std::string(65536, '7') + "\n");
  EXPECT_EQ(outcome.err,
            "morvellin-lookup: line 1 \"long\": lookup failed: data-buyerId value longer than "
            "64 KiB\n");
}

// A server that answers by nickname with each kind of answer the site gives:
// an ID, no ID, an error status, a page cut short, a login, a verification
// by its hop or by the markers of its body.
class OutcomeCommandTest : public LookupCommandTest {
 protected:
  OutcomeCommandTest() {
    server_.Handle("/tradecard/nameCard.htm", [](const httplib::Request& request,
                                                 httplib::Response& response) {
      const std::string nickname = request.get_param_value("uid").substr(8);
      response.set_header("Set-Cookie", "visit=" + nickname + "; Path=/");
      if (nickname.starts_with("busy")) {
        response.status = 503;
        response.set_content("<html>busy</html>", "text/html");
      } else if (nickname == "cut") {
        response.set_content_provider(10000, "text/html",
                                      [](size_t, size_t, httplib::DataSink& sink) {
                                        sink.write("<html>", 6);
                                        return false;
                                      });
      } else if (nickname == "lapsed") {
        response.set_redirect("http://" + std::string(kLoginHost) + "/member/login.jhtml");
      } else if (nickname == "slider") {
        response.set_redirect("http://sec.taobao.com/_____tmd_____/punish?x5secdata=abc");
      } else if (nickname == "script") {
        response.set_content("<script>var x5secdata='abc';</script>", "text/html");
      } else if (nickname.starts_with("none")) {
        response.set_content("<html>no card</html>", "text/html");
      } else {
        response.set_content("<div data-buyerId=\"" + nickname + "-id\">", "text/html");
      }
    });
    // The login stand-in, which also serves the verification page.
    login_host_.Handle("/member/login.jhtml", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html>please log in</html>", "text/html");
    });
    login_host_.Handle("/_____tmd_____/punish", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<html>slide to go on</html>", "text/html");
    });
  }

  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = LookupCommandTest::Args(
        {"--connect-to", login_host_.ConnectTo(kLoginHost, 80), "--connect-to",
         login_host_.ConnectTo("sec.taobao.com", 80)});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The nicknames asked for, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> asked;
    for (const auto& request : server_.Requests()) {
      const size_t uid = request.target.find("&uid=cntaobao") + 13;
      asked.push_back(request.target.substr(uid, request.target.find('&', uid) - uid));
    }
    return asked;
  }

  testing::LoopbackServer login_host_;
};

// A verification stops the run before its line with exit status 4, by the
// hop to a verification page or by the markers of the card's own body; the
// cookies are saved; --keep-going goes on past both.
TEST_F(OutcomeCommandTest, AVerificationStopsTheRunWithExitStatusFour) {
  const std::string cookies = folder_ / "cookies.txt";
  struct Case {
    std::string blocked;
    std::string how;
  } cases[] = {{"slider", "a hop to the verification page"}, {"script", "a marker in the body"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const size_t before = server_.Requests().size();
    Outcome stopped = RunCommand(folder_, Args({"--cookies", cookies}),
                                 "first\nnone\n" + c.blocked + "\nfourth\n");
    EXPECT_EQ(stopped.exit_code, 4) << stopped.err;
    EXPECT_EQ(stopped.out, "first first-id\nnone \n");
    EXPECT_EQ(stopped.err, "morvellin-lookup: line 3 \"" + c.blocked +
                               "\": Taobao asks for a verification. Pass it in the window or in "
                               "a browser, export the cookies again and run again with --from "
                               "3.\n");
    EXPECT_EQ(stopped.summary, std::string(kSummaryStart) +
                                   "found 1, not found 1, failed 0, skipped 0, verification 1");
    EXPECT_EQ(server_.Requests().size(), before + 3) << "no lookup after the stop";
    EXPECT_NE(ReadFile(cookies).find("\tvisit\t" + c.blocked + "\n"), std::string::npos)
        << ReadFile(cookies);
  }

  Outcome kept_going =
      RunCommand(folder_, Args({"--keep-going"}), "slider\nfirst\nscript\nlapsed\n");
  EXPECT_EQ(kept_going.exit_code, 0) << kept_going.err;
  EXPECT_EQ(kept_going.out, "slider \nfirst first-id\nscript \nlapsed \n");
  EXPECT_EQ(kept_going.err, "");
  EXPECT_EQ(kept_going.summary,
            std::string(kSummaryStart) +
                "found 1, not found 0, failed 0, skipped 0, login 1, verification 2");
}

TEST_F(OutcomeCommandTest, FromStartsAtTheGivenLine) {
  const std::string input = "a\nb\nc\nd\n";
  Outcome from_three = RunCommand(folder_, Args({"--from", "3"}), input);
  EXPECT_EQ(from_three.exit_code, 0) << from_three.err;
  EXPECT_EQ(from_three.out, "c c-id\nd d-id\n");
  EXPECT_EQ(Asked(), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(from_three.summary,
            std::string(kSummaryStart) + "found 2, not found 0, failed 0, skipped 0");

  // Line numbers stay the file's.
  Outcome numbered = RunCommand(folder_, Args({"--from=2", "--format", "jsonl"}), "a\nbusy\n");
  EXPECT_EQ(numbered.exit_code, 5);
  EXPECT_EQ(numbered.err,
            "morvellin-lookup: line 2 \"busy\": lookup failed: HTTP status 503\n");

  for (const char* past_the_end :
       {"5", "999999999999", "18446744073709551616", "0099999999999999999999999999"}) {
    Outcome nothing = RunCommand(folder_, Args({"--from", past_the_end}), input);
    EXPECT_EQ(nothing.exit_code, 0) << past_the_end;
    EXPECT_EQ(nothing.out, "") << past_the_end;
    EXPECT_EQ(nothing.summary,
              std::string(kSummaryStart) + "found 0, not found 0, failed 0, skipped 0");
  }
  EXPECT_EQ(server_.Requests().size(), 3u);

  for (const char* bad : {"0", "000", "-1", "x", "", "3x", "1.5", "+2"}) {
    Outcome refused = RunCommand(folder_, Args({"--from", bad}), input);
    EXPECT_EQ(refused.exit_code, 2) << bad;
    EXPECT_NE(refused.err.find("invalid line number"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.summary, "") << "a run that never began has no summary";
  }
  EXPECT_EQ(server_.Requests().size(), 3u);
}

// A failed lookup writes its line as any other and says why on standard
// error; the run goes to its end and exits with 5. Skipped lines do not
// change the status; a stop wins over earlier failures.
TEST_F(OutcomeCommandTest, FailedLookupsAreNamedAndExitWithFive) {
  Outcome outcome = RunCommand(folder_, Args({}), "first\nbusy\ncut\n\xea\xb0\x80\nnone\n");
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_EQ(outcome.out, "first first-id\nbusy \ncut \n\xea\xb0\x80 \nnone \n")
      << "the default output is as it always was";
  EXPECT_EQ(outcome.err,
            "morvellin-lookup: line 2 \"busy\": lookup failed: HTTP status 503\n"
            "morvellin-lookup: line 3 \"cut\": lookup failed: the answer was cut short\n"
            "morvellin-lookup: line 4 not looked up: it holds a character that GBK cannot "
            "encode, and the trade card takes GBK nicknames only\n");
  EXPECT_EQ(outcome.summary,
            std::string(kSummaryStart) + "found 1, not found 1, failed 2, skipped 1");

  // A nickname's control bytes reach the output as they are, but the
  // terminal that shows the messages sees them escaped: no title set, no
  // colour, no cursor moved; so do those of a file's name.
  Outcome controls = RunCommand(folder_, Args({}), "busy\x1B]0;owned\x07\nbusy\tx\n");
  EXPECT_EQ(controls.out, "busy\x1B]0;owned\x07 \nbusy\tx \n");
  EXPECT_EQ(controls.err,
            "morvellin-lookup: line 1 \"busy\\x1B]0;owned\\x07\": lookup failed: HTTP status "
            "503\n"
            "morvellin-lookup: line 2 \"busy\\x09x\": lookup failed: HTTP status 503\n");
  const std::string missing = folder_ / "\x1B[31m\xC2\x9B" "2J.txt";
  Outcome named = RunCommand(folder_, Args({missing}));
  EXPECT_EQ(named.exit_code, 2);
  EXPECT_EQ(named.err, "morvellin-lookup: cannot read " + folder_.path().string() +
                           "/\\x1B[31m\\u009B2J.txt: No such file or directory\n");

  Outcome skipped_only = RunCommand(folder_, Args({}), "\xea\xb0\x80\nfirst\n");
  EXPECT_EQ(skipped_only.exit_code, 0);

  Outcome stopped = RunCommand(folder_, Args({}), "busy\nlapsed\nfirst\n");
  EXPECT_EQ(stopped.exit_code, 3);
  EXPECT_EQ(stopped.out, "busy \n");
  EXPECT_EQ(stopped.summary,
            std::string(kSummaryStart) + "found 0, not found 0, failed 1, skipped 0, login 1");
}

// One object per line looked at, every status among them; the object of the
// entry that stops the run comes before the stop.
TEST_F(OutcomeCommandTest, JsonLinesGiveEveryLinesOutcome) {
  const std::string input =
      buyer_utf8_ + "\nnone\nbusy\n\xea\xb0\x80\nlapsed\nslider\nq\"\\\tq\n";
  Outcome outcome = RunCommand(folder_, Args({"--format", "jsonl", "--keep-going"}), input);
  EXPECT_EQ(outcome.exit_code, 5) << outcome.err;
  EXPECT_EQ(outcome.out,
            "{\"line\": 1, \"nickname\": \"" + buyer_utf8_ + "\", \"id\": \"" + buyer_utf8_ +
                "-id\", \"status\": \"found\"}\n"
                "{\"line\": 2, \"nickname\": \"none\", \"id\": \"\", \"status\": \"not_found\"}\n"
                "{\"line\": 3, \"nickname\": \"busy\", \"id\": \"\", \"status\": \"failed\", "
                "\"reason\": \"HTTP status 503\"}\n"
                "{\"line\": 4, \"nickname\": \"\xea\xb0\x80\", \"id\": \"\", \"status\": "
                "\"skipped\", \"reason\": \"holds a character that GBK cannot encode\"}\n"
                "{\"line\": 5, \"nickname\": \"lapsed\", \"id\": \"\", \"status\": \"login\", "
                "\"reason\": \"sent to the login page\"}\n"
                "{\"line\": 6, \"nickname\": \"slider\", \"id\": \"\", \"status\": "
                "\"verification\", \"reason\": \"sent to a verification page\"}\n"
                "{\"line\": 7, \"nickname\": \"q\\\"\\\\\\u0009q\", \"id\": \"q\\\"\\\\\\u0009q-id\", "
                "\"status\": \"found\"}\n");

  // A GBK file, and a stop: the login's object, then nothing more.
  WriteFile(folder_ / "gbk.txt", buyer_gbk_ + "\r\nlapsed\r\nfirst\r\n");
  Outcome stopped = RunCommand(folder_, Args({"--format=jsonl", folder_ / "gbk.txt"}));
  EXPECT_EQ(stopped.exit_code, 3);
  EXPECT_EQ(stopped.out,
            "{\"line\": 1, \"nickname\": \"" + buyer_utf8_ + "\", \"id\": \"" + buyer_utf8_ +
                "-id\", \"status\": \"found\"}\n"
                "{\"line\": 2, \"nickname\": \"lapsed\", \"id\": \"\", \"status\": \"login\", "
                "\"reason\": \"sent to the login page\"}\n");

  Outcome refused = RunCommand(folder_, Args({"--format", "csv"}), "first\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("invalid format 'csv'"), std::string::npos) << refused.err;
}

// A nickname met again in the run is answered from the first lookup; a
// failed one is asked for again.
TEST_F(OutcomeCommandTest, ARepeatedNicknameIsLookedUpOnce) {
  Outcome outcome = RunCommand(folder_, Args({}), "a\nnone\nbusy\na\nnone\nbusy\na\n");
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_EQ(outcome.out, "a a-id\nnone \nbusy \na a-id\nnone \nbusy \na a-id\n");
  EXPECT_EQ(Asked(), (std::vector<std::string>{"a", "none", "busy", "busy"}));
  EXPECT_EQ(outcome.summary,
            std::string(kSummaryStart) + "found 3, not found 2, failed 2, skipped 0");
}

}  // namespace
}  // namespace morvellin

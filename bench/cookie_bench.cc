// What cookies cost a user. A real login export holds tens to hundreds of
// cookies: one LookupMemberId against a kept-alive loopback trade-card server
// with a store of none and of 200; a file of 200 cookies loaded, and saved
// after one change; and whole runs of morvellin-lookup with a cookie file of
// none and of 200, which each run loads and, as the responses set a cookie,
// saves again (goal: 200 cookies add under 1 ms to a run, counter
// `added_ms`, which the rows of 200 show without a process's noise).
// Loading and saving grow linearly: files of 10,000 and of 40,000 cookies,
// in one process and as whole runs (goal: 40,000 within 5 x of 10,000,
// counter `ratio`). As in a browser's export, most cookies belong to other
// sites (ten a site); up to 20 are Taobao's and go with every lookup, and
// every response sets one cookie, as Taobao's pages do.
// MORVELLIN_LOOKUP=PATH in the environment runs another build of the command
// (an older one, say) in place of the one built beside this program.
// Run: build/bench/cookie_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "lookup/cookie_file.h"
#include "lookup/member_lookup.h"
#include "tests/support/cookie_text.h"
#include "tests/support/engine_extras.h"
#include "tests/support/loopback_server.h"

extern char** environ;

namespace morvellin {
namespace {

constexpr char kBuyerId[] = "2208123456789";

// A plain httplib server, which keeps connections alive; without
// TCP_NODELAY its header and body writes would wait on delayed ACKs.
std::unique_ptr<httplib::Server> KeepAliveServer() {
  auto server = std::make_unique<httplib::Server>();
  server->set_tcp_nodelay(true);
  return server;
}

struct CardServer {
  CardServer() : server(KeepAliveServer()) {
    page = "<html><body>\n";
    while (page.size() < 30 * 1024) page += "<li class=\"order-item\">order</li>\n";
    page += "<div data-buyerId=\"" + std::string(kBuyerId) + "\">\n</body></html>\n";
    server.Handle("/tradecard/nameCard.htm",
                  [this](const httplib::Request&, httplib::Response& response) {
                    response.set_header("Set-Cookie", "isg=" + std::to_string(++served) +
                                                          "; Domain=.taobao.com; Path=/");
                    response.set_content(page, "text/html;charset=GBK");
                  });
  }
  std::string page;
  std::atomic<long> served{0};
  testing::LoopbackServer server;
};

CardServer& Server() {
  static CardServer* server = new CardServer();
  return *server;
}

std::vector<Cookie> BrowserCookies(int count) {
  std::vector<Cookie> cookies;
  for (int i = 0; i < count; ++i) {
    Cookie cookie;
    cookie.name = "c" + std::to_string(i);
    cookie.value = std::string(24, 'v');
    cookie.expires = 4102444800;  // 2100
    if (i < 20) {
      cookie.domain = i % 2 == 0 ? "taobao.com" : "wangwang.taobao.com";
      cookie.host_only = false;
    } else {
      cookie.domain = "www.site" + std::to_string(i / 10) + ".example";
    }
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

// A cookie file of `count` cookies at `path`; false when it cannot be written.
bool WriteCookieFile(const std::string& path, int count) {
  std::ofstream file(path, std::ios::trunc);
  file << testing::FormatCookieFileText(BrowserCookies(count));
  return static_cast<bool>(file);
}

// Each row's mean in seconds, once run, by benchmark and size, so that a
// row can be held against the one it is measured by.
std::map<std::tuple<std::string, int64_t>, double> mean_seconds;

// Times `step` once an iteration of `state` (an error from it ends the row),
// then notes the row's mean and, when the row of `reference` cookies of the
// same `name` has run, how it compares: `ratio` to it and `added_ms` over it.
template <typename Step>
void TimeEach(benchmark::State& state, const std::string& name, int64_t reference, Step step) {
  double total = 0;
  std::string error;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    error = step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(took.count());
    total += took.count();
  }
  if (!error.empty()) return;
  const double mean = total / static_cast<double>(state.iterations());
  mean_seconds[{name, state.range(0)}] = mean;
  const auto found = mean_seconds.find({name, reference});
  if (reference == state.range(0) || found == mean_seconds.end()) return;
  state.counters["ratio"] = mean / found->second;
  state.counters["added_ms"] = (mean - found->second) * 1000;
}

// The size that a row is held against: none for 200, 10,000 for 40,000.
int64_t ReferenceSize(int64_t cookies) { return cookies == 40000 ? 10000 : 0; }

// Steady lookups with a store of `range(0)` cookies.
void BM_LookupWithCookies(benchmark::State& state) {
  CookieStore store;
  std::vector<CookieChange> cookies;
  for (Cookie& cookie : BrowserCookies(static_cast<int>(state.range(0)))) {
    cookies.push_back({std::move(cookie), false});
  }
  store.Apply(CookieSource::kFile, cookies);
  FetchOptions options;
  options.cookies = &store;
  options.connect_to = {Server().server.ConnectTo(kTradeCardHost, 80)};
  for (auto _ : state) {
    Text id = LookupMemberId("buyer", options);
    if (id != kBuyerId) {
      state.SkipWithError(("wrong ID: " + id).c_str());
      break;
    }
  }
}
BENCHMARK(BM_LookupWithCookies)
    ->Arg(0)->Arg(200)
    ->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A file of `range(0)` cookies loaded into a new store.
void BM_LoadCookieFile(benchmark::State& state) {
  const std::string path = "/tmp/morvellin_cookie_bench_load.txt";
  if (!WriteCookieFile(path, static_cast<int>(state.range(0)))) {
    state.SkipWithError("cannot write the file");
    return;
  }
  TimeEach(state, "load", ReferenceSize(state.range(0)), [&] {
    CookieStore store;
    std::string error;
    LoadCookieFile(path, &store, &error);
    return error;
  });
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadCookieFile)
    ->Arg(200)->Arg(10000)->Arg(40000)
    ->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

// A store that loaded a file of `range(0)` cookies and changed one saves it:
// the whole file read under its lock, the change applied and the file
// written anew.
void BM_SaveCookieFile(benchmark::State& state) {
  const std::string path = "/tmp/morvellin_cookie_bench_save.txt";
  CookieStore store;
  std::string error;
  if (!WriteCookieFile(path, static_cast<int>(state.range(0))) ||
      !LoadCookieFile(path, &store, &error)) {
    state.SkipWithError("cannot write or load the file");
    return;
  }
  Cookie changed = BrowserCookies(1)[0];
  changed.value = "renewed";
  store.Apply(CookieSource::kHttp, {{changed, false}});
  TimeEach(state, "save", ReferenceSize(state.range(0)), [&] {
    SaveCookieFile(path, store, &error);
    return error;
  });
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveCookieFile)
    ->Arg(200)->Arg(10000)->Arg(40000)
    ->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

// One run of morvellin-lookup: true when it ended with status 0.
bool RunCommand(const std::string& cookie_file, const std::string& nickname_file) {
  const std::string connect_to = Server().server.ConnectTo(kTradeCardHost, 80);
  const char* command = std::getenv("MORVELLIN_LOOKUP");
  const char* argv[] = {command != nullptr ? command : MORVELLIN_LOOKUP_COMMAND,
                        "--pause", "0", "--connect-to",
                        connect_to.c_str(), "--cookies", cookie_file.c_str(),
                        nickname_file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Whole runs of morvellin-lookup with a cookie file of `range(0)` cookies
// and `range(1)` nicknames; each run loads the file and saves it again.
void BM_CommandWithCookies(benchmark::State& state) {
  const std::string stem = "/tmp/morvellin_cookie_bench_" + std::to_string(state.range(0));
  const std::string cookie_file = stem + ".txt";
  const std::string nickname_file = stem + "_names.txt";
  {
    std::ofstream names(nickname_file, std::ios::trunc);
    for (int64_t i = 0; i < state.range(1); ++i) names << "buyer" << i << "\n";
    if (!WriteCookieFile(cookie_file, static_cast<int>(state.range(0))) || !names) {
      state.SkipWithError("cannot write the files");
      return;
    }
  }
  TimeEach(state, "command/" + std::to_string(state.range(1)), ReferenceSize(state.range(0)),
           [&] {
             return RunCommand(cookie_file, nickname_file) ? std::string()
                                                           : "morvellin-lookup failed";
           });
  std::remove(cookie_file.c_str());
  std::remove(nickname_file.c_str());
}
// Goals: 200 cookies add under 1 ms to a run of 10 lookups; 40,000 within
// 5 x of 10,000.
BENCHMARK(BM_CommandWithCookies)
    ->Args({0, 10})->Args({200, 10})
    ->Iterations(40)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CommandWithCookies)
    ->Args({10000, 1})->Args({40000, 1})
    ->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

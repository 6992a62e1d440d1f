// What the cookie store costs a lookup: one LookupMemberId against a
// kept-alive loopback trade-card server, with a store of 0, 100, 1,000 and
// 10,000 cookies; 10 lookups with a store of none, 10,000 session cookies or
// 10,000 persistent ones, loaded anew each time; and loading 10,000 and
// 40,000 session cookies up to the end of the first lookup, which grows with
// the store's size. As in a browser pane used for a while, most cookies belong
// to other sites (ten a site); up to 20 are Taobao's and go with every
// lookup, and every response sets one cookie, as Taobao's pages do.
//
// The same comparisons once more as a user meets them: whole runs of
// morvellin-lookup with a cookie file of that many cookies, which each run
// loads and, as the responses set a cookie, saves again. Each of these rows
// is held against another in its counter `ratio`: 10,000 cookies against
// none, persistent cookies against session ones, 40,000 against 10,000.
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

std::vector<Cookie> BrowserCookies(int count, bool session = false) {
  std::vector<Cookie> cookies;
  for (int i = 0; i < count; ++i) {
    Cookie cookie;
    cookie.name = "c" + std::to_string(i);
    cookie.value = std::string(24, 'v');
    cookie.expires = session ? 0 : 4102444800;  // 2100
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

void BM_LookupWithCookies(benchmark::State& state) {
  CookieStore store;
  store.ReplaceAll(CookieSource::kFile, BrowserCookies(static_cast<int>(state.range(0))));
  FetchOptions options;
  options.cookies = &store;
  options.connect_to = {Server().server.ConnectTo(kTradeCardHost, 80)};
  // The first lookup with a store is shown on its own, so that it can be
  // held against the steady ones after it.
  const auto start = std::chrono::steady_clock::now();
  LookupMemberId("buyer", options);
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  state.counters["first_lookup_ms"] = first.count();
  for (auto _ : state) {
    Text id = LookupMemberId("buyer", options);
    if (id != kBuyerId) {
      state.SkipWithError(("wrong ID: " + id).c_str());
      break;
    }
  }
}
BENCHMARK(BM_LookupWithCookies)
    ->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)
    ->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

FetchOptions OptionsWith(CookieStore* store) {
  FetchOptions options;
  options.cookies = store;
  options.connect_to = {Server().server.ConnectTo(kTradeCardHost, 80)};
  return options;
}

// A store of `range(0)` cookies loaded, session cookies when `range(2)` is
// 1, persistent ones otherwise; then `range(1)` lookups.
void BM_LoadCookiesAndLookUp(benchmark::State& state) {
  const std::vector<Cookie> cookies =
      BrowserCookies(static_cast<int>(state.range(0)), /*session=*/state.range(2) == 1);
  for (auto _ : state) {
    CookieStore store;
    store.ReplaceAll(CookieSource::kFile, cookies);
    const FetchOptions options = OptionsWith(&store);
    for (int64_t i = 0; i < state.range(1); ++i) {
      if (LookupMemberId("buyer", options) != kBuyerId) {
        state.SkipWithError("wrong ID");
        return;
      }
    }
  }
}
// 10 lookups with no cookies, 10,000 session cookies and 10,000 persistent
// ones.
BENCHMARK(BM_LoadCookiesAndLookUp)
    ->Args({0, 10, 1})->Args({10000, 10, 1})->Args({10000, 10, 0})
    ->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
// Loading grows linearly: 40,000 within 4 x of 10,000.
BENCHMARK(BM_LoadCookiesAndLookUp)
    ->Args({10000, 1, 1})->Args({40000, 1, 1})
    ->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run's row: cookies in the file, nicknames, session cookies or not.
using CommandRow = std::tuple<int64_t, int64_t, bool>;
std::map<CommandRow, double> command_seconds;  // each row's mean, once run

// The row a row is held against: 40,000 cookies against 10,000, persistent
// against session, 10,000 session cookies against none.
CommandRow ReferenceOf(const CommandRow& row) {
  const auto [cookies, lookups, session] = row;
  if (cookies == 40000) return {10000, lookups, session};
  if (!session) return {cookies, lookups, true};
  return {0, lookups, true};
}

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

void BM_CommandWithCookies(benchmark::State& state) {
  const CommandRow row{state.range(0), state.range(1), state.range(2) == 1};
  const std::string stem = "/tmp/morvellin_cookie_bench_" + std::to_string(state.range(0)) +
                           (state.range(2) == 1 ? "s" : "p");
  const std::string cookie_file = stem + ".txt";
  const std::string nickname_file = stem + "_names.txt";
  {
    std::ofstream cookies(cookie_file, std::ios::trunc);
    cookies << testing::FormatCookieFileText(
        BrowserCookies(static_cast<int>(state.range(0)), state.range(2) == 1));
    std::ofstream names(nickname_file, std::ios::trunc);
    for (int64_t i = 0; i < state.range(1); ++i) names << "buyer" << i << "\n";
    if (!cookies || !names) {
      state.SkipWithError("cannot write the files");
      return;
    }
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RunCommand(cookie_file, nickname_file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
      state.SkipWithError("morvellin-lookup failed");
      break;
    }
    state.SetIterationTime(took.count());
    total += took.count();
  }
  std::remove(cookie_file.c_str());
  std::remove(nickname_file.c_str());
  if (state.iterations() == 0) return;
  const double mean = total / static_cast<double>(state.iterations());
  command_seconds[row] = mean;
  const auto reference = command_seconds.find(ReferenceOf(row));
  if (reference != command_seconds.end() && reference->first != row) {
    state.counters["ratio"] = mean / reference->second;
  }
}
// Goals: 10,000 session cookies at most 2 x none; persistent cookies as
// session ones; 40,000 within 4 x of 10,000.
BENCHMARK(BM_CommandWithCookies)
    ->Args({0, 10, 1})->Args({10000, 10, 1})->Args({10000, 10, 0})
    ->Args({10000, 1, 1})->Args({40000, 1, 1})
    ->Iterations(25)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

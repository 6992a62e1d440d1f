// One lookup of a whole trade-card page, as its own process, for pages of
// 30 KB, 10 MB and 100 MB whose data-buyerId attribute stands at the end:
// morvellin-lookup against `curl | grep` (what a shell user would run) and
// against `curl` alone (the transfer, which also shows that the server keeps
// up). Each iteration starts the command afresh; the figures are its wall
// time and its peak memory (the largest single process of the command, as
// the kernel counts it), beside the page's size.
//
// Run: build/bench/page_bench
// To time the commands with a tool of your own, serve the pages with
//   build/bench/page_bench --serve
// which prints its port and the page sizes and serves until its standard
// input closes (at most an hour). The pages are asked for by the nicknames
// p30KB, p10MB and p100MB.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/spawn_server.h"
#include "bench/trade_card_page.h"
#include "lookup/member_lookup.h"
#include "tests/support/loopback_server.h"

extern char** environ;

namespace morvellin {
namespace {

using bench::kBuyerId;
using bench::TradeCardPage;

// The pages by nickname, served on loopback.
struct PageServer {
  PageServer() {
    // The attribute at the end: every byte is read and searched.
    for (size_t size : {size_t{30'000}, size_t{10'000'000}, size_t{100'000'000}}) {
      const std::string nickname =
          size < 1'000'000 ? "p" + std::to_string(size / 1000) + "KB"
                           : "p" + std::to_string(size / 1'000'000) + "MB";
      pages[nickname] = TradeCardPage(size, size, kBuyerId);
    }
    server.Handle("/tradecard/nameCard.htm",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    auto page = pages.find(request.get_param_value("uid").substr(8));
                    if (page == pages.end()) {
                      response.status = 404;
                      return;
                    }
                    const std::string* body = &page->second;
                    response.set_content_provider(
                        body->size(), "text/html;charset=UTF-8",
                        [body](size_t offset, size_t length, httplib::DataSink& sink) {
                          return sink.write(body->data() + offset, length);
                        });
                  });
  }

  std::map<std::string, std::string> pages;
  testing::LoopbackServer server;
};

// The server runs in a process of its own, started once: a process that the
// benchmark starts inherits the benchmark's own peak memory in its count,
// so the benchmark must never hold the pages itself.
struct ServerProcess {
  int port = 0;
  std::map<std::string, size_t> page_sizes;
  int input_fd = -1;  // closing it ends the server
};

std::string self_path;

const ServerProcess& Server() {
  static const ServerProcess* server = [] {
    auto* process = new ServerProcess();
    const SpawnedServer spawned = SpawnServer(self_path);
    process->input_fd = spawned.input_fd;
    // "port N", then "NICKNAME SIZE" lines, then "ready".
    FILE* lines = spawned.output;
    char word[64];
    size_t value;
    while (lines != nullptr && std::fscanf(lines, "%63s", word) == 1) {
      if (std::string(word) == "ready") break;
      if (std::fscanf(lines, "%zu", &value) != 1) break;
      if (std::string(word) == "port") {
        process->port = static_cast<int>(value);
      } else {
        process->page_sizes[word] = value;
      }
    }
    return process;
  }();
  return *server;
}

std::string ConnectTo() {
  return std::string(kTradeCardHost) + ":80:127.0.0.1:" + std::to_string(Server().port);
}

std::string LookupCommand(const std::string& nickname_file) {
  return std::string(MORVELLIN_LOOKUP_COMMAND) + " --pause 0 --connect-to " +
         ConnectTo() + " " + nickname_file;
}

std::string CurlCommand(const std::string& nickname, bool with_grep) {
  std::string command = "curl -q -s --noproxy '*' --connect-to " + ConnectTo() + " '" +
                        LookupAddress(nickname) + "'";
  return with_grep ? command + " | grep -o 'data-buyerId=\"[^\"]*\"'" : command + " -o /dev/null";
}

// Runs `command` under sh; returns its output and sets the peak memory of
// its largest process and its wall time.
bool RunCommand(const std::string& command, std::string* output, long* peak_kib,
                double* seconds) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return false;
  }
  char block[4096];
  for (ssize_t n; (n = read(pipe_fds[0], block, sizeof block)) > 0;) output->append(block, n);
  close(pipe_fds[0]);
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Contender { kLookup, kCurlGrep, kCurlOnly };

void BM_Page(benchmark::State& state, Contender contender, const char* nickname) {
  const size_t page_size = Server().page_sizes.at(nickname);
  const std::string nickname_file = "/tmp/morvellin_page_bench_" + std::string(nickname);
  std::ofstream(nickname_file) << nickname << "\n";
  std::string command;
  std::string expected;
  switch (contender) {
    case Contender::kLookup:
      command = LookupCommand(nickname_file);
      expected = std::string(nickname) + " " + kBuyerId + "\n";
      break;
    case Contender::kCurlGrep:
      command = CurlCommand(nickname, true);
      expected = "data-buyerId=\"" + std::string(kBuyerId) + "\"\n";
      break;
    case Contender::kCurlOnly:
      command = CurlCommand(nickname, false);
      break;
  }
  long peak_kib = 0;
  for (auto _ : state) {
    std::string output;
    long run_peak_kib = 0;
    double seconds = 0;
    if (!RunCommand(command, &output, &run_peak_kib, &seconds) || output != expected) {
      state.SkipWithError(("failed or wrong output: " + output.substr(0, 200)).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    peak_kib = std::max(peak_kib, run_peak_kib);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
  state.counters["peak_per_page"] =
      static_cast<double>(peak_kib) * 1024 / static_cast<double>(page_size);
  std::remove(nickname_file.c_str());
}

#define PAGE_BENCHMARKS(size, unit)                                                         \
  BENCHMARK_CAPTURE(BM_Page, lookup_##size, Contender::kLookup, "p" #size)                 \
      ->UseManualTime()->Unit(unit);                                                        \
  BENCHMARK_CAPTURE(BM_Page, curl_grep_##size, Contender::kCurlGrep, "p" #size)            \
      ->UseManualTime()->Unit(unit);                                                        \
  BENCHMARK_CAPTURE(BM_Page, curl_only_##size, Contender::kCurlOnly, "p" #size)            \
      ->UseManualTime()->Unit(unit)

PAGE_BENCHMARKS(30KB, benchmark::kMillisecond);
PAGE_BENCHMARKS(10MB, benchmark::kMillisecond);
PAGE_BENCHMARKS(100MB, benchmark::kMillisecond)->Iterations(10);

// --serve: serves the pages until standard input closes (at most an hour),
// after saying where on standard output.
int Serve() {
  PageServer server;
  std::cout << "port " << server.server.port() << "\n";
  for (const auto& [nickname, page] : server.pages) {
    std::cout << nickname << " " << page.size() << "\n";
  }
  std::cout << "ready" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  char byte;
  while (std::chrono::steady_clock::now() < deadline && read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

}  // namespace
}  // namespace morvellin

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return morvellin::Serve();
  morvellin::self_path = argv[0];
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

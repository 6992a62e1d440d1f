// The peak memory of a whole morvellin-lookup process under the inputs that
// once made it grow with the input, each beside what it is held against:
//
//  - pages, each sent without end until the lookup's body cap (256 MiB)
//    stops it: an ordinary page of short lines; an endless line after
//    `data-buyerId="42">` (no line end, no further quote), of ASCII and of
//    characters that GBK lacks (the page is UTF-8); a value that keeps
//    growing (a quote every KiB, no line end). Held against the body cap
//    (peak_per_cap) and against the page of short lines (per_short_lines).
//  - nickname files: short lines, and a line of 700 MiB between two short
//    ones, in ASCII (read as UTF-8) and in Chinese GBK. Held against the
//    file of short lines (per_short_lines).
//
// Each iteration starts the command afresh and reads its output; the figure
// is the peak resident memory of the command's process, as the kernel counts
// it. The trade cards come from a server process of its own (this program
// started again with --serve), so that this process stays small: a process
// that it starts inherits its resident memory in the count.
//
// Run: build/bench/bound_bench   (writes up to 1.4 GB of files under /tmp)
// MORVELLIN_LOOKUP=PATH in the environment measures another build of the
// command (an older one, say) in place of the one beside this program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/spawn_server.h"
#include "bench/trade_card_page.h"
#include "lookup/fetch_options.h"
#include "lookup/member_lookup.h"
#include "tests/support/loopback_server.h"

extern char** environ;

namespace morvellin {
namespace {

using bench::kBuyerId;

constexpr size_t kBlockBytes = 64 << 10;

// The endless pages by nickname: the first piece, then the piece sent again
// and again.
struct EndlessPage {
  std::string head;
  std::string piece;
};

std::map<std::string, EndlessPage> EndlessPages() {
  std::string short_lines;
  while (short_lines.size() < kBlockBytes) {
    short_lines += "<li class=\"order-item\"><span>\xe8\xae\xa2\xe5\x8d\x95</span></li>\n";
  }
  std::string emoji;  // a character that GBK lacks: the ID's line is re-encoded to "?"s
  while (emoji.size() < kBlockBytes) emoji += "\xF0\x9F\x98\x80";
  std::string quote_every_kib;
  while (quote_every_kib.size() < kBlockBytes) quote_every_kib += std::string(1023, 'x') + "\"";
  return {
      {"shortlines", {"<html><body>\n", short_lines}},
      {"aftermarker", {"<html><body>\n<div data-buyerId=\"42\">", std::string(kBlockBytes, 'x')}},
      {"emojiaftermarker", {"<html><body>\n<div data-buyerId=\"42\">", emoji}},
      {"growing", {"<html><body>\n<div data-buyerId=\"42\">", quote_every_kib}},
  };
}

// --serve: the trade cards, until standard input closes (at most an hour):
// the endless pages, and an ordinary 30 KB card for every other nickname.
int Serve() {
  const std::map<std::string, EndlessPage> endless = EndlessPages();
  const std::string card = bench::TradeCardPage(30'000, 30'000, kBuyerId);
  testing::LoopbackServer server;
  server.Handle("/tradecard/nameCard.htm",
                [&](const httplib::Request& request, httplib::Response& response) {
                  auto page = endless.find(request.get_param_value("uid").substr(8));
                  if (page == endless.end()) {
                    response.set_content(card, "text/html;charset=UTF-8");
                    return;
                  }
                  const EndlessPage* body = &page->second;
                  response.set_chunked_content_provider(
                      "text/html;charset=UTF-8", [body](size_t offset, httplib::DataSink& sink) {
                        const std::string& next = offset == 0 ? body->head : body->piece;
                        return sink.write(next.data(), next.size());
                      });
                });
  std::cout << "port " << server.port() << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  char byte;
  while (std::chrono::steady_clock::now() < deadline && read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

std::string self_path;

int ServerPort() {
  static const int port = [] {
    // Kept open for the life of this process: its end ends the server.
    FILE* lines = SpawnServer(self_path).output;
    int value = 0;
    if (lines == nullptr || std::fscanf(lines, "port %d", &value) != 1) return 0;
    return value;
  }();
  return port;
}

// What a run of the command gave.
struct Run {
  int exit_status = -1;     // -1 when a signal ended it
  std::string head;         // the first 256 bytes of the output
  std::string tail;         // its last 256 bytes
  size_t output_bytes = 0;
  long peak_kib = 0;
};

// Runs morvellin-lookup on `nickname_file` against the server; its output
// is read as it comes and only its ends are kept.
Run RunLookup(const std::string& nickname_file) {
  Run run;
  const std::string connect_to =
      std::string(kTradeCardHost) + ":80:127.0.0.1:" + std::to_string(ServerPort());
  const char* command = std::getenv("MORVELLIN_LOOKUP");
  const char* argv[] = {command != nullptr ? command : MORVELLIN_LOOKUP_COMMAND,
                        "--pause", "0", "--connect-to", connect_to.c_str(),
                        nickname_file.c_str(), nullptr};
  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  std::vector<char> block(1 << 20);
  for (ssize_t n; (n = read(out[0], block.data(), block.size())) > 0;) {
    const std::string_view got(block.data(), static_cast<size_t>(n));
    if (run.head.size() < 256) run.head += got.substr(0, 256 - run.head.size());
    run.tail += got.substr(got.size() > 256 ? got.size() - 256 : 0);
    if (run.tail.size() > 256) run.tail.erase(0, run.tail.size() - 256);
    run.output_bytes += got.size();
  }
  close(out[0]);
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  return run;
}

std::string TempPath(const std::string& name) { return "/tmp/morvellin_bound_bench_" + name; }

// Writes `lines` to `path`, the long one (if any) a block at a time.
bool WriteNicknameFile(const std::string& path, const std::string& before, size_t long_bytes,
                       const std::string& long_piece, const std::string& after) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(before.data(), 1, before.size(), file) == before.size();
  std::string block;
  while (long_bytes > 0 && block.size() + long_piece.size() <= (1 << 20)) block += long_piece;
  for (size_t done = 0; ok && done < long_bytes;) {
    const size_t n = std::min(block.size(), long_bytes - done);
    ok = std::fwrite(block.data(), 1, n, file) == n;
    done += n;
  }
  ok = ok && std::fwrite(after.data(), 1, after.size(), file) == after.size();
  return std::fclose(file) == 0 && ok;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024; }

// The page of short lines' peak, the yardstick of the other pages.
long short_lines_page_peak_kib = 0;

// `expected_status`: 0 when the page gives its ID, 5 when its lookup failed
// (a page that reaches the body cap, a value too long to be an ID).
void BM_Page(benchmark::State& state, const char* shape, const char* expected_id,
             int expected_status) {
  const std::string file = TempPath(std::string(shape) + ".txt");
  WriteNicknameFile(file, std::string(shape) + "\n", 0, "", "");
  long peak_kib = 0;
  for (auto _ : state) {
    const Run run = RunLookup(file);
    if (run.exit_status != expected_status) {
      state.SkipWithError("the command ended with another status");
      break;
    }
    // A wrong ID is reported beside the peak, which is what is measured.
    if (run.head != std::string(shape) + " " + expected_id + "\n") {
      state.SetLabel("wrong ID, " + std::to_string(run.output_bytes) + " bytes of output: " +
                     run.head.substr(0, 30) + "...");
    }
    peak_kib = std::max(peak_kib, run.peak_kib);
  }
  std::remove(file.c_str());
  if (std::string(shape) == "shortlines") short_lines_page_peak_kib = peak_kib;
  const double cap_mib = static_cast<double>(FetchOptions().max_body_bytes) / (1 << 20);
  state.counters["peak_MiB"] = MiB(peak_kib);
  state.counters["cap_MiB"] = cap_mib;
  state.counters["peak_per_cap"] = MiB(peak_kib) / cap_mib;
  if (short_lines_page_peak_kib > 0) {
    state.counters["per_short_lines"] =
        static_cast<double>(peak_kib) / static_cast<double>(short_lines_page_peak_kib);
  }
}
// The page of short lines first: the others are held against it.
BENCHMARK_CAPTURE(BM_Page, short_lines, "shortlines", "", 5)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Page, endless_line_after_marker, "aftermarker", "42", 0)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Page, endless_line_outside_gbk_after_marker, "emojiaftermarker", "42", 0)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Page, growing_value, "growing", "", 5)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long short_lines_file_peak_kib = 0;

// A file of 1,000 short nicknames, or a line of 700 MiB of `long_piece`
// between two short ones.
void BM_NicknameFile(benchmark::State& state, const char* name, const char* long_piece) {
  const std::string file = TempPath(std::string(name) + ".txt");
  const std::string found = std::string(" ") + kBuyerId + "\n";
  std::string short_lines;
  for (int i = 0; i < 1000; ++i) short_lines += "buyer" + std::to_string(i) + "\n";
  const size_t long_bytes = std::string_view(long_piece).empty() ? 0 : size_t{700} << 20;
  const bool written = long_bytes == 0
                           ? WriteNicknameFile(file, short_lines, 0, "", "")
                           : WriteNicknameFile(file, "first\n", long_bytes, long_piece, "\nlast\n");
  if (!written) state.SkipWithError("cannot write the nickname file");
  long peak_kib = 0;
  size_t output_bytes = 0;
  for (auto _ : state) {
    const Run run = RunLookup(file);
    const bool right = long_bytes == 0 ? run.head.starts_with("buyer0" + found) &&
                                             run.tail.ends_with("buyer999" + found)
                                       : run.head.starts_with("first" + found) &&
                                             run.tail.ends_with(" \nlast" + found);
    if (run.exit_status != 0 || !right) {
      state.SkipWithError(("failed or wrong output: " + run.head.substr(0, 100)).c_str());
      break;
    }
    peak_kib = std::max(peak_kib, run.peak_kib);
    output_bytes = run.output_bytes;
  }
  std::remove(file.c_str());
  if (long_bytes == 0) short_lines_file_peak_kib = peak_kib;
  state.counters["line_MiB"] = static_cast<double>(long_bytes) / (1 << 20);
  state.counters["output_MiB"] = static_cast<double>(output_bytes) / (1 << 20);
  state.counters["peak_MiB"] = MiB(peak_kib);
  if (short_lines_file_peak_kib > 0) {
    state.counters["per_short_lines"] =
        static_cast<double>(peak_kib) / static_cast<double>(short_lines_file_peak_kib);
  }
}
BENCHMARK_CAPTURE(BM_NicknameFile, short_lines, "shortlines", "")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NicknameFile, line_700MiB_ascii, "ascii", "a")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// "买" in GBK: not UTF-8, so the file is read as GBK.
BENCHMARK_CAPTURE(BM_NicknameFile, line_700MiB_gbk, "gbk", "\xc2\xf2")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

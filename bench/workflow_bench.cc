// The button handlers at the sizes users give them: importing a 100,000-line
// nickname file into 编辑框3 and the list, and a batch run of 100 entries with
// the real 200 ms pause against a loopback trade-card server, without and
// with the run kept as it goes (a database committed to the disk after every
// entry): keeping it should add at most 2 % to the run. And, in the real GTK
// window (it needs an X display, such as Xvfb's), going on with a kept run of
// 200,000 entries of which 199,990 are done: the time from 继续 to the next
// lookup, which should be at most 1 s, with one entry in 100, one in 10 and
// every entry failed (each failure is a marked line of 编辑框4).
//
// Heap figures count what C++ allocates (operator new); iconv, curl and PCRE2
// allocate beside it and show only in the process's peak resident size.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "lookup/charset.h"
#include "lookup/cookie_store.h"
#include "lookup/member_lookup.h"
#include "tests/support/loopback_server.h"
#include "tests/workflow/fake_toolkit.h"
#include "tests/support/temp_folder.h"
#include "ui/workflow/nickname_workflow.h"
#include "ui/workflow/run_journal.h"

#ifdef MORVELLIN_BENCH_WINDOW
#include <gtkmm.h>

#include "ui/embed/login_browser.h"
#include "ui/window/gtk_toolkit.h"
#include "ui/window/main_window.h"
#endif

namespace {

std::atomic<size_t> live_heap_bytes{0};
std::atomic<size_t> peak_heap_bytes{0};

void CountAllocation(void* block) {
  const size_t live = live_heap_bytes += malloc_usable_size(block);
  size_t peak = peak_heap_bytes.load();
  while (live > peak && !peak_heap_bytes.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

// Kept out of line: inlined into a caller, GCC would pair its `new` with the
// free() below and warn of a mismatch.
[[gnu::noinline]] void* operator new(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  CountAllocation(block);
  return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  live_heap_bytes -= malloc_usable_size(block);
  std::free(block);
}

void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace morvellin {
namespace {

constexpr int kImportLines = 100'000;

long PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A nickname file as sellers have them: Chinese and ASCII mixed, GBK with
// CR LF (arg 0) or UTF-8 with LF (arg 1).
std::string NicknameFile(bool utf8_lf) {
  std::string file;
  for (int i = 0; i < kImportLines; ++i) {
    file += "旺旺买家_tb" + std::to_string(100000 + i) + (utf8_lf ? "\n" : "\r\n");
  }
  return utf8_lf ? file : Utf8ToGbk(file);
}

void BM_ImportNicknameFile(benchmark::State& state) {
  const bool utf8_lf = state.range(0) == 1;
  testing::TempFolder dir;
  const std::string file = NicknameFile(utf8_lf);
  const Text path = Utf8ToGbk(dir.WriteFile("names.txt", file));

  size_t peak_delta = 0;
  size_t retained = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto toolkit = std::make_unique<FakeToolkit>();
    toolkit->keep_log = false;
    toolkit->dialog_answers.push_back(path);
    auto workflow = std::make_unique<NicknameWorkflow>(*toolkit, [](const Text&) { return LookupOutcome(); });
    const size_t before = live_heap_bytes;
    peak_heap_bytes = before;
    state.ResumeTiming();

    workflow->ImportNicknameFile();

    state.PauseTiming();
    if (workflow->NicknameCount() != kImportLines) state.SkipWithError("wrong count");
    peak_delta = std::max(peak_delta, peak_heap_bytes - before);
    retained = live_heap_bytes - before;
    workflow.reset();
    toolkit.reset();
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["heap_peak_bytes"] = static_cast<double>(peak_delta);
  state.counters["heap_kept_bytes"] = static_cast<double>(retained);
  state.counters["process_peak_rss_kib"] = static_cast<double>(PeakResidentKib());
  state.SetItemsProcessed(state.iterations() * kImportLines);
}
BENCHMARK(BM_ImportNicknameFile)->ArgName("utf8_lf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kRunEntries = 100;

void BM_BatchRunWithPause(benchmark::State& state) {
  // The trade-card service, answering with a small page that holds an ID.
  testing::LoopbackServer server;
  server.Handle("/tradecard/nameCard.htm", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><body><div class=\"card\" data-buyerId=\"2200123456\"></div></body></html>",
        "text/html; charset=GBK");
  });
  CookieStore cookies;
  FetchOptions options;
  options.cookies = &cookies;
  options.connect_to = {server.ConnectTo(kTradeCardHost)};

  testing::TempFolder dir;
  std::string file;
  for (int i = 0; i < kRunEntries; ++i) file += "buyer" + std::to_string(i) + "\r\n";
  const Text path = dir.WriteFile("names.txt", file);

  const bool kept = state.range(0) == 1;
  FakeToolkit toolkit;
  toolkit.real_sleep = true;
  toolkit.keep_log = false;
  int found = 0;
  NicknameWorkflow workflow(toolkit, [&](const Text& nickname) {
    LookupOutcome outcome = LookUpMember(nickname, options);
    if (outcome.status == LookupStatus::kFound) ++found;
    return outcome;
  });
  if (kept) workflow.KeepRunsAt(dir / "runs.sqlite");
  toolkit.dialog_answers.push_back(path);
  workflow.ImportNicknameFile();

  double wall_seconds = 0;
  double worst_ratio = 0;
  const double pauses_seconds = kRunEntries * kPauseAfterLookupMilliseconds / 1000.0;
  for (auto _ : state) {
    toolkit.texts.clear();
    found = 0;
    const auto start = std::chrono::steady_clock::now();
    workflow.RunBatchLookup();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (found != kRunEntries) state.SkipWithError("a lookup found no buyer ID");

    wall_seconds += elapsed.count();
    worst_ratio = std::max(worst_ratio, elapsed.count() / pauses_seconds);
  }
  if (kept) {
    // The journal is let go, and the last run must be in it whole.
    workflow.KeepRunsAt("");
    RunJournal journal;
    KeptRun run;
    std::string err;
    if (!journal.Open(dir / "runs.sqlite", &err) || !journal.Load(&run, &err) || !run.finished ||
        run.entries.size() != static_cast<size_t>(kRunEntries)) {
      state.SkipWithError("the run was not kept");
    }
  }
  state.counters["wall_over_pauses"] = wall_seconds / (state.iterations() * pauses_seconds);
  state.counters["worst_wall_over_pauses"] = worst_ratio;
}
BENCHMARK(BM_BatchRunWithPause)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

#ifdef MORVELLIN_BENCH_WINDOW

constexpr size_t kKeptEntries = 200'000;
constexpr size_t kKeptDone = 199'990;

// A kept run of kKeptEntries entries closed after kKeptDone of them, one in
// `failing_every` failed (its line is marked on going on), in a database
// at `database`. The run is made by the workflow itself against the
// in-memory toolkit.
bool MakeKeptRun(const std::string& database, const std::string& list_file,
                 size_t failing_every) {
  std::string file;
  for (size_t i = 0; i < kKeptEntries; ++i) {
    file += "旺旺买家_tb" + std::to_string(100000 + i) + "\r\n";
  }
  std::ofstream(list_file, std::ios::binary) << Utf8ToGbk(file);
  FakeToolkit toolkit;
  toolkit.keep_log = false;
  size_t looked_up = 0;
  NicknameWorkflow workflow(toolkit, [&](const Text&) {
    LookupOutcome outcome;
    if (++looked_up % failing_every == 0) return FailedOutcome("HTTP status 503");
    outcome.status = LookupStatus::kFound;
    outcome.id = std::to_string(2200000000 + looked_up);
    return outcome;
  });
  workflow.KeepRunsAt(database);
  toolkit.dialog_answers.push_back(Utf8ToGbk(list_file));
  workflow.ImportNicknameFile();
  // The window closes in the pause after the last entry done.
  toolkit.close_at_sleep = static_cast<int>(kKeptDone);
  workflow.RunBatchLookup();
  return looked_up == kKeptDone && workflow.NicknameCount() == static_cast<int>(kKeptEntries);
}

// Answers the continue-or-restart box with 继续 as soon as it is up, and
// notes when.
class ContinueAnswerer {
 public:
  ContinueAnswerer() {
    connection_ = Glib::signal_idle().connect([this] {
      for (Gtk::Window* shown : Gtk::Window::list_toplevels()) {
        auto* dialog = dynamic_cast<Gtk::MessageDialog*>(shown);
        if (!dialog || !dialog->get_visible()) continue;
        answered_ = std::chrono::steady_clock::now();
        dialog->response(Gtk::RESPONSE_YES);
        return false;
      }
      return true;
    });
  }
  ~ContinueAnswerer() { connection_.disconnect(); }
  std::chrono::steady_clock::time_point answered() const { return answered_; }

 private:
  sigc::connection connection_;
  std::chrono::steady_clock::time_point answered_;
};

void BM_ContinueKeptRunInTheWindow(benchmark::State& state) {
  if (g_getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X display (DISPLAY)");
    return;
  }
  // The user's folders and the desktop's services stay out of it.
  testing::TempFolder home;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    g_setenv(name, home.path().c_str(), TRUE);
  }
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  static Glib::RefPtr<Gtk::Application> application = [] {
    auto app = Gtk::Application::create("org.morvellin.WorkflowBench", Gio::APPLICATION_NON_UNIQUE);
    app->register_application();
    return app;
  }();

  // Every commit of the kept run syncs: on a memory file system making it
  // takes seconds rather than minutes.
  testing::TempFolder dir;
  const std::string database = "/dev/shm/morvellin-bench-" + std::to_string(getpid()) + ".sqlite";
  const size_t failing_every = static_cast<size_t>(state.range(0));
  if (!MakeKeptRun(database, dir / "名单.txt", failing_every)) {
    state.SkipWithError("the kept run was not made");
    return;
  }

  LoginBrowserOptions browser_options;
  browser_options.load_login_page = false;
  browser_options.data_directory = dir / "browser-data";
  browser_options.cache_directory = dir / "browser-cache";
  LoginBrowser browser(browser_options);
  MainWindow window(browser);
  GtkToolkit toolkit(window);
  window.show();
  while (Gtk::Main::events_pending()) Gtk::Main::iteration();

  std::chrono::steady_clock::time_point next_lookup;
  size_t lookups = 0;
  NicknameWorkflow workflow(toolkit, [&](const Text&) {
    if (lookups++ == 0) next_lookup = std::chrono::steady_clock::now();
    // As the window's lookup does when the window closes: nothing is
    // kept, and the same run is offered in the next round.
    return FailedOutcome(kCancelledReason);
  });
  workflow.KeepRunsAt(database);
  for (auto _ : state) {
    lookups = 0;
    ContinueAnswerer answerer;
    workflow.OfferKeptRun();
    if (lookups != 1) {
      state.SkipWithError("the run did not go on");
      break;
    }
    const std::chrono::duration<double> took = next_lookup - answerer.answered();
    state.SetIterationTime(took.count());
    // Each round starts as the program does, with empty boxes and the view
    // done with its layout.
    toolkit.SetText(Control::编辑框3, Text());
    toolkit.SetText(Control::编辑框4, Text());
    while (Gtk::Main::events_pending()) Gtk::Main::iteration();
  }
  workflow.KeepRunsAt("");
  std::remove(database.c_str());
  std::remove((database + "-wal").c_str());
  std::remove((database + "-shm").c_str());
  state.counters["entries"] = static_cast<double>(kKeptEntries);
  state.counters["done"] = static_cast<double>(kKeptDone);
  state.counters["marked_lines"] = static_cast<double>(kKeptDone / failing_every);
}
BENCHMARK(BM_ContinueKeptRunInTheWindow)
    ->ArgName("failing_every")
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#endif  // MORVELLIN_BENCH_WINDOW

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

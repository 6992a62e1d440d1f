// What a run keeps to answer repeated nicknames: RepeatAnswers fed the
// 1,000,000 distinct nicknames of process_bench.sh's file, each found. Shows
// the heap it really takes (glibc's count of bytes in use) beside its own
// count against the budget, and the time per line.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "lookup/charset.h"
#include "lookup/repeat_answers.h"

namespace morvellin {
namespace {

constexpr int kLines = 1'000'000;

// "旺旺买家_tb0000042" in GBK, as the file's lines are once converted.
std::string Nickname(int i) {
  static const std::string head = Utf8ToGbk("旺旺买家_tb");
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07d", i);
  return head + digits;
}

void BM_RepeatAnswersMillionDistinct(benchmark::State& state) {
  LookupOutcome found;
  found.status = LookupStatus::kFound;
  found.id = "2208876543";
  for (auto _ : state) {
    const size_t heap_before = mallinfo2().uordblks;
    RepeatAnswers answers;
    size_t kept = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::string nickname = Nickname(i);
      if (!answers.Find(nickname)) answers.Remember(nickname, found);
      if (i < 100'000 && answers.Find(nickname)) ++kept;
    }
    const size_t heap = mallinfo2().uordblks - heap_before;
    state.counters["kept_of_first_100k"] = static_cast<double>(kept);
    state.counters["counted_MiB"] = answers.bytes() / 1048576.0;
    state.counters["heap_MiB"] = heap / 1048576.0;
    state.counters["budget_MiB"] = RepeatAnswers::kDefaultBudgetBytes / 1048576.0;
    benchmark::DoNotOptimize(answers);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RepeatAnswersMillionDistinct)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

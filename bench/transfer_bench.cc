// The transfer alone under an endless body: HttpGet against a loopback
// server that never stops sending, until the 256 MiB body cap ends it. The
// figure that matters is the process's peak resident memory (peak_MiB),
// which should stay near the cap: the body must never be held twice while
// it grows. Run it on its own, as peak memory is for the whole process:
//   build/bench/transfer_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "lookup/http_get.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

double PeakMiB() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_EndlessBody(benchmark::State& state) {
  testing::LoopbackServer server;
  const std::string block(1 << 16, 'x');
  server.Handle("/endless", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
      return sink.write(block.data(), block.size());
    });
  });
  HttpGetRequest request;
  request.url = server.Origin() + "/endless";
  FetchOptions options;
  const double before = PeakMiB();
  size_t size = 0;
  for (auto _ : state) {
    HttpGetResult result = HttpGet(request, options);
    size = result.body.size();
    benchmark::DoNotOptimize(result);
  }
  if (size != options.max_body_bytes) state.SkipWithError("the body did not reach the cap");
  state.counters["cap_MiB"] = static_cast<double>(options.max_body_bytes) / (1 << 20);
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["peak_before_MiB"] = before;
}
BENCHMARK(BM_EndlessBody)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

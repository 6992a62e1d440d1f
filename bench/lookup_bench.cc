// One LookupMemberId against a loopback trade-card server, for a 30 KB page
// and for a 10 MB page whose attribute stands at its end; beside it the same
// lookup as a shell would do it, curl piped into grep, against the same
// server, and under both the bare transfer of the page by libcurl.
// Run: build/bench/lookup_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bench/trade_card_page.h"
#include "lookup/member_lookup.h"
#include "tests/support/engine_extras.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using bench::kBuyerId;
using bench::TradeCardPage;

// The server and the pages, made once for the whole run.
struct TradeCardServer {
  TradeCardServer()
      : small_page(TradeCardPage(30 * 1024, 12 * 1024, kBuyerId)),
        big_page(TradeCardPage(10 * 1024 * 1024, 10 * 1024 * 1024 - 200, kBuyerId)) {
    server.Handle("/tradecard/nameCard.htm",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    const std::string* page =
                        request.get_param_value("uid") == "cntaobaobig" ? &big_page : &small_page;
                    response.set_content_provider(
                        page->size(), "text/html;charset=UTF-8",
                        [page](size_t offset, size_t length, httplib::DataSink& sink) {
                          sink.write(page->data() + offset, length);
                          return true;
                        });
                  });
  }
  std::string ConnectTo() const { return server.ConnectTo(kTradeCardHost, 80); }

  const std::string small_page;
  const std::string big_page;
  testing::LoopbackServer server;
};

TradeCardServer& Server() {
  static TradeCardServer* server = new TradeCardServer();
  return *server;
}

void BM_LookupMemberId(benchmark::State& state, const char* nickname) {
  FetchOptions options;
  options.connect_to = {Server().ConnectTo()};
  for (auto _ : state) {
    Text id = LookupMemberId(nickname, options);
    if (id != kBuyerId) {
      state.SkipWithError(("wrong ID: " + id).c_str());
      break;
    }
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK_CAPTURE(BM_LookupMemberId, page_30KB, "small")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LookupMemberId, page_10MB, "big")->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer alone, as a floor under the lookup: the same page fetched by a
// bare libcurl handle into memory, one buffer of the announced length,
// nothing converted or searched.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  body->append(data, size * count);
  return size * count;
}

void BM_CurlTransferOnly(benchmark::State& state, const char* nickname) {
  const std::string url = LookupAddress(nickname);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(
      curl_slist_append(nullptr, Server().ConnectTo().c_str()), &curl_slist_free_all);
  const size_t expected_size =
      std::string_view(nickname) == "big" ? Server().big_page.size() : Server().small_page.size();
  for (auto _ : state) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::string body;
    body.reserve(expected_size);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK || body.size() != expected_size) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK_CAPTURE(BM_CurlTransferOnly, page_30KB, "small")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CurlTransferOnly, page_10MB, "big")->Unit(benchmark::kMillisecond)->UseRealTime();

// curl -s URL | grep -o 'data-buyerId="[^"]*"', as a script would run it.
void BM_ShellPipeline(benchmark::State& state, const char* nickname) {
  const std::string command = "curl -q -s --noproxy '*' --connect-to " + Server().ConnectTo() +
                              " '" + LookupAddress(nickname) +
                              "' | grep -o 'data-buyerId=\"[^\"]*\"'";
  const std::string expected = "data-buyerId=\"" + std::string(kBuyerId) + "\"\n";
  for (auto _ : state) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    char block[256];
    for (size_t n; pipe && (n = fread(block, 1, sizeof block, pipe.get())) > 0;) {
      output.append(block, n);
    }
    if (output != expected) {
      state.SkipWithError(("wrong output: " + output).c_str());
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_ShellPipeline, page_30KB, "small")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ShellPipeline, page_10MB, "big")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvellin

BENCHMARK_MAIN();

// Page decoding on large pages without the network: UTF-8 to GBK, GBK to
// UTF-8 and the buyer-ID search, over 10 MB of mostly-ASCII HTML with Chinese
// text runs, through the public conversions and through the in-place ones
// that a lookup runs. The lookup's own search (FindBuyerId) runs beside the
// pattern matcher's, and the whole work of a lookup after the transfer
// (decode in place, then search) on pages of 10 MB and 100 MB. The UTF-8
// test that a nickname file goes through before its first lookup, over 23 MB
// of nickname lines, byte by byte and with AVX2.
// Run: build/bench/text_bench
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "lookup/page_decode.h"
#include "tests/support/whole_page.h"
#include "tests/support/pattern_matcher.h"
#include "lookup/utf8_validation.h"

namespace {

using namespace morvellin;

constexpr size_t kPageBytes = 10'000'000;

std::string Repeat(const std::string& line, size_t size = kPageBytes) {
  std::string page;
  page.reserve(size + line.size());
  while (page.size() < size) page += line;
  return page;
}

// HTML lines with a short Chinese run and a yen sign, about 15% non-ASCII.
const std::string& MixedUtf8Page() {
  static const std::string page = Repeat(
      "<div class=\"item\"><a href=\"//x\">\xE4\xB8\xAD\xE6\x96\x87\xE5\x95\x86\xE5\x93\x81"
      "</a> \xC2\xA5 99</div>\r\n");
  return page;
}

const std::string& AsciiPage() {
  static const std::string page = Repeat(
      "<div class=\"item\"><a href=\"//item.taobao.com/item.htm?id=12345\">link</a></div>\r\n");
  return page;
}

void BM_Utf8ToGbk_Ascii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ConvertCharset(AsciiPage()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * AsciiPage().size()));
}
BENCHMARK(BM_Utf8ToGbk_Ascii)->Unit(benchmark::kMillisecond);

void BM_Utf8ToGbk_Mixed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ConvertCharset(MixedUtf8Page()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MixedUtf8Page().size()));
}
BENCHMARK(BM_Utf8ToGbk_Mixed)->Unit(benchmark::kMillisecond);

// As FetchPage re-encodes a page, within the buffer it arrived in; the copy
// that stands for the arrival is not timed.
void BM_Utf8ToGbkInPlace_Mixed(benchmark::State& state) {
  std::string page;
  for (auto _ : state) {
    state.PauseTiming();
    page = MixedUtf8Page();
    state.ResumeTiming();
    Utf8ToGbkInPlace(&page);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MixedUtf8Page().size()));
}
BENCHMARK(BM_Utf8ToGbkInPlace_Mixed)->Unit(benchmark::kMillisecond);

void BM_GbkToUtf8_Mixed(benchmark::State& state) {
  const std::string gbk = Utf8ToGbk(MixedUtf8Page());
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(gbk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}
BENCHMARK(BM_GbkToUtf8_Mixed)->Unit(benchmark::kMillisecond);

// The lookup's search: the ID on the first line, then 10 MB more page.
void BM_BuyerIdSearch_Mixed(benchmark::State& state) {
  const std::string page = "<div data-buyerId=\"2200\">\n" + Utf8ToGbk(MixedUtf8Page());
  for (auto _ : state) {
    PatternMatcher matcher;
    matcher.Create("data-buyerId=\"(.*)\"", page);
    benchmark::DoNotOptimize(matcher.SubmatchText(1, 1));
  }
}
BENCHMARK(BM_BuyerIdSearch_Mixed)->Unit(benchmark::kMillisecond);

// The same with the ID on the last line: PCRE2 reads the whole page.
void BM_BuyerIdSearchAtEnd_Mixed(benchmark::State& state) {
  const std::string page = Utf8ToGbk(MixedUtf8Page()) + "<div data-buyerId=\"2200\">\n";
  for (auto _ : state) {
    PatternMatcher matcher;
    matcher.Create("data-buyerId=\"(.*)\"", page);
    benchmark::DoNotOptimize(matcher.SubmatchText(1, 1));
  }
}
BENCHMARK(BM_BuyerIdSearchAtEnd_Mixed)->Unit(benchmark::kMillisecond);

// FindBuyerId over the same pages: the ID on the first line, then at the end.
void BM_FindBuyerId_Mixed(benchmark::State& state) {
  const std::string page = "<div data-buyerId=\"2200\">\n" + Utf8ToGbk(MixedUtf8Page());
  for (auto _ : state) benchmark::DoNotOptimize(FindBuyerId(page));
}
BENCHMARK(BM_FindBuyerId_Mixed)->Unit(benchmark::kMillisecond);

void BM_FindBuyerIdAtEnd_Mixed(benchmark::State& state) {
  const std::string page = Utf8ToGbk(MixedUtf8Page()) + "<div data-buyerId=\"2200\">\n";
  for (auto _ : state) {
    if (FindBuyerId(page) != "2200") state.SkipWithError("wrong ID");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FindBuyerIdAtEnd_Mixed)->Unit(benchmark::kMillisecond);

// What a lookup does with a UTF-8 page once it has arrived: DecodePage
// re-encodes it in place, FindBuyerId searches it to the ID at its end. The
// copy that stands for the arrival is not timed. Argument: page size in MB.
void BM_DecodeAndFindBuyerId_Utf8Page(benchmark::State& state) {
  const std::string arrived =
      Repeat("<div class=\"item\"><a href=\"//x\">\xE4\xB8\xAD\xE6\x96\x87\xE5\x95\x86"
             "\xE5\x93\x81</a> \xC2\xA5 99</div>\r\n",
             static_cast<size_t>(state.range(0)) * 1'000'000) +
      "<div data-buyerId=\"2200\">\n";
  std::string page;
  for (auto _ : state) {
    state.PauseTiming();
    page = arrived;
    state.ResumeTiming();
    DecodePage("Content-Type: text/html; charset=utf-8\r\n", &page);
    if (FindBuyerId(page) != "2200") state.SkipWithError("wrong ID");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * arrived.size()));
}
BENCHMARK(BM_DecodeAndFindBuyerId_Utf8Page)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// 1,000,000 nickname lines of Chinese and ASCII, 23 MB, all valid UTF-8.
const std::string& NicknameLines() {
  static const std::string lines = Repeat(
      "\xE6\x97\xBA\xE6\x97\xBA\xE4\xB9\xB0\xE5\xAE\xB6_tb0001234\n", 23'000'000);
  return lines;
}

// Argument: the check, byte by byte or with AVX2 (which is byte by byte on a
// processor without AVX2, as the label then says).
void BM_IsValidUtf8_Nicknames(benchmark::State& state, bool (*is_valid)(std::string_view)) {
  if (is_valid == &IsValidUtf8Avx2 && !CanValidateUtf8WithAvx2()) state.SetLabel("no AVX2");
  for (auto _ : state) {
    if (!is_valid(NicknameLines())) {
      state.SkipWithError("taken as invalid");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * NicknameLines().size()));
}
BENCHMARK_CAPTURE(BM_IsValidUtf8_Nicknames, Bytewise, &IsValidUtf8Bytewise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsValidUtf8_Nicknames, Avx2, &IsValidUtf8Avx2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Fuzz target for page decoding and the search for the buyer ID: arbitrary
// bytes, taken once as a GBK page and once as a UTF-8 page that the fetch
// re-encodes. The ID that FindBuyerId gives must be the one a plain scan of
// the page's characters finds, and, for one input in four (compiling the
// pattern costs more than all the rest), the one the pattern matcher finds.
// BuyerIdScanner, given the page in pieces cut where the input's own bytes
// say, must find the same ID; so must the search of the UTF-8 page as it
// stands, cut by PageDecoder, which re-encodes only the ID. For another input
// in four, where IsGbkCharacterStart says characters start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/pieces.h"
#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "lookup/page_decode.h"
#include "tests/support/convert_charset.h"
#include "tests/support/engine_extras.h"
#include "tests/support/pattern_matcher.h"
#include "tests/support/whole_page.h"

namespace {

using namespace morvellin;

// The buyer-ID rule written the obvious way: widen the page to UTF-8, try
// every character start, and take the value up to the last quote of the
// line.
Text ReferenceBuyerId(std::string_view gbk_page) {
  const std::string page = GbkToUtf8(gbk_page);
  const std::string_view marker = "data-buyerid=\"";
  for (size_t start = 0; start < page.size(); ++start) {
    if ((static_cast<unsigned char>(page[start]) & 0xC0) == 0x80) continue;  // inside one
    if (page.size() - start < marker.size()) break;
    bool found = true;
    for (size_t i = 0; i < marker.size(); ++i) {
      if (LowerAsciiByte(page[start + i]) != marker[i]) found = false;
    }
    if (!found) continue;
    const size_t value = start + marker.size();
    size_t line_end = page.find('\n', value);
    if (line_end == std::string::npos) line_end = page.size();
    for (size_t closing = line_end; closing > value; --closing) {
      if (page[closing - 1] == '"') return Utf8ToGbk(page.substr(value, closing - 1 - value));
    }
  }
  return Text();
}

Text MatcherBuyerId(std::string_view gbk_page) {
  PatternMatcher matcher;
  matcher.Create("data-buyerId=\"(.*)\"", gbk_page);
  Text id = matcher.SubmatchText(1, 1);
  FUZZ_CHECK(matcher.search_error().empty());
  FUZZ_CHECK(matcher.SubmatchText(1, 2).empty());
  return id;
}

// The ID that BuyerIdScanner finds in `page` cut into pieces by the bytes of
// `lengths` (ForEachPiece).
Text ScannedInPieces(std::string_view page, std::string_view lengths) {
  BuyerIdScanner scanner;
  ForEachPiece(page, lengths, [&](std::string_view piece) { scanner.Add(piece); });
  return scanner.Finish();
}

// The ID that the fetch finds in a UTF-8 `body` that arrives in pieces as
// ScannedInPieces cuts them: decoded by PageDecoder, searched as UTF-8.
Text FetchedInPieces(std::string_view body, std::string_view lengths) {
  PageDecoder decoder("Content-Type: text/html; charset=utf-8\r\n");
  BuyerIdScanner scanner(PageCharset::kUtf8);
  auto take = [&](std::string_view text) {
    FUZZ_CHECK(text.empty() || decoder.charset() == PageCharset::kUtf8);
    scanner.Add(text);
  };
  ForEachPiece(body, lengths, [&](std::string_view piece) { take(decoder.Add(piece)); });
  take(decoder.Finish());
  return scanner.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // A UTF-8 page becomes GBK as the conversion through iconv's code points
  // has it, well-formed or not; the result never holds a zero byte.
  Bytes gbk = ConvertCharset(bytes);
  FUZZ_CHECK(gbk.find('\0') == Bytes::npos);
  FUZZ_CHECK(gbk.size() <= bytes.size());
  FUZZ_CHECK(gbk == Utf8ToGbk(bytes));

  // What the matcher hands to PCRE2 without checking it must be valid UTF-8.
  std::string utf8 = GbkToUtf8(bytes);
  FUZZ_CHECK(IsValidUtf8(utf8));
  FUZZ_CHECK(utf8.find('\0') == std::string::npos);
  FUZZ_CHECK(utf8 == ConvertCharset(bytes, "GBK", "UTF-8"));
  FUZZ_CHECK(CleanGbk(bytes) == ConvertCharset(bytes, "GBK", "GBK"));

  Bytes as_utf8(bytes);
  DecodePage("Content-Type: text/html; charset=utf-8\r\n", &as_utf8);
  FUZZ_CHECK(as_utf8 == gbk);
  const Text as_gbk = TextFromBytes(bytes);
  const bool with_matcher = size % 4 == 0;
  // The rule and the matcher know no bound on the value; the search takes
  // none longer than kMaxBuyerIdBytes (buyer_id_test holds it to that), and
  // no page shorter than that holds one.
  const bool bounded = size > kMaxBuyerIdBytes;
  for (std::string_view page : {std::string_view(as_utf8), std::string_view(as_gbk)}) {
    const Text id = FindBuyerId(page);
    FUZZ_CHECK(bounded || id == ReferenceBuyerId(page));
    FUZZ_CHECK(bounded || !with_matcher || id == MatcherBuyerId(page));
    FUZZ_CHECK(id.size() <= kMaxBuyerIdBytes);
    FUZZ_CHECK(id.find('\n') == Text::npos);
    FUZZ_CHECK(ScannedInPieces(page, bytes) == id);
  }
  FUZZ_CHECK(FetchedInPieces(bytes, bytes) == FindBuyerId(as_utf8));

  // Character starts of the GBK page: a cut there converts to a prefix of
  // the whole page's conversion, a cut through a pair does not.
  if (size % 4 != 1) return 0;
  const std::string whole = GbkToUtf8(as_gbk);
  for (size_t pos = 0; pos <= as_gbk.size() && pos < 24; ++pos) {
    const bool prefix = whole.starts_with(GbkToUtf8(std::string_view(as_gbk).substr(0, pos)));
    FUZZ_CHECK(IsGbkCharacterStart(as_gbk, pos) == prefix);
  }
  return 0;
}

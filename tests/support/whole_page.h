// The engine's page functions over a whole page at once, for tests, fuzz
// targets and benchmarks that hold the piece-by-piece engine against them.
// Plain functions; callable from any thread.
#ifndef MORVELLIN_TESTS_SUPPORT_WHOLE_PAGE_H_
#define MORVELLIN_TESTS_SUPPORT_WHOLE_PAGE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "lookup/charset.h"
#include "lookup/fetch_options.h"
#include "lookup/text.h"

namespace morvellin {

// What BuyerIdScanner finds in `gbk_page` given as one piece.
Text FindBuyerId(std::string_view gbk_page);

// Appends `piece`, text in `charset` that ends where no character is cut
// short, to the GBK `*text`: a piece of UTF-8 re-encoded by itself.
void AppendAsGbk(PageCharset charset, std::string_view piece, Text* text);

// Calls take(piece) for each piece of `text` cut at `cuts` (ascending
// positions no greater than text.size()), the last piece after the last cut.
template <typename Take>
void ForEachPieceCutAt(std::string_view text, const std::vector<size_t>& cuts, Take take) {
  size_t from = 0;
  for (size_t cut : cuts) {
    take(text.substr(from, cut - from));
    from = cut;
  }
  take(text.substr(from));
}

// Re-encodes the UTF-8 in `*text` as GBK within its own buffer; afterwards
// `*text` holds what Utf8ToGbk(*text) would have returned.
void Utf8ToGbkInPlace(Bytes* text);

// Re-encodes `*body` from UTF-8 to GBK within its own buffer when IsUtf8Page
// says so ("?" for what GBK lacks, a leading byte-order mark dropped), and
// cuts it at its first zero byte either way: the reference that PageDecoder
// is held against. No copy of the page is made.
void DecodePage(std::string_view header_text, Bytes* body);

// The text that FetchPageText hands on, whole, as GBK: a UTF-8 page
// re-encoded as DecodePage does.
Text FetchPage(std::string_view address, const FetchOptions& options,
               bool* needs_login = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_TESTS_SUPPORT_WHOLE_PAGE_H_

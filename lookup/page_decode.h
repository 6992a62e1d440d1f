// DecodePage: a fetched page body made into GBK Text where it lies, as the
// lookup searches it. Plain functions, callable from any thread.
#ifndef MORVELLIN_LOOKUP_PAGE_DECODE_H_
#define MORVELLIN_LOOKUP_PAGE_DECODE_H_

#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// True when a page is taken as UTF-8: "utf-8", exactly so, begins at one of
// the first 499 bytes of `body`, or `header_text` (the response's status and
// header lines) says "utf-8" in any letter case and fits 4999 bytes.
bool IsUtf8Page(std::string_view body, std::string_view header_text);

// Re-encodes `*body` from UTF-8 to GBK within its own buffer when IsUtf8Page
// says so ("?" for what GBK lacks, a leading byte-order mark dropped), and
// cuts it at its first zero byte either way. No copy of the page is made.
void DecodePage(std::string_view header_text, Bytes* body);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_PAGE_DECODE_H_

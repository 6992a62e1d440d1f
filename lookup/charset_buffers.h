// The conversions of charset.h for whole pages, without a copy of the page:
// the fetch re-encodes a page within its own buffer, and the search for the
// buyer ID steps through the GBK page as the conversions do. Defined in
// charset.cc beside the conversions they share; callable from any thread.
#ifndef MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_
#define MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_

#include <cstddef>
#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// Re-encodes the UTF-8 in `*text` as GBK within its own buffer; afterwards
// `*text` holds what ConvertCharset(*text) would have returned.
void Utf8ToGbkInPlace(Bytes* text);

// True when a character of `gbk` starts at `pos` (or `pos` is its end) as
// the conversions from GBK cut it into characters, so that the UTF-8 they
// make of it has a character boundary there. A byte after a byte below 0x80
// always starts one; "\"" and LF, which no GBK pair takes as its second
// byte, always do. Costs at most a walk back over the bytes of 0x80 and
// above just before `pos`.
bool IsGbkCharacterStart(std::string_view gbk, size_t pos);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_

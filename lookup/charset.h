// Character-set conversion between GBK (code page 936) and UTF-8, over iconv.
// Every function may be called from any thread at any time: the tables are
// built once under a static's guard and each thread keeps iconv descriptors
// of its own.
#ifndef MORVELLIN_LOOKUP_CHARSET_H_
#define MORVELLIN_LOOKUP_CHARSET_H_

#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// The byte-order mark that may open UTF-8 text; it is no character of it.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Re-encodes `data` from charset `source` to charset `target` (iconv names;
// empty means "UTF-8" and "GBK"). The data is decoded into characters, every
// character that GBK cannot represent becomes "?", the text ends before its
// first U+0000, and what remains is encoded in `target`. Undecodable input
// bytes become "?" as well; a byte-order mark opening UTF-8 is dropped. An
// unknown charset gives empty bytes.
Bytes ConvertCharset(std::string_view data, std::string_view source = {},
                     std::string_view target = {});

// True when `bytes` is well-formed UTF-8 (the empty string is).
bool IsValidUtf8(std::string_view bytes);

// UTF-8 to GBK with "?" for what GBK lacks; stops before a U+0000.
Text Utf8ToGbk(std::string_view utf8);
// True when `utf8` is valid UTF-8 and GBK holds every character of it, so
// that Utf8ToGbk puts no "?" in place of a character.
bool FitsGbk(std::string_view utf8);

// GBK to UTF-8; a byte sequence that is not GBK becomes "?".
std::string GbkToUtf8(std::string_view gbk);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CHARSET_H_

// Character-set conversion between GBK (code page 936) and UTF-8, over iconv.
// Every function may be called from any thread at any time: each thread
// keeps iconv descriptors of its own. Should iconv itself fail (no converter
// for GBK, an error other than a bad or cut-short sequence) the process
// stops with a message rather than hand on text that was never converted.
#ifndef MORVELLIN_LOOKUP_CHARSET_H_
#define MORVELLIN_LOOKUP_CHARSET_H_

#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// The character set of a page's text: GBK, the engine's own, or UTF-8.
enum class PageCharset { kGbk, kUtf8 };

// The byte-order mark that may open UTF-8 text; it is no character of it.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// True when `bytes` is well-formed UTF-8 (the empty string is).
bool IsValidUtf8(std::string_view bytes);

// UTF-8 to GBK with "?" for what GBK lacks and for each byte that starts no
// well-formed sequence; a leading byte-order mark is dropped, and the text
// ends before its first U+0000.
Text Utf8ToGbk(std::string_view utf8);
// True when `utf8` is valid UTF-8 and GBK holds every character of it, so
// that Utf8ToGbk puts no "?" in place of a character.
bool FitsGbk(std::string_view utf8);

// GBK to UTF-8; a byte sequence that is not GBK becomes "?", and the text
// ends before its first zero byte.
std::string GbkToUtf8(std::string_view gbk);

// GBK as GbkToUtf8 reads it, written back as GBK: each byte that starts no
// character becomes "?", and the text ends before its first zero byte.
Text CleanGbk(std::string_view gbk);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CHARSET_H_

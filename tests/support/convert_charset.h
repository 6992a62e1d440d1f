// Conversion between any two charsets that iconv knows, through code points:
// the reference that the engine's GBK conversions (lookup/charset.h) are held
// against in the tests and the fuzz targets. Callable from any thread: each
// thread keeps iconv descriptors of its own.
#ifndef MORVELLIN_TESTS_SUPPORT_CONVERT_CHARSET_H_
#define MORVELLIN_TESTS_SUPPORT_CONVERT_CHARSET_H_

#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// Re-encodes `data` from charset `source` to charset `target` (iconv names;
// empty means "UTF-8" and "GBK"). The data is decoded into characters, every
// character that GBK cannot represent becomes "?", the text ends before its
// first U+0000, and what remains is encoded in `target`. Undecodable input
// bytes become "?" as well; a byte-order mark opening UTF-8 is dropped. For
// charsets that keep ASCII as ASCII the text is cut into ASCII runs and the
// runs between them, as the engine steps through GBK. An unknown charset
// gives empty bytes.
Bytes ConvertCharset(std::string_view data, std::string_view source = {},
                     std::string_view target = {});

}  // namespace morvellin

#endif  // MORVELLIN_TESTS_SUPPORT_CONVERT_CHARSET_H_

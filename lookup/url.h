// Addresses: taking one apart into the host, port and path that the fetch
// uses, and percent-encoding the bytes that go into one. Plain functions,
// callable from any thread.
#ifndef MORVELLIN_LOOKUP_URL_H_
#define MORVELLIN_LOOKUP_URL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/text.h"

namespace morvellin {

struct UrlParts {
  Text host;  // ASCII letters lowered
  int port = 0;
  Text path;  // letter case of the address, query included; starts with "/"
};

// "HTTP://Srv:8080/A/b?X=1" gives {"srv", 8080, "/A/b?X=1"}; "srv/x" gives
// {"srv", 80, "/x"}; an https address without a port gives port 443; an
// empty port ("http://srv:/x") gives 0.
UrlParts SplitUrl(std::string_view address);

// True when the first five bytes of `address`, lowered, are "https".
bool IsHttpsAddress(std::string_view address);

// Appends `bytes` to `*out`, each byte for which `kept` is false written as
// "%XX" with upper-case hex digits, byte by byte.
void AppendPercentEncoded(std::string_view bytes, bool (*kept)(unsigned char), std::string* out);
// How many bytes AppendPercentEncoded would append, counted without writing.
size_t PercentEncodedSize(std::string_view bytes, bool (*kept)(unsigned char));

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_URL_H_

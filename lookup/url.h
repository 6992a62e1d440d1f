// Percent-encoding the bytes that go into an address. Plain functions,
// callable from any thread.
#ifndef MORVELLIN_LOOKUP_URL_H_
#define MORVELLIN_LOOKUP_URL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace morvellin {

// Appends `bytes` to `*out`, each byte for which `kept` is false written as
// "%XX" with upper-case hex digits, byte by byte.
void AppendPercentEncoded(std::string_view bytes, bool (*kept)(unsigned char), std::string* out);
// How many bytes AppendPercentEncoded would append, counted without writing.
size_t PercentEncodedSize(std::string_view bytes, bool (*kept)(unsigned char));

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_URL_H_

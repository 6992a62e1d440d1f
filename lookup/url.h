// Addresses: percent-encoding the bytes that go into one, and reading one
// that curl's URL API holds. Plain functions, callable from any thread; a
// CurlUrl belongs to one thread at a time.
#ifndef MORVELLIN_LOOKUP_URL_H_
#define MORVELLIN_LOOKUP_URL_H_

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace morvellin {

// Appends `bytes` to `*out`, each byte for which `kept` is false written as
// "%XX" with upper-case hex digits, byte by byte.
void AppendPercentEncoded(std::string_view bytes, bool (*kept)(unsigned char), std::string* out);
// How many bytes AppendPercentEncoded would append, counted without writing.
size_t PercentEncodedSize(std::string_view bytes, bool (*kept)(unsigned char));

struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// An address as curl's URL API holds it.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// `address` as curl's URL API reads it with `flags` (curl_url_set), the one
// reader of addresses; null when curl refuses it.
CurlUrl ParseUrl(std::string_view address, unsigned int flags = 0);

// One part of `url` as curl writes it out (curl_url_get with `flags`);
// empty when it has none.
std::string CurlUrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_URL_H_

// DecodePage: the UTF-8 test and the in-place re-encoding of a page.
#include "lookup/page_decode.h"

#include <algorithm>

#include "lookup/charset_buffers.h"

namespace morvellin {

namespace {

constexpr std::string_view kUtf8Marker = "utf-8";
// The marker counts in the body only when it begins at one of these bytes.
constexpr size_t kUtf8BodyWindow = 499;
// The header text is looked at only when it fits this many bytes together
// with a terminating zero byte.
constexpr size_t kHeaderBufferBytes = 5000;

}  // namespace

bool IsUtf8Page(std::string_view body, std::string_view header_text) {
  std::string_view head = body.substr(0, kUtf8BodyWindow - 1 + kUtf8Marker.size());
  if (head.find(kUtf8Marker) != std::string_view::npos) return true;
  if (header_text.size() + 1 > kHeaderBufferBytes) return false;
  return FindTextIgnoreCase(header_text, kUtf8Marker) != -1;
}

void DecodePage(std::string_view header_text, Bytes* body) {
  if (!body->empty() && IsUtf8Page(*body, header_text)) {
    // Ends before the first U+0000, and GBK encodes no other character with
    // a zero byte.
    Utf8ToGbkInPlace(body);
  } else {
    body->resize(std::min(body->size(), body->find('\0')));  // as TextFromBytes
  }
}

}  // namespace morvellin

// Percent-encoding the bytes of an address, and reading one that curl holds.
#include "lookup/url.h"

#include <string>

namespace morvellin {

void AppendPercentEncoded(std::string_view bytes, bool (*kept)(unsigned char), std::string* out) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // Reserving the exact size first keeps the loop from reallocating, at the cost of one extra pass
  // over the bytes.
  out->reserve(out->size() + PercentEncodedSize(bytes, kept));
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (kept(byte)) {
      *out += c;
    } else {
      // The byte's high and low four bits pick the two digits: 0x20 becomes "%20".
      const char escape[3] = {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
      out->append(escape, sizeof(escape));
    }
  }
}

size_t PercentEncodedSize(std::string_view bytes, bool (*kept)(unsigned char)) {
  size_t size = bytes.size();
  for (char c : bytes) {
    // An escaped byte turns one byte into three, hence two extra: two kept bytes and one escaped
    // byte count 5.
    if (!kept(static_cast<unsigned char>(c))) size += 2;
  }
  return size;
}

CurlUrl ParseUrl(std::string_view address, unsigned int flags) {
  CurlUrl url(curl_url());
  // curl needs a zero-terminated string, which a string_view need not be.
  const std::string text(address);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
    // A failed allocation and a refused address both give null.
    return nullptr;
  }
  return url;
}

std::string CurlUrlPart(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  std::string value;
  if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) value = text;
  // The text curl allocated is released on every path, including when it stayed null.
  curl_free(text);
  return value;
}

}  // namespace morvellin

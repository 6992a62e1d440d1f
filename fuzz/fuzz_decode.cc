// Fuzz target for the decode step of the fetch: the UTF-8 test and the
// in-place re-encoding, against the rule written out plainly.
//
// Input: the response's header text, a zero byte, then the body (which may
// hold zero bytes of its own).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lookup/charset.h"
#include "lookup/page_decode.h"

namespace {

using namespace morvellin;

// "utf-8" exactly within the body's first 499 starts, or in any case in a
// header text of at most 4999 bytes.
bool ReferenceIsUtf8(std::string_view body, std::string_view header_text) {
  for (size_t start = 0; start < 499 && start + 5 <= body.size(); ++start) {
    if (body.substr(start, 5) == "utf-8") return true;
  }
  if (header_text.size() > 4999) return false;
  return FindText(LowerAscii(header_text), "utf-8") != -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  if (zero == std::string_view::npos) return 0;
  const std::string_view header_text = input.substr(0, zero);
  const std::string_view body = input.substr(zero + 1);

  const bool utf8 = IsUtf8Page(body, header_text);
  FUZZ_CHECK(utf8 == ReferenceIsUtf8(body, header_text));

  Bytes page(body);
  DecodePage(header_text, &page);
  FUZZ_CHECK(page == (utf8 && !body.empty() ? ConvertCharset(body) : TextFromBytes(body)));
  FUZZ_CHECK(page.find('\0') == Bytes::npos);
  FUZZ_CHECK(page.size() <= body.size());
  return 0;
}

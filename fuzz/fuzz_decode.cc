// Fuzz target for the decode step of the fetch: the UTF-8 test and the
// in-place re-encoding, against the rule written out plainly, and the
// decoding of the body in pieces (PageDecoder), each piece re-encoded by
// itself, against the whole.
//
// Input: the response's header text, a zero byte, then the body (which may
// hold zero bytes of its own).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/pieces.h"
#include "lookup/charset.h"
#include "lookup/page_decode.h"
#include "tests/support/convert_charset.h"
#include "tests/support/engine_extras.h"
#include "tests/support/whole_page.h"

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

// What PageDecoder makes of `body` cut into pieces by the bytes of
// `lengths` (ForEachPiece): each piece of UTF-8 re-encoded to GBK by itself.
Bytes DecodedInPieces(std::string_view header_text, std::string_view body,
                      std::string_view lengths) {
  PageDecoder decoder(header_text);
  Bytes text;
  auto take = [&](std::string_view piece) { AppendAsGbk(decoder.charset(), piece, &text); };
  ForEachPiece(body, lengths, [&](std::string_view piece) { take(decoder.Add(piece)); });
  take(decoder.Finish());
  return text;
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
  FUZZ_CHECK(DecodedInPieces(header_text, body, input) == page);
  return 0;
}

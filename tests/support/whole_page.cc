// The whole-page functions over the engine's piece-by-piece ones.
#include "tests/support/whole_page.h"

#include <algorithm>

#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "lookup/page_decode.h"
#include "lookup/page_fetch.h"

namespace morvellin {

namespace {

// The page as GBK text.
class TextCollector : public PageTextReader {
 public:
  // Drops all text gathered so far, so only pieces read after the latest Restart end up in the
  // result.
  void Restart() override { text.clear(); }
  void Read(PageCharset charset, std::string_view piece) override {
    AppendAsGbk(charset, piece, &text);
  }

  Text text;
};

}  // namespace

void AppendAsGbk(PageCharset charset, std::string_view piece, Text* text) {
  if (charset == PageCharset::kGbk) {
    *text += piece;
    return;
  }
  const size_t size = text->size();
  text->resize(size + piece.size());
  // Room is reserved for as many bytes as the UTF-8 piece has. Utf8ToGbkAt writes from the old end
  // and returns where it stopped, and this resize cuts off the unused room: "中" takes three bytes
  // in and two out, so one byte is dropped.
  text->resize(static_cast<size_t>(Utf8ToGbkAt(piece, text->data() + size) - text->data()));
}

void Utf8ToGbkInPlace(Bytes* text) {
  std::string_view data(*text);
  // The output starts at the buffer's front while the input starts past the mark, so the mark is
  // overwritten.
  if (data.starts_with(kUtf8ByteOrderMark)) data.remove_prefix(kUtf8ByteOrderMark.size());
  char* end = Utf8ToGbkAt(data, text->data());
  text->resize(static_cast<size_t>(end - text->data()));
}

Text FindBuyerId(std::string_view gbk_page) {
  BuyerIdScanner scanner;
  scanner.Add(gbk_page);
  return scanner.Finish();
}

void DecodePage(std::string_view header_text, Bytes* body) {
  if (!body->empty() && IsUtf8Page(*body, header_text)) {
    // Ends before the first U+0000, and GBK encodes no other character with
    // a zero byte.
    Utf8ToGbkInPlace(body);
  } else {
    // find gives npos when there is no zero byte, and min then keeps the whole body.
    body->resize(std::min(body->size(), body->find('\0')));  // as TextFromBytes
  }
}

Text FetchPage(std::string_view address, const FetchOptions& options, bool* needs_login) {
  TextCollector collector;
  FetchPageText(address, options, &collector, needs_login);
  // Moved out, since the collector ends here.
  return std::move(collector.text);
}

}  // namespace morvellin

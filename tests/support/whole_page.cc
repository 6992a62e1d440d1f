// The whole-page functions over the engine's piece-by-piece ones.
#include "tests/support/whole_page.h"

#include <algorithm>

#include "lookup/buyer_id.h"
#include "lookup/charset_buffers.h"
#include "lookup/page_decode.h"
#include "lookup/page_fetch.h"

namespace morvellin {

namespace {

class TextCollector : public PageTextReader {
 public:
  void Restart() override { text.clear(); }
  void Read(std::string_view gbk) override { text += gbk; }

  Text text;
};

}  // namespace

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
    body->resize(std::min(body->size(), body->find('\0')));  // as TextFromBytes
  }
}

Text FetchPage(std::string_view address, const FetchOptions& options, bool* needs_login) {
  TextCollector collector;
  FetchPageText(address, options, &collector, needs_login);
  return std::move(collector.text);
}

}  // namespace morvellin

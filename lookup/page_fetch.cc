// FetchPageText: the GET of one page with the fixed request of
// the lookup, and the page decoding that the lookup relies on, done on each
// piece of the body as it arrives.
#include "lookup/page_fetch.h"

#include <algorithm>
#include <optional>

#include "lookup/http_get.h"
#include "lookup/page_decode.h"
#include "lookup/taobao_login.h"

namespace morvellin {

namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; KX58V; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// Decodes each response's body as it comes and hands the text on.
class DecodingReader : public BodyReader {
 public:
  explicit DecodingReader(PageTextReader* reader) : reader_(reader) {}

  void Restart() override {
    decoder_.reset();
    reader_->Restart();
  }
  void Read(std::string_view header_text, std::string_view bytes) override {
    if (!decoder_) decoder_.emplace(header_text);
    Pass(decoder_->Add(bytes));
  }
  // The transfer has ended.
  void Finish() {
    if (decoder_) Pass(decoder_->Finish());
  }

 private:
  void Pass(std::string_view text) {
    if (!text.empty()) reader_->Read(decoder_->charset(), text);
  }

  PageTextReader* reader_;
  std::optional<PageDecoder> decoder_;  // from the first byte of a body on
};

}  // namespace

HttpGetResult FetchPageText(std::string_view address, const FetchOptions& options,
                            PageTextReader* reader, bool* needs_login) {
  if (needs_login != nullptr) *needs_login = false;
  HttpGetRequest request;
  // Every request is sent to the server (nothing here caches), and a plain
  // http address may be redirected on to https, as HttpGet allows.
  request.url = address;
  request.user_agent = kUserAgent;
  request.header_lines = {
      "Referer: " + std::string(address),
      "Accept: */*",
      "Accept-Language: zh-cn",
      "Content-Type: application/x-www-form-urlencoded",
  };
  DecodingReader decoding(reader);
  HttpGetResult response = HttpGet(request, options, &decoding);
  decoding.Finish();
  if (needs_login != nullptr) {
    *needs_login = std::any_of(response.addresses.begin(), response.addresses.end(),
                               [](const std::string& url) { return IsLoginAddress(url); });
  }
  return response;
}

}  // namespace morvellin

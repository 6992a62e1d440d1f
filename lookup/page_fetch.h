// FetchPageText: one HTTP GET, the page handed on as text piece by piece as
// it arrives.
#ifndef MORVELLIN_LOOKUP_PAGE_FETCH_H_
#define MORVELLIN_LOOKUP_PAGE_FETCH_H_

#include <string_view>

#include "lookup/charset.h"
#include "lookup/fetch_options.h"
#include "lookup/http_get.h"
#include "lookup/text.h"

namespace morvellin {

// Takes the text of a page piece by piece as FetchPageText reads it. Called
// on the thread that runs FetchPageText, from within it.
class PageTextReader {
 public:
  virtual ~PageTextReader() = default;
  // A response begins: the text read so far was an earlier one's.
  virtual void Restart() = 0;
  // The next piece of the page's text, never empty; `charset` is the same
  // for every piece of a response.
  virtual void Read(PageCharset charset, std::string_view text) = 0;
};

// GETs `address` over HTTP/1.1 with the fixed User-Agent and header lines and
// the store's cookies, following redirects, and hands the body to `reader` as
// text as it arrives, as PageDecoder cuts it: UTF-8 when the body or the
// response headers say "utf-8" (searched as it stands: a page is not
// re-encoded for a search of ASCII marks), GBK otherwise, cut at its first
// zero byte; the pieces after the last Restart make up the page. Returns
// what HttpGet saw of the transfer (the addresses, the final header text,
// the curl code; its body is empty), from which the caller judges how the
// fetch ended.
// When `needs_login` is given, it is set to whether the request was sent on
// to Taobao's login host, which is how Taobao's sites ask for a login.
HttpGetResult FetchPageText(std::string_view address, const FetchOptions& options,
                            PageTextReader* reader, bool* needs_login = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_PAGE_FETCH_H_

// FetchPage: the GET of one page with the fixed request of the lookup, and
// the page decoding that the lookup relies on.
#include "lookup/page_fetch.h"

#include <algorithm>

#include "lookup/http_get.h"
#include "lookup/page_decode.h"
#include "lookup/taobao_login.h"
#include "lookup/url.h"

namespace morvellin {

namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; KX58V; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
}  // namespace

Text FetchPage(std::string_view address, const FetchOptions& options, bool* needs_login) {
  if (needs_login != nullptr) *needs_login = false;
  const UrlParts parts = SplitUrl(address);

  HttpGetRequest request;
  // Every request is sent to the server (nothing here caches), and a plain
  // http address may be redirected on to https, as HttpGet allows.
  request.secure = IsHttpsAddress(address);
  request.host = parts.host;
  request.port = parts.port;
  request.path = parts.path;
  request.user_agent = kUserAgent;
  request.header_lines = {
      "Referer: " + std::string(address),
      "Accept: */*",
      "Accept-Language: zh-cn",
      "Content-Type: application/x-www-form-urlencoded",
  };
  HttpGetResult response = HttpGet(request, options);
  if (needs_login != nullptr) {
    *needs_login = std::any_of(response.addresses.begin(), response.addresses.end(),
                               [](const std::string& url) { return IsLoginAddress(url); });
  }

  // A page may be many megabytes: it is re-encoded and cut where it arrived.
  Bytes body = std::move(response.body);
  DecodePage(response.header_text, &body);
  return body;
}

}  // namespace morvellin

// The login rule: the host of an address, as curl's URL parser reads it, is
// the login host.
#include "lookup/taobao_login.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "lookup/text.h"

namespace morvellin {

bool IsLoginAddress(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) return false;
  const std::string text(url);
  // curl's parser reads "user@host" and other tricks the way the transfer
  // does, so the host compared here is the one the request went to.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool login = false;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view scheme_text(scheme);
    std::string lowered = LowerAscii(host);
    if (lowered.ends_with('.')) lowered.pop_back();
    login = (scheme_text == "http" || scheme_text == "https") && lowered == kLoginHost;
  }
  curl_free(scheme);
  curl_free(host);
  return login;
}

}  // namespace morvellin

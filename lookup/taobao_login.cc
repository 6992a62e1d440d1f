// The login rule: the host of an address, as curl's URL parser reads it for
// the cookie rules, is a login host.
#include "lookup/taobao_login.h"

#include "lookup/set_cookie.h"

namespace morvellin {

bool IsLoginAddress(std::string_view url) {
  // curl's parser reads "user@host" and other tricks the way the transfer
  // does, so the host compared here is the one the request went to.
  CookieOrigin origin;
  return CookieOriginOf(url, &origin) &&
         (origin.host == kLoginHost || origin.host == kTmallLoginHost);
}

}  // namespace morvellin

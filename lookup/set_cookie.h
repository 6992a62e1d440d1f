// Reading one Set-Cookie header the way a browser takes it (RFC 6265): into
// the change it makes to the cookie store. The engine's only reading of
// Set-Cookie, and the rules that every cookie must keep, whichever way it
// comes in (a header, a cookie file, the browser pane). Plain functions;
// callable from any thread.
#ifndef MORVELLIN_LOOKUP_SET_COOKIE_H_
#define MORVELLIN_LOOKUP_SET_COOKIE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "lookup/cookie_store.h"

namespace morvellin {

// The origin of a response, as far as its cookies care.
struct CookieOrigin {
  std::string host;     // lower case
  std::string path;     // of the request, query removed; starts with "/"
  bool secure = false;  // https, or a loopback host that browsers trust alike
};

// The origin of a response to `url`; false when `url` is not an http or
// https address with a host.
bool CookieOriginOf(std::string_view url, CookieOrigin* origin);
// The same for an address that curl's URL API has already read.
bool CookieOriginOf(CURLU* url, CookieOrigin* origin);

// Whether `cookie`, its key as the store keeps it (NormalizeCookieKey), may
// be kept and sent; false with `why` set when it breaks a rule
// that browsers keep: a control byte (a tab included) in its name or value,
// a "__Secure-" name without the secure flag, a "__Host-" name that is not
// secure, host-only and at path "/" (the prefixes in any letter case), or a
// domain cookie on a public suffix ("com", "com.cn"), which every site under
// it would be sent. A host-only cookie on a public suffix goes to that host
// alone and is kept.
bool IsCookieAllowed(const Cookie& cookie, std::string* why);

// The change that the Set-Cookie header value `value` (the part after
// "Set-Cookie:") makes when it arrives from `origin` at `now` (Unix
// seconds): a cookie to set, or a removal when it has already expired.
// False when the header is refused: no name, a control byte anywhere, a
// Domain that does not cover the host, a Secure cookie from an insecure
// origin, a "__Host-" cookie whose header names a Domain or no "Path=/",
// what IsCookieAllowed refuses, or more than 4096 bytes of name and value.
// A Domain that is the host itself and a public suffix makes a host-only
// cookie, as in browsers.
bool ParseSetCookie(std::string_view value, const CookieOrigin& origin, int64_t now,
                    CookieChange* change);

// One Set-Cookie header value and the address of the response that
// carried it.
struct ReceivedSetCookie {
  std::string value;
  std::string url;
};

// The store changes that the Set-Cookie lines of a transfer make, in the
// order they arrived; refused lines make none.
std::vector<CookieChange> ChangesFromSetCookies(const std::vector<ReceivedSetCookie>& received,
                                                int64_t now);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_SET_COOKIE_H_

// Fuzz target for Set-Cookie reading: a header from an arbitrary response
// either is refused or gives a change that keeps every rule of a cookie, and
// that cookie travels to the cookie file as a Netscape line and back
// unchanged.
//
// Input: the first byte picks the response's address, the rest is the
// header value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lookup/cookie_file.h"
#include "lookup/set_cookie.h"

namespace {

constexpr const char* kAddresses[] = {
    "http://tradecardseller.wangwang.taobao.com/tradecard/nameCard.htm?uid=x",
    "https://login.taobao.com/member/login.jhtml",
    "http://127.0.0.1:8080/a/b/",
    "https://www.example.com.cn/",
    "http://shop.test",
    "http://[::1]/x",
};

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellin;
  if (size == 0) return 0;
  constexpr int64_t kNow = 1700000000;
  CookieOrigin origin;
  FUZZ_CHECK(CookieOriginOf(kAddresses[data[0] % std::size(kAddresses)], &origin));
  std::string_view header(reinterpret_cast<const char*>(data) + 1, size - 1);

  CookieChange change;
  if (!ParseSetCookie(header, origin, kNow, &change)) return 0;
  const Cookie& cookie = change.cookie;
  FUZZ_CHECK(!cookie.name.empty());
  FUZZ_CHECK(!HasControlByte(cookie.name) && !HasControlByte(cookie.value));
  FUZZ_CHECK(cookie.name.size() + cookie.value.size() <= 4096);
  FUZZ_CHECK(cookie.domain == NormalizedCookieDomain(cookie.domain) && !cookie.domain.empty());
  if (cookie.host_only) {
    FUZZ_CHECK(cookie.domain == origin.host);
  } else {
    FUZZ_CHECK(origin.host == cookie.domain ||
               origin.host.ends_with("." + cookie.domain));
  }
  FUZZ_CHECK(cookie.path.starts_with('/'));
  FUZZ_CHECK(!cookie.secure || origin.secure);
  FUZZ_CHECK(change.removed == IsExpiredAt(cookie, kNow));
  FUZZ_CHECK(cookie.same_site.empty() || cookie.same_site == "None" ||
             cookie.same_site == "Lax" || cookie.same_site == "Strict");

  Cookie back;
  FUZZ_CHECK(ParseNetscapeLine(FormatNetscapeLine(cookie), &back));
  back.same_site = cookie.same_site;  // the line has no field for it
  FUZZ_CHECK(back == cookie);
  return 0;
}

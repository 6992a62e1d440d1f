// Reading Set-Cookie headers into store changes: what is set, with which
// domain, path and expiry, and what is refused.
#include "lookup/set_cookie.h"

#include <gtest/gtest.h>

#include <ostream>

namespace morvellin {
namespace {

constexpr int64_t kNow = 1700000000;

}  // namespace

// Failures show the cookie's fields.
void PrintTo(const Cookie& c, std::ostream* out) {
  *out << "{" << c.name << "=" << c.value << " domain=" << c.domain
       << (c.host_only ? " host-only" : "") << " path=" << c.path << (c.secure ? " secure" : "")
       << (c.http_only ? " httponly" : "") << " expires=" << c.expires
       << " samesite=" << c.same_site << "}";
}

namespace {

TEST(SameSiteTest, ReadsTheAttributeInAnyCase) {
  struct Case {
    std::string header, same_site;
  } cases[] = {
      {"a=1; Path=/; SameSite=Lax", "Lax"},
      {"a=1;samesite=STRICT;HttpOnly", "Strict"},
      {" a=1 ; SameSite = none ; Secure", "None"},
      {"a=1; Path=/", ""},
      {"a=1; SameSite=Sometimes", ""},
      {"SameSite=Lax", ""},  // that is the cookie's name
  };
  const CookieOrigin origin{"localhost", "/", true};
  for (const Case& c : cases) {
    CookieChange change;
    ASSERT_TRUE(ParseSetCookie(c.header, origin, kNow, &change)) << c.header;
    EXPECT_EQ(change.cookie.same_site, c.same_site) << c.header;
  }
}

TEST(CookieOriginTest, TakesHostPathAndSecurityFromTheAddress) {
  struct Case {
    std::string url;
    bool ok;
    CookieOrigin origin;
  } cases[] = {
      {"http://Cards.Shop.Test:8080/a/b?x=/y", true, {"cards.shop.test", "/a/b", false}},
      {"https://shop.test", true, {"shop.test", "/", true}},
      {"http://127.0.0.1:9/", true, {"127.0.0.1", "/", true}},
      {"http://localhost/x", true, {"localhost", "/x", true}},
      {"ftp://shop.test/", false, {}},
      {"not an address", false, {}},
  };
  for (const Case& c : cases) {
    CookieOrigin origin;
    ASSERT_EQ(CookieOriginOf(c.url, &origin), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(origin.host, c.origin.host) << c.url;
    EXPECT_EQ(origin.path, c.origin.path) << c.url;
    EXPECT_EQ(origin.secure, c.origin.secure) << c.url;
  }
}

TEST(ParseSetCookieTest, SetsWhatTheHeaderSays) {
  const CookieOrigin plain{"cards.shop.test", "/app/page", false};
  const CookieOrigin secure{"cards.shop.test", "/app/page", true};
  struct Case {
    std::string header;
    CookieOrigin origin;
    Cookie cookie;  // name, value, domain, host_only, path, secure, http_only, expires, same_site
    bool removed = false;
  } cases[] = {
      {"a=1", plain, {"a", "1", "cards.shop.test", true, "/app", false, false, 0, ""}},
      {" a = x y ; Path=/ ; HttpOnly", plain,
       {"a", "x y", "cards.shop.test", true, "/", false, true, 0, ""}},
      {"a=; Path=relative", plain, {"a", "", "cards.shop.test", true, "/app", false, false, 0, ""}},
      {"a=1; Domain=.SHOP.test; SameSite=strict", plain,
       {"a", "1", "shop.test", false, "/app", false, false, 0, "Strict"}},
      {"a=1; Domain=cards.shop.test", plain,
       {"a", "1", "cards.shop.test", false, "/app", false, false, 0, ""}},
      {"a=1; Domain=", plain, {"a", "1", "cards.shop.test", true, "/app", false, false, 0, ""}},
      {"a=1; Max-Age=60", plain,
       {"a", "1", "cards.shop.test", true, "/app", false, false, kNow + 60, ""}},
      // Max-Age wins over Expires, in either order.
      {"a=1; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", plain,
       {"a", "1", "cards.shop.test", true, "/app", false, false, kNow + 60, ""}},
      {"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT", plain,
       {"a", "1", "cards.shop.test", true, "/app", false, false, 4116219494, ""}},
      {"a=1; Expires=whenever", plain,
       {"a", "1", "cards.shop.test", true, "/app", false, false, 0, ""}},
      {"a=1; Max-Age=soon", plain, {"a", "1", "cards.shop.test", true, "/app", false, false, 0, ""}},
      {"a=1; Max-Age=99999999999999999999999", plain,
       {"a", "1", "cards.shop.test", true, "/app", false, false, INT64_MAX, ""}},
      {"a=1; Secure", secure, {"a", "1", "cards.shop.test", true, "/app", true, false, 0, ""}},
      // An attribute's name alone counts: "Secure=no" is Secure.
      {"a=1; Secure=no", secure, {"a", "1", "cards.shop.test", true, "/app", true, false, 0, ""}},
      {"__host-a=1; Secure; Path=/", secure,
       {"__host-a", "1", "cards.shop.test", true, "/", true, false, 0, ""}},
      {"__Host-a=1; Secure; Path=/", secure,
       {"__Host-a", "1", "cards.shop.test", true, "/", true, false, 0, ""}},
      // A public suffix that names itself gets a cookie for itself alone.
      {"a=1; Domain=.com.cn; Path=/", {"com.cn", "/", false},
       {"a", "1", "com.cn", true, "/", false, false, 0, ""}},
      // Already expired: a removal.
      {"a=; Max-Age=0", plain, {"a", "", "cards.shop.test", true, "/app", false, false, 1, ""}, true},
      {"a=; Max-Age=-5; Path=/", plain,
       {"a", "", "cards.shop.test", true, "/", false, false, 1, ""}, true},
      {"a=; Expires=Thu, 01 Jan 1970 00:00:01 GMT", plain,
       {"a", "", "cards.shop.test", true, "/app", false, false, 1, ""}, true},
  };
  for (const Case& c : cases) {
    CookieChange change;
    ASSERT_TRUE(ParseSetCookie(c.header, c.origin, kNow, &change)) << c.header;
    EXPECT_EQ(change.cookie, c.cookie) << c.header;
    EXPECT_EQ(change.removed, c.removed) << c.header;
  }
}

TEST(ParseSetCookieTest, RefusesWhatABrowserRefuses) {
  const CookieOrigin plain{"cards.shop.test", "/", false};
  const CookieOrigin secure{"cards.shop.test", "/", true};
  const CookieOrigin address{"10.0.0.1", "/", false};
  const CookieOrigin public_suffix_host{"www.example.com.cn", "/", false};
  struct Case {
    std::string header;
    CookieOrigin origin;
  } cases[] = {
      {"", plain},
      {"novalue", plain},
      {"=1", plain},
      {"=v; Path=/", plain},
      {"a=1\rx; Path=/", plain},
      {"a=1; Secure=no", plain},
      {"a=1\x01", plain},
      {"a\tb=1", plain},
      {"a=1; Path=/x\ty", plain},
      {"a=" + std::string(4096, 'v'), plain},
      {"a=1; Domain=evil.test", plain},
      {"a=1; Domain=ards.shop.test", plain},
      {"a=1; Domain=other.cards.shop.test", plain},
      {"a=1; Domain=test", plain},  // a whole suffix
      {"a=1; Domain=com.cn", public_suffix_host},
      {"a=1; Domain=0.0.1", address},
      {"a=1; Secure", plain},
      {"__Secure-a=1", secure},
      {"__Host-a=1; Secure; Path=/; Domain=cards.shop.test", secure},
      {"__Host-a=1; Secure; Path=/app", secure},
      // The prefixes in any letter case.
      {"__secure-a=1", secure},
      {"__host-a=1; Path=/", secure},
      {"__HOST-a=1; Secure; Path=/app", secure},
  };
  for (const Case& c : cases) {
    CookieChange change;
    EXPECT_FALSE(ParseSetCookie(c.header, c.origin, kNow, &change)) << c.header;
  }
  CookieChange change;
  EXPECT_TRUE(ParseSetCookie("a=1; Domain=example.com.cn", public_suffix_host, kNow, &change));
  EXPECT_TRUE(ParseSetCookie("a=1; Domain=10.0.0.1", address, kNow, &change));
  EXPECT_TRUE(ParseSetCookie("a=" + std::string(4095, 'v'), plain, kNow, &change));
}

}  // namespace
}  // namespace morvellin

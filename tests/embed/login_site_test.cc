// Which hosts count as the login's sites, and where a new window for an
// address opens.
#include "ui/embed/login_site.h"

#include <gtest/gtest.h>

namespace morvellin {
namespace {

TEST(LoginSiteTest, MatchesASiteWholeOrAfterADotNeverAsASubstring) {
  const struct {
    const char* host;
    bool login_site;
  } cases[] = {
      {"taobao.com", true},
      {"login.taobao.com", true},
      {"LOGIN.TaoBao.COM", true},
      {"taobao.com.", true},  // the same name with the root's dot
      {"a.b.passport.alipay.com", true},
      {"login.tmall.com", true},
      {"alipay.com", true},
      {"evil-taobao.com", false},
      {"nottaobao.com", false},
      {"taobao.com.evil.example", false},
      {"taobao.comx", false},
      {"aobao.com", false},
      {".taobao.com", false},
      {"taobao.com..", false},
      {"taobao.co", false},
      {"alibaba.com", false},
      {"", false},
      {".", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.host);
    EXPECT_EQ(IsLoginSiteHost(test.host), test.login_site);
  }
}

TEST(LoginSiteTest, NewWindowsOfWebAddressesGoToThePaneOrTheSystemBrowser) {
  const struct {
    const char* address;
    NewWindowPlace place;
  } cases[] = {
      {"https://reg.taobao.com/member/reg/fill_mobile.htm", NewWindowPlace::kPane},
      {"http://help.alipay.com/lab/help_detail.htm?help_id=1#top", NewWindowPlace::kPane},
      {"HTTPS://LOGIN.TMALL.COM/", NewWindowPlace::kPane},
      {"https://www.example.com/qr-help", NewWindowPlace::kSystemBrowser},
      {"http://taobao.com.evil.example/login", NewWindowPlace::kSystemBrowser},
      {"http://taobao.com@evil.example/", NewWindowPlace::kSystemBrowser},  // user, not host
      {"http://127.0.0.1:8080/", NewWindowPlace::kSystemBrowser},
      {"about:blank", NewWindowPlace::kNowhere},
      {"javascript:alert(1)", NewWindowPlace::kNowhere},
      {"file:///etc/passwd", NewWindowPlace::kNowhere},
      {"data:text/html,<p>x</p>", NewWindowPlace::kNowhere},
      {"alipays://platformapi/startapp?appId=20000067", NewWindowPlace::kNowhere},
      {"mailto:help@taobao.com", NewWindowPlace::kNowhere},
      // Extra slashes after a web scheme are read past, by curl as by a browser.
      {"http:///no-host", NewWindowPlace::kSystemBrowser},
      {"http://", NewWindowPlace::kNowhere},
      {"", NewWindowPlace::kNowhere},
      {"not an address", NewWindowPlace::kNowhere},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.address);
    EXPECT_EQ(PlaceForNewWindow(test.address), test.place);
  }
}

}  // namespace
}  // namespace morvellin

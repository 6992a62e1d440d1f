// LookupMemberId end to end: the nickname in the request, and the buyer ID
// taken from trade-card pages served on loopback.
#include "lookup/member_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "lookup/taobao_login.h"
#include "tests/support/engine_extras.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using testing::LoopbackServer;

constexpr char kCardPath[] = "/tradecard/nameCard.htm";

struct PageCase {
  std::string name;
  std::string page;
  std::string id;
  std::string content_type = "text/html";
  int status = 200;
};

class MemberLookupHttpTest : public ::testing::Test {
 protected:
  MemberLookupHttpTest() { options_.connect_to = {server_.ConnectTo(kTradeCardHost, 80)}; }

  LoopbackServer server_;
  FetchOptions options_;
};

TEST_F(MemberLookupHttpTest, TakesTheBuyerIdFromThePage) {
  const std::vector<PageCase> cases = {
      {"plain", "<div data-buyerId=\"123\">", "123"},
      {"name in any case", "<div DATA-BUYERID=\"123\">", "123"},
      {"runs to the line's last quote", "<div data-buyerId=\"123\" class=\"x\">",
       "123\" class=\"x"},
      {"first of two lines", "<a data-buyerId=\"1\">\r\n<b data-buyerId=\"2\">", "1"},
      {"open line skipped", "<a data-buyerId=\"1\n<b data-buyerId=\"2\">", "2"},
      {"only an open line", "<a data-buyerId=\"1\nx\">", ""},
      {"empty value", "<div data-buyerId=\"\">", ""},
      {"no attribute", "<html><body>nothing</body></html>", ""},
      {"error page", "<div data-buyerId=\"404404\">", "404404", "text/html", 404},
      {"UTF-8 page", "<div data-buyerId=\"\xe4\xb9\xb0\xe5\xae\xb6\">", "\xc2\xf2\xbc\xd2",
       "text/html; charset=utf-8"},
      {"GBK page", "<div data-buyerId=\"\xc2\xf2\xbc\xd2\">", "\xc2\xf2\xbc\xd2",
       "text/html; charset=gbk"},
  };
  server_.Handle(kCardPath, [&](const httplib::Request& request, httplib::Response& response) {
    // uid is "cntaobao" and the nickname, which is the case number here.
    const PageCase& c = cases.at(std::stoul(request.get_param_value("uid").substr(8)));
    response.status = c.status;
    response.set_content(c.page, c.content_type);
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(LookupMemberId(std::to_string(i), options_), cases[i].id) << cases[i].name;
  }
}

TEST_F(MemberLookupHttpTest, SendsTheEscapedNicknameAndUsesAPartialPage) {
  server_.Handle(kCardPath, [](const httplib::Request&, httplib::Response& response) {
    // The attribute arrives, then the connection breaks.
    response.set_content_provider(10000, "text/html",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    std::string part = "<div data-buyerId=\"77\">";
                                    sink.write(part.data(), part.size());
                                    return false;
                                  });
  });
  EXPECT_EQ(LookupMemberId("\xb2\xe2\xca\xd4 a/b", options_), "77");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_NE(server_.Requests()[0].target.find("&uid=cntaobao%B2%E2%CA%D4%20a%2Fb&ver=7.20.36T&"),
            std::string::npos)
      << server_.Requests()[0].target;
}

// Taobao asks for a login by redirecting to its login host; the stand-in
// login host here is the same loopback server.
TEST_F(MemberLookupHttpTest, SaysWhetherTheRequestWasSentToTheLoginHost) {
  options_.connect_to.push_back(server_.ConnectTo(kLoginHost, 80));
  options_.connect_to.push_back(server_.ConnectTo("hop.taobao.com", 80));
  options_.connect_to.push_back(std::string(kLoginHost) + ":443:127.0.0.1:" +
                                std::to_string(testing::UnusedLoopbackPort()));
  struct Case {
    std::string nickname;
    std::string first_redirect;  // empty: the card page itself answers
    bool needs_login;
    std::string id;
  } cases[] = {
      {"card", "", false, "7"},
      {"direct", "http://login.taobao.com/member/login.jhtml?x=1", true, ""},
      {"spaced", "http://login.taobao.com/member/login.jhtml?back=a b|c", true, ""},
      // The login host two hops later, its name in another letter case.
      {"chain", "http://hop.taobao.com/hop", true, ""},
      // A login host that cannot be reached still says so.
      {"unreachable", "https://login.taobao.com/member/login.jhtml", true, ""},
      {"lookalike", "http://login.taobao.com.hop.taobao.com/", false, ""},
      {"in the query only", "/tradecard/ok?next=http://login.taobao.com/", false, "7"},
  };
  server_.Handle(kCardPath, [&](const httplib::Request& request, httplib::Response& response) {
    std::string nickname = request.get_param_value("uid").substr(8);
    for (const Case& c : cases) {
      if (c.nickname == nickname && !c.first_redirect.empty()) {
        response.set_redirect(c.first_redirect);
        return;
      }
    }
    response.set_content("<div data-buyerId=\"7\">", "text/html");
  });
  server_.Handle("/tradecard/ok", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<div data-buyerId=\"7\">", "text/html");
  });
  server_.Handle("/hop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("HTTP://Login.Taobao.COM/member/login.jhtml");
  });
  server_.Handle("/member/login.jhtml", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<form>login</form>", "text/html");
  });
  for (const Case& c : cases) {
    bool needs_login = !c.needs_login;
    EXPECT_EQ(LookupMemberId(c.nickname, options_, &needs_login), c.id) << c.nickname;
    EXPECT_EQ(needs_login, c.needs_login) << c.nickname;
  }
  // The login page was reached through the stand-in host.
  auto requests = server_.Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
    return r.path == "/member/login.jhtml" && r.Host() == kLoginHost;
  }));
}

TEST(LoginAddressTest, OnlyTheLoginHostCounts) {
  struct Case {
    std::string url;
    bool login;
  } cases[] = {
      {std::string(kLoginPageAddress), true},
      {"http://login.taobao.com/", true},
      {"HTTPS://LOGIN.TAOBAO.COM:8443/x?y", true},
      {"http://login.taobao.com./", true},
      {"http://user@login.taobao.com/", true},
      {"http://login.taobao.com@evil.test/", false},
      {"http://evil.test/?login.taobao.com", false},
      {"http://xlogin.taobao.com/", false},
      {"http://login.taobao.com.evil.test/", false},
      {"https://LOGIN.TMALL.COM.:8443/member/login.jhtml", true},
      {"http://login.tmall.com.evil.test/", false},
      {"http://evil.test/login.tmall.com", false},
      {"ftp://login.taobao.com/", false},
      {"login.taobao.com", false},  // not an address
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoginAddress(c.url), c.login) << c.url;
}

// A value followed by 12 million more characters on its line, served whole.
TEST_F(MemberLookupHttpTest, LongLineKeepsTheId) {
  std::string page = "<div data-buyerId=\"42\">";
  page.append(12'000'000, 'x');
  page += "\n<p class=\"x\">";
  server_.Handle(kCardPath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(page, "text/html; charset=utf-8");
  });
  EXPECT_EQ(LookupMemberId("long", options_), "42");
}

// A UTF-8 page that arrives a few bytes at a time: the pieces cut the
// characters, the byte-order mark, the charset marker and the attribute,
// and the ID is still the whole page's.
TEST_F(MemberLookupHttpTest, APageArrivingInSmallPiecesGivesTheSameId) {
  std::string page = "\xef\xbb\xbf<meta charset=utf-8>";
  for (int i = 0; i < 10; ++i) page += "\xe4\xb8\xad\xe6\x96\x87 ";
  page += "<div data-buyerId=\"\xe4\xb9\xb0\xe5\xae\xb6\" x=\"\xe4\xb8\xad\">\n<p>\"</p>";
  server_.Handle(kCardPath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/html", [&](size_t offset, httplib::DataSink& sink) {
          if (offset >= page.size()) {
            sink.done();
            return true;
          }
          // A short pause, so that each piece reaches the client on its own.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          const size_t length = std::min<size_t>(1 + offset % 4, page.size() - offset);
          return sink.write(page.data() + offset, length);
        });
  });
  EXPECT_EQ(LookupMemberId("pieces", options_), "\xc2\xf2\xbc\xd2\" x=\"\xd6\xd0");
}

// A nickname whose address curl would refuse is not sent at all; one whose
// address fits is.
TEST_F(MemberLookupHttpTest, NicknameTooLongForAnAddressIsNotLookedUp) {
  server_.Handle(kCardPath, [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<div data-buyerId=\"1\">", "text/html");
  });
  const size_t fixed = LookupAddressSize("");
  const std::string too_long((kMaxLookupAddressBytes - fixed) / 3 + 1, '%');
  ASSERT_GT(LookupAddressSize(too_long), kMaxLookupAddressBytes);
  bool needs_login = true;
  EXPECT_EQ(LookupMemberId(too_long, options_, &needs_login), "");
  EXPECT_FALSE(needs_login);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(LookupMemberId("short", options_), "1");
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(MemberLookupHttpTest, NoServerGivesAnEmptyId) {
  options_.connect_to = {std::string(kTradeCardHost) + ":80:127.0.0.1:" +
                         std::to_string(testing::UnusedLoopbackPort())};
  EXPECT_EQ(LookupMemberId("nobody", options_), "");
}

}  // namespace
}  // namespace morvellin

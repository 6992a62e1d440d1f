// What became of a lookup, decided over loopback from what the trade-card
// host answered: a table of responses, one nickname each, and the outcome
// that each must give.
#include "lookup/lookup_outcome.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "lookup/member_lookup.h"
#include "lookup/taobao_login.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using testing::LoopbackServer;

// The trade-card page that every lookup requests. It is also the expected verification page when
// the marker appears only in the card page's body.
constexpr char kCardPath[] = "/tradecard/nameCard.htm";
// A host of the site's verification pages, reached through loopback.
constexpr char kPunishHost[] = "sec.taobao.com";

// One table row. The nickname picks the row on the server, answer writes the reply, and the other
// fields are what Check expects; id, reason and page default to empty.
struct ResponseCase {
  std::string nickname;
  std::function<void(httplib::Response&)> answer;
  LookupStatus status;
  std::string id = "";
  std::string reason = "";  // a part of the reason
  std::string page = "";    // a part of the verification page's address
};

// Sends an HTML body with the given status, 200 by default, so error statuses can still carry a
// page.
void Page(httplib::Response& response, const std::string& body, int status = 200) {
  response.status = status;
  response.set_content(body, "text/html; charset=utf-8");
}

class LookupOutcomeTest : public ::testing::Test {
 protected:
  // Points the card, login and verification hosts at the loopback server. The https port of the
  // login and verification hosts goes to an unused loopback port, so a redirect there cannot
  // connect, and only the address it named decides the outcome.
  LookupOutcomeTest() {
    options_.connect_to = {server_.ConnectTo(kTradeCardHost, 80),
                           server_.ConnectTo(kLoginHost, 80),
                           server_.ConnectTo(kTmallLoginHost, 8080),
                           server_.ConnectTo(kPunishHost, 80),
                           std::string(kLoginHost) + ":443:127.0.0.1:" +
                               std::to_string(testing::UnusedLoopbackPort()),
                           std::string(kPunishHost) + ":443:127.0.0.1:" +
                               std::to_string(testing::UnusedLoopbackPort())};
    // A followed redirect to either login host ends on this ordinary page, and the lookup must
    // still report a login.
    server_.Handle("/member/login.jhtml", [](const httplib::Request&, httplib::Response& r) {
      Page(r, "<form>login</form>");
    });
    // A verification page that would even show an ID: the hop decides.
    server_.Handle("/_____tmd_____/punish", [](const httplib::Request&, httplib::Response& r) {
      // This 999 must never appear as an outcome ID: each row whose lookup reaches this page
      // expects an empty id.
      Page(r, "<div data-buyerId=\"999\">slide</div>");
    });
    // Target of the marker-in-query-only redirect. The marker in its query string does not count,
    // so the lookup follows it and finds 7.
    server_.Handle("/tradecard/ok", [](const httplib::Request&, httplib::Response& r) {
      Page(r, "<div data-buyerId=\"7\">");
    });
  }

  // Registers one card-page handler for the whole table. It holds cases by reference, so the
  // vector must outlive every lookup made after this call.
  void Serve(const std::vector<ResponseCase>& cases) {
    server_.Handle(kCardPath, [&cases](const httplib::Request& request,
                                       httplib::Response& response) {
      // Drops the 8-character prefix of the uid parameter, leaving the nickname: uid=cntaobaofound
      // gives "found".
      const std::string nickname = request.get_param_value("uid").substr(8);
      for (const ResponseCase& c : cases) {
        // The first row with this nickname answers, so a repeated nickname only ever gets the
        // first row's reply.
        if (c.nickname == nickname) return c.answer(response);
      }
      // A nickname with no row gets an empty 418, a status that no row expects.
      Page(response, "", 418);
    });
  }

  // Runs one real lookup and compares it with the row. Statuses are compared by name, so a
  // mismatch prints readable names with the actual reason beside them.
  void Check(const ResponseCase& c) {
    const LookupOutcome outcome = LookUpMember(c.nickname, options_);
    EXPECT_EQ(StatusName(outcome.status), StatusName(c.status)) << c.nickname << ": "
                                                                << outcome.reason;
    EXPECT_EQ(outcome.id, c.id) << c.nickname;
    // With no expected reason, the reason must be empty exactly for found and not-found, so every
    // other status has to give one.
    if (c.reason.empty()) {
      EXPECT_EQ(outcome.reason.empty(),
                c.status == LookupStatus::kFound || c.status == LookupStatus::kNotFound)
          << c.nickname << ": " << outcome.reason;
    } else {
      // The expected reason need only appear inside the actual one, so "login" matches any wording
      // containing it.
      EXPECT_NE(outcome.reason.find(c.reason), std::string::npos)
          << c.nickname << ": " << outcome.reason;
    }
    // Only a verification outcome may carry a page address, and the expected part is matched as a
    // substring; an empty part matches any address.
    if (c.status == LookupStatus::kVerification) {
      EXPECT_NE(outcome.page.find(c.page), std::string::npos) << c.nickname << ": "
                                                              << outcome.page;
    } else {
      EXPECT_EQ(outcome.page, "") << c.nickname;
    }
  }

  LoopbackServer server_;
  FetchOptions options_;
};

TEST_F(LookupOutcomeTest, EachAnswerOfTheSiteGivesItsOutcome) {
  using S = LookupStatus;
  auto redirect = [](std::string to) {
    return [to](httplib::Response& r) { r.set_redirect(to); };
  };
  auto page = [](std::string body, int status = 200) {
    return [body, status](httplib::Response& r) { Page(r, body, status); };
  };
  // A followed hop to the verification host on port 80. There the punish page even holds an ID,
  // yet the outcome must be verification.
  const std::string tmd = "http://" + std::string(kPunishHost) + "/_____tmd_____/punish?x5secdata=a";
  const std::vector<ResponseCase> cases = {
      {"found", page("<div data-buyerId=\"101\">"), S::kFound, "101"},
      {"found-on-500", page("<div data-buyerId=\"500500\">", 500), S::kFound, "500500"},
      {"found-beside-marker",
       page("<script>location='/_____tmd_____/punish?x5secdata=z'</script>"
            "<div data-buyerId=\"102\">"),
       S::kFound, "102"},
      {"none", page("<html>no card</html>"), S::kNotFound},
      {"empty-value", page("<div data-buyerId=\"\">"), S::kNotFound},
      {"marker-other-case", page("<p>X5SECDATA _____TMD_____/PUNISH</p>"), S::kNotFound},
      {"marker-in-query-only", redirect("/tradecard/ok?next=/_____tmd_____/punish"), S::kFound,
       "7"},
      {"login-taobao", redirect("http://login.taobao.com/member/login.jhtml?r=1"), S::kLogin, "",
       "login"},
      {"login-tmall", redirect("http://LOGIN.TMALL.COM.:8080/member/login.jhtml"), S::kLogin, "",
       "login"},
      {"login-not-followed", redirect("https://login.taobao.com/member/login.jhtml"), S::kLogin,
       "", "login"},
      {"tmd-hop", redirect(tmd), S::kVerification, "", "verification", "/_____tmd_____/punish"},
      {"tmd-hop-not-followed", redirect("https://" + std::string(kPunishHost) + "/_____tmd_____/x"),
       S::kVerification, "", "verification", "https://sec.taobao.com/_____tmd_____/x"},
      {"tmd-body", page("<script>location.href='//sec.taobao.com/_____tmd_____/punish?x'</script>"),
       S::kVerification, "", "verification", "uid=cntaobaotmd-body"},
      {"x5secdata-body", page("{\"url\":\"...\",\"x5secdata\":\"q\"}"), S::kVerification, "",
       "verification", kCardPath},
      {"x5secdata-on-403", page("x5secdata", 403), S::kVerification, "", "verification",
       kCardPath},
      {"status-500", page("<html>busy</html>", 500), S::kFailed, "", "HTTP status 500"},
      {"status-404", page("", 404), S::kFailed, "", "HTTP status 404"},
      {"redirect-loop", redirect(kCardPath + std::string("?uid=cntaobaoredirect-loop")),
       S::kFailed, "", "too many redirects"},
      {"cut-short",
       [](httplib::Response& r) {
         // Announces 10000 bytes but writes 12 and stops by returning false. The connection ends
         // short of the promised length, so the lookup says the answer was cut short.
         r.set_content_provider(10000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
           sink.write("<html><body>", 12);
           return false;
         });
       },
       S::kFailed, "", "cut short"},
  };
  Serve(cases);
  for (const ResponseCase& c : cases) Check(c);
}

// The limits of a fetch: the body cap, the deadline, the cancel flag, no
// server, and a nickname that makes no address.
TEST_F(LookupOutcomeTest, LimitsAndFailuresOfTheTransferSayWhy) {
  using S = LookupStatus;
  // With the 1000-byte cap set below, "big" fails on size, while "big-id-first" is found because
  // its ID sits on the first line, ahead of the excess.
  const std::vector<ResponseCase> cases = {
      {"big", [](httplib::Response& r) { Page(r, std::string(5000, 'x')); }, S::kFailed, "",
       "size limit"},
      {"big-id-first",
       [](httplib::Response& r) { Page(r, "<i data-buyerId=\"8\">\n" + std::string(5000, 'x')); },
       S::kFound, "8"},
      {"stalled", [this](httplib::Response& r) {
         // Holds the reply for 20 seconds, far past the one-second deadline, so the lookup times
         // out first.
         server_.Stall(std::chrono::seconds(20));
         Page(r, "<i data-buyerId=\"9\">");
       },
       S::kFailed, "", "timed out"},
  };
  Serve(cases);
  // These options are read only when Check fetches, so setting them after Serve still applies to
  // every row.
  options_.max_body_bytes = 1000;
  options_.total_timeout_seconds = 1;
  for (const ResponseCase& c : cases) Check(c);

  // The flag is set before the call, so the lookup ends as cancelled without sending a request;
  // the answer is never used, hence nullptr.
  std::atomic<bool> cancel{true};
  options_.cancel = &cancel;
  Check({"cancelled", nullptr, S::kFailed, "", "cancelled"});
  options_.cancel = nullptr;

  // Sends the card host to a port nothing listens on, so this lookup reaches no server.
  options_.connect_to = {std::string(kTradeCardHost) + ":80:127.0.0.1:" +
                         std::to_string(testing::UnusedLoopbackPort())};
  Check({"refused", nullptr, S::kFailed, "", "could not connect"});

  // Each '%' escapes to three bytes, so the escaped nickname alone takes 3*(N/3+1) bytes, over the
  // cap N. For example, N=100 gives 34 characters and 102 bytes.
  const std::string too_long(kMaxLookupAddressBytes / 3 + 1, '%');
  const LookupOutcome skipped = LookUpMember(too_long, options_);
  EXPECT_EQ(skipped.status, S::kSkipped);
  EXPECT_EQ(skipped.reason, kTooLongReason);
  // Only big, big-id-first and stalled reached the server; cancelled, refused and skipped add no
  // request.
  EXPECT_EQ(server_.Requests().size(), 3u) << "no request for the cancelled or skipped lookup";
}

// The curl codes that loopback cannot make, as the rule reads them.
TEST(DecideOutcomeTest, TransferErrorsWithoutAnIdAreFailures) {
  // Each code maps to its own wording; a code without one, as CURLE_SSL_CACERT here, takes curl's
  // own error text.
  struct Case {
    int curl_code;
    std::string reason;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "the host name did not resolve"},
      {CURLE_OPERATION_TIMEDOUT, "timed out"},
      {CURLE_RECV_ERROR, "the answer was cut short"},
      {CURLE_ABORTED_BY_CALLBACK, "a redirect to plain http was refused"},
      {CURLE_SSL_CACERT, curl_easy_strerror(CURLE_SSL_CACERT)},
  };
  for (const Case& c : cases) {
    // A transfer that stayed at the card address with no redirect and differs only in its curl
    // code.
    HttpGetResult response;
    response.addresses = {"http://tradecardseller.wangwang.taobao.com:80/x"};
    response.curl_code = c.curl_code;
    // With an empty ID and both flags false, the curl code alone decides the reason.
    const LookupOutcome outcome = DecideOutcome(response, "", false, false);
    EXPECT_EQ(outcome.status, LookupStatus::kFailed) << c.reason;
    EXPECT_EQ(outcome.reason, c.reason);
    // The same transfer with an ID is found, whatever else went wrong.
    EXPECT_EQ(DecideOutcome(response, "5", false, false).status, LookupStatus::kFound);
  }
}

// The cases show the rule. The path, not the host, query or fragment, must hold "/_____tmd_____/"
// in lower case with its trailing slash; dot segments are left as sent, and a relative address
// never counts.
TEST(VerificationAddressTest, OnlyThePathCounts) {
  struct Case {
    std::string url;
    bool verification;
  } cases[] = {
      {"https://sec.taobao.com/_____tmd_____/punish?x5secdata=1", true},
      {"http://any.host:81/a/_____tmd_____/b", true},
      {"http://h/_____tmd_____/", true},
      {"http://h/_____TMD_____/punish", false},
      {"http://h/_____tmd_____", false},
      {"HTTP://H/a/../_____tmd_____/x", true},  // the path as it was sent
      {"http://h/?next=/_____tmd_____/punish", false},
      {"http://h/p#/_____tmd_____/", false},
      {"http://_____tmd_____/x", false},
      {"/_____tmd_____/punish", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVerificationAddress(c.url), c.verification) << c.url;
}

// A marker cut anywhere by the pieces of a page is still found, and only a
// whole one.
TEST(VerificationMarkerScannerTest, FindsAMarkerHoweverThePiecesCutIt) {
  // For both markers, cuts the page into three pieces: at every first offset, then every third
  // offset after it. Each marker is thus split at every position, and some pieces are empty.
  for (const std::string marker : {"_____tmd_____/punish", "x5secdata"}) {
    const std::string page = "<script>var a='" + marker + "';</script>";
    for (size_t cut = 0; cut <= page.size(); ++cut) {
      for (size_t second = cut; second <= page.size(); second += 3) {
        // A fresh scanner per split, so no earlier split can complete a marker.
        VerificationMarkerScanner scanner;
        scanner.Add(page.substr(0, cut));
        scanner.Add(page.substr(cut, second - cut));
        scanner.Add(page.substr(second));
        EXPECT_TRUE(scanner.found()) << marker << " cut at " << cut << " and " << second;
      }
    }
  }
  VerificationMarkerScanner partial;
  // Each marker arrives one character at a time but without its last letter, so a near-complete
  // marker must not count.
  for (char c : std::string("x5secdat _____tmd_____/punis")) partial.Add(std::string(1, c));
  EXPECT_FALSE(partial.found());
}

}  // namespace
}  // namespace morvellin

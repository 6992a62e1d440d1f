// A load that fails: what the error means to the user, the page that says
// so in Chinese with the address escaped and a retry link, and in the pane
// itself: a refused connection shows the page and its link loads the address
// once the server is back; an untrusted certificate is refused every time.
#include "ui/embed/load_failure_page.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>

#include "tests/embed/embed_test_support.h"
#include "tests/http/tls_certificate.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

namespace et = morvellin::testing;
using namespace std::chrono_literals;

TEST(LoadFailurePageTest, TellsTheKindsOfFailureApart) {
  const struct {
    GQuark domain;
    int code;
    LoadFailure failure;
  } cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::kNameNotFound},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::kNoNetwork},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::kNoNetwork},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::kNoNetwork},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::kRefused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::kTimedOut},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::kUntrustedCertificate},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, LoadFailure::kOther},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, LoadFailure::kOther},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadFailure::kOther},
  };
  for (const auto& test : cases) {
    GError* error = g_error_new_literal(test.domain, test.code, "x");
    SCOPED_TRACE(std::string(g_quark_to_string(test.domain)) + " " + std::to_string(test.code));
    EXPECT_EQ(ClassifyLoadError(error), test.failure);
    EXPECT_FALSE(IsQuietLoadEnd(error));
    g_error_free(error);
  }
  EXPECT_EQ(ClassifyLoadError(nullptr), LoadFailure::kOther);
}

TEST(LoadFailurePageTest, CancelledLoadsAndRefusedResponsesAreNoFailureToShow) {
  for (auto [domain, code] : {std::pair{WEBKIT_NETWORK_ERROR, int(WEBKIT_NETWORK_ERROR_CANCELLED)},
                              std::pair{WEBKIT_POLICY_ERROR,
                                        int(WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)}}) {
    GError* error = g_error_new_literal(domain, code, "x");
    EXPECT_TRUE(IsQuietLoadEnd(error)) << g_quark_to_string(domain);
    g_error_free(error);
  }
}

TEST(LoadFailurePageTest, NamesTheFailureInChineseAndEscapesWhatCameFromOutside) {
  const std::string hostile = "http://login.taobao.com/\"><script>alert(1)</script>&x='y'";
  const std::string page =
      LoadFailurePage(LoadFailure::kOther, hostile, "<b>bad</b> \xff reply");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&apos;y&apos;"),
            std::string::npos);
  EXPECT_NE(page.find("href=\"http://login.taobao.com/&quot;&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;bad&lt;/b&gt;"), std::string::npos);
  EXPECT_TRUE(g_utf8_validate(page.data(), static_cast<gssize>(page.size()), nullptr));

  // Each kind has words of its own; only web addresses get a retry link.
  std::set<std::string> headings;
  for (LoadFailure failure : {LoadFailure::kNoNetwork, LoadFailure::kNameNotFound,
                              LoadFailure::kRefused, LoadFailure::kTimedOut,
                              LoadFailure::kUntrustedCertificate, LoadFailure::kOther}) {
    const std::string text = LoadFailurePage(failure, "https://login.taobao.com/", "");
    const size_t start = text.find("<h1 id=\"failure\">");
    ASSERT_NE(start, std::string::npos);
    headings.insert(text.substr(start, text.find("</h1>") - start));
    EXPECT_NE(text.find("id=\"retry\" href=\"https://login.taobao.com/\">重新加载</a>"),
              std::string::npos);
  }
  EXPECT_EQ(headings.size(), 6u);
  EXPECT_EQ(LoadFailurePage(LoadFailure::kOther, "javascript:alert(1)", "").find("retry"),
            std::string::npos);
}

// A loopback port that refuses connections (bound, not listening) until
// Serve() makes it answer the requests for `path` with one page; it counts
// them.
class ComebackServer {
 public:
  explicit ComebackServer(std::string path) : path_(std::move(path)) {}
  ~ComebackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(port_.port()) + path_;
  }
  int requests() const { return requests_; }

  void Serve(const std::string& page) {
    ASSERT_EQ(listen(port_.fd(), 16), 0);
    thread_ = std::thread([this, page] {
      while (!stop_) {
        pollfd waiting = {port_.fd(), POLLIN, 0};
        if (poll(&waiting, 1, 100) <= 0) continue;
        const int client = accept(port_.fd(), nullptr, nullptr);
        if (client < 0) continue;
        std::string head;
        char buffer[4096];
        for (pollfd reading = {client, POLLIN, 0};
             head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
             poll(&reading, 1, 5000) > 0;) {
          const ssize_t n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          head.append(buffer, static_cast<size_t>(n));
        }
        // A connection opened ahead of need and closed unused, or a request
        // for another path (such as an icon), is no load of the page.
        if (!head.starts_with("GET " + path_ + " ")) {
          close(client);
          continue;
        }
        ++requests_;
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
            std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
      }
    });
  }

 private:
  const std::string path_;
  et::RefusingPort port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

constexpr char kHeadingScript[] =
    "(function(){var h=document.getElementById('failure');return h?h.textContent:'';})()";

TEST(LoadFailureInPaneTest, ShowsTheChinesePageAndItsRetryLinkLoadsOnceTheServerIsBack) {
  ComebackServer server("/member/login.jhtml");
  et::Pane pane("");
  const std::string address = server.Address();
  webkit_web_view_load_uri(pane.view(), address.c_str());
  ASSERT_TRUE(et::WaitUntil([&] {
    return !webkit_web_view_is_loading(pane.view()) &&
           pane.Run(kHeadingScript) == "网站拒绝了连接";
  }));
  EXPECT_EQ(pane.uri(), address);  // the page stands for the failed address
  EXPECT_EQ(pane.Run("document.documentElement.lang"), "zh-CN");
  EXPECT_EQ(pane.Run("document.getElementById('retry').href"), address);

  server.Serve("<html><body id=\"back\">登录</body></html>");
  ASSERT_TRUE(pane.ClickElement("retry"));
  EXPECT_TRUE(et::WaitUntil([&] { return pane.Run("document.body.id") == "back"; }));
  EXPECT_EQ(pane.uri(), address);
  EXPECT_EQ(server.requests(), 1);
}

TEST(LoadFailureInPaneTest, AnUntrustedCertificateIsRefusedEveryTime) {
  et::TempFolder folder;
  et::TlsCertificate certificate({"login.taobao.com"}, folder / "self-signed.pem");
  et::LoopbackServer server(
      std::make_unique<httplib::SSLServer>(certificate.certificate(), certificate.key()));
  server.Handle("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html><body id=\"served\">login</body></html>", "text/html");
  });
  et::Pane pane("");
  const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  webkit_web_view_load_uri(pane.view(), address.c_str());
  const auto refused = [&] {
    return !webkit_web_view_is_loading(pane.view()) &&
           pane.Run(kHeadingScript) == "网站的安全证书不受信任";
  };
  ASSERT_TRUE(et::WaitUntil(refused));
  // Asked again through the page's own link: refused again, on a new page.
  pane.Run("document.body.dataset.seen = 'yes'; 1");
  ASSERT_TRUE(pane.ClickElement("retry"));
  EXPECT_TRUE(et::WaitUntil(
      [&] { return pane.Run("document.body.dataset.seen || ''").empty() && refused(); }));
  EXPECT_EQ(pane.Run("document.body.id"), "");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(webkit_website_data_manager_get_tls_errors_policy(
                webkit_web_view_get_website_data_manager(pane.view())),
            WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

}  // namespace
}  // namespace morvellin

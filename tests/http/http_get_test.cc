// HttpGet against loopback servers: the address as it reaches the server,
// the final response's headers, limits, cancelling, redirects and the
// https-to-http refusal.
#include "lookup/http_get.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/http/tls_certificate.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Every test that uses it sends "test-agent", which SendsExactlyTheGivenRequest then expects as
// the second header line.
HttpGetRequest RequestFor(const LoopbackServer& server, std::string path) {
  HttpGetRequest request;
  request.url = server.Origin() + path;
  request.user_agent = "test-agent";
  return request;
}

// The address is built once, percent-encoded, by the caller, and reaches the
// server as it is: nothing is encoded again or decoded. An address curl
// cannot take as it is fails before anything is sent.
TEST(HttpGetTest, TheAddressReachesTheServerAsBuilt) {
  LoopbackServer server;
  const std::string origin = server.Origin();
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string target;  // as the request line has it; empty: refused
  } cases[] = {
      // A nickname of GBK bytes, space, "#", "%" and "&", as the lookup
      // encodes it.
      {origin + "/card?uid=cntaobao%B2%E2%20%23%25%26&ver=1",
       "/card?uid=cntaobao%B2%E2%20%23%25%26&ver=1"},
      {origin + "/A/../b%20c?Q=%41&x=%zz%", "/A/../b%20c?Q=%41&x=%zz%"},
      {origin + "/page#part", "/page"},  // the fragment stays here
      {"HTTP://" + authority + "/Up?X=1", "/Up?X=1"},
      {authority + "/no-scheme", "/no-scheme"},
      {origin, "/"},
      {origin + "/a b", ""},
      {origin + "/a\tb", ""},
      {origin + "/cntaobao\xB2\xE2", ""},
      {origin + std::string("/a\0b", 4), ""},
      {origin + "/a\r\nX-Injected: 1", ""},
      {"http://127.0.0.1:99999/", ""},
      {"http://127.0.0.1:+1/", ""},
      {"http://[127.0.0.1/x", ""},
      {"", ""},
  };
  // The request count is read before each call, so a refused address can be shown to have sent
  // nothing at all.
  for (const Case& c : cases) {
    HttpGetRequest request;
    request.url = c.url;
    const size_t before = server.Requests().size();
    const HttpGetResult result = HttpGet(request, FetchOptions());
    const std::vector<testing::RecordedRequest> seen = server.Requests();
    // An empty target marks a refusal: curl's malformed-URL code, no recorded address and no new
    // request on the server.
    if (c.target.empty()) {
      EXPECT_EQ(result.curl_code, CURLE_URL_MALFORMAT) << c.url;
      EXPECT_TRUE(result.addresses.empty()) << c.url;
      EXPECT_EQ(seen.size(), before) << c.url;
      continue;
    }
    EXPECT_EQ(result.curl_code, CURLE_OK) << c.url;
    ASSERT_EQ(seen.size(), before + 1) << c.url;
    EXPECT_EQ(seen.back().target, c.target) << c.url;
    EXPECT_EQ(seen.back().Host(), authority) << c.url;
    ASSERT_EQ(result.addresses.size(), 1u) << c.url;
    EXPECT_TRUE(result.addresses[0].starts_with("http://" + authority + c.target)) << c.url;
  }
}

TEST(HttpGetTest, SendsExactlyTheGivenRequest) {
  LoopbackServer server;
  HttpGetRequest request = RequestFor(server, "/A/../b?Q=%41");
  request.header_lines = {"Referer: http://x/\r\nX-Injected: 1", "Accept: text/x"};
  request.http_1_0 = true;
  // Proxies from the environment are not used.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  HttpGetResult result = HttpGet(request, FetchOptions());
  // Unset straight after the call, so no later test in the process runs with the proxy set.
  unsetenv("http_proxy");
  EXPECT_EQ(result.curl_code, CURLE_OK);

  ASSERT_EQ(server.Requests().size(), 1u);
  const testing::RecordedRequest seen = server.Requests()[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/A/../b?Q=%41");  // dot segments kept
  EXPECT_EQ(seen.version, "HTTP/1.0");
  // Exactly these four lines in this order: Host, then User-Agent, then the caller's lines as
  // given, with no header added besides.
  EXPECT_EQ(seen.header_lines,
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.port()),
                                      "User-Agent: test-agent",
                                      "Referer: http://x/X-Injected: 1", "Accept: text/x"}));
}

TEST(HttpGetTest, HeaderTextIsThatOfTheFinalResponse) {
  LoopbackServer server;
  server.Handle("/first", [](const httplib::Request&, httplib::Response& response) {
    // The redirect's own header and body both contain "first", so the find below proves nothing of
    // the first response is kept.
    response.set_redirect("/second");
    response.set_header("X-Hop", "first");
    response.set_content("redirect body", "text/plain");
  });
  server.Handle("/second", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Hop", "second");
    response.set_content("final body", "text/html; charset=GBK");
  });
  HttpGetResult result = HttpGet(RequestFor(server, "/first"), FetchOptions());
  EXPECT_EQ(result.curl_code, CURLE_OK);
  EXPECT_EQ(result.body, "final body");
  // rfind with position 0 is a starts-with test: the header text begins at the final response's
  // status line.
  EXPECT_EQ(result.header_text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << result.header_text;
  EXPECT_NE(result.header_text.find("\r\nX-Hop: second\r\n"), std::string::npos);
  EXPECT_NE(result.header_text.find("\r\nContent-Type: text/html; charset=GBK\r\n"),
            std::string::npos);
  EXPECT_EQ(result.header_text.find("first"), std::string::npos);
  // The text ends with one CR LF; the empty line that closes the header block is not kept.
  EXPECT_TRUE(result.header_text.ends_with("\r\n"));
  EXPECT_FALSE(result.header_text.ends_with("\r\n\r\n"));
}

// How a transfer ends early, and what of the body is kept.
TEST(HttpGetTest, TransfersThatEndEarlyKeepWhatArrived) {
  LoopbackServer server;
  server.Handle("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(5000, 'b'), "text/plain");
  });
  // Announces 100 bytes, sends 40 and closes the connection.
  server.Handle("/cut", [](const httplib::Request&, httplib::Response& response) {
    // The provider announces 100 bytes, writes 40 and returns false, which closes the connection
    // short of the announced length.
    response.set_content_provider(100, "text/plain",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write(std::string(40, 'c').data(), 40);
                                    return false;
                                  });
  });
  // Sends a part, then nothing for a long while, then the rest.
  server.Handle("/stall", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        9, "text/plain", [&server](size_t offset, size_t, httplib::DataSink& sink) {
          // The first call, at offset 0, sends "early"; the next, at offset 5, stalls 20 s, far
          // past the 1 s idle limit below.
          if (offset == 0) {
            sink.write("early", 5);
            return true;
          }
          server.Stall(20s);
          sink.write("late", 4);
          return true;
        });
  });

  FetchOptions capped;
  // A 1000-byte cap on a 5000-byte page: the body stops at exactly 1000 bytes and the transfer is
  // reported as a write error.
  capped.max_body_bytes = 1000;
  HttpGetResult result = HttpGet(RequestFor(server, "/big"), capped);
  EXPECT_EQ(result.body, std::string(1000, 'b'));
  EXPECT_EQ(result.curl_code, CURLE_WRITE_ERROR);

  result = HttpGet(RequestFor(server, "/cut"), FetchOptions());
  EXPECT_EQ(result.body, std::string(40, 'c'));
  EXPECT_NE(result.curl_code, CURLE_OK);

  FetchOptions impatient;
  impatient.idle_timeout_seconds = 1;
  result = HttpGet(RequestFor(server, "/stall"), impatient);
  EXPECT_EQ(result.body, "early");
  // The idle limit ends the stalled transfer as a timeout, not as a failure of the connection.
  EXPECT_EQ(result.curl_code, CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpGetTest, CancelEndsTheTransferWithWhatArrived) {
  LoopbackServer server;
  std::atomic<bool> cancel{false};
  // The server pulls the cord once its first part is written. The part is
  // larger than the socket buffers hold, so by then the client has read
  // some of it.
  const std::string first(16 << 20, 'e');
  server.Handle("/stall", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        first.size() + 4, "text/plain", [&](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) {
            sink.write(first.data(), first.size());
            // Set only after the whole 16 MiB part has been handed to the socket, so some of it
            // has reached the client by the time the flag is seen.
            cancel = true;
            return true;
          }
          server.Stall(20s);
          sink.write("late", 4);
          return true;
        });
  });
  FetchOptions options;
  options.cancel = &cancel;
  HttpGetResult result = HttpGet(RequestFor(server, "/stall"), options);
  EXPECT_EQ(result.curl_code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_FALSE(result.body.empty());
  // Only 'e' bytes, at most the first part: "late" follows a 20 s stall that the cancel cuts
  // short.
  EXPECT_LE(result.body.size(), first.size());
  EXPECT_EQ(result.body.find_first_not_of('e'), std::string::npos);

  // Already cancelled: no request at all.
  result = HttpGet(RequestFor(server, "/stall"), options);
  EXPECT_EQ(result.body, "");
  // Still one request: the second call never reached the server.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A thread's requests to one server go over one kept-alive connection, each
// still a request of its own with its own headers.
TEST(HttpGetTest, ConsecutiveRequestsOnAThreadReuseTheConnection) {
  auto keep_alive = std::make_unique<httplib::Server>();
  std::vector<int> client_ports;
  std::mutex ports_mutex;
  LoopbackServer server(std::move(keep_alive));
  // Handlers may run on the server's threads, so the ports are recorded under the mutex; three
  // equal client ports mean one connection served all three requests.
  server.Handle("/page", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(ports_mutex);
    client_ports.push_back(request.remote_port);
    response.set_content("page", "text/plain");
  });
  for (const char* agent : {"first", "second", "third"}) {
    HttpGetRequest request = RequestFor(server, "/page");
    request.user_agent = agent;
    EXPECT_EQ(HttpGet(request, FetchOptions()).body, "page");
  }
  std::vector<testing::RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The connection is shared, but the last request still carries its own User-Agent.
  EXPECT_EQ(seen[2].Header("User-Agent"), "third");
  std::lock_guard<std::mutex> lock(ports_mutex);
  ASSERT_EQ(client_ports.size(), 3u);
  EXPECT_EQ(client_ports[0], client_ports[1]);
  EXPECT_EQ(client_ports[1], client_ports[2]);
}

TEST(HttpGetTest, NoServerListeningGivesNothing) {
  HttpGetRequest request;
  // Nothing listens on this port, so the connection is refused and neither headers nor body
  // arrive.
  request.url = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/";
  HttpGetResult result = HttpGet(request, FetchOptions());
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.header_text, "");
  EXPECT_EQ(result.curl_code, CURLE_COULDNT_CONNECT);
}

TEST(HttpGetTest, RedirectsAreLimitedToTenAndToHttp) {
  LoopbackServer server;
  // Redirects n to n+1 until n reaches 50; with ten redirects allowed, the server sees n = 0 to
  // 10, eleven requests, and the eleventh answer's redirect is not followed.
  server.Handle("/loop", [](const httplib::Request& request, httplib::Response& response) {
    int hop = std::atoi(request.get_param_value("n").c_str());
    if (hop < 50) {
      response.set_redirect("/loop?n=" + std::to_string(hop + 1));
    } else {
      response.set_content("end of the loop", "text/plain");
    }
  });
  server.Handle("/to-file", [](const httplib::Request&, httplib::Response& response) {
    // Redirects to file and ftp addresses must not be followed; the next two handlers are checked
    // for a failing code and an empty body.
    response.set_redirect("file:///etc/passwd");
  });
  server.Handle("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("ftp://127.0.0.1/x");
  });

  HttpGetResult result = HttpGet(RequestFor(server, "/loop?n=0"), FetchOptions());
  EXPECT_EQ(result.curl_code, CURLE_TOO_MANY_REDIRECTS);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(server.Requests().size(), 11u);  // the first request and 10 redirects

  for (const char* path : {"/to-file", "/to-ftp"}) {
    result = HttpGet(RequestFor(server, path), FetchOptions());
    EXPECT_NE(result.curl_code, CURLE_OK) << path;
    EXPECT_EQ(result.body, "") << path;
  }
}

// A TLS server for secure.shop.test and a plain one for plain.shop.test,
// both on loopback.
class TlsRedirectTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so folder_ exists before the certificate writes ca.pem
  // into it, and the certificate exists before the TLS server takes its certificate and key.
  TlsRedirectTest()
      : certificate_({"secure.shop.test"}, folder_ / "ca.pem"),
        secure_(std::make_unique<httplib::SSLServer>(certificate_.certificate(),
                                                     certificate_.key())) {
    // The test CA is trusted, and both host names are routed to the loopback servers, so no real
    // name is ever looked up.
    options_.ca_file = certificate_.pem_path();
    options_.connect_to = {secure_.ConnectTo("secure.shop.test", 443),
                           plain_.ConnectTo("plain.shop.test", 80)};
  }

  static HttpGetRequest Request(std::string url) {
    HttpGetRequest request;
    request.url = std::move(url);
    return request;
  }

  // Declaration order matters: the constructor's initialisers depend on folder_ coming before
  // certificate_ and certificate_ before secure_.
  testing::TempFolder folder_;
  testing::TlsCertificate certificate_;
  LoopbackServer secure_;
  LoopbackServer plain_;
  FetchOptions options_;
};

TEST_F(TlsRedirectTest, HttpsToHttpIsRefusedAndHttpToHttpsFollowed) {
  secure_.Handle("/down", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://plain.shop.test/landing");
  });
  secure_.Handle("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure page", "text/plain");
  });
  plain_.Handle("/up", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("https://secure.shop.test/page");
  });
  plain_.Handle("/up-and-down", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("https://secure.shop.test/down");
  });
  plain_.Handle("/landing", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain page", "text/plain");
  });

  // The secure server's redirect points to the plain host; it is refused, the plain host gets
  // nothing, and the header text is the 302 that asked for it.
  HttpGetResult result = HttpGet(Request("https://secure.shop.test/down"), options_);
  EXPECT_EQ(result.body, "");
  EXPECT_NE(result.curl_code, CURLE_OK);
  EXPECT_TRUE(plain_.Requests().empty()) << "the plain host got a request";
  EXPECT_EQ(result.header_text.rfind("HTTP/1.1 302", 0), 0u) << result.header_text;

  // Going from http up to https is followed, and the body is the secure server's page.
  result = HttpGet(Request("http://plain.shop.test/up"), options_);
  EXPECT_EQ(result.body, "secure page");
  EXPECT_EQ(result.curl_code, CURLE_OK);

  // Once on https, a chain that began on http may not go back to it.
  result = HttpGet(Request("http://plain.shop.test/up-and-down"), options_);
  EXPECT_EQ(result.body, "");
  // Two plain requests, /up then /up-and-down; /landing was never asked for.
  ASSERT_EQ(plain_.Requests().size(), 2u);
  EXPECT_EQ(plain_.Requests()[1].path, "/up-and-down");
}

}  // namespace
}  // namespace morvellin

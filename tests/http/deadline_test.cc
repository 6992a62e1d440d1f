// Every wait of a request has an end: the overall deadline against a server
// that trickles, the body cap and deadline of the version text, and a name
// lookup whose resolver never answers (the connect limit, a cancel, and no
// wait for the stuck resolver afterwards).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lookup/http_get.h"
#include "lookup/page_fetch.h"
#include "tests/support/whole_page.h"
#include "lookup/web_resource.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LoopbackServer;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The deadline of the trickling transfers below. Long beside the moment a
// loopback server takes to send its first bytes, even on a loaded machine
// under ThreadSanitizer, so that something has always arrived by then.
constexpr long kDeadlineSeconds = 8;
// What the trickle can send within two seconds past the deadline: a
// transfer that ends with no more than this was ended by the deadline, not
// by the 500 s body.
constexpr size_t kBytesByTheDeadline = 2 * (kDeadlineSeconds + 2);

// Sends `total` bytes of "t", two a second, without ever announcing the end.
// A server under load only sends slower, so the bytes that arrived bound
// how long a transfer ran from above, whatever the machine's pace.
void ServeTrickle(LoopbackServer& server, const std::string& path, size_t total) {
  server.Handle(path, [&server, total](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/plain", [&server, total](size_t offset, httplib::DataSink& sink) {
          if (offset >= total) {
            sink.done();
            return true;
          }
          sink.write("tt", 2);
          return server.Stall(1000ms);
        });
  });
}

TEST(DeadlineTest, ATricklingServerEndsAtTheDeadlineWithWhatArrived) {
  LoopbackServer server;
  ServeTrickle(server, "/page", 1000);  // 500 s at this pace
  FetchOptions options;
  options.total_timeout_seconds = kDeadlineSeconds;
  options.connect_to = {server.ConnectTo("cards.shop.test", 80)};

  HttpGetRequest request;
  request.url = server.Origin() + "/page";
  HttpGetResult result = HttpGet(request, options);
  EXPECT_EQ(result.curl_code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(result.body.size(), 2u);
  EXPECT_LE(result.body.size(), kBytesByTheDeadline);
  EXPECT_EQ(result.body.find_first_not_of('t'), std::string::npos);

  // A page fetch keeps what arrived, as from a partial read.
  Text page = FetchPage("http://cards.shop.test/page", options);
  EXPECT_FALSE(page.empty());
  EXPECT_EQ(page.find_first_not_of('t'), std::string::npos);
}

// The version text: its own deadline and body cap through the same options.
TEST(DeadlineTest, TheVersionTextKeepsItsDeadlineAndCap) {
  LoopbackServer server;
  ServeTrickle(server, "/slow.txt", 1000);
  server.Handle("/huge.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain",
                                          [](size_t, httplib::DataSink& sink) {
                                            std::string block(1 << 16, 'v');
                                            return sink.write(block.data(), block.size());
                                          });
  });
  FetchOptions options;
  options.total_timeout_seconds = kDeadlineSeconds;
  options.max_body_bytes = 64 << 10;

  Bytes slow = ReadWebResource(server.Origin() + "/slow.txt", options);
  EXPECT_FALSE(slow.empty());
  EXPECT_LE(slow.size(), kBytesByTheDeadline);

  Bytes huge = ReadWebResource(server.Origin() + "/huge.txt", options);
  EXPECT_EQ(huge, std::string(64 << 10, 'v'));
}

// A resolver that takes a request and never answers, on a loopback address
// of its own, named in a resolv.conf that allows it 5 x 30 s per name. The
// lookups run in a child process with a private mount namespace in which
// that file is /etc/resolv.conf, so nothing else on the machine sees it.
class StuckResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and port 53";
    resolver_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, kResolverAddress, &address.sin_addr);
    if (resolver_ < 0 ||
        bind(resolver_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      GTEST_SKIP() << "cannot bind " << kResolverAddress << ":53 for the stuck resolver";
    }
    resolv_conf_ = folder_.WriteFile(
        "resolv.conf", std::string("nameserver ") + kResolverAddress +
                           "\noptions timeout:30 attempts:5\n");
  }
  void TearDown() override {
    if (resolver_ >= 0) close(resolver_);
  }

  struct Outcome {
    int curl_code = -1;
    double seconds = -1;
  };
  enum Step : int { kSetupFailed = 1, kUnshareRefused = 2 };

  // Runs `lookup` in the child with the stuck resolver in place; false with
  // a reason when the namespace cannot be made here.
  template <typename Lookup>
  bool RunInChild(Lookup lookup, Outcome outcomes[2], std::string* reason) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
      *reason = "no pipe";
      return false;
    }
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      if (unshare(CLONE_NEWNS) != 0) _exit(kUnshareRefused);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(resolv_conf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        _exit(kSetupFailed);
      }
      lookup(outcomes);
      ssize_t written = write(pipe_ends[1], outcomes, 2 * sizeof(Outcome));
      _exit(written == static_cast<ssize_t>(2 * sizeof(Outcome)) ? 0 : kSetupFailed);
    }
    close(pipe_ends[1]);
    // A bound on the whole child: far above what the lookups may take, far
    // below what the stuck resolver would.
    pollfd entry = {pipe_ends[0], POLLIN, 0};
    bool answered = poll(&entry, 1, 60000) > 0 &&
                    read(pipe_ends[0], outcomes, 2 * sizeof(Outcome)) ==
                        static_cast<ssize_t>(2 * sizeof(Outcome));
    close(pipe_ends[0]);
    if (!answered) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kUnshareRefused) {
      *reason = "unshare(CLONE_NEWNS) is not allowed here";
      return false;
    }
    if (!answered) *reason = "the child gave no answer within 60 s";
    return answered;
  }

  static constexpr char kResolverAddress[] = "127.53.0.1";
  static constexpr long kConnectLimitSeconds = 2;
  static constexpr std::chrono::milliseconds kCancelAfter{300};
  testing::TempFolder folder_;
  std::string resolv_conf_;
  int resolver_ = -1;
};

TEST_F(StuckResolverTest, TheConnectLimitAndACancelEndTheNameLookup) {
  Outcome outcomes[2];
  std::string reason;
  bool ran = RunInChild(
      [](Outcome out[2]) {
        HttpGetRequest request;
        request.url = "http://cards.stuck-resolver.test/";
        // The connect limit, shortened; the resolver would wait 150 s.
        FetchOptions limited;
        limited.connect_timeout_seconds = kConnectLimitSeconds;
        Clock::time_point start = Clock::now();
        out[0].curl_code = HttpGet(request, limited).curl_code;
        out[0].seconds = SecondsSince(start);
        // A cancel 300 ms into the next lookup, on the same thread, while
        // the first one's resolver thread is still stuck.
        std::atomic<bool> cancel{false};
        FetchOptions cancellable;
        cancellable.cancel = &cancel;
        std::thread canceller([&cancel] {
          std::this_thread::sleep_for(kCancelAfter);
          cancel = true;
        });
        request.url = "http://other.stuck-resolver.test/";
        start = Clock::now();
        out[1].curl_code = HttpGet(request, cancellable).curl_code;
        out[1].seconds = SecondsSince(start);
        canceller.join();
      },
      outcomes, &reason);
  if (!ran && reason.find("not allowed") != std::string::npos) GTEST_SKIP() << reason;
  ASSERT_TRUE(ran) << reason;
  // The bounds are generous multiples of the limit and of the cancel's
  // moment, and still far below the 150 s that the resolver would hold a
  // lookup; the codes say which of the two ended each lookup.
  EXPECT_EQ(outcomes[0].curl_code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_GE(outcomes[0].seconds, kConnectLimitSeconds * 0.75);
  EXPECT_LT(outcomes[0].seconds, kConnectLimitSeconds * 10.0) << "the resolver was waited for";
  EXPECT_EQ(outcomes[1].curl_code, CURLE_ABORTED_BY_CALLBACK) << "the cancel did not end it";
  EXPECT_LT(outcomes[1].seconds, std::chrono::duration<double>(kCancelAfter * 10).count())
      << "the cancel was not taken up promptly";
}

}  // namespace
}  // namespace morvellin

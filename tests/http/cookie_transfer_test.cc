// Cookies over HTTP: what the shared store sends to which host, and what the
// responses set or delete, redirect hops included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "lookup/cookie_store.h"
#include "lookup/page_fetch.h"
#include "tests/support/whole_page.h"
#include "tests/support/cookies.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

using testing::LoopbackServer;

using testing::MakeCookie;

// The names in a Cookie header.
std::set<std::string> CookieNames(const std::string& header) {
  // Splits the header at each "; " and keeps the text before the first '=' of every pair, so "a=1;
  // b=2" gives {"a", "b"}. An empty header runs no loop and gives an empty set. A pair with no '='
  // counts whole as a name. Names that repeat collapse into one, so tests that must see each
  // cookie once or in order compare the whole header instead.
  std::set<std::string> names;
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find("; ", start);
    // When no separator is left, end is npos and substr takes the rest of the header.
    std::string pair = header.substr(start, end == std::string::npos ? end : end - start);
    names.insert(pair.substr(0, pair.find('=')));
    if (end == std::string::npos) break;
    // Skips the two characters of "; " to reach the next pair.
    start = end + 2;
  }
  return names;
}

// Returns the first cookie with the name, or nullptr if none has it. The pointer points into the
// vector, so it stays valid only while that vector lives unchanged. Where two cookies share a
// name, tests check the header instead.
const Cookie* Find(const std::vector<Cookie>& cookies, const std::string& name) {
  auto found = std::find_if(cookies.begin(), cookies.end(),
                            [&](const Cookie& c) { return c.name == name; });
  return found == cookies.end() ? nullptr : &*found;
}

// One loopback server that answers for several host names.
class CookieTransferTest : public ::testing::Test {
 protected:
  // Every fetch made with options_ reads from and writes into store_. Each listed host name gets
  // an entry from server_.ConnectTo, so fetches to any of these names reach the one loopback
  // server.
  CookieTransferTest() {
    options_.cookies = &store_;
    for (const char* host :
         {"cards.shop.test", "other.shop.test", "shop.test", "notshop.test", "evil.test"}) {
      options_.connect_to.push_back(server_.ConnectTo(host));
    }
    // Answers "/" for every host, so a plain fetch succeeds and the server records the Cookie
    // header it was sent.
    server_.Handle("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("page", "text/plain");
    });
  }

  // The Cookie header of the server's last request.
  std::string LastCookieHeader() const { return server_.Requests().back().Cookie(); }

  LoopbackServer server_;
  CookieStore store_;
  // Tests copy options_ to get variants that use another store or none.
  FetchOptions options_;
};

// Two hops: /login sets a cookie with no Domain attribute and redirects, and /home sets a Domain
// cookie. The observer records one kHttp notification per hop.
TEST_F(CookieTransferTest, CookiesSetAlongARedirectLandAndAreSentNextTime) {
  server_.Handle("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "hop=1; Path=/");
    response.set_redirect("/home");
  });
  server_.Handle("/home", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie",
                        "final=2; Domain=shop.test; Path=/; HttpOnly; SameSite=Lax");
    response.set_content("home", "text/plain");
  });
  std::vector<CookieSource> sources;
  store_.SetObserver([&](CookieSource source, const std::vector<CookieChange>&) {
    sources.push_back(source);
  });

  EXPECT_EQ(FetchPage("http://cards.shop.test/login", options_), "home");
  // The last request is the /home hop. It carries only hop=1, because final arrives in that hop's
  // own response.
  EXPECT_EQ(LastCookieHeader(), "hop=1") << "the first hop's cookie goes with the second";
  EXPECT_EQ(sources, (std::vector<CookieSource>{CookieSource::kHttp, CookieSource::kHttp}))
      << "each hop's cookies land before the next hop is sent";
  std::vector<Cookie> held = store_.Snapshot();
  ASSERT_EQ(held.size(), 2u);
  const Cookie* hop = Find(held, "hop");
  const Cookie* final_cookie = Find(held, "final");
  ASSERT_TRUE(hop && final_cookie);
  // With no Domain attribute, the domain is the request host and the cookie is host-only.
  // Domain=shop.test gives domain "shop.test" and host_only false.
  EXPECT_EQ(hop->domain, "cards.shop.test");
  EXPECT_TRUE(hop->host_only);
  EXPECT_EQ(hop->same_site, "");
  EXPECT_EQ(final_cookie->domain, "shop.test");
  EXPECT_FALSE(final_cookie->host_only);
  EXPECT_TRUE(final_cookie->http_only);
  EXPECT_EQ(final_cookie->same_site, "Lax");

  // The host-only cookie matches its exact host, and the domain cookie matches the subdomain, so
  // both are sent. They are compared as a set because both have path "/".
  FetchPage("http://cards.shop.test/", options_);
  EXPECT_EQ(CookieNames(LastCookieHeader()), (std::set<std::string>{"hop", "final"}));
}

// Three host-only cookies are seeded. The first hop deletes a with Max-Age=0, and the second
// deletes b with an Expires in the past. Only c is never touched.
TEST_F(CookieTransferTest, DeletionsOnAnyHopLeaveTheStore) {
  store_.Apply(CookieSource::kBrowser,
               {{MakeCookie("a", "1", "cards.shop.test", true), false},
                {MakeCookie("b", "1", "cards.shop.test", true), false},
                {MakeCookie("c", "1", "cards.shop.test", true), false}});
  server_.Handle("/logout", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "a=; Path=/; Max-Age=0");
    response.set_redirect("/bye");
  });
  server_.Handle("/bye", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "b=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT");
    response.set_content("bye", "text/plain");
  });
  std::vector<CookieChange> heard;
  store_.SetObserver([&](CookieSource, const std::vector<CookieChange>& changes) {
    heard.insert(heard.end(), changes.begin(), changes.end());
  });

  FetchPage("http://cards.shop.test/logout", options_);
  // The /bye request still carries b, because it is deleted only by /bye's own response, but it no
  // longer carries a, which the first hop already removed.
  EXPECT_EQ(CookieNames(LastCookieHeader()), (std::set<std::string>{"b", "c"}));
  std::vector<Cookie> held = store_.Snapshot();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "c");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[0].removed && heard[1].removed);
}

// h is host-only for cards.shop.test. d is a domain cookie for shop.test and its subdomains. p is
// limited to /app paths. s is Secure and every fetch is plain http, so s appears in no case.
// notshop.test ends with the same letters as shop.test but is not a subdomain of it, so it gets
// nothing.
TEST_F(CookieTransferTest, CookiesGoOnlyToTheHostsTheyBelongTo) {
  Cookie on_app_path = MakeCookie("p", "1", "shop.test", false);
  on_app_path.path = "/app";
  Cookie secure = MakeCookie("s", "1", "shop.test", false);
  secure.secure = true;
  store_.Apply(CookieSource::kBrowser,
               {{MakeCookie("h", "1", "cards.shop.test", true), false},
                {MakeCookie("d", "1", "shop.test", false), false},
                {on_app_path, false},
                {secure, false}});
  // Gives the /app/x case a page to answer with, so its request is recorded.
  server_.Handle("/app/x", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("app", "text/plain");
  });
  struct Case {
    std::string address;
    std::set<std::string> sent;
  } cases[] = {
      {"http://cards.shop.test/", {"h", "d"}},
      {"http://cards.shop.test/app/x", {"h", "d", "p"}},
      {"http://other.shop.test/", {"d"}},
      {"http://shop.test/", {"d"}},
      {"http://notshop.test/", {}},
      {"http://evil.test/", {}},
  };
  for (const Case& c : cases) {
    FetchPage(c.address, options_);
    EXPECT_EQ(CookieNames(LastCookieHeader()), c.sent) << c.address;
  }
}

// One response carries three Set-Cookie lines. The evil.test Domain does not cover the request
// host cards.shop.test, so that cookie is refused. The leading dot of ".shop.test" is dropped in
// the stored domain.
TEST_F(CookieTransferTest, ResponsesSetHostOnlyAndDomainCookiesAsTheySay) {
  server_.Handle("/set", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "h2=1; Path=/");
    response.headers.emplace("Set-Cookie", "d2=1; Domain=.shop.test; Path=/; SameSite=None");
    response.headers.emplace("Set-Cookie", "foreign=1; Domain=evil.test; Path=/");
    response.set_content("set", "text/plain");
  });
  FetchPage("http://cards.shop.test/set", options_);
  std::vector<Cookie> held = store_.Snapshot();
  ASSERT_EQ(held.size(), 2u) << "a cookie for another domain is refused";
  ASSERT_TRUE(Find(held, "h2") && Find(held, "d2"));
  EXPECT_TRUE(Find(held, "h2")->host_only);
  EXPECT_EQ(Find(held, "d2")->domain, "shop.test");
  EXPECT_FALSE(Find(held, "d2")->host_only);
  EXPECT_EQ(Find(held, "d2")->same_site, "None");

  // other.shop.test gets only d2, because h2 is host-only for cards.shop.test. evil.test gets no
  // cookies at all.
  FetchPage("http://other.shop.test/", options_);
  EXPECT_EQ(CookieNames(LastCookieHeader()), (std::set<std::string>{"d2"}));
  FetchPage("http://evil.test/", options_);
  EXPECT_EQ(LastCookieHeader(), "");
}

// A host-only and a domain cookie of one name are two cookies: a response
// may set both, and the host gets both back, as from a browser.
TEST_F(CookieTransferTest, AHostOnlyAndADomainCookieOfOneNameAreBothKeptAndSent) {
  // Same name and path, one line without Domain and one with it, so the store keeps two keys.
  server_.Handle("/set", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "sid=host; Path=/");
    response.headers.emplace("Set-Cookie", "sid=domain; Domain=shop.test; Path=/");
    response.set_content("set", "text/plain");
  });
  FetchPage("http://shop.test/set", options_);
  ASSERT_EQ(store_.Snapshot().size(), 2u);
  FetchPage("http://shop.test/", options_);
  // Both are sent to shop.test, in the order the store keeps them, since their paths are equal.
  // The subdomain gets only the domain cookie.
  EXPECT_EQ(LastCookieHeader(), "sid=host; sid=domain");
  FetchPage("http://cards.shop.test/", options_);
  EXPECT_EQ(LastCookieHeader(), "sid=domain");
}

// The handler runs on the server's thread while FetchPage waits for it, so its browser changes
// land in the middle of the transfer. Afterwards a still holds 2 and b is still present. This
// shows that applying the response's c wrote only c's key and did not put back a copy of the store
// taken before the request.
TEST_F(CookieTransferTest, ChangesMadeElsewhereDuringATransferSurviveIt) {
  store_.Apply(CookieSource::kBrowser, {{MakeCookie("a", "1", "cards.shop.test", true), false}});
  // While the request runs, the browser pane changes "a" and adds "b".
  server_.Handle("/slow", [this](const httplib::Request&, httplib::Response& response) {
    store_.Apply(CookieSource::kBrowser,
                 {{MakeCookie("a", "2", "cards.shop.test", true), false},
                  {MakeCookie("b", "1", "cards.shop.test", true), false}});
    response.set_header("Set-Cookie", "c=1; Path=/");
    response.set_content("slow", "text/plain");
  });
  FetchPage("http://cards.shop.test/slow", options_);
  std::vector<Cookie> held = store_.Snapshot();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(Find(held, "a")->value, "2");
  EXPECT_TRUE(Find(held, "b") && Find(held, "c"));
}

// Whatever a response sets, the next hop of its redirect and every later
// request send exactly what the store holds for them: every matching cookie,
// none other, each once, longer paths first.
TEST_F(CookieTransferTest, EveryHopSendsExactlyWhatTheStoreHolds) {
  // More cookies for the host than some clients send in one header.
  std::vector<Cookie> many;
  // Each name is followed by "; ", so the last case can append "login=1" to the end of the
  // expected header.
  std::string many_sent;
  for (int i = 0; i < 160; ++i) {
    many.push_back(MakeCookie("m" + std::to_string(i), "1", "cards.shop.test", true));
    many_sent += "m" + std::to_string(i) + "=1; ";
  }
  // The first Set-Cookie line has no name and sets nothing. Path=relative does not start with '/',
  // so the cookie takes the directory of /app/page, which is /app, and is sent to /app/next. With
  // paths / and /app, a=1 and a=2 are two cookies, and the longer path goes first. Path=/app/page
  // and Path=/ap do not cover /app/next. Max-Age=abc still leaves a cookie that is sent. Secure=no
  // still marks the cookie Secure over plain http, and the expected headers show it is not sent.
  struct Case {
    std::vector<std::string> set;  // by http://cards.shop.test/app/page
    std::string sent;              // to http://cards.shop.test/app/next
    std::vector<Cookie> held = {};  // in the store before
  } cases[] = {
      {{"=v; Path=/"}, ""},  // no name: no cookie at all
      {{"a=1; Path=relative"}, "a=1"},
      {{"a=1; Path=/", "a=2; Path=relative"}, "a=2; a=1"},
      {{"a=1; Path=/", "a=2; Path=/"}, "a=2"},
      {{"s=1; Secure=no"}, ""},  // Secure, and the origin is plain http
      {{"m=1; Max-Age=abc"}, "m=1"},
      {{"__host-h=1; Path=/"}, ""},
      {{"__Secure-h=1; Path=/"}, ""},
      {{"d=1; Domain=shop.test; Path=/app"}, "d=1"},
      {{"p=1; Path=/app/page"}, ""},
      {{"q=1; Path=/ap"}, ""},
      {{"login=1; Path=/"}, many_sent + "login=1", many},  // none is left out
  };
  // The case's Set-Cookie lines, for the server's thread. The request orders
  // the handler after the test's write, but through a socket that
  // ThreadSanitizer cannot see; the lock orders it where the sanitizer can.
  std::mutex mutex;
  std::vector<std::string> set_now;  // guarded by mutex
  // The handler copies the case's lines under the lock before adding them. It then redirects, so
  // the recorded request is the /app/next hop.
  server_.Handle("/app/page", [&](const httplib::Request&, httplib::Response& response) {
    std::vector<std::string> set;
    {
      std::lock_guard<std::mutex> lock(mutex);
      set = set_now;
    }
    for (const std::string& header : set) {
      response.headers.emplace("Set-Cookie", header);
    }
    response.set_redirect("/app/next");
  });
  server_.Handle("/app/next", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("next", "text/plain");
  });
  // ReplaceAll with c.held resets the store for each case, and an empty held clears it, so one
  // case's cookies never reach the next.
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      set_now = c.set;
    }
    // Every case has at least one Set-Cookie line, so [0] is valid. It only labels failures.
    const std::string& what = c.set[0];
    store_.ReplaceAll(CookieSource::kFile, c.held);
    FetchPage("http://cards.shop.test/app/page", options_);
    EXPECT_EQ(LastCookieHeader(), c.sent) << what << ": the redirect's hop";
    // With time 0, no cookie counts as expired by time. The header the store builds must match
    // what went over the wire.
    EXPECT_EQ(store_.CookieHeader("cards.shop.test", "/app/next", false, 0), c.sent) << what;
    FetchPage("http://cards.shop.test/app/next", options_);
    EXPECT_EQ(LastCookieHeader(), c.sent) << what << ": a later request";
  }
  // The lock orders this write after the handler's last read, as the sanitizer requires.
  std::lock_guard<std::mutex> lock(mutex);  // after the server's last read
  set_now.clear();
}

// Between requests, the store changes from other sources; each request
// sends what the store holds at that moment.
TEST_F(CookieTransferTest, EachRequestSendsWhatTheStoreHoldsThen) {
  // a is host-only on cards.shop.test and b is a domain cookie of shop.test. Both match
  // cards.shop.test, so each step's expected header is what the store then holds for that host.
  const Cookie a = MakeCookie("a", "1", "cards.shop.test", true);
  Cookie a2 = a;
  a2.value = "2";
  const Cookie b = MakeCookie("b", "1", "shop.test", false);
  const Cookie c = MakeCookie("c", "1", "cards.shop.test", true);
  struct Step {
    std::function<void()> change;
    std::string sent;
  } steps[] = {
      {[&] { store_.Apply(CookieSource::kBrowser, {{a, false}}); }, "a=1"},
      {[&] { store_.Apply(CookieSource::kBrowser, {{a2, false}, {b, false}}); }, "a=2; b=1"},
      {[&] { store_.Apply(CookieSource::kFile, {{a, true}}); }, "b=1"},
      {[&] { store_.ReplaceAll(CookieSource::kBrowser, {c}); }, "c=1"},
      // More changes than the store's log keeps: the copy is rebuilt.
      {[&] {
         // None of these 5000 cookies is for cards.shop.test, so only a, added last, is sent.
         std::vector<Cookie> many;
         for (int i = 0; i < 5000; ++i) {
           many.push_back(MakeCookie("x", "1", "site" + std::to_string(i) + ".test", true));
         }
         many.push_back(a);
         store_.ReplaceAll(CookieSource::kBrowser, many);
       },
       "a=1"},
      {[&] { store_.ReplaceAll(CookieSource::kFile, {}); }, ""},
  };
  // One fetch follows each change, and i labels a failing step.
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change();
    FetchPage("http://cards.shop.test/", options_);
    EXPECT_EQ(LastCookieHeader(), steps[i].sent) << "step " << i;
  }
}

// Requests on one thread with different stores, or none, never see each
// other's cookies.
TEST_F(CookieTransferTest, RequestsWithAnotherStoreOrNoneKeepApart) {
  // The "by" parameter becomes the value of a cookie named "set", so each store's value shows
  // which request wrote it.
  server_.Handle("/set", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Set-Cookie", "set=" + request.get_param_value("by") + "; Path=/");
    response.set_content("set", "text/plain");
  });
  CookieStore other;
  other.Apply(CookieSource::kFile, {{MakeCookie("o", "1", "cards.shop.test", true), false}});
  store_.Apply(CookieSource::kFile, {{MakeCookie("s", "1", "cards.shop.test", true), false}});
  // Both copies keep the same connect_to routes and differ only in the store.
  FetchOptions with_other = options_;
  with_other.cookies = &other;
  FetchOptions without = options_;
  without.cookies = nullptr;

  FetchPage("http://cards.shop.test/set?by=store", options_);
  EXPECT_EQ(LastCookieHeader(), "s=1");
  // With no store, no Cookie header goes out. The final checks show this response's cookie was
  // kept nowhere.
  FetchPage("http://cards.shop.test/set?by=none", without);
  EXPECT_EQ(LastCookieHeader(), "");
  FetchPage("http://cards.shop.test/set?by=other", with_other);
  EXPECT_EQ(LastCookieHeader(), "o=1");
  FetchPage("http://cards.shop.test/", options_);
  EXPECT_EQ(CookieNames(LastCookieHeader()), (std::set<std::string>{"s", "set"}));
  // store_ still holds "store", so neither the by=none nor the by=other response wrote into it.
  EXPECT_EQ(Find(store_.Snapshot(), "set")->value, "store");
  EXPECT_EQ(Find(other.Snapshot(), "set")->value, "other");
  FetchPage("http://cards.shop.test/", without);
  EXPECT_EQ(LastCookieHeader(), "");
}

// Lookups on two threads and the browser pane changing the store at the same
// time: every response's cookie lands, none is lost to another thread.
TEST_F(CookieTransferTest, ThreadsShareTheStoreSafely) {
  // Each thread's cookie is named t<t>. A thread fetches n = 1 to 20 in order, so its last value
  // must be "20" unless a write was lost.
  server_.Handle("/set", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Set-Cookie", "t" + request.get_param_value("t") + "=" +
                                          request.get_param_value("n") + "; Path=/");
    response.set_content("set", "text/plain");
  });
  constexpr int kRequests = 20;
  // Set only after both lookup threads have joined. It stops the pane thread's loop early, which
  // otherwise ends after 1000 writes.
  std::atomic<bool> done{false};
  std::thread pane([&] {
    for (int i = 0; i < 1000 && !done; ++i) {
      store_.Apply(CookieSource::kBrowser,
                   {{MakeCookie("pane", std::to_string(i), "shop.test", false), false}});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> lookups;
  for (int t = 0; t < 2; ++t) {
    lookups.emplace_back([this, t] {
      for (int n = 1; n <= kRequests; ++n) {
        FetchPage("http://cards.shop.test/set?t=" + std::to_string(t) + "&n=" + std::to_string(n),
                  options_);
      }
    });
  }
  for (std::thread& lookup : lookups) lookup.join();
  done = true;
  pane.join();
  std::vector<Cookie> held = store_.Snapshot();
  // The pane cookie is a domain cookie of shop.test, so it sits beside the host-only t0 and t1
  // without replacing them.
  ASSERT_TRUE(Find(held, "t0") && Find(held, "t1") && Find(held, "pane"));
  EXPECT_EQ(Find(held, "t0")->value, std::to_string(kRequests));
  EXPECT_EQ(Find(held, "t1")->value, std::to_string(kRequests));
}

}  // namespace
}  // namespace morvellin

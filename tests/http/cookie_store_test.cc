// The shared cookie store: keys, expiry, ReplaceAll and what the observer
// hears.
#include "lookup/cookie_store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

namespace morvellin {
namespace {

Cookie MakeCookie(std::string name, std::string value, std::string domain = "shop.test") {
  Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(domain);
  return cookie;
}

// Records every notification.
struct Recorder {
  struct Call {
    CookieSource source;
    std::vector<CookieChange> changes;
  };
  std::vector<Call> calls;
  void Attach(CookieStore& store) {
    store.SetObserver([this](CookieSource source, const std::vector<CookieChange>& changes) {
      calls.push_back({source, changes});
    });
  }
};

TEST(CookieStoreTest, ObserverHearsOnlyChangesThatAlteredTheStore) {
  CookieStore store;
  Recorder recorder;
  recorder.Attach(store);
  const Cookie a = MakeCookie("a", "1");

  store.Apply(CookieSource::kHttp, {{a, false}});
  store.Apply(CookieSource::kHttp, {{a, false}});  // the same again
  store.Apply(CookieSource::kHttp, {{MakeCookie("gone", ""), true}});  // nothing to remove
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].source, CookieSource::kHttp);
  ASSERT_EQ(recorder.calls[0].changes.size(), 1u);
  EXPECT_EQ(recorder.calls[0].changes[0].cookie, a);

  // A batch where only one of three entries changes anything.
  Cookie a2 = a;
  a2.value = "2";
  store.Apply(CookieSource::kBrowser,
              {{a, false}, {a2, false}, {MakeCookie("gone", ""), true}});
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[1].source, CookieSource::kBrowser);
  ASSERT_EQ(recorder.calls[1].changes.size(), 1u);
  EXPECT_EQ(recorder.calls[1].changes[0].cookie.value, "2");

  store.Apply(CookieSource::kHttp, {{a, true}});
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_TRUE(recorder.calls[2].changes[0].removed);
  EXPECT_TRUE(store.Snapshot().empty());
}

TEST(CookieStoreTest, KeyIsDomainHostOnlyPathAndName) {
  constexpr int64_t kNow = 1700000000;
  CookieStore store;
  Cookie root = MakeCookie("sid", "1", ".Shop.TEST");  // normalised to shop.test
  Cookie other_path = MakeCookie("sid", "2");
  other_path.path = "/app";
  Cookie other_domain = MakeCookie("sid", "3", "cards.shop.test");
  store.Apply(CookieSource::kFile, {{root, false}, {other_path, false}, {other_domain, false}});
  ASSERT_EQ(store.Snapshot().size(), 3u);
  EXPECT_EQ(store.Snapshot()[0].domain, "shop.test");

  // A domain cookie of the host-only cookie's domain, path and name is a
  // cookie of its own, as in browsers; each is replaced by its own kind.
  Cookie domain_cookie = MakeCookie("sid", "4");
  domain_cookie.host_only = false;
  Cookie host_cookie = MakeCookie("sid", "5", "SHOP.test");
  store.Apply(CookieSource::kHttp, {{domain_cookie, false}, {host_cookie, false}});
  std::vector<Cookie> held = store.Snapshot();
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0].value, "5");
  EXPECT_TRUE(held[0].host_only);
  EXPECT_EQ(held[3].value, "4");
  EXPECT_FALSE(held[3].host_only);
  EXPECT_EQ(store.CookieHeader("shop.test", "/", false, kNow), "sid=5; sid=4");
  EXPECT_EQ(store.CookieHeader("www.shop.test", "/", false, kNow), "sid=4");

  // Removing one kind leaves the other.
  store.Apply(CookieSource::kHttp, {{host_cookie, true}});
  EXPECT_EQ(store.CookieHeader("shop.test", "/", false, kNow), "sid=4");

  // Keys are compared as the store keeps them.
  for (Cookie* cookie : {&root, &domain_cookie, &host_cookie}) NormalizeCookieKey(cookie);
  EXPECT_EQ(root.domain, "shop.test");
  EXPECT_NE(CookieKeyOf(host_cookie), CookieKeyOf(domain_cookie));
  EXPECT_EQ(CookieKeyOf(host_cookie), CookieKeyOf(root));
}

TEST(CookieStoreTest, ExpiredCookiesLeaveSnapshotsAndSettingOneDeletes) {
  CookieStore store;
  const int64_t now = 2'000'000'000;
  Cookie session = MakeCookie("session", "s");  // expires 0: never by time
  Cookie lasting = MakeCookie("lasting", "l");
  lasting.expires = now + 10;
  store.Apply(CookieSource::kFile, {{session, false}, {lasting, false}});
  EXPECT_EQ(store.Snapshot(now).size(), 2u);
  EXPECT_EQ(store.Snapshot(now + 10).size(), 1u);  // expiry time reached
  EXPECT_EQ(store.Snapshot(now + 10)[0].name, "session");

  Recorder recorder;
  recorder.Attach(store);
  Cookie expired = session;
  expired.expires = 1;  // in the past: a deletion, as a browser takes it
  store.Apply(CookieSource::kHttp, {{expired, false}});
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_TRUE(recorder.calls[0].changes[0].removed);
  EXPECT_EQ(store.Snapshot(now).size(), 1u);
  EXPECT_EQ(store.Snapshot(now)[0].name, "lasting");
}

TEST(CookieStoreTest, ReplaceAllIsOneChangeWithExactlyTheDifference) {
  CookieStore store;
  Cookie a = MakeCookie("a", "1"), b = MakeCookie("b", "1"), c = MakeCookie("c", "1");
  store.Apply(CookieSource::kBrowser, {{a, false}, {b, false}});
  Recorder recorder;
  recorder.Attach(store);

  Cookie b2 = b;
  b2.value = "2";
  store.ReplaceAll(CookieSource::kFile, {b2, c});
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].source, CookieSource::kFile);
  const std::vector<CookieChange>& changes = recorder.calls[0].changes;
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(changes[0].removed);
  EXPECT_EQ(changes[0].cookie.name, "a");
  EXPECT_EQ(changes[1].cookie, b2);
  EXPECT_EQ(changes[2].cookie, c);
  EXPECT_EQ(store.Snapshot(), (std::vector<Cookie>{b2, c}));

  store.ReplaceAll(CookieSource::kFile, {b2, c});  // nothing to change
  EXPECT_EQ(recorder.calls.size(), 1u);
  store.ReplaceAll(CookieSource::kFile, {});
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[1].changes.size(), 2u);
  EXPECT_TRUE(store.Snapshot().empty());
}

std::vector<std::string> Pairs(const std::vector<Cookie>& cookies) {
  std::vector<std::string> pairs;
  for (const Cookie& cookie : cookies) pairs.push_back(cookie.name + "=" + cookie.value);
  return pairs;
}

// Changes as their cookies and whether each is a removal, to compare whole.
std::vector<std::pair<Cookie, bool>> Whole(const std::vector<CookieChange>& changes) {
  std::vector<std::pair<Cookie, bool>> whole;
  for (const CookieChange& change : changes) whole.emplace_back(change.cookie, change.removed);
  return whole;
}

// The changes that turn all that a run loaded into all that it holds at
// `now`, by comparing the two whole, keys in a std::map: the removals of the
// loaded keys it no longer holds (less what has expired), in load order, then
// what it holds differently from the load, in its order. A key loaded twice
// counts by its last cookie.
std::vector<CookieChange> WholeComparison(std::vector<Cookie> loaded,
                                          std::vector<Cookie> held, int64_t now) {
  using Key = std::tuple<std::string, bool, std::string, std::string>;
  auto key_of = [](Cookie& cookie) {
    NormalizeCookieKey(&cookie);
    return Key(cookie.domain, cookie.host_only, cookie.path, cookie.name);
  };
  std::map<Key, Cookie> before;
  std::vector<Key> load_order;
  for (Cookie& cookie : loaded) {
    const Key key = key_of(cookie);
    if (!before.contains(key)) load_order.push_back(key);
    before[key] = cookie;
  }
  std::vector<CookieChange> removed, set;
  std::set<Key> kept;
  for (Cookie& cookie : held) {
    const Key key = key_of(cookie);
    kept.insert(key);
    auto was = before.find(key);
    if (was == before.end() || !(was->second == cookie)) set.push_back({cookie, false});
  }
  for (const Key& key : load_order) {
    if (!kept.contains(key) && !IsExpiredAt(before[key], now)) {
      removed.push_back({before[key], true});
    }
  }
  removed.insert(removed.end(), set.begin(), set.end());
  return removed;
}

// What a run changed since the load, told from the keys it touched alone, is
// what a comparison of all that it loaded with all that it holds gives.
TEST(CookieStoreTest, ChangesSinceLoadTellWhatAWholeComparisonTells) {
  const Cookie a = MakeCookie("a", "1"), b = MakeCookie("b", "1"), n = MakeCookie("n", "1");
  Cookie a2 = a;
  a2.value = "2";
  Cookie expired = a;
  expired.expires = 1;
  Cookie b3 = b;
  b3.domain = ".Shop.Test";
  b3.value = "3";
  Cookie a_domain = a;  // a's domain, path and name, but not host-only
  a_domain.host_only = false;
  a_domain.value = "d";
  const CookieSource kHttp = CookieSource::kHttp, kBrowser = CookieSource::kBrowser;
  struct Case {
    std::string name;
    std::vector<Cookie> file;
    std::vector<std::pair<CookieSource, CookieChange>> steps;
    std::vector<std::string> set, removed;
  } cases[] = {
      {"the same cookie again", {a, b}, {{kHttp, {a, false}}}, {}, {}},
      {"a new value", {a, b}, {{kHttp, {a2, false}}}, {"a=2"}, {}},
      {"a value set back", {a, b}, {{kHttp, {a2, false}}, {kBrowser, {a, false}}}, {}, {}},
      {"removed and set again", {a, b}, {{kBrowser, {a, true}}, {kHttp, {a, false}}}, {}, {}},
      {"removed", {a, b}, {{kHttp, {b, true}}}, {}, {"b=1"}},
      {"deleted by an expired cookie", {a, b}, {{kHttp, {expired, false}}}, {}, {"a=1"}},
      {"new keys, in the order set", {a}, {{kHttp, {n, false}}, {kHttp, {b, false}}},
       {"n=1", "b=1"}, {}},
      {"a key removed and set anew comes last",
       {a},
       {{kHttp, {a2, false}}, {kHttp, {n, false}}, {kHttp, {a, true}}, {kHttp, {a2, false}}},
       {"n=1", "a=2"},
       {}},
      {"a new key set and removed", {a}, {{kHttp, {n, false}}, {kHttp, {n, true}}}, {}, {}},
      {"a key written another way", {a, b}, {{kHttp, {b3, false}}}, {"b=3"}, {}},
      {"a key the file gives twice", {b, a, b3}, {{kHttp, {b, false}}}, {"b=1"}, {}},
      {"a domain cookie beside a host-only one", {a}, {{kHttp, {a_domain, false}}}, {"a=d"},
       {}},
      {"the host-only one of the two removed", {a, a_domain}, {{kHttp, {a, true}}}, {},
       {"a=1"}},
      {"the host-only one of the two renewed", {a, a_domain}, {{kBrowser, {a2, false}}},
       {"a=2"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CookieStore store;
    store.Apply(kHttp, {{n, false}});  // gone with the load, which starts anew
    store.ReplaceAll(CookieSource::kFile, c.file);
    for (const auto& [source, change] : c.steps) store.Apply(source, {change});
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const std::vector<CookieChange> told = store.ChangesSinceLoad(now);
    std::vector<Cookie> set, removed;
    for (const CookieChange& change : told) {
      (change.removed ? removed : set).push_back(change.cookie);
    }
    EXPECT_EQ(Pairs(set), c.set);
    EXPECT_EQ(Pairs(removed), c.removed);
    EXPECT_EQ(Whole(told), Whole(WholeComparison(c.file, store.Snapshot(now), now)));
  }

  // Only the keys touched are told, whatever the store holds; a browser's
  // snapshot that drops a cookie removes it.
  std::vector<Cookie> many;
  for (int i = 0; i < 1000; ++i) many.push_back(MakeCookie("c" + std::to_string(i), "1"));
  CookieStore store;
  store.ReplaceAll(CookieSource::kFile, many);
  store.Apply(kHttp, {{a2, false}});
  many.erase(many.begin() + 5);
  many.push_back(a2);
  store.ReplaceAll(kBrowser, many);
  std::vector<CookieChange> told = store.ChangesSinceLoad(std::time(nullptr));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].removed);
  EXPECT_EQ(Pairs({told[0].cookie, told[1].cookie}), (std::vector<std::string>{"c5=1", "a=2"}));
  EXPECT_FALSE(told[1].removed);

  // A store that never loaded a file: all that it holds is its own.
  CookieStore unloaded;
  unloaded.Apply(kBrowser, {{a, false}, {b, false}});
  unloaded.Apply(kHttp, {{a, true}, {n, false}});
  told = unloaded.ChangesSinceLoad(std::time(nullptr));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_FALSE(told[0].removed || told[1].removed);
  EXPECT_EQ(Pairs({told[0].cookie, told[1].cookie}), (std::vector<std::string>{"b=1", "n=1"}));
}

TEST(CookieStoreTest, NonBrowserChangesCountsOnlyOtherSourcesThatChangedSomething) {
  CookieStore store;
  EXPECT_EQ(store.NonBrowserChanges(), 0u);
  store.Apply(CookieSource::kBrowser, {{MakeCookie("a", "1"), false}});
  EXPECT_EQ(store.NonBrowserChanges(), 0u);
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2"), false}});
  const uint64_t after_http = store.NonBrowserChanges();
  EXPECT_GT(after_http, 0u);
  store.Apply(CookieSource::kHttp, {{MakeCookie("a", "2"), false}});  // no change
  EXPECT_EQ(store.NonBrowserChanges(), after_http);
  store.ReplaceAll(CookieSource::kFile, {});
  EXPECT_GT(store.NonBrowserChanges(), after_http);
}

// A snapshot of the browser pane taken before a lookup set a cookie must not
// take that cookie away again.
TEST(CookieStoreTest, ReplaceAllIfUnchangedRefusesASnapshotOvertakenByOtherChanges) {
  CookieStore store;
  const Cookie pane_cookie = MakeCookie("login", "1");
  store.Apply(CookieSource::kBrowser, {{pane_cookie, false}});
  const uint64_t asked_at = store.NonBrowserChanges();
  const Cookie from_lookup = MakeCookie("session", "x");
  store.Apply(CookieSource::kHttp, {{from_lookup, false}});

  EXPECT_FALSE(store.ReplaceAllIfUnchanged(CookieSource::kBrowser, {pane_cookie}, asked_at));
  EXPECT_EQ(store.Snapshot(), (std::vector<Cookie>{pane_cookie, from_lookup}));

  EXPECT_TRUE(store.ReplaceAllIfUnchanged(CookieSource::kBrowser, {from_lookup},
                                          store.NonBrowserChanges()));
  EXPECT_EQ(store.Snapshot(), (std::vector<Cookie>{from_lookup}));
}

TEST(CookieStoreTest, ObserverMayUseTheStoreAndRunsOnTheChangingThread) {
  CookieStore store;
  std::vector<Cookie> seen;
  std::thread::id observer_thread;
  store.SetObserver([&](CookieSource, const std::vector<CookieChange>&) {
    observer_thread = std::this_thread::get_id();
    seen = store.Snapshot();  // would deadlock if the lock were still held
  });
  std::thread worker([&] { store.Apply(CookieSource::kHttp, {{MakeCookie("a", "1"), false}}); });
  const std::thread::id worker_id = worker.get_id();
  worker.join();
  EXPECT_EQ(observer_thread, worker_id);
  ASSERT_EQ(seen.size(), 1u);

  store.SetObserver({});  // removed: changes go unheard
  store.Apply(CookieSource::kHttp, {{MakeCookie("b", "1"), false}});
  EXPECT_EQ(seen.size(), 1u);
}

TEST(CookieStoreTest, ConcurrentWritersAndReadersKeepEveryCookie) {
  CookieStore store;
  constexpr int kThreads = 4, kCookies = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kCookies; ++i) {
        store.Apply(CookieSource::kHttp,
                    {{MakeCookie("c" + std::to_string(t) + "_" + std::to_string(i), "v"), false}});
        (void)store.Snapshot();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(store.Snapshot().size(), size_t{kThreads * kCookies});
}

// The Cookie header the store builds for a request: RFC 6265, 5.4.
TEST(CookieStoreTest, CookieHeaderHoldsEveryMatchingCookieOnce) {
  constexpr int64_t kNow = 1700000000;
  auto with = [](Cookie cookie, auto change) {
    change(cookie);
    return cookie;
  };
  CookieStore store;
  store.Apply(
      CookieSource::kFile,
      {{MakeCookie("host", "1", "cards.shop.test"), false},
       {with(MakeCookie("dom", "1"), [](Cookie& c) { c.host_only = false; }), false},
       {with(MakeCookie("deep", "1"), [](Cookie& c) { c.host_only = false; c.path = "/app/x"; }),
        false},
       {with(MakeCookie("app", "1"), [](Cookie& c) { c.host_only = false; c.path = "/app"; }),
        false},
       {with(MakeCookie("sec", "1"), [](Cookie& c) { c.host_only = false; c.secure = true; }),
        false},
       {with(MakeCookie("old", "1"), [](Cookie& c) { c.host_only = false; c.expires = kNow; }),
        false},
       {with(MakeCookie("ip", "1", "0.0.1"), [](Cookie& c) { c.host_only = false; }), false},
       {MakeCookie("ip", "2", "10.0.0.1"), false}});
  // Replacing a cookie keeps its place among those of equal path length.
  store.Apply(CookieSource::kHttp, {{MakeCookie("host", "2", "cards.shop.test"), false}});
  struct Case {
    std::string host, path;
    bool secure;
    std::string header;
  } cases[] = {
      {"cards.shop.test", "/", false, "host=2; dom=1"},
      {"cards.shop.test", "/", true, "host=2; dom=1; sec=1"},
      {"cards.shop.test", "/app/x/y", false, "deep=1; app=1; host=2; dom=1"},
      {"cards.shop.test", "/application", false, "host=2; dom=1"},
      {"shop.test", "/app", false, "app=1; dom=1"},
      {"other.cards.shop.test", "/", false, "dom=1"},
      {"notshop.test", "/", false, ""},
      {"10.0.0.1", "/", false, "ip=2"},  // an address has no domains above it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.CookieHeader(c.host, c.path, c.secure, kNow), c.header)
        << c.host << c.path << (c.secure ? " secure" : "");
  }

  // However large the cookies of a host, a small one among them still goes.
  std::vector<Cookie> large;
  for (int i = 0; i < 20; ++i) {
    large.push_back(MakeCookie("big" + std::to_string(i), std::string(4000, 'v')));
  }
  large.push_back(MakeCookie("login", "1"));
  store.ReplaceAll(CookieSource::kFile, large);
  const std::string header = store.CookieHeader("shop.test", "/", false, kNow);
  EXPECT_EQ(header.size(), 20 * (4 + 1 + 4000 + 2) + 10 + 7) << header.substr(0, 80);
  EXPECT_TRUE(header.ends_with("; login=1")) << header.substr(0, 80);

  store.ReplaceAll(CookieSource::kFile, {});
  EXPECT_EQ(store.CookieHeader("cards.shop.test", "/", true, kNow), "");
}

}  // namespace
}  // namespace morvellin

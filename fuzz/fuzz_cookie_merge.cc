// Fuzz target for the cookie file shared by two runs: both load one file,
// each sets and deletes cookies in a store of its own, and they save one after
// the other, each applying the changes its store tells
// (CookieStore::ChangesSinceLoad) to the file's text as the other left it
// (ApplyCookieChangesToText). The file that results must be what a plain
// model says: for every key, the cookie of the last run to save that changed
// it (set it to something other than it loaded, or deleted it before it
// expired), else the file's own; in the file's order, new keys after it;
// nothing expired.
//
// Input: the file's cookies, then the runs' times, then each run's
// operations; every byte read as a small choice (see Reader).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lookup/cookie_file.h"
#include "lookup/cookie_store.h"
#include "tests/support/cookie_text.h"

namespace {

using morvellin::Cookie;

constexpr int64_t kStart = 2'000'000'000;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next byte modulo `choices`; 0 once the input is used up.
  size_t Choice(size_t choices) { return at_ < size_ ? data_[at_++] % choices : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A cookie from three bytes: its key (domains and paths that a file or a
// store writes in more than one way among them), its value and expiry, its
// flags.
Cookie MakeCookie(Reader& in) {
  static const char* const kDomains[] = {"a.test", ".a.test", "A.Test", "b.test"};
  static const char* const kPaths[] = {"/", "", "/x"};
  static const char* const kNames[] = {"n", "N", "m"};
  static const char* const kValues[] = {"", "v1", "v2", "v3"};
  static const int64_t kExpiries[] = {0, kStart - 5, kStart + 3, kStart + 8, kStart + 1000};
  static const char* const kSameSite[] = {"", "Lax"};
  Cookie cookie;
  size_t key = in.Choice(4 * 3 * 3);
  cookie.domain = kDomains[key % 4];
  cookie.path = kPaths[key / 4 % 3];
  cookie.name = kNames[key / 12];
  size_t content = in.Choice(4 * 5);
  cookie.value = kValues[content % 4];
  cookie.expires = kExpiries[content / 4];
  size_t flags = in.Choice(16);
  cookie.host_only = flags & 1;
  cookie.secure = flags & 2;
  cookie.http_only = flags & 4;
  cookie.same_site = kSameSite[flags / 8];
  return cookie;
}

// The plain model: keys in a std::map, normalised by hand. A host-only and
// a domain cookie of one domain, path and name are two keys.
using Key = std::tuple<std::string, bool, std::string, std::string>;

Key KeyOf(const Cookie& cookie) {
  std::string domain = cookie.domain;
  while (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  for (char& c : domain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return {domain, cookie.host_only, cookie.path.empty() ? "/" : cookie.path, cookie.name};
}

// The cookie as a file holds it: the key normalised, no SameSite.
Cookie AsFileHasIt(Cookie cookie) {
  auto [domain, host_only, path, name] = KeyOf(cookie);
  cookie.domain = domain;
  cookie.path = path;
  cookie.same_site.clear();
  return cookie;
}

bool Expired(const Cookie& cookie, int64_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
}

// Cookies by key in the order of their first appearance, each with its last.
struct Ordered {
  std::vector<Key> order;
  std::map<Key, Cookie> cookies;

  void Put(const Cookie& cookie) {
    const Key key = KeyOf(cookie);
    if (!cookies.contains(key)) order.push_back(key);
    cookies[key] = cookie;
  }
  void Erase(const Key& key) {
    if (cookies.erase(key) == 0) return;
    std::erase(order, key);
  }
  std::vector<Cookie> List() const {
    std::vector<Cookie> list;
    for (const Key& key : order) list.push_back(cookies.at(key));
    return list;
  }
};

struct RunOfTheModel {
  int64_t saved_at = 0;
  std::vector<Cookie> loaded;  // the file less what had expired at the load
  std::vector<morvellin::CookieChange> operations;
  std::vector<Cookie> held;             // what the run holds at its save, set order
  std::map<Key, std::optional<Cookie>> effects;  // key → what the run leaves there
};

RunOfTheModel PlayRun(Reader& in, const Ordered& file, int64_t loaded_at, int64_t saved_at) {
  RunOfTheModel run;
  run.saved_at = saved_at;
  // The store as loaded: the file less what had expired.
  Ordered loaded;
  for (const Cookie& cookie : file.List()) {
    if (!Expired(cookie, loaded_at)) loaded.Put(cookie);
  }
  run.loaded = loaded.List();
  Ordered store = loaded;
  const size_t operations = in.Choice(8);
  for (size_t i = 0; i < operations; ++i) {
    const bool remove = in.Choice(4) == 0;
    const Cookie cookie = MakeCookie(in);
    run.operations.push_back({cookie, remove});
    if (remove) {
      store.Erase(KeyOf(cookie));
    } else {
      store.Put(cookie);
    }
  }
  for (const Cookie& cookie : store.List()) {
    if (!Expired(cookie, run.saved_at)) run.held.push_back(cookie);
  }
  std::map<Key, Cookie> held;
  for (const Cookie& cookie : run.held) held[KeyOf(cookie)] = cookie;
  for (const auto& [key, cookie] : held) {
    auto was = loaded.cookies.find(key);
    if (was == loaded.cookies.end() || !(AsFileHasIt(was->second) == AsFileHasIt(cookie) &&
                                         was->second.same_site == cookie.same_site)) {
      run.effects[key] = cookie;
    }
  }
  for (const auto& [key, cookie] : loaded.cookies) {
    if (!held.contains(key) && !Expired(cookie, run.saved_at)) run.effects[key] = std::nullopt;
  }
  return run;
}

std::vector<Cookie> ParseText(const std::string& text) {
  std::vector<Cookie> cookies;
  std::string err;
  FUZZ_CHECK(morvellin::ReadCookieFileText(text, &cookies, &err));
  return cookies;
}

// The changes of `run` as a real store tells them. The store judges expiry
// against the clock, years before these times, so it is loaded with what a
// load at the run's time keeps.
std::vector<morvellin::CookieChange> ChangesOfTheStore(const RunOfTheModel& run) {
  morvellin::CookieStore store;
  store.ReplaceAll(morvellin::CookieSource::kFile, run.loaded);
  for (const morvellin::CookieChange& operation : run.operations) {
    store.Apply(morvellin::CookieSource::kHttp, {operation});
  }
  return store.ChangesSinceLoad(run.saved_at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  std::vector<Cookie> original;
  const size_t count = in.Choice(12);
  for (size_t i = 0; i < count; ++i) original.push_back(MakeCookie(in));
  const std::string original_text = morvellin::testing::FormatCookieFileText(original);

  Ordered model_file;
  for (const Cookie& cookie : original) model_file.Put(AsFileHasIt(cookie));
  // Both runs load the file before either saves; the first saves, then the
  // second.
  const int64_t loaded_at[2] = {kStart + static_cast<int64_t>(in.Choice(3)),
                                kStart + static_cast<int64_t>(in.Choice(3))};
  int64_t saved_at[2];
  saved_at[0] = std::max(loaded_at[0], loaded_at[1]) + static_cast<int64_t>(in.Choice(11));
  saved_at[1] = saved_at[0] + static_cast<int64_t>(in.Choice(11));
  const RunOfTheModel runs[2] = {PlayRun(in, model_file, loaded_at[0], saved_at[0]),
                                 PlayRun(in, model_file, loaded_at[1], saved_at[1])};

  std::string text = original_text;
  for (const RunOfTheModel& run : runs) {
    // The engine: the run's changes, applied over the file as it is now.
    std::string merged, err;
    FUZZ_CHECK(morvellin::ApplyCookieChangesToText(text, ChangesOfTheStore(run), run.saved_at,
                                                   &merged, &err));
    text = std::move(merged);
    // The model: the run's effects over its file.
    for (const Cookie& cookie : run.held) {
      auto effect = run.effects.find(KeyOf(cookie));
      if (effect != run.effects.end()) model_file.Put(AsFileHasIt(cookie));
    }
    for (const auto& [key, effect] : run.effects) {
      if (!effect) model_file.Erase(key);
    }
    for (const Cookie& cookie : model_file.List()) {
      if (Expired(cookie, run.saved_at)) model_file.Erase(KeyOf(cookie));
    }
  }
  const std::vector<Cookie> written = ParseText(text);
  const std::vector<Cookie> expected = model_file.List();
  if (written != expected) {
    std::fprintf(stderr, "written:\n%s\nexpected:\n%s\n", text.c_str(),
                 morvellin::testing::FormatCookieFileText(expected).c_str());
  }
  FUZZ_CHECK(written == expected);
  return 0;
}

// Fuzz target for the cookie changes after a transfer: a store holding some
// cookies takes in the Set-Cookie lines of a few responses. The store must
// end as a plain model of it says (a map by domain, host-only flag, path and
// name).
//
// Input: lines of "<address digit><header>"; lines before a line "=" are
// cookies the store holds first (their headers read from the first address).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lookup/cookie_store.h"
#include "lookup/set_cookie.h"

namespace {

using morvellin::Cookie;
using morvellin::CookieChange;
using Key = std::tuple<std::string, bool, std::string, std::string>;
using Model = std::map<Key, Cookie>;

constexpr const char* kAddresses[] = {
    "http://cards.shop.test/a/b", "https://shop.test/", "http://other.shop.test/x/",
    "http://evil.test/", "http://127.0.0.1/",
};

// The store judges expiry by the clock. Changes that expire within a few
// seconds could expire between the store's reading of the clock and the
// model's, so the target leaves them out.
std::vector<CookieChange> ClearOfTheClock(std::vector<CookieChange> changes, int64_t now) {
  std::erase_if(changes, [now](const CookieChange& change) {
    return !change.removed && change.cookie.expires != 0 && change.cookie.expires < now + 5;
  });
  return changes;
}

Key KeyOf(const Cookie& cookie) {
  return {cookie.domain, cookie.host_only, cookie.path, cookie.name};
}

void ApplyToModel(Model* model, const std::vector<CookieChange>& changes) {
  for (const CookieChange& change : changes) {
    if (change.removed) {
      model->erase(KeyOf(change.cookie));
    } else {
      (*model)[KeyOf(change.cookie)] = change.cookie;
    }
  }
}

Model ModelOf(const std::vector<Cookie>& cookies) {
  Model model;
  for (const Cookie& cookie : cookies) {
    FUZZ_CHECK(model.count(KeyOf(cookie)) == 0);  // one cookie a key
    model[KeyOf(cookie)] = cookie;
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellin;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<ReceivedSetCookie> first, later;
  bool past_separator = false;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line == "=") {
      past_separator = true;
      continue;
    }
    if (line.empty()) continue;
    std::string url = kAddresses[static_cast<unsigned char>(line[0]) % std::size(kAddresses)];
    (past_separator ? later : first).push_back({std::string(line.substr(1)), std::move(url)});
  }

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  CookieStore store;
  std::vector<CookieChange> held = ClearOfTheClock(ChangesFromSetCookies(first, now), now);
  store.Apply(CookieSource::kFile, held);
  Model model = ModelOf(store.Snapshot(now));

  std::vector<CookieChange> changes = ClearOfTheClock(ChangesFromSetCookies(later, now), now);
  store.Apply(CookieSource::kHttp, changes);
  ApplyToModel(&model, changes);
  const std::vector<Cookie> after = store.Snapshot(now);
  FUZZ_CHECK(ModelOf(after) == model);
  return 0;
}

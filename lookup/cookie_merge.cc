// The changes of one run: a hash map from each cookie's key, viewed in the
// cookie, to its place; one pass over each list.
#include "lookup/cookie_merge.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace morvellin {

namespace {

// The cookie as the store and a cookie file keep it.
Cookie Normalized(const Cookie& cookie) {
  Cookie normalized = cookie;
  normalized.domain = NormalizedCookieDomain(cookie.domain);
  if (normalized.path.empty()) normalized.path.push_back('/');
  return normalized;
}

// Each key of a list once, in the place of its first cookie, with its last
// cookie. The keys view the list's cookies, or `domains_` for a domain that
// is not yet as the store keeps it: the list must outlive this.
class KeyedCookies {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit KeyedCookies(const std::vector<Cookie>& list) : domains_(list.size()) {
    cookies_.reserve(list.size());
    places_.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      auto [place, added] = places_.emplace(CookieKeyOf(list[i], &domains_[i]), cookies_.size());
      if (added) {
        cookies_.push_back(&list[i]);
        dropped_.push_back(false);
      } else {
        cookies_[place->second] = &list[i];
      }
    }
  }
  // The place of `cookie`'s key, or kNone.
  size_t Find(const Cookie& cookie) const {
    std::string domain;
    auto place = places_.find(CookieKeyOf(cookie, &domain));
    return place == places_.end() ? kNone : place->second;
  }
  const Cookie& at(size_t place) const { return *cookies_[place]; }
  void Drop(size_t place) { dropped_[place] = true; }

  // The cookies by key, each once, without those dropped.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t i = 0; i < cookies_.size(); ++i) {
      if (!dropped_[i]) visit(*cookies_[i]);
    }
  }

 private:
  std::vector<std::string> domains_;
  std::vector<const Cookie*> cookies_;
  std::vector<bool> dropped_;
  std::unordered_map<CookieKey, size_t, CookieKeyHash> places_;
};

}  // namespace

CookieChanges CookieChangesBetween(const std::vector<Cookie>& loaded,
                                   const std::vector<Cookie>& held, int64_t now) {
  KeyedCookies before(loaded);
  const KeyedCookies after(held);
  CookieChanges changes;
  after.ForEach([&](const Cookie& cookie) {
    const size_t was = before.Find(cookie);
    if (was == KeyedCookies::kNone || !before.at(was).SameAttributes(cookie)) {
      changes.set.push_back(Normalized(cookie));
    }
    if (was != KeyedCookies::kNone) before.Drop(was);
  });
  // What is left of `before` is no longer held.
  before.ForEach([&](const Cookie& cookie) {
    if (!IsExpiredAt(cookie, now)) changes.removed.push_back(Normalized(cookie));
  });
  return changes;
}

}  // namespace morvellin

// The changes of one run and their merge over a cookie file: a hash map from
// each cookie's key to its place, one pass over each list.
#include "lookup/cookie_merge.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace morvellin {

namespace {

// Domain (as the store keeps it), path ("/" when empty) and name, each but
// the last with its length first, so that no bytes of one make two keys equal.
std::string KeyOf(const Cookie& cookie) {
  const std::string domain = NormalizedCookieDomain(cookie.domain);
  const std::string_view path = cookie.path.empty() ? std::string_view("/") : cookie.path;
  std::string key;
  key.reserve(domain.size() + path.size() + cookie.name.size() + 12);
  key += std::to_string(domain.size());
  key += ':';
  key += domain;
  key += std::to_string(path.size());
  key += ':';
  key += path;
  key += cookie.name;
  return key;
}

// The cookie as the store and a cookie file keep it.
Cookie Normalized(Cookie cookie) {
  cookie.domain = NormalizedCookieDomain(cookie.domain);
  if (cookie.path.empty()) cookie.path.push_back('/');
  return cookie;
}

// Each key once, in the place of its first cookie, with its last cookie.
struct KeyedCookies {
  std::vector<Cookie> cookies;
  std::vector<std::string> keys;                   // keys[i] is the key of cookies[i]
  std::unordered_map<std::string, size_t> places;  // key → index
};

KeyedCookies ByKey(const std::vector<Cookie>& list) {
  KeyedCookies keyed;
  keyed.cookies.reserve(list.size());
  keyed.keys.reserve(list.size());
  keyed.places.reserve(list.size());
  for (const Cookie& cookie : list) {
    std::string key = KeyOf(cookie);
    auto [place, added] = keyed.places.emplace(key, keyed.cookies.size());
    if (added) {
      keyed.cookies.push_back(Normalized(cookie));
      keyed.keys.push_back(std::move(key));
    } else {
      keyed.cookies[place->second] = Normalized(cookie);
    }
  }
  return keyed;
}

}  // namespace

CookieChanges CookieChangesBetween(const std::vector<Cookie>& loaded,
                                   const std::vector<Cookie>& held, int64_t now) {
  const KeyedCookies before = ByKey(loaded);
  const KeyedCookies after = ByKey(held);
  CookieChanges changes;
  for (size_t i = 0; i < after.cookies.size(); ++i) {
    auto was = before.places.find(after.keys[i]);
    if (was == before.places.end() || !(before.cookies[was->second] == after.cookies[i])) {
      changes.set.push_back(after.cookies[i]);
    }
  }
  for (size_t i = 0; i < before.cookies.size(); ++i) {
    if (!after.places.contains(before.keys[i]) && !IsExpiredAt(before.cookies[i], now)) {
      changes.removed.push_back(before.cookies[i]);
    }
  }
  return changes;
}

std::vector<Cookie> ApplyCookieChanges(const std::vector<Cookie>& on_disk,
                                       const CookieChanges& changes, int64_t now) {
  KeyedCookies merged = ByKey(on_disk);
  std::vector<bool> dropped(merged.cookies.size(), false);
  for (const Cookie& cookie : changes.removed) {
    auto place = merged.places.find(KeyOf(cookie));
    if (place != merged.places.end()) dropped[place->second] = true;
  }
  for (const Cookie& cookie : changes.set) {
    std::string key = KeyOf(cookie);
    auto [place, added] = merged.places.emplace(key, merged.cookies.size());
    if (added) {
      merged.cookies.push_back(Normalized(cookie));
      merged.keys.push_back(std::move(key));
      dropped.push_back(false);
    } else {
      merged.cookies[place->second] = Normalized(cookie);
      dropped[place->second] = false;
    }
  }
  std::vector<Cookie> result;
  result.reserve(merged.cookies.size());
  for (size_t i = 0; i < merged.cookies.size(); ++i) {
    if (!dropped[i] && !IsExpiredAt(merged.cookies[i], now)) {
      result.push_back(std::move(merged.cookies[i]));
    }
  }
  return result;
}

}  // namespace morvellin

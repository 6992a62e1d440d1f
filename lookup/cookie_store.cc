// The shared cookie store: a list of cookies in first-set order with an index
// by key and one by domain, all under one mutex; observers hear about changes
// after it is released.
#include "lookup/cookie_store.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <utility>

#include "lookup/text.h"

namespace morvellin {

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

Cookie Normalized(Cookie cookie) {
  cookie.domain = NormalizedCookieDomain(cookie.domain);
  if (cookie.path.empty()) cookie.path.push_back('/');
  return cookie;
}

// Domain, path and name, each with its length first so that no choice of
// bytes in one can make two keys equal.
std::string KeyOf(const Cookie& cookie) {
  std::string key;
  key.reserve(cookie.domain.size() + cookie.path.size() + cookie.name.size() + 12);
  for (const std::string* part : {&cookie.domain, &cookie.path}) {
    key += std::to_string(part->size());
    key += ':';
    key += *part;
  }
  key += cookie.name;
  return key;
}

bool IsIpAddress(std::string_view host) {
  return host.starts_with('[') ||
         (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// RFC 6265, 5.1.4: the cookie's path is the request's, or a folder of it.
bool PathMatches(std::string_view cookie_path, std::string_view request_path) {
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

}  // namespace

bool IsExpiredAt(const Cookie& cookie, int64_t now) {
  return cookie.expires != 0 && cookie.expires <= now;
}

std::string NormalizedCookieDomain(std::string_view domain) {
  while (domain.starts_with('.')) domain.remove_prefix(1);
  return LowerAscii(domain);
}

bool Cookie::SameKey(const Cookie& other) const {
  return domain == other.domain && path == other.path && name == other.name;
}

std::vector<Cookie> CookieStore::Snapshot(int64_t now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Cookie> result;
  result.reserve(cookies_.size());
  for (const Cookie& cookie : cookies_) {
    if (!IsExpiredAt(cookie, now)) result.push_back(cookie);
  }
  return result;
}

std::vector<Cookie> CookieStore::Snapshot() const { return Snapshot(Now()); }

std::string CookieStore::CookieHeader(std::string_view host, std::string_view path, bool secure,
                                      int64_t now) const {
  struct Match {
    uint64_t order;
    const Cookie* cookie;
  };
  std::vector<Match> matches;
  std::lock_guard<std::mutex> lock(mutex_);
  // The host itself, then each domain above it: "a.shop.test", "shop.test",
  // "test". An IP address has no domains above it.
  std::string_view domain = host;
  while (!domain.empty()) {
    auto found = domains_.find(std::string(domain));
    if (found != domains_.end()) {
      const bool is_host = domain.size() == host.size();
      for (const auto& [order, cookie] : found->second) {
        if ((is_host || !cookie->host_only) && (secure || !cookie->secure) &&
            !IsExpiredAt(*cookie, now) && PathMatches(cookie->path, path)) {
          matches.push_back({order, cookie});
        }
      }
    }
    size_t dot = domain.find('.');
    if (dot == std::string_view::npos || IsIpAddress(host)) break;
    domain.remove_prefix(dot + 1);
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.cookie->path.size() != b.cookie->path.size()) {
      return a.cookie->path.size() > b.cookie->path.size();
    }
    return a.order < b.order;
  });
  std::string header;
  for (const Match& match : matches) {
    if (!header.empty()) header += "; ";
    header += match.cookie->name;
    header += '=';
    header += match.cookie->value;
  }
  return header;
}

bool CookieStore::ApplyLocked(const Cookie& given, bool removed, int64_t now,
                              std::vector<CookieChange>* made) {
  Cookie cookie = Normalized(given);
  std::string key = KeyOf(cookie);
  auto held = index_.find(key);
  // Setting a cookie that has already expired deletes it, as in a browser.
  if (removed || IsExpiredAt(cookie, now)) {
    if (held == index_.end()) return false;
    auto domain = domains_.find(cookie.domain);
    domain->second.erase(held->second.order);
    if (domain->second.empty()) domains_.erase(domain);
    if (made != nullptr) made->push_back({std::move(*held->second.place), true});
    cookies_.erase(held->second.place);
    index_.erase(held);
  } else if (held == index_.end()) {
    const uint64_t order = next_order_++;
    cookies_.push_back(std::move(cookie));
    const Cookie& added = cookies_.back();
    domains_[added.domain].emplace(order, &added);
    index_.emplace(std::move(key), Held{std::prev(cookies_.end()), order});
    if (made != nullptr) made->push_back({added, false});
  } else if (!(*held->second.place == cookie)) {
    *held->second.place = std::move(cookie);
    if (made != nullptr) made->push_back({*held->second.place, false});
  } else {
    return false;
  }
  return true;
}

void CookieStore::Apply(CookieSource source,
                        const std::vector<CookieChange>& changes) {
  std::vector<CookieChange> made;
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = Now();
    // The changes are gathered only for an observer to hear.
    std::vector<CookieChange>* gathered = observer_ ? &made : nullptr;
    bool changed = false;
    for (const CookieChange& change : changes) {
      changed = ApplyLocked(change.cookie, change.removed, now, gathered) || changed;
    }
    if (!changed) return;
    if (source != CookieSource::kBrowser) ++non_browser_changes_;
    observer = observer_;
  }
  if (observer) observer(source, made);
}

void CookieStore::ReplaceAll(CookieSource source,
                             const std::vector<Cookie>& cookies) {
  ReplaceAllIfUnchanged(source, cookies, std::nullopt);
}

bool CookieStore::ReplaceAllIfUnchanged(CookieSource source,
                                        const std::vector<Cookie>& cookies,
                                        uint64_t non_browser_changes) {
  return ReplaceAllIfUnchanged(source, cookies, std::optional(non_browser_changes));
}

bool CookieStore::ReplaceAllIfUnchanged(CookieSource source,
                                        const std::vector<Cookie>& cookies,
                                        std::optional<uint64_t> non_browser_changes) {
  std::vector<CookieChange> made;
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (non_browser_changes && *non_browser_changes != non_browser_changes_) return false;
    const int64_t now = Now();
    std::vector<CookieChange>* gathered = observer_ ? &made : nullptr;
    // First every held cookie whose key the new set lacks goes, then the new
    // set is applied over what is left; a key given twice keeps its last.
    std::vector<Cookie> dropped;
    if (!cookies_.empty()) {
      std::unordered_set<std::string> kept;
      kept.reserve(cookies.size());
      for (const Cookie& cookie : cookies) kept.insert(KeyOf(Normalized(cookie)));
      for (const Cookie& held : cookies_) {
        if (!kept.contains(KeyOf(held))) dropped.push_back(held);
      }
    }
    index_.reserve(cookies_.size() + cookies.size());
    bool changed = false;
    for (const Cookie& cookie : dropped) {
      changed = ApplyLocked(cookie, true, now, gathered) || changed;
    }
    for (const Cookie& cookie : cookies) {
      changed = ApplyLocked(cookie, false, now, gathered) || changed;
    }
    if (!changed) return true;
    if (source != CookieSource::kBrowser) ++non_browser_changes_;
    observer = observer_;
  }
  if (observer) observer(source, made);
  return true;
}

uint64_t CookieStore::NonBrowserChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return non_browser_changes_;
}

void CookieStore::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace morvellin

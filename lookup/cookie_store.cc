// The shared cookie store: a list of cookies in first-set order with an index
// by key, and a bounded log of the changes made, all under one mutex;
// observers hear about changes after it is released.
#include "lookup/cookie_store.h"

#include <atomic>
#include <ctime>
#include <optional>
#include <unordered_set>
#include <utility>

#include "lookup/text.h"

namespace morvellin {

namespace {

// Enough for the changes of many lookups and pane updates between two
// requests; a copy that falls further behind reloads the whole store.
constexpr size_t kLoggedChanges = 4096;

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

uint64_t NextStoreId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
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

CookieStore::CookieStore() : id_(NextStoreId()) {}

std::vector<Cookie> CookieStore::Snapshot(int64_t now, uint64_t* change_count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Cookie> result;
  result.reserve(cookies_.size());
  for (const Cookie& cookie : cookies_) {
    if (!IsExpiredAt(cookie, now)) result.push_back(cookie);
  }
  if (change_count != nullptr) *change_count = change_count_;
  return result;
}

std::vector<Cookie> CookieStore::Snapshot(int64_t now) const { return Snapshot(now, nullptr); }

std::vector<Cookie> CookieStore::Snapshot() const { return Snapshot(Now(), nullptr); }

bool CookieStore::ChangesSince(uint64_t change_count, std::vector<CookieChange>* changes,
                               uint64_t* new_change_count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  changes->clear();
  *new_change_count = change_count_;
  if (change_count == change_count_) return true;
  if (change_count > change_count_ || log_.empty() || log_.front().number > change_count + 1) {
    return false;
  }
  for (auto entry = log_.begin() + static_cast<ptrdiff_t>(change_count + 1 - log_.front().number);
       entry != log_.end(); ++entry) {
    changes->push_back(entry->change);
  }
  return true;
}

std::vector<CookieChange> CookieStore::ApplyLocked(
    const std::vector<CookieChange>& changes) {
  const int64_t now = Now();
  std::vector<CookieChange> made;
  for (const CookieChange& change : changes) {
    Cookie cookie = Normalized(change.cookie);
    std::string key = KeyOf(cookie);
    auto held = index_.find(key);
    // Setting a cookie that has already expired deletes it, as in a browser.
    if (change.removed || IsExpiredAt(cookie, now)) {
      if (held == index_.end()) continue;
      made.push_back({std::move(*held->second), true});
      cookies_.erase(held->second);
      index_.erase(held);
    } else if (held == index_.end()) {
      cookies_.push_back(cookie);
      index_.emplace(std::move(key), std::prev(cookies_.end()));
      made.push_back({std::move(cookie), false});
    } else if (!(*held->second == cookie)) {
      *held->second = cookie;
      made.push_back({std::move(cookie), false});
    }
  }
  LogLocked(made);
  return made;
}

void CookieStore::LogLocked(const std::vector<CookieChange>& made) {
  for (const CookieChange& change : made) {
    log_.push_back({++change_count_, change});
    if (log_.size() > kLoggedChanges) log_.pop_front();
  }
}

void CookieStore::Apply(CookieSource source,
                        const std::vector<CookieChange>& changes) {
  std::vector<CookieChange> made;
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made = ApplyLocked(changes);
    if (made.empty()) return;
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
    // First every held cookie whose key the new set lacks goes, then the new
    // set is applied over what is left; a key given twice keeps its last.
    std::vector<CookieChange> changes;
    std::unordered_set<std::string> kept;
    kept.reserve(cookies.size());
    std::vector<CookieChange> additions;
    additions.reserve(cookies.size());
    for (const Cookie& cookie : cookies) {
      additions.push_back({Normalized(cookie), false});
      kept.insert(KeyOf(additions.back().cookie));
    }
    for (const Cookie& held : cookies_) {
      if (!kept.contains(KeyOf(held))) changes.push_back({held, true});
    }
    changes.insert(changes.end(), std::make_move_iterator(additions.begin()),
                   std::make_move_iterator(additions.end()));
    made = ApplyLocked(changes);
    if (made.empty()) return true;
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

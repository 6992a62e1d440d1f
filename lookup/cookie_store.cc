// The shared cookie store: a list of cookies in first-set order that owns
// them, an index from each key to its node, and for each domain a list
// threaded through the nodes in the same order; beside them, for each key
// changed since the last load, what it held then. All under one mutex, and
// observers hear about changes after it is released. Setting a cookie
// allocates its node, its strings and its index entry and looks up its key
// and its domain once each, so that a store loads in time linear in its
// size.
#include "lookup/cookie_store.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "lookup/text.h"

namespace morvellin {

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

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

void NormalizeCookieKey(Cookie* cookie) {
  // A domain that is already as kept is left as it is, without a copy.
  if (cookie->domain.starts_with('.') ||
      std::any_of(cookie->domain.begin(), cookie->domain.end(),
                  [](char c) { return c >= 'A' && c <= 'Z'; })) {
    cookie->domain = NormalizedCookieDomain(cookie->domain);
  }
  if (cookie->path.empty()) cookie->path.push_back('/');
}

CookieKey CookieKeyOf(const Cookie& cookie) {
  return {cookie.domain, cookie.host_only, cookie.path, cookie.name};
}

size_t CookieKeyHash::operator()(const CookieKey& key) const {
  const std::hash<std::string_view> hash;
  return ((hash(key.domain) * 2 + key.host_only) * 31 + hash(key.path)) * 31 + hash(key.name);
}

size_t CookieStore::DomainHash::operator()(std::string_view domain) const {
  return std::hash<std::string_view>()(domain);
}

std::vector<Cookie> CookieStore::Snapshot(int64_t now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Cookie> result;
  result.reserve(cookies_.size());
  for (const Node& node : cookies_) {
    if (!IsExpiredAt(node.cookie, now)) result.push_back(node.cookie);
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
    auto found = domains_.find(domain);
    if (found != domains_.end()) {
      const bool is_host = domain.size() == host.size();
      for (const Node* node = found->second.first; node != nullptr; node = node->domain_next) {
        const Cookie& cookie = node->cookie;
        if ((is_host || !cookie.host_only) && (secure || !cookie.secure) &&
            !IsExpiredAt(cookie, now) && PathMatches(cookie.path, path)) {
          matches.push_back({node->order, &cookie});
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

void CookieStore::NoteEditLocked(CookieSource source, const Cookie& key, const Node* held) {
  if (!loaded_ || source == CookieSource::kFile || edited_.contains(CookieKeyOf(key))) return;
  Edit& edit = edits_.emplace_back(Edit{held != nullptr ? held->cookie : key, held != nullptr});
  edited_.insert(CookieKeyOf(edit.before));
}

void CookieStore::RemoveLocked(CookieSource source, List::iterator node,
                               std::vector<CookieChange>* made) {
  NoteEditLocked(source, node->cookie, &*node);
  index_.erase(CookieKeyOf(node->cookie));
  auto domain = domains_.find(node->cookie.domain);
  Chain& chain = domain->second;
  (node->domain_prev != nullptr ? node->domain_prev->domain_next : chain.first) =
      node->domain_next;
  (node->domain_next != nullptr ? node->domain_next->domain_prev : chain.last) =
      node->domain_prev;
  if (chain.first == nullptr) domains_.erase(domain);
  if (made != nullptr) made->push_back({std::move(node->cookie), true});
  cookies_.erase(node);
}

bool CookieStore::ApplyLocked(CookieSource source, Cookie given, bool removed, int64_t now,
                              std::vector<CookieChange>* made, Node** holder) {
  if (holder != nullptr) *holder = nullptr;
  NormalizeCookieKey(&given);
  auto held = index_.find(CookieKeyOf(given));
  // Setting a cookie that has already expired deletes it, as in a browser.
  if (removed || IsExpiredAt(given, now)) {
    if (held == index_.end()) return false;
    RemoveLocked(source, held->second, made);
    return true;
  }
  if (held == index_.end()) {
    NoteEditLocked(source, given, nullptr);
    Node& node = cookies_.emplace_back(Node{std::move(given), next_order_++});
    index_.emplace(CookieKeyOf(node.cookie), std::prev(cookies_.end()));
    auto domain = domains_.find(node.cookie.domain);
    if (domain == domains_.end()) domain = domains_.emplace(node.cookie.domain, Chain()).first;
    Chain& chain = domain->second;
    node.domain_prev = chain.last;
    (chain.last != nullptr ? chain.last->domain_next : chain.first) = &node;
    chain.last = &node;
    if (made != nullptr) made->push_back({node.cookie, false});
    if (holder != nullptr) *holder = &node;
    return true;
  }
  Node& node = *held->second;
  if (holder != nullptr) *holder = &node;
  if (node.cookie == given) return false;
  NoteEditLocked(source, given, &node);
  // The key stays, and so do the strings that the index views: only what is
  // not the key is taken over.
  node.cookie.value = std::move(given.value);
  node.cookie.secure = given.secure;
  node.cookie.http_only = given.http_only;
  node.cookie.expires = given.expires;
  node.cookie.same_site = std::move(given.same_site);
  if (made != nullptr) made->push_back({node.cookie, false});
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
      changed = ApplyLocked(source, change.cookie, change.removed, now, gathered) || changed;
    }
    if (!changed) return;
    if (source != CookieSource::kBrowser) ++non_browser_changes_;
    observer = observer_;
  }
  if (observer) observer(source, made);
}

void CookieStore::ReplaceAll(CookieSource source, std::vector<Cookie> cookies) {
  Replace(source, std::move(cookies), std::nullopt);
}

bool CookieStore::ReplaceAllIfUnchanged(CookieSource source, std::vector<Cookie> cookies,
                                        uint64_t non_browser_changes) {
  return Replace(source, std::move(cookies), non_browser_changes);
}

bool CookieStore::Replace(CookieSource source, std::vector<Cookie> cookies,
                          std::optional<uint64_t> non_browser_changes) {
  std::vector<CookieChange> made;
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (non_browser_changes && *non_browser_changes != non_browser_changes_) return false;
    const int64_t now = Now();
    if (source == CookieSource::kFile) {
      loaded_ = true;
      edits_.clear();
      edited_.clear();
    }
    // Every cookie given is set and its key's node marked as given in this
    // replacement; then every node that was not goes. The observer hears of
    // those first, then of what was set.
    std::vector<CookieChange> set;
    std::vector<CookieChange>* gathered = observer_ ? &set : nullptr;
    const uint64_t replacement = ++replacements_;
    bool changed = false;
    index_.reserve(cookies.size());
    for (Cookie& cookie : cookies) {
      Node* holder;
      changed = ApplyLocked(source, std::move(cookie), false, now, gathered, &holder) || changed;
      if (holder != nullptr) holder->replacement = replacement;
    }
    for (auto node = cookies_.begin(); node != cookies_.end();) {
      const auto at = node++;
      if (at->replacement == replacement) continue;
      RemoveLocked(source, at, observer_ ? &made : nullptr);
      changed = true;
    }
    if (!changed) return true;
    made.insert(made.end(), std::make_move_iterator(set.begin()),
                std::make_move_iterator(set.end()));
    if (source != CookieSource::kBrowser) ++non_browser_changes_;
    observer = observer_;
  }
  if (observer) observer(source, made);
  return true;
}

std::vector<CookieChange> CookieStore::ChangesSinceLoad(int64_t now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CookieChange> changes;
  std::vector<const Node*> set;
  auto held_unexpired = [&](const Cookie& key) -> const Node* {
    auto found = index_.find(CookieKeyOf(key));
    if (found == index_.end() || IsExpiredAt(found->second->cookie, now)) return nullptr;
    return &*found->second;
  };
  if (!loaded_) {
    for (const Node& node : cookies_) {
      if (!IsExpiredAt(node.cookie, now)) set.push_back(&node);
    }
  }
  for (const Edit& edit : edits_) {
    if (const Node* node = held_unexpired(edit.before)) {
      if (!edit.held || !(node->cookie == edit.before)) set.push_back(node);
    } else if (edit.held && !IsExpiredAt(edit.before, now)) {
      changes.push_back({edit.before, true});
    }
  }
  std::sort(set.begin(), set.end(),
            [](const Node* a, const Node* b) { return a->order < b->order; });
  for (const Node* node : set) changes.push_back({node->cookie, false});
  return changes;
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

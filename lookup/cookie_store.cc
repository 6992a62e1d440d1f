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

// The key of a cookie that the store holds, whose domain is already as it
// keeps it: nothing is normalized into `unused`.
CookieKey HeldKey(const Cookie& cookie) {
  std::string unused;
  return CookieKeyOf(cookie, &unused);
}

void CopyAttributes(const Cookie& from, Cookie* to) {
  to->value = from.value;
  to->secure = from.secure;
  to->http_only = from.http_only;
  to->expires = from.expires;
  to->same_site = from.same_site;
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

bool IsNormalizedCookieDomain(std::string_view domain) {
  return !domain.starts_with('.') &&
         std::none_of(domain.begin(), domain.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string NormalizedCookieDomain(std::string_view domain) {
  while (domain.starts_with('.')) domain.remove_prefix(1);
  return LowerAscii(domain);
}

bool Cookie::SameKey(const Cookie& other) const {
  std::string mine, theirs;
  return CookieKeyOf(*this, &mine) == CookieKeyOf(other, &theirs);
}

bool Cookie::SameAttributes(const Cookie& other) const {
  return value == other.value && secure == other.secure &&
         http_only == other.http_only && expires == other.expires &&
         same_site == other.same_site;
}

size_t CookieKeyHash::operator()(const CookieKey& key) const {
  const std::hash<std::string_view> hash;
  return ((hash(key.domain) * 2 + key.host_only) * 31 + hash(key.path)) * 31 + hash(key.name);
}

CookieKey CookieKeyOf(std::string_view domain, bool host_only, std::string_view path,
                      std::string_view name, std::string* normalized) {
  if (!IsNormalizedCookieDomain(domain)) {
    *normalized = NormalizedCookieDomain(domain);
    domain = *normalized;
  }
  return {domain, host_only, path.empty() ? std::string_view("/") : path, name};
}

CookieKey CookieKeyOf(const Cookie& cookie, std::string* normalized) {
  return CookieKeyOf(cookie.domain, cookie.host_only, cookie.path, cookie.name, normalized);
}

size_t CookieStore::IndexHash::operator()(List::iterator node) const {
  return CookieKeyHash()(HeldKey(node->cookie));
}

bool CookieStore::IndexEqual::operator()(List::iterator a, List::iterator b) const {
  return HeldKey(a->cookie) == HeldKey(b->cookie);
}

bool CookieStore::IndexEqual::operator()(const CookieKey& key, List::iterator node) const {
  return key == HeldKey(node->cookie);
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

void CookieStore::NoteEditLocked(CookieSource source, const CookieKey& key, const Node* held) {
  if (!loaded_ || source == CookieSource::kFile || edited_.contains(key)) return;
  Edit& edit = edits_.emplace_back();
  if (held != nullptr) {
    edit.before = held->cookie;
    edit.held = true;
  } else {
    edit.before.domain = key.domain;
    edit.before.host_only = key.host_only;
    edit.before.path = key.path;
    edit.before.name = key.name;
  }
  edited_.insert(HeldKey(edit.before));
}

void CookieStore::RemoveLocked(CookieSource source, List::iterator node,
                               std::vector<CookieChange>* made) {
  NoteEditLocked(source, HeldKey(node->cookie), &*node);
  index_.erase(node);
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
  if (!IsNormalizedCookieDomain(given.domain)) given.domain = NormalizedCookieDomain(given.domain);
  if (given.path.empty()) given.path = "/";
  // The key as the store keeps it, viewed in `given`, which is moved into a
  // new node only after its last use.
  const CookieKey key = HeldKey(given);
  auto held = index_.find(key);
  // Setting a cookie that has already expired deletes it, as in a browser.
  if (removed || IsExpiredAt(given, now)) {
    if (held == index_.end()) return false;
    RemoveLocked(source, *held, made);
    return true;
  }
  if (held == index_.end()) {
    NoteEditLocked(source, key, nullptr);
    Node& node = cookies_.emplace_back(Node{std::move(given), next_order_++});
    index_.insert(std::prev(cookies_.end()));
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
  Node& node = **held;
  if (holder != nullptr) *holder = &node;
  if (node.cookie.SameAttributes(given)) return false;
  // Only what is not the key changes, so the index stays as it is.
  NoteEditLocked(source, key, &node);
  CopyAttributes(given, &node.cookie);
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

namespace {

// A NextCookie that gives a list's cookies.
CookieStore::NextCookie Each(const std::vector<Cookie>& cookies) {
  return [&cookies, next = size_t{0}](Cookie* cookie) mutable {
    if (next == cookies.size()) return false;
    *cookie = cookies[next++];
    return true;
  };
}

}  // namespace

void CookieStore::ReplaceAll(CookieSource source, const std::vector<Cookie>& cookies) {
  ReplaceAllIfUnchanged(source, Each(cookies), cookies.size(), std::nullopt);
}

void CookieStore::ReplaceAllFrom(CookieSource source, const NextCookie& next,
                                 size_t expected) {
  ReplaceAllIfUnchanged(source, next, expected, std::nullopt);
}

bool CookieStore::ReplaceAllIfUnchanged(CookieSource source,
                                        const std::vector<Cookie>& cookies,
                                        uint64_t non_browser_changes) {
  return ReplaceAllIfUnchanged(source, Each(cookies), cookies.size(),
                               std::optional(non_browser_changes));
}

bool CookieStore::ReplaceAllIfUnchanged(CookieSource source, const NextCookie& next,
                                        size_t expected,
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
    index_.reserve(std::max(index_.size(), expected));
    bool changed = false;
    Cookie cookie;
    while (next(&cookie)) {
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

void CookieStore::ChangedSinceLoad(int64_t now, std::vector<Cookie>* before,
                                   std::vector<Cookie>* after) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_) {
    for (const Node& node : cookies_) {
      if (!IsExpiredAt(node.cookie, now)) after->push_back(node.cookie);
    }
    return;
  }
  std::vector<const Node*> held;
  for (const Edit& edit : edits_) {
    if (edit.held) before->push_back(edit.before);
    auto node = index_.find(HeldKey(edit.before));
    if (node != index_.end() && !IsExpiredAt((*node)->cookie, now)) held.push_back(&**node);
  }
  std::sort(held.begin(), held.end(),
            [](const Node* a, const Node* b) { return a->order < b->order; });
  for (const Node* node : held) after->push_back(node->cookie);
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

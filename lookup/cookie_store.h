// The one cookie store that the lookups, the version check and the browser
// pane share.
//
// The store holds cookies as a browser keeps them, in the order they were
// first set, and is the engine's only cookie jar: every hop of every HTTP
// request of the engine sends the Cookie header the store builds for it and
// hands back what the response set or deleted; the window's browser pane is
// bridged to it both ways.
//
// Threads: every method may be called from any thread; one mutex guards all
// of the state. The observer runs on the thread that made the change, after
// the lock has been released.
#ifndef MORVELLIN_LOOKUP_COOKIE_STORE_H_
#define MORVELLIN_LOOKUP_COOKIE_STORE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvellin {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;      // lower case, without a leading dot
  bool host_only = true;   // false: also sent to every subdomain of `domain`
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;     // Unix time in seconds; 0 for a session cookie
  std::string same_site;   // "None", "Lax", "Strict", or empty when unsaid

  bool operator==(const Cookie&) const = default;
};

// Makes `cookie`'s domain and path as the store and a cookie file keep them:
// ASCII letters of the domain lowered and its leading dots dropped (cookie
// files and Domain attributes write ".shop.test"), an empty path "/". Every
// cookie that comes in passes here (a Set-Cookie header, a file's line, the
// browser pane's cookie, Apply), so that its key is then its fields as they
// stand (CookieKeyOf).
void NormalizeCookieKey(Cookie* cookie);
// A domain as NormalizeCookieKey makes it.
std::string NormalizedCookieDomain(std::string_view domain);

// A cookie's key, viewed in its strings: its domain, whether it is host-only,
// its path and its name. Cookies with one key replace each other. A
// host-only cookie and a domain cookie of one domain, path and name are two
// cookies, as in curl and browsers: a site may set both.
struct CookieKey {
  std::string_view domain;
  bool host_only = true;
  std::string_view path, name;
  bool operator==(const CookieKey&) const = default;
};
struct CookieKeyHash {
  size_t operator()(const CookieKey& key) const;
};
// The key of a cookie that NormalizeCookieKey has passed; it views `cookie`,
// which must outlive it.
CookieKey CookieKeyOf(const Cookie& cookie);

// Whether `cookie` has expired at `now` (Unix seconds); a session cookie
// (expires 0) never has.
bool IsExpiredAt(const Cookie& cookie, int64_t now);

// Who changed the store; the bridge to the browser pane uses it to avoid
// echoing the pane's own changes back to it.
enum class CookieSource { kHttp, kBrowser, kFile };

struct CookieChange {
  Cookie cookie;
  bool removed = false;  // true: the cookie with this key is gone
};

class CookieStore {
 public:
  CookieStore() = default;
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  using Observer =
      std::function<void(CookieSource, const std::vector<CookieChange>&)>;

  // The cookies that have not expired at `now` (Unix seconds).
  std::vector<Cookie> Snapshot(int64_t now) const;
  std::vector<Cookie> Snapshot() const;

  // Adds, replaces or removes cookies by key, then tells the observer about
  // the changes that altered the store.
  void Apply(CookieSource source, const std::vector<CookieChange>& changes);

  // Makes the store hold exactly `cookies`, as one change from `source`; a
  // key given twice keeps its last cookie, in the place of its first. From
  // kFile, it is a load: what ChangesSinceLoad tells changes from.
  void ReplaceAll(CookieSource source, std::vector<Cookie> cookies);

  // ReplaceAll, done only while NonBrowserChanges() still equals
  // `non_browser_changes`, checked under the same lock; false otherwise. The
  // bridge uses it so that a snapshot of the browser pane never undoes a
  // change that reached the store after the snapshot was asked for.
  bool ReplaceAllIfUnchanged(CookieSource source, std::vector<Cookie> cookies,
                             uint64_t non_browser_changes);

  // Counts the changes made by sources other than the browser pane, so that
  // the bridge can tell whether a snapshot of the pane is still current.
  uint64_t NonBrowserChanges() const;

  // What sources other than a cookie file changed since the store last
  // loaded one, judged at `now` (Unix seconds): each changed key once, with
  // the cookie it holds now or, when it holds none unexpired, the removal
  // of the cookie it held at the load (none when that one has expired by
  // `now`: expiring is no change). Removals come first, then the cookies
  // set, in first-set order. A key set back to what it held at the load is
  // no change. Costs what the changes cost, not what the store holds. A
  // store that never loaded a file tells all its unexpired cookies as set.
  std::vector<CookieChange> ChangesSinceLoad(int64_t now) const;

  // One observer at a time; an empty function removes it.
  void SetObserver(Observer observer);

  // The value of the Cookie header for a request to `host` (lower case) at
  // `path` (without the query) over a secure connection or not, at `now`:
  // every unexpired cookie that the store holds for it, each once, longer
  // paths first, then in first-set order (RFC 6265, 5.4); empty when none
  // matches. Cost grows with the cookies of the host's domains, not with the
  // store.
  std::string CookieHeader(std::string_view host, std::string_view path, bool secure,
                           int64_t now) const;

 private:
  // A held cookie, on the list of its domain's cookies in first-set order.
  struct Node {
    Cookie cookie;
    uint64_t order;  // when the key was first set; replacing keeps it
    uint64_t replacement = 0;  // the last ReplaceAll that gave its key
    Node* domain_prev = nullptr;
    Node* domain_next = nullptr;
  };
  // The store's own cookies in first-set order; the nodes never move, so
  // the index and the lists of each domain may point into them.
  using List = std::list<Node>;
  struct Chain {
    Node* first = nullptr;
    Node* last = nullptr;
  };
  struct DomainHash {
    using is_transparent = void;
    size_t operator()(std::string_view domain) const;
  };
  // A key changed since the last load and its cookie then (only the key
  // when the store held none).
  struct Edit {
    Cookie before;
    bool held = false;
  };

  bool Replace(CookieSource source, std::vector<Cookie> cookies,
               std::optional<uint64_t> non_browser_changes);
  // Sets or removes one cookie for `source`; true when that changed the
  // store. The change goes to `made` when it is given, and the node that
  // holds the key afterwards (null: none) to `holder`.
  bool ApplyLocked(CookieSource source, Cookie cookie, bool removed, int64_t now,
                   std::vector<CookieChange>* made, Node** holder = nullptr);
  void RemoveLocked(CookieSource source, List::iterator node, std::vector<CookieChange>* made);
  // Keeps what `key` held before its first change since the load, unless
  // `source` is a file or no file was loaded. `held` is its node, or null.
  void NoteEditLocked(CookieSource source, const Cookie& key, const Node* held);

  mutable std::mutex mutex_;
  // Guarded by mutex_: the cookies; the index from each key, which views
  // its node's cookie (a key never changes in a node), to the node; the
  // cookies of each domain; whether a file was loaded and the edits since
  // the last load with their keys (which view the edits' cookies: a deque
  // does not move what it holds); the next first-set number, the count of
  // non-browser changes and the observer.
  List cookies_;
  std::unordered_map<CookieKey, List::iterator, CookieKeyHash> index_;
  std::unordered_map<std::string, Chain, DomainHash, std::equal_to<>> domains_;
  bool loaded_ = false;
  std::deque<Edit> edits_;
  std::unordered_set<CookieKey, CookieKeyHash> edited_;
  uint64_t next_order_ = 0;
  uint64_t replacements_ = 0;
  uint64_t non_browser_changes_ = 0;
  Observer observer_;
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_COOKIE_STORE_H_

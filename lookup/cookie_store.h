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

  // Cookies with the same key (CookieKeyOf) replace each other.
  bool SameKey(const Cookie& other) const;
  // Everything but the key is equal: what replacing a cookie may change.
  bool SameAttributes(const Cookie& other) const;
  bool operator==(const Cookie&) const = default;
};

// A cookie's key, viewed in strings that must outlive it: the domain as the
// store keeps it, whether the cookie is host-only, the path ("/" when empty)
// and the name. A host-only cookie and a domain cookie of one domain, path
// and name are two cookies, as in curl and browsers: a site may set both.
struct CookieKey {
  std::string_view domain;
  bool host_only = true;
  std::string_view path, name;
  bool operator==(const CookieKey&) const = default;
};
struct CookieKeyHash {
  size_t operator()(const CookieKey& key) const;
};

// The key of `cookie`, viewed in its strings; when its domain is not yet as
// the store keeps it, the kept form goes to `*normalized`, which the key then
// views too. Every key is made here.
CookieKey CookieKeyOf(const Cookie& cookie, std::string* normalized);
// The same for a cookie's fields that are not (yet) a Cookie, such as a
// cookie file's line.
CookieKey CookieKeyOf(std::string_view domain, bool host_only, std::string_view path,
                      std::string_view name, std::string* normalized);

// Whether `cookie` has expired at `now` (Unix seconds); a session cookie
// (expires 0) never has.
bool IsExpiredAt(const Cookie& cookie, int64_t now);

// A cookie domain as the store keeps it: ASCII letters lowered, leading dots
// dropped (cookie files and Set-Cookie headers may write ".shop.test").
std::string NormalizedCookieDomain(std::string_view domain);
// Whether `domain` is already as NormalizedCookieDomain makes it.
bool IsNormalizedCookieDomain(std::string_view domain);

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
  // key given twice keeps its last cookie. From kFile, it is a load: what
  // the store holds then is what ChangedSinceLoad tells changes from.
  void ReplaceAll(CookieSource source, const std::vector<Cookie>& cookies);
  // The same for the cookies that `next` gives, one a call until it returns
  // false: a large file loads without a list of all of its cookies.
  // `expected` is how many it gives, when known, so that the index is made
  // large enough at once.
  using NextCookie = std::function<bool(Cookie*)>;
  void ReplaceAllFrom(CookieSource source, const NextCookie& next, size_t expected = 0);

  // ReplaceAll, done only while NonBrowserChanges() still equals
  // `non_browser_changes`, checked under the same lock; false otherwise. The
  // bridge uses it so that a snapshot of the browser pane never undoes a
  // change that reached the store after the snapshot was asked for.
  bool ReplaceAllIfUnchanged(CookieSource source, const std::vector<Cookie>& cookies,
                             uint64_t non_browser_changes);

  // Counts the changes made by sources other than the browser pane, so that
  // the bridge can tell whether a snapshot of the pane is still current.
  uint64_t NonBrowserChanges() const;

  // The keys that sources other than a cookie file set or removed since the
  // store last loaded one: `before` gets their cookies as the load left
  // them, `after` those that the store holds unexpired at `now`, in
  // first-set order. The store's other cookies are as loaded, so that a
  // run's changes to its cookie file follow from these two alone
  // (cookie_merge.h). Costs what the changes cost, not what the store holds.
  // A store that never loaded a file tells all its cookies as set: it keeps
  // no record of changes until its first load.
  void ChangedSinceLoad(int64_t now, std::vector<Cookie>* before,
                        std::vector<Cookie>* after) const;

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
  // The index finds a node by its cookie's key.
  struct IndexHash {
    using is_transparent = void;
    size_t operator()(const CookieKey& key) const { return CookieKeyHash()(key); }
    size_t operator()(List::iterator node) const;
  };
  struct IndexEqual {
    using is_transparent = void;
    bool operator()(List::iterator a, List::iterator b) const;
    bool operator()(const CookieKey& key, List::iterator node) const;
    bool operator()(List::iterator node, const CookieKey& key) const { return (*this)(key, node); }
  };
  struct DomainHash {
    using is_transparent = void;
    size_t operator()(std::string_view domain) const;
  };

  // A key changed since the last load: its cookie then, or only the key
  // when the store held none.
  struct Edit {
    Cookie before;
    bool held = false;
  };

  bool ReplaceAllIfUnchanged(CookieSource source, const NextCookie& next, size_t expected,
                             std::optional<uint64_t> non_browser_changes);
  // Sets or removes one cookie for `source`; true when that changed the
  // store. The change goes to `made` when it is given, and the node that
  // holds the key afterwards (null: none) to `holder`.
  bool ApplyLocked(CookieSource source, Cookie cookie, bool removed, int64_t now,
                   std::vector<CookieChange>* made, Node** holder = nullptr);
  void RemoveLocked(CookieSource source, List::iterator node, std::vector<CookieChange>* made);
  // Keeps what the key held before its first change since the load, unless
  // `source` is a file or no file was loaded. `held` is its node, or null.
  void NoteEditLocked(CookieSource source, const CookieKey& key, const Node* held);

  mutable std::mutex mutex_;
  // Guarded by mutex_: the cookies, the index by key, the cookies of each
  // domain, whether a file was loaded and the edits since the last load with
  // their keys (which view the edits' cookies: a deque does not move what it
  // holds), the next first-set number, the count of non-browser changes and
  // the observer.
  List cookies_;
  std::unordered_set<List::iterator, IndexHash, IndexEqual> index_;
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

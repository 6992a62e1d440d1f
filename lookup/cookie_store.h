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
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

  // Cookies with the same domain, path and name replace each other.
  bool SameKey(const Cookie& other) const;
  bool operator==(const Cookie&) const = default;
};

// Whether `cookie` has expired at `now` (Unix seconds); a session cookie
// (expires 0) never has.
bool IsExpiredAt(const Cookie& cookie, int64_t now);

// A cookie domain as the store keeps it: ASCII letters lowered, leading dots
// dropped (cookie files and Set-Cookie headers may write ".shop.test").
std::string NormalizedCookieDomain(std::string_view domain);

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

  // Makes the store hold exactly `cookies`, as one change from `source`.
  void ReplaceAll(CookieSource source, const std::vector<Cookie>& cookies);

  // ReplaceAll, done only while NonBrowserChanges() still equals
  // `non_browser_changes`, checked under the same lock; false otherwise. The
  // bridge uses it so that a snapshot of the browser pane never undoes a
  // change that reached the store after the snapshot was asked for.
  bool ReplaceAllIfUnchanged(CookieSource source, const std::vector<Cookie>& cookies,
                             uint64_t non_browser_changes);

  // Counts the changes made by sources other than the browser pane, so that
  // the bridge can tell whether a snapshot of the pane is still current.
  uint64_t NonBrowserChanges() const;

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
  using List = std::list<Cookie>;
  struct Held {
    List::iterator place;
    uint64_t order;  // when the key was first set; replacing keeps it
  };
  // The cookies of one domain by first-set order.
  using Domain = std::map<uint64_t, const Cookie*>;

  bool ReplaceAllIfUnchanged(CookieSource source, const std::vector<Cookie>& cookies,
                             std::optional<uint64_t> non_browser_changes);
  // Sets or removes one cookie; true when that changed the store. The change
  // goes to `made` when it is given.
  bool ApplyLocked(const Cookie& cookie, bool removed, int64_t now,
                   std::vector<CookieChange>* made);

  mutable std::mutex mutex_;
  // Guarded by mutex_: the cookies in first-set order, an index from each
  // cookie's key to its place in the list, the cookies of each domain, the
  // next first-set number, the count of non-browser changes and the
  // observer.
  List cookies_;
  std::unordered_map<std::string, Held> index_;
  std::unordered_map<std::string, Domain> domains_;
  uint64_t next_order_ = 0;
  uint64_t non_browser_changes_ = 0;
  Observer observer_;
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_COOKIE_STORE_H_

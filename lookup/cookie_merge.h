// A cookie file shared by runs that overlap: what one run changed, told from
// the cookies as it loaded them and as it holds them at its end. The save
// applies those changes over the file as another run may have left it
// meanwhile (ApplyCookieChangesToText, cookie_file.h). A plain function over
// cookie lists; it uses nothing of the store but its cookies.
#ifndef MORVELLIN_LOOKUP_COOKIE_MERGE_H_
#define MORVELLIN_LOOKUP_COOKIE_MERGE_H_

#include <cstdint>
#include <vector>

#include "lookup/cookie_store.h"

namespace morvellin {

// What one run did to the cookies it loaded. Cookies are told apart by key
// (CookieKeyOf: domain as the store keeps it, host-only or not, path, name).
struct CookieChanges {
  // Set by the run: a key it did not load, or a cookie that differs in any
  // field from the one it loaded (a new value, a new expiry, new flags).
  std::vector<Cookie> set;
  // Deleted by the run: loaded, no longer held, and not expired by the time
  // of the save (a cookie that merely expired is no change of the run's).
  std::vector<Cookie> removed;

  bool empty() const { return set.empty() && removed.empty(); }
};

// The changes that turn `loaded` into `held`, judged at `now` (Unix seconds).
// `set` follows the order of `held`, `removed` that of `loaded`. A key given
// twice counts by its last cookie, as a load keeps it.
CookieChanges CookieChangesBetween(const std::vector<Cookie>& loaded,
                                   const std::vector<Cookie>& held, int64_t now);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_COOKIE_MERGE_H_

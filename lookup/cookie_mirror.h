// CookieMirror: keeps the cookie engine of one curl easy handle a copy of a
// CookieStore, so that curl sends the store's cookies on every hop of a
// request without the store being loaded into it for each request.
//
// The store stays the authority. Before each request the mirror pushes the
// store's changes since the last request (its change log); only when the
// handle last mirrored another store, or fell further behind than the log
// reaches, does it load the whole store again. What responses set reaches
// curl's engine by itself and the store through HttpGet.
//
// A mirror belongs to its handle and to the thread that uses the handle.
#ifndef MORVELLIN_LOOKUP_COOKIE_MIRROR_H_
#define MORVELLIN_LOOKUP_COOKIE_MIRROR_H_

#include <curl/curl.h>

#include <cstdint>

#include "lookup/cookie_store.h"

namespace morvellin {

class CookieMirror {
 public:
  // Makes `handle`'s cookie engine hold what `store` holds now, turning the
  // engine on the first time.
  void CatchUp(CURL* handle, const CookieStore& store);

  // Forgets what the handle holds, so that the next CatchUp loads everything.
  void Forget() { store_id_ = 0; }

 private:
  uint64_t store_id_ = 0;      // the store mirrored; 0: none
  uint64_t change_count_ = 0;  // its changes that the handle holds
  bool engine_on_ = false;     // the handle's cookie engine has been turned on
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_COOKIE_MIRROR_H_

// The curl easy handles that each thread reuses from one request to the
// next, so that its requests keep their connections alive and its cookie
// engine stays a copy of the store instead of being rebuilt per request.
//
// A thread has two: one whose cookie engine mirrors a store, for requests
// with cookies, and one that never had cookies, for requests without. Both
// are attached to the process's curl share and are cleaned up when the thread
// ends. A handle is used by its own thread only; a request made while the
// thread's handle is busy (from inside another request's callback) gets a
// handle of its own for the time of the request.
#ifndef MORVELLIN_LOOKUP_CURL_HANDLES_H_
#define MORVELLIN_LOOKUP_CURL_HANDLES_H_

#include <curl/curl.h>

#include "lookup/cookie_mirror.h"

namespace morvellin {

struct ReusedHandle {
  CURL* curl = nullptr;
  CookieMirror mirror;  // what curl's cookie engine holds
  bool busy = false;
};

// Borrows a handle of the calling thread, reset to curl's defaults (its
// connections, name cache and cookies kept) for the length of one request.
class BorrowedHandle {
 public:
  explicit BorrowedHandle(bool with_cookies);
  ~BorrowedHandle();
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;

  // Null when curl could not make a handle.
  CURL* curl() const { return handle_ != nullptr ? handle_->curl : nullptr; }
  CookieMirror& mirror() { return handle_->mirror; }

 private:
  ReusedHandle* handle_ = nullptr;
  ReusedHandle* own_ = nullptr;  // a one-off handle, when the thread's was busy
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CURL_HANDLES_H_

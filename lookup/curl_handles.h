// The curl easy handle that each thread reuses from one request to the next,
// so that its requests keep their connections alive. curl's cookie engine is
// never turned on in it: the cookie store is the only jar.
//
// The handle is attached to the process's curl share and cleaned up when the
// thread ends. It is used by its own thread only; a request made while the
// thread's handle is busy (from inside another request's callback) gets a
// handle of its own for the time of the request.
#ifndef MORVELLIN_LOOKUP_CURL_HANDLES_H_
#define MORVELLIN_LOOKUP_CURL_HANDLES_H_

#include <curl/curl.h>

namespace morvellin {

struct ReusedHandle {
  CURL* curl = nullptr;
  bool busy = false;
};

// Borrows a handle of the calling thread, reset to curl's defaults (its
// connections and name cache kept) for the length of one request.
class BorrowedHandle {
 public:
  BorrowedHandle();
  ~BorrowedHandle();
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;

  // Null when curl could not make a handle.
  CURL* curl() const { return handle_ != nullptr ? handle_->curl : nullptr; }

 private:
  ReusedHandle* handle_ = nullptr;
  ReusedHandle* own_ = nullptr;  // a one-off handle, when the thread's was busy
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CURL_HANDLES_H_

// Per-thread easy handles over the process's share.
#include "lookup/curl_handles.h"

#include <memory>

#include "lookup/curl_share.h"

namespace morvellin {

namespace {

// Frees the easy handle only when curl_easy_init gave one, then the wrapper itself.
struct HandleDeleter {
  void operator()(ReusedHandle* handle) const {
    if (handle->curl != nullptr) curl_easy_cleanup(handle->curl);
    delete handle;
  }
};
using HandlePointer = std::unique_ptr<ReusedHandle, HandleDeleter>;

// A failed curl_easy_init still yields a handle, with `curl` null; callers must check it.
ReusedHandle* NewHandle() {
  InitCurlOnce();
  auto* handle = new ReusedHandle;
  handle->curl = curl_easy_init();
  if (handle->curl != nullptr) {
    CURLSH* share = ProcessCurlShare();
    if (share != nullptr) curl_easy_setopt(handle->curl, CURLOPT_SHARE, share);
  }
  return handle;
}

ReusedHandle* ThreadHandle() {
  thread_local HandlePointer slot;
  // A slot whose handle failed to initialize is built again on the next call.
  if (!slot || slot->curl == nullptr) slot.reset(NewHandle());
  return slot.get();
}

}  // namespace

BorrowedHandle::BorrowedHandle() {
  handle_ = ThreadHandle();
  // A second borrow on this thread, while the thread's handle is still lent out, gets a fresh
  // handle that the destructor frees.
  if (handle_->busy) {
    own_ = NewHandle();
    handle_ = own_;
  }
  handle_->busy = true;
  // Resetting keeps the connections and the name cache; the share stays
  // attached.
  if (handle_->curl != nullptr) curl_easy_reset(handle_->curl);
}

BorrowedHandle::~BorrowedHandle() {
  handle_->busy = false;
  if (own_ != nullptr) HandleDeleter()(own_);
}

}  // namespace morvellin

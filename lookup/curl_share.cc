// The process's curl share and its locks.
#include "lookup/curl_share.h"

#include <mutex>

namespace morvellin {

namespace {

// One mutex per kind of shared data, as libcurl asks.
std::mutex& LockFor(curl_lock_data data) {
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  return locks[data >= 0 && data < CURL_LOCK_DATA_LAST ? data : 0];
}

void Lock(CURL*, curl_lock_data data, curl_lock_access, void*) { LockFor(data).lock(); }

void Unlock(CURL*, curl_lock_data data, void*) { LockFor(data).unlock(); }

}  // namespace

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLSH* ProcessCurlShare() {
  // Never cleaned up: threads may run requests until the process ends.
  static CURLSH* const share = [] {
    InitCurlOnce();
    CURLSH* made = curl_share_init();
    if (made == nullptr) return made;
    curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_PSL);
    return made;
  }();
  return share;
}

}  // namespace morvellin

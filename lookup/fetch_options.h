// FetchOptions: what one HTTP request of the engine runs with (the cookie
// store, the cancel flag, its limits), for HttpGet, FetchPage,
// ReadWebResource and LookUpMember. A plain value; the caller owns
// everything it points to, and those must outlive the request.
#ifndef MORVELLIN_LOOKUP_FETCH_OPTIONS_H_
#define MORVELLIN_LOOKUP_FETCH_OPTIONS_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "lookup/cookie_store.h"

namespace morvellin {

struct FetchOptions {
  // The shared store: its cookies are sent and the responses' cookies land in
  // it. Null sends no cookies and keeps none.
  CookieStore* cookies = nullptr;
  // Set by another thread to end the transfer within a fraction of a second,
  // name lookup included; the result is then what arrived so far.
  const std::atomic<bool>* cancel = nullptr;
  // Connecting, name lookup included, gives up after this long, whatever the
  // system resolver's own timeouts say.
  long connect_timeout_seconds = 30;
  // A transfer that receives nothing for this long ends with what arrived.
  long idle_timeout_seconds = 60;
  // The whole request, redirects included, ends after this long with what
  // arrived, however slowly a server keeps sending. 0: no such limit.
  long total_timeout_seconds = 120;
  // A body that grows past this stops there, as a partial read.
  size_t max_body_bytes = size_t{256} << 20;
  // curl CONNECT_TO entries ("host:port:connect-host:connect-port") that send
  // a request for a real host to another address. Tests only.
  std::vector<std::string> connect_to;
  // A PEM file of certificates to trust instead of the system's. Tests only.
  std::string ca_file;
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_FETCH_OPTIONS_H_

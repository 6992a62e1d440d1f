// The one curl share of the process: resolved host names, TLS sessions and
// the public suffix list, reused by every request of the engine (the lookups
// and the version check) on whichever thread it runs.
//
// The share is made on first use and lives until the process ends. Its lock
// callbacks hold one mutex per kind of data, so requests on different
// threads may use it at the same time. Connections are not in it: libcurl does
// not support a connection cache used by concurrent threads, so each thread
// keeps its own (see curl_handles.h).
#ifndef MORVELLIN_LOOKUP_CURL_SHARE_H_
#define MORVELLIN_LOOKUP_CURL_SHARE_H_

#include <curl/curl.h>

namespace morvellin {

// Runs curl_global_init once for the process; callable from any thread.
void InitCurlOnce();

// The share; null only when curl could not make one (requests then run
// without it). Callable from any thread.
CURLSH* ProcessCurlShare();

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CURL_SHARE_H_

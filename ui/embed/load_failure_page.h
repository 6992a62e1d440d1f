// The page the login pane shows in place of one that could not be loaded:
// in Chinese, what failed, the address, and a link that loads the address
// again. Plain functions; callable from any thread.
#ifndef MORVELLIN_UI_EMBED_LOAD_FAILURE_PAGE_H_
#define MORVELLIN_UI_EMBED_LOAD_FAILURE_PAGE_H_

#include <glib.h>

#include <string>
#include <string_view>

namespace morvellin {

enum class LoadFailure {
  kNoNetwork,             // no route out, or no name server to ask
  kNameNotFound,          // the host's name does not exist
  kRefused,               // nothing listens at the address
  kTimedOut,              // the server did not answer in time
  kUntrustedCertificate,  // the TLS certificate is not trusted; never overridden
  kOther,
};

// What `error` of a failed load means to the user.
LoadFailure ClassifyLoadError(const GError* error);

// True for the ends of a load that are no failure to show: a load cancelled
// by the next one, or stopped because the response is not shown (a refused
// download).
bool IsQuietLoadEnd(const GError* error);

// A whole HTML document (UTF-8). `address` and `detail` (the library's own
// words, shown for kOther; may be empty) are escaped. The retry link is
// offered for http and https addresses only.
std::string LoadFailurePage(LoadFailure failure, std::string_view address,
                            std::string_view detail);

}  // namespace morvellin

#endif  // MORVELLIN_UI_EMBED_LOAD_FAILURE_PAGE_H_

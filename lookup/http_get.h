// HttpGet: the one HTTP GET over libcurl that FetchPage and ReadWebResource
// share. Internal to the engine; the callers own the request's constants and
// what they make of the result.
//
// Threads: HttpGet may run on any thread, on several at once. Each thread
// reuses its own curl handle (and with it its connections); name lookups and
// TLS sessions are shared by all threads through one curl share. The other
// functions here are plain and callable from anywhere.
#ifndef MORVELLIN_LOOKUP_HTTP_GET_H_
#define MORVELLIN_LOOKUP_HTTP_GET_H_

#include <string>
#include <string_view>
#include <vector>

#include "lookup/fetch_options.h"
#include "lookup/text.h"

namespace morvellin {

struct HttpGetRequest {
  // An http or https address, handed to curl as it is; one without a scheme
  // is http. It must come percent-encoded: an address with a space, a
  // control byte or a byte of 0x80 and above, or one that curl cannot read,
  // is refused with CURLE_URL_MALFORMAT and nothing is sent.
  std::string url;
  bool http_1_0 = false;
  std::string user_agent;
  // Sent as given, in this order, on every hop; line ends inside a line are
  // dropped so that no value can add a header line of its own.
  std::vector<std::string> header_lines;
};

struct HttpGetResult {
  Bytes body;  // the final response's body, or what of it arrived
  // The final response's status line and header lines, CR LF after each.
  std::string header_text;
  int curl_code = 0;  // CURLE_OK when the transfer ended normally
  // The request's URL as curl writes it out, then every address a response
  // redirected it to, in order (a redirect that was not followed included).
  std::vector<std::string> addresses;
};

// Takes the body of the final response piece by piece as it arrives, in
// place of HttpGetResult::body, so that a page of any size is never held
// whole. Called on the thread that runs HttpGet, from within it.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // A response begins: whatever was read belonged to an earlier one.
  virtual void Restart() = 0;
  // The next bytes of the response's body, within the options' body cap.
  // `header_text` is the response's, as HttpGetResult has it, complete by
  // the time the body comes.
  virtual void Read(std::string_view header_text, std::string_view bytes) = 0;
};

// Runs the GET with the options' limits and cookie store: the store's cookies
// go with every hop, and what the responses set or delete is applied to the
// store as kHttp changes. Redirects are followed up to ten, to http and https
// only, and never from https back to plain http. Never throws; a request that cannot be made gives
// an empty result with curl_code set. Blocks until the transfer ends: at the
// latest at the options' deadlines, or within a fraction of a second of a
// cancel, a name lookup in progress included. With a `body_reader`, the body
// goes there and the result's body stays empty.
HttpGetResult HttpGet(const HttpGetRequest& request, const FetchOptions& options,
                      BodyReader* body_reader = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_HTTP_GET_H_

// One GET through libcurl on the thread's reused handle, one request per hop:
// the redirects are followed here, so that each hop sends the Cookie header
// the store builds for it and what each response sets reaches the store
// before the next hop. curl's own cookie engine stays off: the store is the
// only jar.
#include "lookup/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <new>

#include "lookup/curl_handles.h"
#include "lookup/set_cookie.h"
#include "lookup/text.h"
#include "lookup/url.h"

namespace morvellin {

namespace {

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAsciiByte(text[i]) != LowerAsciiByte(prefix[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The host of `url`, if it has one, in lower case, so that the Host header
// is what the cookie rules and the connect_to entries compare against.
bool LowerHost(CURLU* url) {
  const std::string host = LowerAscii(CurlUrlPart(url, CURLUPART_HOST));
  return host.empty() || curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
}

// Printable ASCII without spaces. curl refuses spaces and control bytes
// itself, but would take bytes of 0x80 and above and send them raw, and
// would end the address at a zero byte.
bool IsAddressByte(char c) { return c > ' ' && c < 0x7F; }

// `url` with `address` set on it by curl's URL API (resolved against what
// it held, if anything) and its host lowered; null when curl refuses it.
CurlUrl WithAddress(CurlUrl url, const std::string& address, unsigned int flags) {
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK ||
      !LowerHost(url.get())) {
    return nullptr;
  }
  return url;
}

// The request's address read by curl, dot segments kept; one without a
// scheme is http (curl guesses by the host name). Null when it is refused.
CurlUrl ParseAddress(const std::string& address) {
  if (!std::all_of(address.begin(), address.end(), &IsAddressByte)) return nullptr;
  return WithAddress(CurlUrl(curl_url()), address, CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS);
}

// `hop` with `location` resolved against it; null when it cannot be.
// Leniently, as curl takes a Location: spaces and other bytes are encoded
// rather than refused.
CurlUrl Resolved(CURLU* hop, const std::string& location) {
  return WithAddress(CurlUrl(curl_url_dup(hop)), location, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
}

// A response's Set-Cookie lines beyond this many are dropped, so that no
// response can flood the store; browsers keep fewer a domain.
constexpr size_t kSetCookiesPerResponse = 50;
// Redirects followed after the first request, as browsers allow.
constexpr int kMaxRedirects = 10;

// The state of one transfer that curl's callbacks work on.
struct Transfer {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  BodyReader* body_reader = nullptr;  // or the body goes into result.body
  size_t body_bytes = 0;              // of the response coming in
  HttpGetResult result;
  CurlUrl hop;          // the address of the hop under way
  std::string url;  // the same, as curl writes it out
  std::vector<ReceivedSetCookie> set_cookies;  // of the hop under way
  size_t set_cookies_in_response = 0;
  int status = 0;        // of the response whose header lines are coming in
  std::string location;  // its Location header
  // Where the last complete response redirected to; as curl writes it out,
  // it is the last of result.addresses.
  CurlUrl redirect;
};

// "HTTP/1.1 302 Found" gives 302; 0 when there is no number.
int StatusOf(std::string_view status_line) {
  size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// curl's callbacks are C code: nothing may be thrown through them, so
// running out of memory ends the transfer instead.
size_t OnHeader(char* data, size_t size, size_t count, void* user) try {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response: what came before belonged to an earlier hop.
    transfer->result.header_text.clear();
    transfer->result.body.clear();
    transfer->body_bytes = 0;
    if (transfer->body_reader != nullptr) transfer->body_reader->Restart();
    transfer->status = StatusOf(line);
    transfer->location.clear();
    transfer->redirect.reset();
    transfer->set_cookies_in_response = 0;
  }
  if (line.empty()) {
    // The end of a response's header lines: a redirect names the next
    // address, which counts as sent to even when it is not followed.
    if (transfer->status >= 300 && transfer->status < 400 && !transfer->location.empty()) {
      transfer->redirect = Resolved(transfer->hop.get(), transfer->location);
      std::string url =
          transfer->redirect ? CurlUrlPart(transfer->redirect.get(), CURLUPART_URL) : "";
      if (url.empty()) {
        transfer->redirect.reset();
      } else {
        transfer->result.addresses.push_back(std::move(url));
      }
    }
    transfer->status = 0;
    transfer->location.clear();
    return length;
  }
  if (StartsWithIgnoreCase(line, "location:")) transfer->location = Trim(line.substr(9));
  transfer->result.header_text.append(line);
  transfer->result.header_text.append("\r\n");
  if (StartsWithIgnoreCase(line, "set-cookie:") && transfer->options->cookies != nullptr &&
      transfer->set_cookies_in_response < kSetCookiesPerResponse) {
    ++transfer->set_cookies_in_response;
    transfer->set_cookies.push_back({std::string(line.substr(11)), transfer->url});
  }
  return length;
} catch (const std::bad_alloc&) {
  return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) try {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const size_t cap = transfer->options->max_body_bytes;
  const size_t room = cap - std::min(transfer->body_bytes, cap);
  // The cap ends the transfer; what fits is kept as a partial read.
  const size_t taken = std::min(length, room);
  transfer->body_bytes += taken;
  if (transfer->body_reader != nullptr) {
    transfer->body_reader->Read(transfer->result.header_text, std::string_view(data, taken));
    return taken == length ? length : 0;
  }
  Bytes& body = transfer->result.body;
  if (body.empty()) {
    // One allocation for the announced length instead of repeated growth.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) body.reserve(std::min(static_cast<size_t>(announced), cap));
  }
  body.append(data, taken);
  return taken == length ? length : 0;
} catch (const std::bad_alloc&) {
  return 0;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::atomic<bool>* cancel = transfer->options->cancel;
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// The redirects that a browser follows with a GET; others end the chain.
bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Cookie header's value for a request to `url`; empty when the store
// holds nothing for it.
std::string CookieValue(const CookieStore& store, CURLU* url) {
  CookieOrigin origin;
  if (!CookieOriginOf(url, &origin)) return {};
  // Secure cookies go where they may be set: https, and loopback.
  return store.CookieHeader(origin.host, origin.path, origin.secure,
                            static_cast<int64_t>(std::time(nullptr)));
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Line ends and zero bytes dropped, so that no value can add a header line
// of its own.
std::string OneLine(std::string line) {
  std::erase_if(line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return line;
}

Slist MakeSlist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  return Slist(list);
}

}  // namespace

HttpGetResult HttpGet(const HttpGetRequest& request, const FetchOptions& options,
                      BodyReader* body_reader) {
  Transfer transfer;
  transfer.options = &options;
  transfer.body_reader = body_reader;
  transfer.hop = ParseAddress(request.url);
  if (transfer.hop) transfer.url = CurlUrlPart(transfer.hop.get(), CURLUPART_URL);
  if (transfer.url.empty()) {
    transfer.result.curl_code = CURLE_URL_MALFORMAT;
    return transfer.result;
  }
  if (options.cancel != nullptr && options.cancel->load()) {
    transfer.result.curl_code = CURLE_ABORTED_BY_CALLBACK;
    return transfer.result;
  }
  BorrowedHandle borrowed;
  CURL* handle = borrowed.curl();
  if (handle == nullptr) {
    transfer.result.curl_code = CURLE_FAILED_INIT;
    return transfer.result;
  }
  transfer.curl = handle;
  transfer.result.addresses.push_back(transfer.url);

  std::vector<std::string> header_lines;
  for (const std::string& line : request.header_lines) header_lines.push_back(OneLine(line));
  Slist headers = MakeSlist(header_lines);
  Slist connect_to = MakeSlist(options.connect_to);

  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                   request.http_1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (connect_to) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
  if (!options.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());

  // The connect limit covers the name lookup too, however long the system
  // resolver is told to wait. A lookup still running when the transfer ends
  // is left to finish on its own thread instead of being waited for.
  if (options.connect_timeout_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  }
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
  if (options.idle_timeout_seconds > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.idle_timeout_seconds);
  }
  // Large reads: a page of megabytes takes a few dozen calls, not hundreds.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

  // The total limit spans all hops: each hop gets what is left of it.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(options.total_timeout_seconds);
  for (int redirects = 0;; ++redirects) {
    if (options.total_timeout_seconds > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        transfer.result.curl_code = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    // CURLOPT_COOKIE, not a header line: curl puts the header where its own
    // cookie engine would, after the User-Agent, and sends no other. The
    // engine itself stays off.
    const std::string cookie_value =
        options.cookies != nullptr ? OneLine(CookieValue(*options.cookies, transfer.hop.get()))
                                   : "";
    curl_easy_setopt(handle, CURLOPT_COOKIE,
                     cookie_value.empty() ? nullptr : cookie_value.c_str());
    curl_easy_setopt(handle, CURLOPT_CURLU, transfer.hop.get());
    transfer.redirect.reset();
    transfer.set_cookies.clear();

    transfer.result.curl_code = curl_easy_perform(handle);

    // What this hop set is in the store before the next hop is sent.
    if (options.cookies != nullptr && !transfer.set_cookies.empty()) {
      std::vector<CookieChange> changes =
          ChangesFromSetCookies(transfer.set_cookies, static_cast<int64_t>(std::time(nullptr)));
      if (!changes.empty()) options.cookies->Apply(CookieSource::kHttp, changes);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.result.curl_code != CURLE_OK || !IsFollowedRedirect(status) ||
        !transfer.redirect) {
      break;
    }
    const std::string scheme = CurlUrlPart(transfer.redirect.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
      transfer.result.curl_code = CURLE_UNSUPPORTED_PROTOCOL;
      break;
    }
    // Once on https, the chain stays there.
    if (scheme == "http" && CurlUrlPart(transfer.hop.get(), CURLUPART_SCHEME) == "https") {
      transfer.result.curl_code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (redirects == kMaxRedirects) {
      transfer.result.curl_code = CURLE_TOO_MANY_REDIRECTS;
      break;
    }
    if (options.cancel != nullptr && options.cancel->load()) {
      transfer.result.curl_code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    transfer.hop = std::move(transfer.redirect);
    transfer.url = transfer.result.addresses.back();
  }
  // Everything that points into this call goes before the handle is lent
  // again.
  curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, nullptr);
  return std::move(transfer.result);
}

}  // namespace morvellin

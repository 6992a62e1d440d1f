// The one rule that turns what a fetch saw into an outcome.
#include "lookup/lookup_outcome.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>

#include "lookup/taobao_login.h"
#include "lookup/url.h"

namespace morvellin {

namespace {

constexpr std::string_view kVerificationPath = "/_____tmd_____/";
constexpr std::array<std::string_view, 2> kBodyMarkers = {"_____tmd_____/punish", "x5secdata"};
constexpr size_t kLongestMarker = 20;  // "_____tmd_____/punish"
static_assert(kBodyMarkers[0].size() == kLongestMarker && kBodyMarkers[1].size() < kLongestMarker);

bool HoldsMarker(std::string_view text) {
  return std::any_of(kBodyMarkers.begin(), kBodyMarkers.end(),
                     [&](std::string_view marker) { return text.find(marker) != text.npos; });
}

// The status code of the final response's status line ("HTTP/1.1 503 ..."),
// or 0 when there was no response or the line has no code.
int FinalStatus(std::string_view header_text) {
  const std::string_view line = header_text.substr(0, header_text.find('\r'));
  const size_t space = line.find(' ');
  if (space == line.npos || line.size() < space + 4) return 0;
  int status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// Words for the curl codes a lookup meets; curl's own text for the rest.
std::string TransferReason(int curl_code, bool cancelled) {
  switch (curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host name did not resolve";
    case CURLE_COULDNT_CONNECT:
      return "could not connect to the server";
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "the answer was cut short";
    case CURLE_WRITE_ERROR:
      // HttpGet ends a body at the size cap (or out of memory) this way.
      return "the page reached the size limit";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_ABORTED_BY_CALLBACK:
      // HttpGet refuses a redirect from https to plain http the same way.
      return cancelled ? std::string(kCancelledReason) : "a redirect to plain http was refused";
    default:
      return curl_easy_strerror(static_cast<CURLcode>(curl_code));
  }
}

LookupOutcome Outcome(LookupStatus status, std::string reason, std::string page = {}) {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.reason = std::move(reason);
  outcome.page = std::move(page);
  return outcome;
}

}  // namespace

bool StatusNamed(std::string_view name, LookupStatus* status) {
  for (const StatusWords& row : kStatusWords) {
    if (row.name == name) {
      *status = row.status;
      return true;
    }
  }
  return false;
}

std::string CountsText(const OutcomeCounts& counts, CountsReader reader) {
  const bool window = reader == CountsReader::kWindow;
  std::string text;
  for (const StatusWords& row : kStatusWords) {
    const size_t count = counts.Of(row.status);
    if (!row.always_counted && count == 0) continue;
    if (!text.empty()) text += window ? "，" : ", ";
    const std::string_view word = window ? row.count_word : row.summary_word;
    text += !word.empty() ? word : window ? row.word : row.name;
    text += ' ';
    text += std::to_string(count);
  }
  return text;
}

LookupOutcome SkippedOutcome(std::string_view reason) {
  return Outcome(LookupStatus::kSkipped, std::string(reason));
}

LookupOutcome FailedOutcome(std::string_view reason) {
  return Outcome(LookupStatus::kFailed, std::string(reason));
}

bool IsVerificationAddress(std::string_view url) {
  // The path as the request sent it: neither decoded nor with its dot
  // segments taken out; and on any scheme, so that none is a way round.
  const CurlUrl parsed = ParseUrl(url, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  return parsed && CurlUrlPart(parsed.get(), CURLUPART_PATH).find(kVerificationPath) !=
                       std::string::npos;
}

void VerificationMarkerScanner::Add(std::string_view text) {
  if (found_ || text.empty()) return;
  // A marker that the previous pieces began and this one ends.
  std::string joined = tail_;
  joined.append(text.substr(0, kLongestMarker - 1));
  if (HoldsMarker(joined) || HoldsMarker(text)) {
    found_ = true;
    return;
  }
  if (text.size() >= kLongestMarker - 1) {
    tail_.assign(text.substr(text.size() - (kLongestMarker - 1)));
  } else {
    tail_ = joined.substr(joined.size() - std::min(joined.size(), kLongestMarker - 1));
  }
}

LookupOutcome DecideOutcome(const HttpGetResult& response, Text id, bool marker_in_body,
                            bool cancelled) {
  const std::vector<std::string>& hops = response.addresses;
  if (std::any_of(hops.begin(), hops.end(),
                  [](const std::string& url) { return IsLoginAddress(url); })) {
    return Outcome(LookupStatus::kLogin, "sent to the login page");
  }
  if (auto hop = std::find_if(hops.begin(), hops.end(),
                              [](const std::string& url) { return IsVerificationAddress(url); });
      hop != hops.end()) {
    return Outcome(LookupStatus::kVerification, "sent to a verification page", *hop);
  }
  if (!id.empty()) {
    LookupOutcome found;
    found.status = LookupStatus::kFound;
    found.id = std::move(id);
    return found;
  }
  if (marker_in_body) {
    // The page's script would move a browser on to the verification; the
    // page itself, opened in a browser, does that.
    return Outcome(LookupStatus::kVerification, "the page asks for a verification",
                   hops.empty() ? std::string() : hops.back());
  }
  if (cancelled) return FailedOutcome(kCancelledReason);
  if (response.curl_code != CURLE_OK) {
    return Outcome(LookupStatus::kFailed, TransferReason(response.curl_code, cancelled));
  }
  const int status = FinalStatus(response.header_text);
  if (status == 0) return Outcome(LookupStatus::kFailed, "no HTTP answer");
  if (status < 200 || status > 299) {
    return Outcome(LookupStatus::kFailed, "HTTP status " + std::to_string(status));
  }
  return Outcome(LookupStatus::kNotFound, {});
}

}  // namespace morvellin

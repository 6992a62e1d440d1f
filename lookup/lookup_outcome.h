// LookupOutcome: what became of one lookup, decided in one place from what
// the fetch saw, so that the window, the command and whatever keeps a run
// tell the same story. A plain value type and plain functions, callable from
// any thread; a VerificationMarkerScanner belongs to one thread at a time.
#ifndef MORVELLIN_LOOKUP_LOOKUP_OUTCOME_H_
#define MORVELLIN_LOOKUP_LOOKUP_OUTCOME_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/http_get.h"
#include "lookup/text.h"

namespace morvellin {

enum class LookupStatus {
  kFound,         // the card holds an ID
  kNotFound,      // a complete 2xx card without one
  kFailed,        // no complete answer: network, limits, an error status
  kSkipped,       // not looked up: the nickname cannot be asked for
  kLogin,         // sent to a login host: the login has lapsed
  kVerification,  // the site asks a person to pass a verification first
};

// The stable name of a status, for machine-readable output and storage:
// "found", "not_found", "failed", "skipped", "login", "verification".
std::string_view StatusName(LookupStatus status);

struct LookupOutcome {
  LookupStatus status = LookupStatus::kNotFound;
  // kFound: the buyer ID (GBK), never empty. Empty for every other status.
  Text id;
  // Why, in a few plain ASCII words, for every status but kFound and
  // kNotFound ("HTTP status 503", "timed out"); empty for those two.
  std::string reason;
  // kVerification: the address of the page on which a person passes it.
  std::string page;
};

// How many lookups of a run ended in each outcome.
class OutcomeCounts {
 public:
  void Add(LookupStatus status) { ++counts_[static_cast<size_t>(status)]; }
  size_t Of(LookupStatus status) const { return counts_[static_cast<size_t>(status)]; }

 private:
  std::array<size_t, 6> counts_{};
};

// The reasons that callers give for a nickname they do not look up.
inline constexpr std::string_view kOutsideGbkReason = "holds a character that GBK cannot encode";
inline constexpr std::string_view kTooLongReason = "too long for an address";
// The reason of a lookup whose card holds a data-buyerId value too long to be
// an ID (kMaxBuyerIdBytes).
inline constexpr std::string_view kValueTooLongReason = "data-buyerId value longer than 64 KiB";

// A kSkipped outcome with `reason`.
LookupOutcome SkippedOutcome(std::string_view reason);
// A kFailed outcome with `reason`.
LookupOutcome FailedOutcome(std::string_view reason);

// The reason of a lookup that a closing program ended, or never began.
inline constexpr std::string_view kCancelledReason = "cancelled";

// True when the path of `url` (as it stands, before any "?" or "#") holds
// "/_____tmd_____/", the site's verification pages, on any host.
bool IsVerificationAddress(std::string_view url);

// Finds the body markers of a verification page ("_____tmd_____/punish" and
// "x5secdata", exactly so) in a page's text given piece by piece, however
// the pieces cut them. Holds a few bytes between pieces.
class VerificationMarkerScanner {
 public:
  void Add(std::string_view text);
  bool found() const { return found_; }

 private:
  bool found_ = false;
  std::string tail_;  // the last bytes seen, shorter than the longest marker
};

// The outcome of a fetch of a trade card: `response` as HttpGet gave it (its
// addresses, final header text and curl code; the body went elsewhere), `id`
// what the card's text held, `marker_in_body` whether that text holds a
// verification marker, `cancelled` whether the caller's cancel flag ended
// it. In this order: a hop to a login host is kLogin and a hop to a
// verification page kVerification, whatever the page holds; then an ID is
// kFound; then a body marker is kVerification; then a transfer that did not
// end well or a final status outside 2xx is kFailed; the rest kNotFound.
LookupOutcome DecideOutcome(const HttpGetResult& response, Text id, bool marker_in_body,
                            bool cancelled);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_LOOKUP_OUTCOME_H_

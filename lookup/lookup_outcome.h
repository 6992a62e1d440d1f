// LookupOutcome: what became of one lookup, decided in one place from what
// the fetch saw, so that the window, the command and whatever keeps a run
// tell the same story. A plain value type and plain functions, callable from
// any thread; a VerificationMarkerScanner belongs to one thread at a time.
#ifndef MORVELLIN_LOOKUP_LOOKUP_OUTCOME_H_
#define MORVELLIN_LOOKUP_LOOKUP_OUTCOME_H_

#include <array>
#include <cstddef>
#include <iterator>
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

// How a line's note in the window shows a status.
enum class NoteForm {
  kNone,           // no note: the line says it all
  kWord,           // the word alone
  kWordAndReason,  // the word, "：" and the outcome's reason
};

// Everything said about a status, one row per status, so that the window,
// the table, the command and a kept run use the same words.
struct StatusWords {
  LookupStatus status;
  // Stable, for machine-readable output and storage (the jsonl "status",
  // the kept run's rows): files and scripts read it, so it never changes.
  std::string_view name;
  // UTF-8: the 结果 column of a saved table and the start of a line's note.
  std::string_view word;
  NoteForm note;
  // Counted in the counts line at the end of a window's run and in the
  // command's summary also when none ended so; else only when some did.
  bool always_counted;
  // UTF-8: the status in the window's counts line where it is shorter than
  // `word`; empty: `word`.
  std::string_view count_word = {};
  // ASCII: the status in the command's summary where it is not `name`;
  // empty: `name`.
  std::string_view summary_word = {};
};

inline constexpr StatusWords kStatusWords[] = {
    {LookupStatus::kFound, "found", "找到", NoteForm::kNone, true},
    {LookupStatus::kNotFound, "not_found", "未找到", NoteForm::kNone, true, {}, "not found"},
    {LookupStatus::kFailed, "failed", "查询失败", NoteForm::kWordAndReason, true, "失败"},
    {LookupStatus::kSkipped, "skipped", "未查询", NoteForm::kWordAndReason, true},
    {LookupStatus::kLogin, "login", "需要登录", NoteForm::kWord, false},
    {LookupStatus::kVerification, "verification", "需要验证", NoteForm::kWord, false},
};

// The rows stand in the order of the statuses.
constexpr bool RowsInStatusOrder() {
  for (size_t k = 0; k < std::size(kStatusWords); ++k) {
    if (static_cast<size_t>(kStatusWords[k].status) != k) return false;
  }
  return true;
}
static_assert(RowsInStatusOrder() && std::size(kStatusWords) == 6);

// The row of `status`.
inline const StatusWords& WordsOf(LookupStatus status) {
  return kStatusWords[static_cast<size_t>(status)];
}

// The stable name of a status (WordsOf(status).name).
inline std::string_view StatusName(LookupStatus status) { return WordsOf(status).name; }

// The status whose stable name is `name`; false for a name no status has.
bool StatusNamed(std::string_view name, LookupStatus* status);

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
  std::array<size_t, std::size(kStatusWords)> counts_{};
};

// Who reads a line of counts.
enum class CountsReader {
  kWindow,   // the count words, UTF-8, "，" between
  kCommand,  // the summary words, ASCII, ", " between
};

// "word N" for each status always counted and for each other that some
// lookup ended in, in the order of kStatusWords, in the words of `reader`.
std::string CountsText(const OutcomeCounts& counts, CountsReader reader);

// The reasons that callers give for a nickname they do not look up.
inline constexpr std::string_view kOutsideGbkReason = "holds a character that GBK cannot encode";
inline constexpr std::string_view kTooLongReason = "too long for an address";

// A kSkipped outcome with `reason`.
LookupOutcome SkippedOutcome(std::string_view reason);
// A kFailed outcome with `reason`.
LookupOutcome FailedOutcome(std::string_view reason);

// The reason of a lookup that a closing program ended, or never began.
inline constexpr std::string_view kCancelledReason = "cancelled";

// True when the path of `url` as curl reads it (as it stands, before any "?"
// or "#") holds "/_____tmd_____/", the site's verification pages, on any
// host; false for what curl reads as no address.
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

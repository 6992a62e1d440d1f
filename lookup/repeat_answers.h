// RepeatAnswers: the found and not-found answers of one run, by nickname, so
// that a nickname met again in the same run is answered without a second
// request. Failed, skipped, login and verification outcomes are not kept:
// such a nickname is looked up again when it comes back.
//
// What it keeps is bounded: once the answers kept take the budget, later
// ones are not kept (their repeats are looked up again), so a run over a file
// of any length holds at most the budget here. A plain class; one thread at a
// time.
#ifndef MORVELLIN_LOOKUP_REPEAT_ANSWERS_H_
#define MORVELLIN_LOOKUP_REPEAT_ANSWERS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lookup/lookup_outcome.h"
#include "lookup/text.h"

namespace morvellin {

class RepeatAnswers {
 public:
  // A few tens of thousands of distinct nicknames: more than a batch of a
  // seller's orders holds, little beside a lookup's own buffers.
  static constexpr size_t kDefaultBudgetBytes = size_t{6} << 20;

  explicit RepeatAnswers(size_t budget_bytes = kDefaultBudgetBytes) : budget_(budget_bytes) {}

  // The answer kept for `nickname` (GBK, as it was looked up), if any.
  std::optional<LookupOutcome> Find(std::string_view nickname) const;
  // The one rule of both front ends for an entry of a run: kSkipped when
  // GBK cannot hold the nickname (`fits_gbk` false: the trade card takes
  // GBK, and "?" in place of a character would ask for another account),
  // else the answer kept from an earlier entry; nullopt when the entry must
  // be looked up, its outcome then given to Remember.
  std::optional<LookupOutcome> AnswerWithoutLookup(std::string_view nickname,
                                                   bool fits_gbk) const;
  // Keeps a kFound or kNotFound `outcome` of `nickname` while the budget
  // lasts; ignores every other outcome and a nickname that is kept already.
  void Remember(std::string_view nickname, const LookupOutcome& outcome);

  // What the kept answers take, as counted against the budget.
  size_t bytes() const { return bytes_; }

 private:
  // Looks a string_view up without copying it: a nickname line may be
  // megabytes long.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // nickname → ID, empty: not found
  std::unordered_map<std::string, Text, Hash, std::equal_to<>> ids_;
  size_t budget_;
  size_t bytes_ = 0;
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_REPEAT_ANSWERS_H_

#include "lookup/repeat_answers.h"

namespace morvellin {

namespace {

// What one kept answer costs beside its bytes: the map's node with its two
// strings, the allocator's headers, the heap blocks of strings too long to be
// held in place, and its share of the bucket array.
constexpr size_t kEntryOverheadBytes = 160;

}  // namespace

std::optional<LookupOutcome> RepeatAnswers::Find(std::string_view nickname) const {
  if (ids_.empty()) return std::nullopt;
  auto kept = ids_.find(nickname);
  if (kept == ids_.end()) return std::nullopt;
  LookupOutcome outcome;
  outcome.status = kept->second.empty() ? LookupStatus::kNotFound : LookupStatus::kFound;
  outcome.id = kept->second;
  return outcome;
}

std::optional<LookupOutcome> RepeatAnswers::AnswerWithoutLookup(std::string_view nickname,
                                                                bool fits_gbk) const {
  if (!fits_gbk) return SkippedOutcome(kOutsideGbkReason);
  return Find(nickname);
}

void RepeatAnswers::Remember(std::string_view nickname, const LookupOutcome& outcome) {
  if (outcome.status != LookupStatus::kFound && outcome.status != LookupStatus::kNotFound) return;
  const size_t cost = nickname.size() + outcome.id.size() + kEntryOverheadBytes;
  if (bytes_ + cost > budget_) return;
  if (ids_.emplace(std::string(nickname), outcome.id).second) bytes_ += cost;
}

}  // namespace morvellin

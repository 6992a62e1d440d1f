// One regular expression run over one subject, handing out capture groups.
//
// The expression runs through PCRE2 on the subject converted from GBK to
// UTF-8: letters match in any case, ^ and $ match at line boundaries, "."
// matches every character but LF, quantifiers are greedy, and matches are
// collected left to right. Group texts come back as GBK.
//
// A matcher belongs to one thread at a time: SubmatchText, though const,
// extends the search. Different matchers may run on different threads.
#ifndef MORVELLIN_TESTS_SUPPORT_PATTERN_MATCHER_H_
#define MORVELLIN_TESTS_SUPPORT_PATTERN_MATCHER_H_

#include <memory>
#include <string>
#include <string_view>

#include "lookup/text.h"

namespace morvellin {

class PatternMatcher {
 public:
  PatternMatcher();
  ~PatternMatcher();
  PatternMatcher(const PatternMatcher&) = delete;
  PatternMatcher& operator=(const PatternMatcher&) = delete;

  // Starts afresh with `pattern` over `subject`. A pattern that does not
  // compile leaves the matcher without matches.
  void Create(std::string_view pattern, std::string_view subject);

  // The text of group `group_number` of match `match_number`, both counted
  // from 1; empty when there is no such match or group, or the group took no
  // part in the match.
  Text SubmatchText(int match_number, int group_number) const;

  // Empty, or why the search stopped short of the end of the subject (an
  // engine limit that a pattern with runaway backtracking reaches); from then
  // on SubmatchText gives nothing for the matches it did not reach, which is
  // not the same as their absence. The limits grow with the subject, so a
  // pattern whose backtracking is linear, such as the buyer-ID pattern over
  // lines of any length, never reaches them.
  const std::string& search_error() const;

 private:
  struct Search;
  std::unique_ptr<Search> search_;
};

}  // namespace morvellin

#endif  // MORVELLIN_TESTS_SUPPORT_PATTERN_MATCHER_H_

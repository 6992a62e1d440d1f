/*
 * Test helpers over the engine's GBK text and lookups. The searches step through the text a whole
 * character at a time and report 1-based positions. The marker extract is built on the
 * case-folding search. Small wrappers get a nickname's escaped form by comparing lookup addresses,
 * or cut a lookup down to its id.
 */
#include "tests/support/engine_extras.h"

#include <climits>
#include <algorithm>
#include <utility>

#include "lookup/charset_buffers.h"
#include "lookup/member_lookup.h"

namespace morvellin {

int FindText(std::string_view text, std::string_view needle, int start) {
  // A start below 1 counts as 1; start 4 becomes byte offset 3.
  const size_t first = start < 1 ? 0 : static_cast<size_t>(start) - 1;
  if (first > text.size() || needle.size() > text.size()) return -1;
  size_t pos = 0;
  while (pos < first) pos += CharLengthAt(text, pos);
  for (; pos + needle.size() <= text.size(); pos += CharLengthAt(text, pos)) {
    if (text.substr(pos, needle.size()) == needle) {
      return pos < static_cast<size_t>(INT_MAX) ? static_cast<int>(pos) + 1 : -1;
    }
  }
  return -1;
}

Text TextBetween(std::string_view text, std::string_view start_marker,
                 std::string_view end_marker) {
  int start = FindTextIgnoreCase(text, start_marker);
  if (start < 0) return Text();
  // The byte offset just past the start marker; the end search begins there, so the markers never
  // overlap, and "aXa" with "a" and "a" gives "X".
  size_t inner = static_cast<size_t>(start) - 1 + start_marker.size();
  if (inner > static_cast<size_t>(INT_MAX) - 1) return Text();
  int end = FindTextIgnoreCase(text, end_marker, static_cast<int>(inner) + 1);
  if (end < 0) return Text();
  return Text(text.substr(inner, static_cast<size_t>(end) - 1 - inner));
}

bool IsGbkCharacterStart(std::string_view gbk, size_t pos) {
  // The end of the text counts as a character start; no position beyond it does.
  if (pos >= gbk.size()) return pos == gbk.size();
  return GbkCutAt(gbk, pos, GbkCut()).starts_character;
}

Text EncodeNickname(std::string_view nickname) {
  // The address of the nickname beside that of no nickname: what differs
  // is the escaped nickname. Its first byte is never the '&' that follows
  // it, which is always escaped.
  const Text address = LookupAddress(nickname);
  const Text bare = LookupAddress("");
  const size_t at =
      std::mismatch(bare.begin(), bare.end(), address.begin()).first - bare.begin();
  return address.substr(at, address.size() - bare.size());
}

Text LookupMemberId(std::string_view nickname, const FetchOptions& options, bool* needs_login) {
  LookupOutcome outcome = LookUpMember(nickname, options);
  if (needs_login != nullptr) *needs_login = outcome.status == LookupStatus::kLogin;
  return std::move(outcome.id);
}

}  // namespace morvellin

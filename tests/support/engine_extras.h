// Forms of the engine's functions that only tests, benchmarks and fuzz
// targets call: an exact-case search, the text between two markers, a
// character start in GBK, the escaped nickname, and a lookup's ID alone. Each
// is built on what the product itself uses, so that a test of one of these
// tests the product. Plain functions; callable from any thread.
#ifndef MORVELLIN_TESTS_SUPPORT_ENGINE_EXTRAS_H_
#define MORVELLIN_TESTS_SUPPORT_ENGINE_EXTRAS_H_

#include <cstddef>
#include <string_view>

#include "lookup/fetch_options.h"
#include "lookup/text.h"

namespace morvellin {

// 1-based position of the first occurrence of `needle` at or after `start`
// (below 1 counts as 1), stepping by characters as FindTextIgnoreCase does,
// comparing bytes exactly; -1 when there is none.
int FindText(std::string_view text, std::string_view needle, int start = 1);

// The bytes between the first `start_marker` and the first `end_marker` that
// begins after it, both found by FindTextIgnoreCase; empty when either is
// missing.
Text TextBetween(std::string_view text, std::string_view start_marker,
                 std::string_view end_marker);

// True when a character of `gbk` starts at `pos` (or `pos` is its end) as
// the conversions from GBK cut it into characters: GbkCutAt from the text's
// first byte.
bool IsGbkCharacterStart(std::string_view gbk, size_t pos);

// The nickname as LookupAddress escapes it into the address.
Text EncodeNickname(std::string_view nickname);

// LookUpMember's ID: empty unless the outcome is kFound. `needs_login` set
// when the outcome is kLogin.
Text LookupMemberId(std::string_view nickname, const FetchOptions& options,
                    bool* needs_login = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_TESTS_SUPPORT_ENGINE_EXTRAS_H_

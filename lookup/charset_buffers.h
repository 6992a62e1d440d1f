// The conversions of charset.h for whole pages, without a copy of the page:
// the fetch re-encodes a page within its own buffer, and the search for the
// buyer ID steps through the GBK page as the conversions do. Defined in
// charset.cc beside the conversions they share; callable from any thread.
#ifndef MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_
#define MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_

#include <cstddef>
#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// Writes the GBK of the UTF-8 `utf8` at `out` as Utf8ToGbk converts it
// ("?" for what GBK lacks and for every byte that starts no well-formed
// sequence, a leading byte-order mark kept as the character it then is) and
// stops before the first zero byte. `out` has room for utf8.size() bytes and
// may be utf8.data() itself: GBK is never longer. Returns the end of what it
// wrote. A text cut into pieces converts piece by piece to the same bytes as
// whole when no piece ends inside a sequence (Utf8SequenceCutAtEnd).
char* Utf8ToGbkAt(std::string_view utf8, char* out);

// The number of bytes at the end of `utf8` that begin a sequence which more
// bytes could still complete (0 to 3): a piece of a text that arrives in
// pieces converts as the whole does when these wait for the next piece.
size_t Utf8SequenceCutAtEnd(std::string_view utf8);

// Where a byte of GBK text stands in the cut into characters: whether a
// character starts there, and whether it lies an odd number of bytes into a
// run of bytes of 0x80 and above that the conversions step over two at a
// time. What a search of text arriving in pieces carries from one piece to
// the next. A byte after a byte below 0x80 is always {true, false}, and so is
// the first byte of a text.
struct GbkCut {
  bool starts_character = true;
  bool odd_in_run = false;
};

// The cut at `pos` of `gbk` (pos < gbk.size()), given the cut at gbk[0]:
// the cut at start + pos of text is GbkCutAt(text.substr(start), pos,
// GbkCutAt(text, start, {})). A character starts where the conversions from
// GBK cut it into characters, so that the UTF-8 they make of it has a
// character boundary there: always after a byte below 0x80, and at "\"" and
// LF, which no GBK pair takes as its second byte. Costs at most a walk back
// over the bytes of 0x80 and above just before `pos`.
GbkCut GbkCutAt(std::string_view gbk, size_t pos, GbkCut first);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_CHARSET_BUFFERS_H_

// ForEachPiece: a fuzz input's text cut into pieces where the input's own
// bytes say, so that a target can hold a piece-by-piece reader against the
// same reader given the text whole.
#ifndef MORVELLIN_FUZZ_PIECES_H_
#define MORVELLIN_FUZZ_PIECES_H_

#include <cstddef>
#include <string_view>

namespace morvellin {

// Calls take(piece) for each piece of `text`, pieces of 0 to 15 bytes whose
// lengths are taken in turn from the low bits of the bytes of `lengths`; an
// empty piece is followed by one of a byte, so that the text runs out. With
// no `lengths`, the text is one piece.
template <typename Take>
void ForEachPiece(std::string_view text, std::string_view lengths, Take take) {
  size_t next = 0;
  while (!text.empty()) {
    size_t length = text.size();
    if (!lengths.empty()) {
      const auto wanted = static_cast<size_t>(lengths[next++ % lengths.size()] & 15);
      length = wanted < length ? wanted : length;
      if (length == 0) {
        take(std::string_view());
        length = 1;
      }
    }
    take(text.substr(0, length));
    text.remove_prefix(length);
  }
}

}  // namespace morvellin

#endif  // MORVELLIN_FUZZ_PIECES_H_

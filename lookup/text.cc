// GBK text: searches that step by characters and ASCII-only case folding.
#include "lookup/text.h"

#include <climits>

namespace morvellin {

namespace {

// The start of the character after the one at `pos`, or the end of `text`.
inline size_t NextCharStart(std::string_view text, size_t pos) {
  return pos + CharLengthAt(text, pos);
}

// Compares `needle` with `text` at `pos`, which is a character start,
// folding only single-byte characters, never the second byte of a
// double-byte character.
bool MatchesAt(std::string_view text, size_t pos, std::string_view needle) {
  for (size_t i = 0; i < needle.size();) {
    // A double-byte character of the text is compared as it stands.
    const size_t length = CharLengthAt(text, pos + i);
    if (length == 2) {
      if (text[pos + i] != needle[i] ||
          (i + 1 < needle.size() && text[pos + i + 1] != needle[i + 1])) {
        return false;
      }
    } else if (LowerAsciiByte(text[pos + i]) != LowerAsciiByte(needle[i])) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

Text TextFromBytes(std::string_view bytes) {
  size_t end = bytes.find('\0');
  return Text(bytes.substr(0, end));
}

int FindTextIgnoreCase(std::string_view text, std::string_view needle, int start) {
  size_t first = start < 1 ? 0 : static_cast<size_t>(start) - 1;
  if (first > text.size() || text.size() - needle.size() > text.size()) {
    // Starts past the end, or the needle is longer than the text.
    return -1;
  }
  size_t last = text.size() - needle.size();  // last position a match can take
  size_t pos = 0;
  while (pos < first) pos = NextCharStart(text, pos);
  for (; pos <= last; pos = NextCharStart(text, pos)) {
    if (MatchesAt(text, pos, needle)) {
      return pos < static_cast<size_t>(INT_MAX) ? static_cast<int>(pos) + 1 : -1;
    }
  }
  return -1;
}

Text LowerAscii(std::string_view text) {
  Text lowered(text);
  for (size_t pos = 0; pos < lowered.size(); pos += CharLengthAt(lowered, pos)) {
    // The second byte of a pair stays as it is.
    lowered[pos] = LowerAsciiByte(lowered[pos]);
  }
  return lowered;
}

}  // namespace morvellin

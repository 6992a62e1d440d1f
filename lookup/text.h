// GBK text, the form every text takes inside the engine.
//
// A Text is a byte string in code page 936: a lead byte (0x81 to 0xFE) and a
// second byte (0x40 to 0xFE, but not 0x7F) after it form one double-byte
// character; every other byte is a character of its own, 0x80 (the euro
// sign) and a lead byte that no second byte follows among them, so that a
// line end is never taken into a pair. Lengths and positions count
// bytes; positions are 1-based and a search that finds nothing yields -1.
// Searches step character by character, so a match never begins at the second
// byte of a double-byte character. Case folding touches only ASCII A to Z.
#ifndef MORVELLIN_LOOKUP_TEXT_H_
#define MORVELLIN_LOOKUP_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace morvellin {

// GBK text. Built through TextFromBytes it holds no zero byte.
using Text = std::string;
// A counted run of bytes that may hold zero bytes.
using Bytes = std::string;

inline bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
inline bool IsSecondByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// The length in bytes, 1 or 2, of the character that starts at `pos` of
// `text` (pos < text.size()). A lead byte at the end of `text` stands alone:
// a caller that reads a text in blocks must hold such a byte back until the
// next block has come.
inline size_t CharLengthAt(std::string_view text, size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() &&
                 IsSecondByte(static_cast<unsigned char>(text[pos + 1]))
             ? 2
             : 1;
}

// `c` with ASCII A to Z lowered: the one case fold of the engine. Callers
// that step through GBK apply it only to single-byte characters.
inline char LowerAsciiByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The bytes before the first zero byte, or all of them when there is none.
Text TextFromBytes(std::string_view bytes);

// 1-based position of the first occurrence of `needle` at or after `start`
// (below 1 counts as 1), stepping by characters and comparing ASCII letters
// without regard to case; -1 when there is none.
int FindTextIgnoreCase(std::string_view text, std::string_view needle, int start = 1);

// `text` with ASCII A to Z lowered; double-byte characters stay as they are.
Text LowerAscii(std::string_view text);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_TEXT_H_

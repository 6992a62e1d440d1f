// IsValidUtf8 (charset.h): one pass, sequence by sequence, stepping over
// ASCII eight bytes at a time.
#include "lookup/charset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvellin {

namespace {

inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// True when one of the 8 bytes at `in` is 0x80 or above.
inline bool AnyHighByte(const unsigned char* in) {
  uint64_t word;
  std::memcpy(&word, in, sizeof word);
  return (word & 0x8080808080808080) != 0;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t pos = 0;
  while (pos < size) {
    const unsigned char lead = in[pos];
    const size_t left = size - pos;
    if (lead < 0x80) {
      ++pos;
      while (size - pos >= 8 && !AnyHighByte(in + pos)) pos += 8;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // Three bytes, most of Chinese text, which comes in runs. The second
      // byte's range rules out overlong forms (after E0) and surrogates
      // (after ED).
      do {
        const unsigned char low = in[pos] == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = in[pos] == 0xED ? 0x9F : 0xBF;
        if (size - pos < 3 || in[pos + 1] < low || in[pos + 1] > high ||
            !IsContinuation(in[pos + 2])) {
          return false;
        }
        pos += 3;
      } while (pos < size && (in[pos] & 0xF0) == 0xE0);
    } else if (lead >= 0xC2 && lead <= 0xDF) {  // C0 and C1 would be overlong
      if (left < 2 || !IsContinuation(in[pos + 1])) return false;
      pos += 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // Four bytes: no overlong forms after F0, nothing above U+10FFFF after F4.
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || in[pos + 1] < low || in[pos + 1] > high || !IsContinuation(in[pos + 2]) ||
          !IsContinuation(in[pos + 3])) {
        return false;
      }
      pos += 4;
    } else {
      return false;  // a continuation without a lead, C0, C1, or F5 and above
    }
  }
  return true;
}

}  // namespace morvellin

// UTF-8 validation, byte by byte and with AVX2.
//
// The AVX2 check looks at every byte together with the three before it. Each
// pair of a byte and the byte before it is classified through three 16-entry
// tables (the high and low nibble of the first, the high nibble of the
// second); each table entry is a set of the faults that pair may show, and a
// fault is there when all three tables name it. A third or fourth byte of a
// sequence, a continuation after a continuation, is told apart from a stray
// continuation by the lead two or three bytes back. A sequence left open at
// the end of the input is a fault as well.
#include "lookup/utf8_validation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

bool IsValidUtf8Bytewise(std::string_view bytes) {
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

#if defined(__x86_64__)

namespace {

#define MORVELLIN_AVX2 __attribute__((target("avx2")))

// The faults a byte and the byte before it can show, one bit each.
constexpr uint8_t kTooShort = 1 << 0;    // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;     // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;   // E0, then 80..9F
constexpr uint8_t kTooLarge = 1 << 3;    // F4, then 90..BF; F5..FF, then 90..BF
constexpr uint8_t kSurrogate = 1 << 4;   // ED, then A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;   // C0 or C1, then a continuation
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;   // F0, then 80..8F
constexpr uint8_t kTwoContinuations = 1 << 7;  // right only as a third or fourth byte
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

// A 16-entry table in both 128-bit lanes, for _mm256_shuffle_epi8.
MORVELLIN_AVX2 inline __m256i Table(const uint8_t (&entries)[16]) {
  const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
  return _mm256_broadcastsi128_si256(lane);
}

MORVELLIN_AVX2 inline __m256i HighNibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// `input` moved `n` bytes later, the last `n` bytes of `previous` in front.
template <int n>
MORVELLIN_AVX2 inline __m256i Preceding(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

// The faults in the 32 bytes of `input`, each byte read after the bytes
// before it (the end of `previous`); zero when there are none.
MORVELLIN_AVX2 inline __m256i Faults(__m256i input, __m256i previous) {
  static constexpr uint8_t kFirstHigh[16] = {
      // 0_______: ASCII first
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      // 10______: a continuation first
      kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
      kTooShort | kOverlong2,                         // 1100____
      kTooShort,                                      // 1101____
      kTooShort | kOverlong3 | kSurrogate,            // 1110____
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,  // 1111____
  };
  static constexpr uint8_t kFirstLow[16] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
      kCarry | kOverlong2,                            // ____0001
      kCarry,
      kCarry,
      kCarry | kTooLarge,                             // ____0100
      kCarry | kTooLarge | kTooLarge1000,             // ____0101 and above
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // ____1101
      kCarry | kTooLarge | kTooLarge1000,
      kCarry | kTooLarge | kTooLarge1000,
  };
  static constexpr uint8_t kSecondHigh[16] = {
      // 0_______: ASCII second
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,  // 1000
      kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,  // 1001
      kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,  // 1010
      kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,  // 1011
      // 11______: a lead second
      kTooShort, kTooShort, kTooShort, kTooShort,
  };
  const __m256i before1 = Preceding<1>(input, previous);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(Table(kFirstHigh), HighNibbles(before1)),
                       _mm256_shuffle_epi8(Table(kFirstLow),
                                           _mm256_and_si256(before1, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(Table(kSecondHigh), HighNibbles(input)));
  // A continuation after a continuation is right exactly where a three-byte
  // lead is two bytes back or a four-byte lead three bytes back.
  const __m256i third = _mm256_subs_epu8(Preceding<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(Preceding<3>(input, previous), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i expected = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                            _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(expected, pairs);
}

// Nonzero when the 32 bytes of `input` end inside a sequence: a lead of two
// bytes last, of three among the last two, of four among the last three.
MORVELLIN_AVX2 inline __m256i OpenAtEnd(__m256i input) {
  const __m256i last_allowed = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(input, last_allowed);
}

// Adds the faults of the 32 bytes of `input` to `*faults`, given the bytes
// before them; `*previous` and `*open` carry the block over to the next.
MORVELLIN_AVX2 inline void CheckBlock(__m256i input, __m256i* previous, __m256i* open,
                                      __m256i* faults) {
  if (_mm256_movemask_epi8(input) == 0) {
    *faults = _mm256_or_si256(*faults, *open);  // ASCII cannot finish a sequence
    *open = _mm256_setzero_si256();
  } else {
    *faults = _mm256_or_si256(*faults, Faults(input, *previous));
    *open = OpenAtEnd(input);
  }
  *previous = input;
}

MORVELLIN_AVX2 bool ValidateWithAvx2(const char* in, size_t size) {
  __m256i previous = _mm256_setzero_si256();
  __m256i open = _mm256_setzero_si256();
  __m256i faults = _mm256_setzero_si256();
  size_t pos = 0;
  for (; size - pos >= 32; pos += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + pos));
    CheckBlock(input, &previous, &open, &faults);
    if (!_mm256_testz_si256(faults, faults)) return false;
  }
  if (pos < size) {
    // The rest, followed by zero bytes: ASCII, which ends no open sequence.
    alignas(32) char rest[32] = {};
    std::memcpy(rest, in + pos, size - pos);
    CheckBlock(_mm256_load_si256(reinterpret_cast<const __m256i*>(rest)), &previous, &open,
               &faults);
  }
  faults = _mm256_or_si256(faults, open);
  return _mm256_testz_si256(faults, faults);
}

}  // namespace

bool CanValidateUtf8WithAvx2() {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
}

bool IsValidUtf8Avx2(std::string_view bytes) {
  if (!CanValidateUtf8WithAvx2()) return IsValidUtf8Bytewise(bytes);
  return ValidateWithAvx2(bytes.data(), bytes.size());
}

#else  // not x86-64

bool CanValidateUtf8WithAvx2() { return false; }

bool IsValidUtf8Avx2(std::string_view bytes) { return IsValidUtf8Bytewise(bytes); }

#endif

}  // namespace morvellin

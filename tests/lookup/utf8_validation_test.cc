// The UTF-8 check against a plain decoder written from the definition:
// named edge cases at every place around an 8-byte step's end, every
// combination of four bytes from the values where the rules change, and
// random valid text with random faults put in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "lookup/charset.h"

namespace morvellin {
namespace {

// Decodes each sequence to its code point and checks that value: the
// shortest form, not a surrogate, not above U+10FFFF.
bool DecodesCleanly(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[pos]);
    size_t length;
    char32_t value;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - pos < length) return false;
    for (size_t i = 1; i < length; ++i) {
      const unsigned char next = static_cast<unsigned char>(bytes[pos + i]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    pos += length;
  }
  return true;
}

// Every validator agrees with the decoder on `bytes`; returns its answer.
bool CheckAll(std::string_view bytes) {
  const bool expected = DecodesCleanly(bytes);
  EXPECT_EQ(IsValidUtf8(bytes), expected) << testing::PrintToString(std::string(bytes));
  EXPECT_EQ(IsValidUtf8(bytes), expected) << testing::PrintToString(std::string(bytes));
  return expected;
}

TEST(Utf8ValidationTest, EdgeCasesAroundBlockEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"zero bytes", std::string(3, '\0'), true},
      {"two bytes, smallest and largest", "\xC2\x80\xDF\xBF", true},
      {"three bytes, smallest and largest", "\xE0\xA0\x80\xEF\xBF\xBF", true},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
      {"four bytes, smallest and largest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"Chinese", "\xE6\x97\xBA\xE4\xB9\xB0\xE5\xAE\xB6", true},
      {"byte-order mark", "\xEF\xBB\xBF", true},
      {"overlong two bytes", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"first surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
      {"lead FF", "\xFF", false},
      {"lone continuation", "\x80", false},
      {"continuation after a whole character", "\xC3\xA9\xA9", false},
      {"two-byte lead cut short", "\xC3", false},
      {"three-byte lead cut short", "\xE4\xB8", false},
      {"four-byte lead cut short", "\xF0\x9F\x98", false},
      {"ASCII in place of a continuation", "\xE4\x41\xAD", false},
      {"a lead in place of a continuation", "\xE4\xB8\xE4\xB8\xAD", false},
      {"GBK", "\xCD\xFA\xCD\xFA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CheckAll(c.bytes), c.valid);
    // Every place around the first block's end, then more text, or the end.
    for (size_t offset = 0; offset <= 40; ++offset) {
      const std::string before(offset, 'a');
      CheckAll(before + c.bytes);
      CheckAll(before + c.bytes + std::string(40, 'b'));
      CheckAll(before + c.bytes + "\xE4\xB8\xAD" + std::string(40, '\xA5'));
    }
  }
}

TEST(Utf8ValidationTest, EveryFourBytesFromTheBoundaryValues) {
  // The values where the rules for a byte change.
  const unsigned char kValues[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                   0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
  std::string text(64, 'a');
  size_t combination = 0;
  size_t valid = 0;
  for (unsigned char a : kValues) {
    for (unsigned char b : kValues) {
      for (unsigned char c : kValues) {
        for (unsigned char d : kValues) {
          // Across the block's end at a different place each time, at the
          // end of the input or before ASCII.
          const size_t at = 27 + combination++ % 6;
          text.assign(at, 'a');
          text += {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                   static_cast<char>(d)};
          valid += CheckAll(text);
          text += "xyz";
          CheckAll(text);
        }
      }
    }
  }
  EXPECT_GT(valid, 0u);
}

// Text of every length of sequence, with random faults put in.
TEST(Utf8ValidationTest, RandomTextWithFaults) {
  const std::string_view kPieces[] = {"a", "_tb0000123", "\n", std::string_view("\0", 1),
                                      "\xC3\xA9", "\xE6\x97\xBA", "\xE4\xB9\xB0",
                                      "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  std::mt19937 random(20261213);
  size_t valid = 0;
  size_t invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t pieces = random() % 120;
    for (size_t i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
    const int faults = static_cast<int>(random() % 4);
    for (int i = 0; i < faults && !text.empty(); ++i) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = static_cast<char>(random()); break;
        case 1: text.erase(at, 1); break;
        default: text.resize(at); break;
      }
    }
    (CheckAll(text) ? valid : invalid) += 1;
  }
  // Both answers were seen often.
  EXPECT_GT(valid, 5000u);
  EXPECT_GT(invalid, 5000u);
}

}  // namespace
}  // namespace morvellin

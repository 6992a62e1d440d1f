// Charset conversion: UTF-8 to and from GBK (code page 936), held against
// the conversion through iconv's code points (tests/support), which is also
// tested here for the other charsets it takes.
#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "tests/support/convert_charset.h"
#include "tests/support/engine_extras.h"
#include "tests/support/whole_page.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace morvellin {
namespace {

struct ConvertCase {
  const char* name;
  std::string_view data;
  std::string_view expected;
};

// Names the case in test output.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToGbkTest : public testing::TestWithParam<ConvertCase> {};

// The defaults: source "UTF-8", target "GBK".
TEST_P(Utf8ToGbkTest, DefaultConversion) {
  EXPECT_EQ(ConvertCharset(GetParam().data), GetParam().expected);
  EXPECT_EQ(Utf8ToGbk(GetParam().data), GetParam().expected);
  // The whole-page reference's form: the page re-encoded within its own
  // buffer.
  Bytes page(GetParam().data);
  Utf8ToGbkInPlace(&page);
  EXPECT_EQ(page, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbkTest,
    testing::Values(
        ConvertCase{"Empty", "", ""},
        ConvertCase{"Ascii", "<a href=\"x\">\r\n", "<a href=\"x\">\r\n"},
        ConvertCase{"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        ConvertCase{"MixedRuns", "id=\xE4\xB8\xAD;x=\xE6\x96\x87!", "id=\xD6\xD0;x=\xCE\xC4!"},
        // Long ASCII runs are moved behind the shorter GBK in the same buffer.
        ConvertCase{"LongAsciiRuns",
                    "\xE4\xB8\xAD<a class=\"order-item\" href=\"/trade/detail\">\xE6\x96\x87"
                    "\xF3\xA0\x80\x81<span class=\"title\">x</span></li>\n\xEA\xB0\x80",
                    "\xD6\xD0<a class=\"order-item\" href=\"/trade/detail\">\xCE\xC4"
                    "?<span class=\"title\">x</span></li>\n?"},
        // Code page 936 mappings: the euro sign is the single byte 0x80,
        // U+00B7 is A1A4, U+2014 is A1AA, U+00E9 is A8A6.
        ConvertCase{"Euro", "\xE2\x82\xAC", "\x80"},
        ConvertCase{"MiddleDotAndDash", "\xC2\xB7\xE2\x80\x94", "\xA1\xA4\xA1\xAA"},
        ConvertCase{"LatinInGbk", "caf\xC3\xA9", "caf\xA8\xA6"},
        // What GBK lacks becomes "?".
        ConvertCase{"HangulNotInGbk", "a\xEA\xB0\x80" "b", "a?b"},
        ConvertCase{"SharpSNotInGbk", "\xC3\x9F", "?"},
        ConvertCase{"EmojiNotInGbk", "\xF0\x9F\x98\x80", "?"},
        // iconv would drop a tag character without a trace.
        ConvertCase{"TagCharacterNotInGbk", "a\xF3\xA0\x80\x81" "b\xF3\xA0\x81\xBF",
                    "a?b?"},
        ConvertCase{"TagCharacterCutShort", "\xF3\xA0\x80", "???"},
        // The text ends before U+0000.
        ConvertCase{"ZeroInAscii", std::string_view("ab\0cd", 5), "ab"},
        ConvertCase{"ZeroAfterChinese", std::string_view("\xE4\xB8\xAD\0\xE6\x96\x87", 7),
                    "\xD6\xD0"},
        ConvertCase{"ZeroFirst", std::string_view("\0abc", 4), ""},
        // Undecodable bytes become "?", one each.
        ConvertCase{"InvalidByte", "a\xFF" "b", "a?b"},
        ConvertCase{"LoneContinuation", "\x80" "a", "?a"},
        ConvertCase{"CutShortAtEnd", "a\xE4\xB8", "a??"},
        ConvertCase{"CutShortBeforeAscii", "\xE4\xB8" "a", "??a"},
        ConvertCase{"Overlong", "\xC0\xAF", "??"},
        ConvertCase{"Surrogate", "\xED\xA0\x80", "???"},
        // A leading byte-order mark is dropped; inside the text U+FEFF is a
        // character that GBK lacks.
        ConvertCase{"LeadingByteOrderMarkDropped", "\xEF\xBB\xBF" "a\xEF\xBB\xBF", "a?"}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

class GbkToUtf8Test : public testing::TestWithParam<ConvertCase> {};

TEST_P(GbkToUtf8Test, Converts) {
  EXPECT_EQ(GbkToUtf8(GetParam().data), GetParam().expected);
  EXPECT_EQ(ConvertCharset(GetParam().data, "GBK", "UTF-8"), GetParam().expected);
  // Back to GBK: the same characters, "?" where they were.
  EXPECT_EQ(CleanGbk(GetParam().data), Utf8ToGbk(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8Test,
    testing::Values(
        ConvertCase{"Chinese", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        ConvertCase{"Euro", "1\x80", "1\xE2\x82\xAC"},
        ConvertCase{"MiddleDotAndDash", "\xA1\xA4\xA1\xAA", "\xC2\xB7\xE2\x80\x94"},
        // 0x81 0x41 is one character, U+4E04, though its second byte is "A".
        ConvertCase{"SecondByteInAsciiRange", "\x81\x41" "A", "\xE4\xB8\x84" "A"},
        ConvertCase{"InvalidByte", "a\xFF" "b", "a?b"},
        ConvertCase{"LoneLeadAtEnd", "a\xB0", "a?"},
        // A byte of 0x80 or above takes the next byte with it, as the text
        // searches do: 0xFF 0x81 is one (bad) character and "A" the next.
        ConvertCase{"BadPairThenAscii", "\xFF\x81\x41", "??A"},
        ConvertCase{"ZeroEndsText", std::string_view("\xD6\xD0\0\xCE\xC4", 5), "\xE4\xB8\xAD"}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

struct NamedCase {
  const char* name;
  std::string_view data;
  std::string_view source;
  std::string_view target;
  std::string_view expected;
};

// Names the case in test output.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamedCharsetTest : public testing::TestWithParam<NamedCase> {};

TEST_P(NamedCharsetTest, Converts) {
  const NamedCase& c = GetParam();
  EXPECT_EQ(ConvertCharset(c.data, c.source, c.target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedCharsetTest,
    testing::Values(
        NamedCase{"Cp936NameIsGbk", "\xE2\x82\xAC", "utf-8", "CP936", "\x80"},
        NamedCase{"EmptySourceIsUtf8", "\xE4\xB8\xAD", "", "GBK", "\xD6\xD0"},
        NamedCase{"EmptyTargetIsGbk", "\xE4\xB8\xAD", "UTF-8", "", "\xD6\xD0"},
        NamedCase{"GbkToGbkReplacesBadBytes", "a\xFF\xD6\xD0", "GBK", "GBK", "a?\xD6\xD0"},
        // The text passes through GBK: what GBK lacks is "?" in any target.
        NamedCase{"Utf8ToUtf8NarrowedToGbk", "\xEA\xB0\x80\xE4\xB8\xAD", "UTF-8", "UTF-8",
                  "?\xE4\xB8\xAD"},
        NamedCase{"Latin1Source", "caf\xE9 \xDF", "ISO-8859-1", "GBK", "caf\xA8\xA6 ?"},
        NamedCase{"Utf16Source", std::string_view("a\0\x2D\x4E", 4), "UTF-16LE", "GBK",
                  "a\xD6\xD0"},
        NamedCase{"Utf16SourceZeroEnds", std::string_view("a\0\0\0b\0", 6), "UTF-16LE", "GBK",
                  "a"},
        NamedCase{"Utf16Target", "\xD6\xD0", "GBK", "UTF-16LE", "\x2D\x4E"},
        NamedCase{"Latin1TargetLacksChinese", "a\xD6\xD0", "GBK", "ISO-8859-1", "a?"},
        NamedCase{"UnknownSource", "abc", "NO-SUCH-CHARSET", "GBK", ""},
        NamedCase{"UnknownTarget", "abc", "UTF-8", "NO-SUCH-CHARSET", ""}),
    [](const testing::TestParamInfo<NamedCase>& info) { return info.param.name; });

// The engine converts UTF-8 and GBK with iconv straight from one to the
// other, GBK run by run. The same charsets under other names
// ("ISO-10646/UTF8/" for UTF-8, "GB13000" for GBK) go through the reference
// and iconv's code points whole; both must agree on every character and
// every GBK byte and pair.
constexpr std::string_view kUtf8ByIconv = "ISO-10646/UTF8/";
constexpr std::string_view kGbkByIconv = "GB13000";

TEST(ConvertCharsetTest, EncodesEveryCharacterAsIconvDoes) {
  std::string all;  // every code point of the BMP but U+0000 and the surrogates
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (c < 0x80) {
      all += static_cast<char>(c);
    } else if (c < 0x800) {
      all += static_cast<char>(0xC0 | (c >> 6));
      all += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      all += static_cast<char>(0xE0 | (c >> 12));
      all += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      all += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string by_iconv = ConvertCharset(all, kUtf8ByIconv, "GBK");
  ASSERT_GT(by_iconv.size(), 60000u);
  EXPECT_TRUE(Utf8ToGbk(all) == by_iconv);
  // FitsGbk holds exactly the characters that iconv does not turn into "?".
  std::string fit_by_iconv;
  std::string fit;
  for (size_t pos = 0; pos < all.size();) {
    const auto lead = static_cast<unsigned char>(all[pos]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    const std::string_view character(all.data() + pos, length);
    const std::string gbk = ConvertCharset(character, kUtf8ByIconv, "GBK");
    if (gbk != "?" || character == "?") fit_by_iconv += character;
    if (FitsGbk(character)) fit += character;
    pos += length;
  }
  EXPECT_TRUE(fit == fit_by_iconv);
}

TEST(ConvertCharsetTest, DecodesEveryByteAndPairAsIconvDoes) {
  std::string all;  // each single byte and pair from 0x80 on, then a comma
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    all += static_cast<char>(lead);
    all += ',';
    for (int trail = 1; trail <= 0xFF; ++trail) {
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
      all += ',';
    }
  }
  std::string by_iconv = ConvertCharset(all, kGbkByIconv, "UTF-8");
  ASSERT_GT(by_iconv.size(), all.size());
  EXPECT_TRUE(GbkToUtf8(all) == by_iconv);
  EXPECT_TRUE(CleanGbk(all) == ConvertCharset(all, kGbkByIconv, "GBK"));
}

// Random text made of `choices`, with the odd zero byte.
std::string RandomText(std::mt19937* random, size_t pieces,
                       const std::vector<std::string_view>& choices) {
  std::uniform_int_distribution<size_t> pick(0, choices.size() - 1);
  std::uniform_int_distribution<int> rare(0, 499);
  std::string text;
  for (size_t i = 0; i < pieces; ++i) {
    if (rare(*random) == 0) text += '\0';
    text += choices[pick(*random)];
  }
  return text;
}

TEST(ConvertCharsetTest, Utf8RunsConvertAsIconvDoes) {
  const std::vector<std::string_view> choices = {
      "a", "Z", " ", "\r\n", "\n", "\"", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC3\xA9",
      "\xEA\xB0\x80", "\xF0\x9F\x98\x80", "\xFF", "\x80", "\xE4\xB8", "\xC0\xAF",
      "\xE2\x82\xAC", "\xED\xA0\x80"};
  std::mt19937 random(936);
  for (int round = 0; round < 200; ++round) {
    std::string text = RandomText(&random, 1 + round * 3, choices);
    ASSERT_EQ(Utf8ToGbk(text), ConvertCharset(text, kUtf8ByIconv, "GBK"))
        << testing::PrintToString(text);
    ASSERT_EQ(ConvertCharset(text, "UTF-8", "UTF-8"), ConvertCharset(text, kUtf8ByIconv, "UTF-8"))
        << testing::PrintToString(text);
  }
}

// Texts of thousands of characters with few ASCII bytes among them, which
// iconv takes in windows: a character that a window's end would cut, valid or
// not, converts as it does in the text whole.
TEST(ConvertCharsetTest, LongUtf8TextsConvertAsIconvDoes) {
  const std::vector<std::string_view> choices = {
      "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE4\xB8", "\xF0\x9F\x98",
      "\xFF", "\x80", "\xE2\x82\xAC", "a"};
  std::mt19937 random(1024);
  for (int round = 0; round < 60; ++round) {
    std::string text = RandomText(&random, 300 + round * 57, choices);
    std::erase(text, '\0');
    ASSERT_EQ(Utf8ToGbk(text), ConvertCharset(text, kUtf8ByIconv, "GBK"))
        << testing::PrintToString(text);
  }
}

TEST(ConvertCharsetTest, GbkRunsConvertAsIconvDoes) {
  // Pairs only, and no bad pair whose second byte could lead a character: a
  // lone byte of 0x80 or above would make the character steps differ from the
  // places where iconv starts characters.
  const std::vector<std::string_view> choices = {
      "a", " ", "\r\n", "\xD6\xD0", "\xCE\xC4", "\x81\x41", "\xA1\xA4", "\xFF\xFF",
      "\x81\x7F", "\xA2\xFF"};
  std::mt19937 random(936);
  for (int round = 0; round < 200; ++round) {
    std::string text = RandomText(&random, 1 + round * 3, choices);
    ASSERT_EQ(GbkToUtf8(text), ConvertCharset(text, kGbkByIconv, "UTF-8"))
        << testing::PrintToString(text);
    ASSERT_EQ(CleanGbk(text), ConvertCharset(text, kGbkByIconv, "GBK"))
        << testing::PrintToString(text);
  }
}

TEST(ConvertCharsetTest, ThreadsConvertAtTheSameTime) {
  const std::string utf8 = "id=\xE4\xB8\xAD\xE6\x96\x87 \xEA\xB0\x80;";
  const std::string gbk = "id=\xD6\xD0\xCE\xC4 ?;";
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (Utf8ToGbk(utf8) != gbk) ++failures[t];
        if (GbkToUtf8(gbk) != "id=\xE4\xB8\xAD\xE6\x96\x87 ?;") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(IsValidUtf8Test, AcceptsOnlyWellFormedUtf8) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("plain ascii text, longer than one word"));
  EXPECT_TRUE(IsValidUtf8("\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  EXPECT_TRUE(IsValidUtf8("\xEF\xBB\xBF" "abc"));
  EXPECT_FALSE(IsValidUtf8("\xD6\xD0\xCE\xC4"));        // GBK
  EXPECT_FALSE(IsValidUtf8("abc\xE4\xB8"));             // cut short
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                // overlong
  EXPECT_FALSE(IsValidUtf8("\xE0\x80\xAF"));            // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));            // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));        // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE4\x41\xAD"));            // ASCII as continuation
  EXPECT_FALSE(IsValidUtf8("12345678\x80"));            // lone continuation
}

TEST(FitsGbkTest, TellsWhetherEveryCharacterHasAGbkForm) {
  struct Case {
    const char* utf8;
    bool fits;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii?", true},
      {"\xE5\xBC\xA0\xE4\xB8\x89", true},       // 张三
      {"\xE2\x82\xAC", true},                   // the euro sign, one GBK byte
      {"a\xEA\xB0\x80\xEB\x82\x98", false},     // 가나: Hangul syllables
      {"\xF0\x9F\x98\x80", false},              // an emoji
      {"a\xF3\xA0\x80\x81", false},             // a tag character
      {"\xE5\xBC", false},                      // cut short: not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsGbk(c.utf8), c.fits) << c.utf8;
    if (c.fits) {
      EXPECT_EQ(GbkToUtf8(Utf8ToGbk(c.utf8)), c.utf8) << "round trip";
    }
  }
}

// Where the conversions from GBK start characters, told the slow way: a cut
// at a character start converts to a prefix of the whole text's conversion,
// while a cut through a pair leaves a "?" where the whole has the pair's
// character.
bool StartsCharacterByConversion(std::string_view gbk, size_t pos) {
  return GbkToUtf8(gbk).starts_with(GbkToUtf8(gbk.substr(0, pos)));
}

TEST(IsGbkCharacterStartTest, AgreesWithTheConversion) {
  struct Case {
    const char* name;
    std::string_view gbk;
    size_t pos;
    bool starts;
  };
  const Case cases[] = {
      {"First byte", "ab", 0, true},
      {"After ASCII", "ab", 1, true},
      {"End", "ab", 2, true},
      {"Past the end", "ab", 3, false},
      {"Second byte of a pair", "\xB2\xE2", 1, false},
      {"Letter as second byte", "\x81" "d", 1, false},
      {"After two pairs", "\xB2\xE2\xCA\xD4" "d", 4, true},
      {"Letter after pair and lead", "\xB2\xE2\x81" "d", 3, false},
      {"After the euro sign", "\x80" "d", 1, true},
      {"After a byte that leads nothing", "\xFF" "d", 1, true},
      // The run of the conversion steps two bytes at a time from its start:
      // 0x81 0x41 would be a pair, but the run ended before the 0x41.
      {"Run ends before a would-be pair", "\x80\x81" "A", 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGbkCharacterStart(c.gbk, c.pos), c.starts) << c.name;
    if (c.pos <= c.gbk.size()) {
      EXPECT_EQ(StartsCharacterByConversion(c.gbk, c.pos), c.starts) << c.name << " (reference)";
    }
  }
  // No GBK pair ends in a double quote or LF: after any lead they stand alone.
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (char alone : {'"', '\n'}) {
      const std::string text = {static_cast<char>(lead), alone};
      EXPECT_TRUE(IsGbkCharacterStart(text, 1)) << lead;
      EXPECT_TRUE(StartsCharacterByConversion(text, 1)) << lead;
    }
  }
}

TEST(IsGbkCharacterStartTest, AgreesWithTheConversionOnRandomText) {
  const std::vector<std::string_view> choices = {"a", "d", "\"", "\n", "\xD6\xD0", "\x81\x41",
                                                 "\x80", "\xFF", "\x81", "\xA1", "\xFE\xFE"};
  std::mt19937 random(936);
  for (int round = 0; round < 300; ++round) {
    std::string text = RandomText(&random, 1 + round % 40, choices);
    text = text.substr(0, text.find('\0'));
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      ASSERT_EQ(IsGbkCharacterStart(text, pos), StartsCharacterByConversion(text, pos))
          << testing::PrintToString(text) << " at " << pos;
    }
  }
}

}  // namespace
}  // namespace morvellin

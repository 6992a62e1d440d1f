// FindBuyerId: the buyer-ID rule over GBK pages, held against the pattern
// matcher's search of the same page, which it must agree with everywhere.
#include "lookup/buyer_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lookup/page_decode.h"
#include "tests/support/whole_page.h"
#include "tests/support/pattern_matcher.h"

namespace morvellin {
namespace {

// The buyer ID as the pattern matcher finds it: the page widened to UTF-8
// and searched by PCRE2 with the lookup's pattern.
Text MatcherBuyerId(std::string_view gbk_page) {
  PatternMatcher matcher;
  matcher.Create("data-buyerId=\"(.*)\"", gbk_page);
  Text id = matcher.SubmatchText(1, 1);
  EXPECT_EQ(matcher.search_error(), "");
  return id;
}

TEST(FindBuyerIdTest, FollowsTheRuleOnGbkPages) {
  struct Case {
    const char* name;
    std::string_view page;
    std::string_view id;
  };
  const Case cases[] = {
      {"plain", "<div data-buyerId=\"123\">", "123"},
      {"name in any case", "<div DATA-BUYERID=\"123\">", "123"},
      {"runs to the line's last quote", "<div data-buyerId=\"123\" class=\"x\">", "123\" class=\"x"},
      {"quote on the next line not reached", "data-buyerId=\"7\"\r\n<p>\"</p>", "7"},
      {"CR is ordinary", "data-buyerId=\"4\r2\"", "4\r2"},
      {"LF ends the line", "data-buyerId=\"4\n2\"", ""},
      {"first of two lines", "<a data-buyerId=\"1\">\r\n<b data-buyerId=\"2\">", "1"},
      {"open line skipped", "<a data-buyerId=\"1\n<b data-buyerId=\"2\">", "2"},
      {"two markers on one line", "data-buyerId=\"1 data-buyerId=\"2\"", "1 data-buyerId=\"2"},
      {"empty value", "<div data-buyerId=\"\">", ""},
      {"no attribute", "<html><body>nothing</body></html>", ""},
      {"marker cut short", "data-buyerId=", ""},
      {"empty page", "", ""},
      {"page ends at a zero byte", std::string_view("data-buyerId=\"1\0\"", 17), ""},
      {"value before a zero byte", std::string_view("data-buyerId=\"1\"\0x", 18), "1"},
      {"GBK value", "data-buyerId=\"\xB2\xE2\xCA\xD4\"", "\xB2\xE2\xCA\xD4"},
      {"bad bytes become question marks", "data-buyerId=\"1\xFF" "2\"", "1?2"},
      {"lead byte before the closing quote", "data-buyerId=\"1\x81\"", "1?"},
      // The conversion's runs step two bytes at a time: after the euro sign
      // 0x80, the 0x81 0x41 that would be a pair is cut into "?" and "A".
      {"run cut before a would-be pair", "data-buyerId=\"\x80\x81" "A\"", "\x80?A"},
      // A "d" that is the second byte of a pair starts no marker.
      {"marker inside a pair", "\x81" "data-buyerId=\"1\"", ""},
      {"hidden marker, then a real one", "\x81" "data-buyerId=\"1\"\n data-buyerId=\"2\"", "2"},
      {"marker after a whole pair", "\xB2\xE2" "data-buyerId=\"1\"", "1"},
      {"marker after pair and lead", "\xB2\xE2\x81" "data-buyerId=\"1\"", ""},
      {"marker after the euro sign", "\x80" "data-buyerId=\"1\"", "1"},
      {"marker after a byte that leads nothing", "\xFF" "data-buyerId=\"1\"", "1"},
      {"full-width letters are no marker", "\xA3\xE4" "ata-buyerId=\"1\"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindBuyerId(c.page), c.id) << c.name;
    EXPECT_EQ(MatcherBuyerId(c.page), c.id) << c.name << " (matcher)";
  }
}

// Random pages of the pieces that matter to the rule, UTF-8 and GBK mixed,
// of up to 30 pieces.
std::vector<std::string> RandomBodies(int count) {
  const std::vector<std::string_view> pieces = {
      "data-buyerId=\"", "DATA-BUYERID=\"", "data-buyerid=", "\"", "\"", "\n", "\r\n", "42",
      " x=", "d", "\xE4\xB8\xAD", "\xEA\xB0\x80", "\xE2\x82\xAC", "\xD6\xD0", "\x81", "\x80",
      "\xFF", "\xA3\xE4", std::string_view("\0", 1), "utf-8"};
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::vector<std::string> bodies;
  for (int round = 0; round < count; ++round) {
    std::string body;
    for (int i = round % 30; i >= 0; --i) body += pieces[pick(random)];
    bodies.push_back(std::move(body));
  }
  return bodies;
}

// Random pages decoded as the fetch decodes them, then searched both ways.
TEST(FindBuyerIdTest, AgreesWithTheMatcherOnRandomPages) {
  for (const std::string& body : RandomBodies(3000)) {
    for (std::string_view header : {"", "Content-Type: text/html; charset=UTF-8\r\n"}) {
      Bytes page = body;
      DecodePage(header, &page);
      ASSERT_EQ(FindBuyerId(page), MatcherBuyerId(page)) << testing::PrintToString(body);
    }
  }
}

// The ID of a page given in pieces cut at `cuts` (ascending positions).
Text IdOfPieces(std::string_view page, const std::vector<size_t>& cuts) {
  BuyerIdScanner scanner;
  ForEachPieceCutAt(page, cuts, [&](std::string_view piece) { scanner.Add(piece); });
  return scanner.Finish();
}

// The cuts a page of `size` bytes is tried with: once at every place, into
// single bytes, and `rounds` times at up to five random places, with empty
// pieces among them.
std::vector<std::vector<size_t>> CutsToTry(size_t size, int rounds, std::mt19937* random) {
  std::vector<std::vector<size_t>> tried;
  for (size_t cut = 0; cut <= size; ++cut) tried.push_back({cut});
  std::vector<size_t> every_byte;
  for (size_t cut = 1; cut < size; ++cut) every_byte.push_back(cut);
  tried.push_back(std::move(every_byte));
  std::uniform_int_distribution<size_t> at(0, size);
  for (int round = 0; round < rounds; ++round) {
    std::vector<size_t> cuts(round % 6);
    for (size_t& cut : cuts) cut = at(*random);
    std::sort(cuts.begin(), cuts.end());
    tried.push_back(std::move(cuts));
  }
  return tried;
}

// However a page is cut into pieces, the scanner finds what the search of
// the whole page finds: cut once at every place, cut into single bytes, and
// cut at random places, with empty pieces among them. The pages put the
// marker, its line and the pairs of GBK across the cuts.
TEST(BuyerIdScannerTest, AnyCutGivesTheIdOfTheWholePage) {
  std::vector<std::string> pages = RandomBodies(1500);
  // A marker after long runs of pairs and single bytes, so that where
  // characters start is decided pieces before the marker.
  for (std::string_view run : {"\xB2\xE2", "\x80", "\x81", "\x80\x81"}) {
    std::string page;
    for (int i = 0; i < 20; ++i) page += run;
    pages.push_back(page + "data-buyerId=\"9\"\n");
    pages.push_back(page + "A" + page + "data-buyerId=\"8\" \xB2\"x\n\"");
  }
  std::mt19937 random(7);
  for (const std::string& page : pages) {
    const Text whole = FindBuyerId(page);
    for (const std::vector<size_t>& cuts : CutsToTry(page.size(), 20, &random)) {
      ASSERT_EQ(IdOfPieces(page, cuts), whole)
          << testing::PrintToString(page) << " cuts " << testing::PrintToString(cuts);
    }
  }
}

// What the fetch finds in `body`, a response with `header`: the body decoded
// in pieces cut at `cuts` (ascending positions), the pieces searched in the
// page's charset.
struct Found {
  Text id;
  bool too_long = false;
};
Found FoundInFetchedPieces(std::string_view header, std::string_view body,
                           const std::vector<size_t>& cuts) {
  PageDecoder decoder(header);
  std::optional<BuyerIdScanner> scanner;
  auto take = [&](std::string_view text) {
    if (text.empty()) return;
    if (!scanner) scanner.emplace(decoder.charset());
    scanner->Add(text);
  };
  ForEachPieceCutAt(body, cuts, [&](std::string_view piece) { take(decoder.Add(piece)); });
  take(decoder.Finish());
  if (!scanner) return {};
  return {scanner->Finish(), scanner->value_too_long()};
}

// A UTF-8 page is searched as it stands and only its ID is re-encoded: that
// finds what the search of the page's whole GBK text finds, however the body
// is cut. The bound of an ID counts bytes of GBK, not of UTF-8.
TEST(BuyerIdScannerTest, AUtf8PageGivesTheIdOfItsGbkText) {
  constexpr std::string_view kHeader = "Content-Type: text/html; charset=UTF-8\r\n";
  const std::string marker = "<div data-buyerId=\"";
  auto repeated = [](std::string_view text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
  };
  // 2 bytes of GBK from 3 of UTF-8, and "?" for a character that GBK lacks,
  // 1 byte from 4: values of 65,536 bytes of GBK, then one more.
  const std::string chinese = repeated("\xE4\xB8\xAD", 32767);
  const std::string emoji = "\xF0\x9F\x98\x80";
  const struct {
    std::string body;
    bool too_long;
  } long_pages[] = {
      {marker + chinese + "\xE4\xB8\xAD\">\n", false},
      {marker + chinese + "\xE4\xB8\xAD" + "1\">\n", true},
      {marker + chinese + emoji + emoji + "\">\n", false},
      {marker + chinese + emoji + emoji + emoji + "\">\n", true},
      {marker + "42\">" + repeated("\xE4\xB8\xAD", 40000) + "\"\n", true},
      // A line of characters that GBK lacks, far past the bound.
      {marker + "42\">" + repeated(emoji, 70000) + "\n", false},
      {marker + "42\">" + repeated(emoji, 70000) + "\"\n", true},
  };
  std::mt19937 random(5);
  for (const auto& [body, too_long] : long_pages) {
    Bytes whole(body);
    DecodePage(kHeader, &whole);
    BuyerIdScanner reference;
    reference.Add(whole);
    ASSERT_EQ(reference.value_too_long(), too_long);
    for (std::vector<size_t> cuts : std::vector<std::vector<size_t>>{
             {}, {marker.size() + 1}, {1000, 65536, 98305, 131072}, {100'000, 200'000}}) {
      std::erase_if(cuts, [size = body.size()](size_t cut) { return cut > size; });
      const Found found = FoundInFetchedPieces(kHeader, body, cuts);
      EXPECT_TRUE(found.id == reference.Finish()) << found.id.size() << " bytes";
      EXPECT_EQ(found.too_long, too_long);
    }
  }
  for (const std::string& body : RandomBodies(1500)) {
    Bytes whole(body);
    DecodePage(kHeader, &whole);
    const Text expected = FindBuyerId(whole);
    for (const std::vector<size_t>& cuts : CutsToTry(body.size(), 10, &random)) {
      ASSERT_EQ(FoundInFetchedPieces(kHeader, body, cuts).id, expected)
          << testing::PrintToString(body) << " cuts " << testing::PrintToString(cuts);
    }
  }
}

// The value stands before a line of 12 million more characters: the rule
// holds for lines of any length, and the matcher's limits grow with the page.
TEST(FindBuyerIdTest, LongLineAfterTheValue) {
  std::string page = "<div data-buyerId=\"42\">";
  page.append(12'000'000, 'x');
  page += "\n<p>\"</p>";
  EXPECT_EQ(FindBuyerId(page), "42");
  EXPECT_EQ(MatcherBuyerId(page), "42");
  EXPECT_EQ(IdOfPieces(page, {10, 100, 5'000'000, 12'000'010}), "42");
}

// A buyer ID is short: a value longer than 64 KiB (up to the last quote of
// its line) is no ID, whatever the cut of the page; one of 64 KiB exactly
// still is. The search keeps no more than that of the value's line.
TEST(BuyerIdScannerTest, AValueLongerThan64KiBIsNoId) {
  const std::string marker = "<div data-buyerId=\"";
  std::string quote_every_kib;  // the value grows with every quote
  while (quote_every_kib.size() < 3'000'000) quote_every_kib += std::string(1023, 'x') + "\"";
  struct Case {
    std::string name;
    std::string page;
    std::string id;
  } cases[] = {
      {"64 KiB exactly", marker + std::string(65536, '7') + "\">\n", std::string(65536, '7')},
      {"a byte more", marker + std::string(65537, '7') + "\">\n", ""},
      {"a byte more, then the page ends", marker + std::string(65537, '7') + "\"", ""},
      {"a short value, its line goes on without quotes",
       marker + "42\">" + std::string(3'000'000, 'x'), "42"},
      {"a short value, a quote far along its line",
       marker + "42\">" + std::string(100'000, 'x') + "\"\n", ""},
      {"a quote every KiB, no line end", marker + quote_every_kib, ""},
      {"a long line without a quote, then a short value",
       marker + std::string(100'000, 'x') + "\ndata-buyerId=\"9\"\n", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(FindBuyerId(c.page) == c.id) << FindBuyerId(c.page).size() << " bytes";
    for (std::vector<size_t> cuts : std::vector<std::vector<size_t>>{
             {5}, {marker.size()}, {marker.size() + 3}, {65536 + marker.size() + 1},
             {70'000, 70'001}, {1000, 2000, 66000, 130'000}}) {
      std::erase_if(cuts, [&](size_t cut) { return cut > c.page.size(); });
      EXPECT_TRUE(IdOfPieces(c.page, cuts) == c.id) << testing::PrintToString(cuts);
    }
  }
}

TEST(PatternMatcherLimitTest, RunawayBacktrackingIsReportedNotAMiss) {
  PatternMatcher matcher;
  matcher.Create("(a|aa)*[bc]", std::string(60, 'a') + "x");
  EXPECT_EQ(matcher.SubmatchText(1, 1), "");
  EXPECT_NE(matcher.search_error(), "");
  // A new search starts without the old error.
  matcher.Create("(a)", "a");
  EXPECT_EQ(matcher.SubmatchText(1, 1), "a");
  EXPECT_EQ(matcher.search_error(), "");
}

}  // namespace
}  // namespace morvellin

// PageDecoder: a body given in pieces comes out, each piece re-encoded to
// GBK on its own, as the text that DecodePage makes of the whole body,
// wherever the pieces are cut.
#include "lookup/page_decode.h"
#include "tests/support/whole_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace morvellin {
namespace {

// The GBK text of `body` given in pieces cut at `cuts` (ascending
// positions), each piece that comes out re-encoded by itself.
Bytes DecodeInPieces(std::string_view header, std::string_view body,
                     const std::vector<size_t>& cuts) {
  PageDecoder decoder(header);
  Bytes text;
  auto take = [&](std::string_view piece) { AppendAsGbk(decoder.charset(), piece, &text); };
  ForEachPieceCutAt(body, cuts, [&](std::string_view piece) { take(decoder.Add(piece)); });
  take(decoder.Finish());
  return text;
}

std::vector<std::string> Bodies() {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters
  const std::string filler(490, 'x');
  std::vector<std::string> bodies = {
      "",
      "plain ASCII",
      "\xEF\xBB\xBF" "utf-8 after a byte-order mark " + chinese,
      "\xEF\xBB" "utf-8 a mark cut short",
      "\xEF\xBB\xBF",
      "utf-8 " + chinese + "\xF0\x9F\x98\x80 four bytes, then " + chinese,
      "utf-8 cut at the end \xE4\xB8",
      "utf-8 bad bytes \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xFF " + chinese,
      std::string("utf-8 a zero byte \0 then more", 29),
      "GBK \xD6\xD0\xCE\xC4 " + std::string("\0", 1) + "after",
      // The marker as the last of the first 499 places, and one place later.
      filler + "12345678utf-8 " + chinese,
      filler + "123456789utf-8 " + chinese,
  };
  // A page over several of the pieces that the transfer gives.
  std::string long_page = "<meta charset=utf-8>";
  while (long_page.size() < 3000) long_page += chinese + "<p data-buyerId=\"1\">\r\n";
  bodies.push_back(long_page);
  return bodies;
}

TEST(PageDecoderTest, AnyCutGivesTheTextOfTheWholeBody) {
  std::mt19937 random(11);
  for (std::string_view header : {"", "Content-Type: text/html; charset=UTF-8\r\n"}) {
    for (const std::string& body : Bodies()) {
      Bytes whole(body);
      DecodePage(header, &whole);
      const std::string name = testing::PrintToString(header) + testing::PrintToString(body);
      for (size_t cut = 0; cut <= body.size(); ++cut) {
        ASSERT_EQ(DecodeInPieces(header, body, {cut}), whole) << name << " cut at " << cut;
      }
      std::vector<size_t> every_byte;
      for (size_t cut = 1; cut < body.size(); ++cut) every_byte.push_back(cut);
      ASSERT_EQ(DecodeInPieces(header, body, every_byte), whole) << name;
      std::uniform_int_distribution<size_t> at(0, body.size());
      for (int round = 0; round < 50; ++round) {
        std::vector<size_t> cuts(round % 8);
        for (size_t& cut : cuts) cut = at(random);
        std::sort(cuts.begin(), cuts.end());
        ASSERT_EQ(DecodeInPieces(header, body, cuts), whole) << name;
      }
    }
  }
}

}  // namespace
}  // namespace morvellin

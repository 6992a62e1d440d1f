// Decoding and searching a page make no copy of it, and a page in pieces is
// never held whole: while they run, the largest block the heap hands out is
// small beside the page. Its own program,
// since it replaces the global operator new to watch the blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/nickname_stream.h"
#include "lookup/page_decode.h"
#include "tests/support/temp_folder.h"
#include "tests/support/whole_page.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> largest_block{0};

// Out of line, so that the compiler does not take a block of operator new
// handed to free() for a mismatch.
[[gnu::noinline]] void Release(void* block) { std::free(block); }

}  // namespace

void* operator new(size_t size) {
  if (watching.load(std::memory_order_relaxed)) {
    size_t seen = largest_block.load(std::memory_order_relaxed);
    while (size > seen && !largest_block.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }

namespace morvellin {
namespace {

constexpr size_t kPageBytes = 8 << 20;
constexpr size_t kSmallBlock = 1 << 20;

// A page of about kPageBytes in the given charset, its ID on the last line.
std::string LargePage(std::string_view chinese) {
  std::string line = "<li class=\"order\"><span>";
  for (int i = 0; i < 4; ++i) line += chinese;
  line += "</span></li>\n";
  std::string page;
  page.reserve(kPageBytes + 64);
  while (page.size() + line.size() < kPageBytes) page += line;
  page += "<div data-buyerId=\"2208123456789\">\n";
  return page;
}

TEST(PageMemoryTest, DecodeAndSearchCopyNoPage) {
  struct Case {
    const char* name;
    std::string chinese;
    std::string header;
  };
  const Case cases[] = {
      {"UTF-8 page", "\xE8\xAE\xA2\xE5\x8D\x95", "Content-Type: text/html; charset=utf-8\r\n"},
      {"GBK page", "\xB6\xA9\xB5\xA5", "Content-Type: text/html; charset=gbk\r\n"},
  };
  Utf8ToGbk("\xE8\xAE\xA2");  // the thread's iconv descriptors are opened once, first
  for (const Case& c : cases) {
    Bytes page = LargePage(c.chinese);
    largest_block = 0;
    watching = true;
    DecodePage(c.header, &page);
    Text id = FindBuyerId(page);
    watching = false;
    EXPECT_EQ(id, "2208123456789") << c.name;
    EXPECT_LT(largest_block.load(), kSmallBlock) << c.name;
  }
}

// A page that arrives in pieces, as a lookup reads it, is decoded and
// searched holding no more than about a piece.
TEST(PageMemoryTest, PiecesAreDecodedAndSearchedWithoutThePage) {
  constexpr size_t kPieceBytes = 64 << 10;
  const std::string page = LargePage("\xE8\xAE\xA2\xE5\x8D\x95");
  Utf8ToGbk("\xE8\xAE\xA2");
  largest_block = 0;
  watching = true;
  PageDecoder decoder("Content-Type: text/html; charset=utf-8\r\n");
  BuyerIdScanner scanner(PageCharset::kUtf8);
  for (size_t at = 0; at < page.size(); at += kPieceBytes) {
    scanner.Add(decoder.Add(std::string_view(page).substr(at, kPieceBytes)));
  }
  scanner.Add(decoder.Finish());
  const Text id = scanner.Finish();
  watching = false;
  EXPECT_EQ(id, "2208123456789");
  EXPECT_LT(largest_block.load(), 4 * kPieceBytes);
}

// The two shapes of an endless line after the marker: nothing but bytes
// (the ID is the value before it), and a quote every KiB (no ID). 32 MiB of
// either, in pieces as a lookup reads them, hold no more than a few pieces.
TEST(PageMemoryTest, AnEndlessLineAfterTheMarkerIsNotHeld) {
  constexpr size_t kPieceBytes = 64 << 10;
  constexpr size_t kLineBytes = 32 << 20;
  struct Case {
    const char* name;
    char fill;
    std::string id;
  } cases[] = {
      {"no quote, no line end", 'x', "42"},
      {"a quote every KiB, no line end", '"', ""},
  };
  for (const Case& c : cases) {
    // A UTF-8 page's line is re-encoded piece by piece as it is taken.
    for (PageCharset charset : {PageCharset::kGbk, PageCharset::kUtf8}) {
      SCOPED_TRACE(charset == PageCharset::kGbk ? "GBK" : "UTF-8");
      std::string piece(kPieceBytes, 'x');
      for (size_t at = 1023; at < piece.size(); at += 1024) piece[at] = c.fill;
      // Each thread opens its iconv descriptors once, at its first
      // conversion: that happens before the watch.
      FindBuyerId("<div data-buyerId=\"1\">\n");
      Utf8ToGbk("\xE8\xAE\xA2");
      largest_block = 0;
      watching = true;
      BuyerIdScanner scanner(charset);
      scanner.Add("<div data-buyerId=\"42\">");
      for (size_t done = 0; done < kLineBytes; done += kPieceBytes) scanner.Add(piece);
      const Text id = scanner.Finish();
      watching = false;
      EXPECT_TRUE(id == c.id) << c.name << ": an ID of " << id.size() << " bytes";
      EXPECT_LT(largest_block.load(), 4 * kPieceBytes) << c.name;
    }
  }
}

// A nickname file whose line is longer than any lookup can send: the line is
// read past a block at a time, never held, and the lines around it come out.
TEST(NicknameStreamMemoryTest, ALineTooLongForALookupIsNotHeld) {
  testing::TempFolder folder;
  const std::string path = folder / "names.txt";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("first\n", file);
    const std::string block(1 << 20, 'a');
    for (int i = 0; i < 20; ++i) std::fwrite(block.data(), 1, block.size(), file);
    std::fputs("\nlast\n", file);
    std::fclose(file);
  }
  largest_block = 0;
  watching = true;
  NicknameStream stream;
  std::string err;
  ASSERT_TRUE(stream.OpenFile(path, &err)) << err;
  std::vector<std::string> entries;
  std::string_view entry;
  while (stream.Next(&entry, &err)) entries.emplace_back(entry.substr(0, 10));
  watching = false;
  EXPECT_EQ(err, "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "first");
  EXPECT_EQ(entries[2], "last");
  EXPECT_LT(largest_block.load(), size_t{1} << 20);
}

}  // namespace
}  // namespace morvellin

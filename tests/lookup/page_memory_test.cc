// Decoding and searching a page make no copy of it, and a page in pieces is
// never held whole: while they run, the largest block the heap hands out is
// small beside the page. Its own program,
// since it replaces the global operator new to watch the blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "lookup/buyer_id.h"
#include "lookup/charset.h"
#include "lookup/page_decode.h"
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
  Utf8ToGbk("\xE8\xAE\xA2");  // the conversion tables are built once, first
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
  BuyerIdScanner scanner;
  for (size_t at = 0; at < page.size(); at += kPieceBytes) {
    scanner.Add(decoder.Add(std::string_view(page).substr(at, kPieceBytes)));
  }
  scanner.Add(decoder.Finish());
  const Text id = scanner.Finish();
  watching = false;
  EXPECT_EQ(id, "2208123456789");
  EXPECT_LT(largest_block.load(), 4 * kPieceBytes);
}

}  // namespace
}  // namespace morvellin

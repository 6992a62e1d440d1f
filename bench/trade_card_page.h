// The trade-card page that the benchmarks serve: Chinese and ASCII mark-up
// lines in UTF-8, with the data-buyerId attribute at a chosen place.
#ifndef MORVELLIN_BENCH_TRADE_CARD_PAGE_H_
#define MORVELLIN_BENCH_TRADE_CARD_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace morvellin::bench {

inline constexpr char kBuyerId[] = "2208123456789";

// A page of about `size` bytes: Chinese and ASCII mark-up lines, with a
// data-buyerId attribute holding `buyer_id` after about `attribute_at` bytes
// (at the end when `attribute_at` is `size` or more).
inline std::string TradeCardPage(size_t size, size_t attribute_at,
                                 std::string_view buyer_id = kBuyerId) {
  const std::string line =
      "<li class=\"order-item\"><span class=\"title\">\xe8\xae\xa2\xe5\x8d\x95 "
      "\xe5\xb7\xb2\xe5\x8f\x91\xe8\xb4\xa7</span><a href=\"/trade/detail.htm?id=3101\">"
      "\xe6\x9f\xa5\xe7\x9c\x8b\xe8\xaf\xa6\xe6\x83\x85</a></li>\n";
  const std::string attribute =
      "<div class=\"card\" data-nick=\"buyer\" data-buyerId=\"" + std::string(buyer_id) + "\">\n";
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>\xe5\x90\x8d\xe7\x89\x87"
      "</title></head><body>\n";
  page.reserve(size + line.size() + attribute.size());
  while (page.size() + line.size() <= attribute_at &&
         page.size() + line.size() + attribute.size() + 16 <= size) {
    page += line;
  }
  page += attribute;
  while (page.size() + line.size() + 16 <= size) page += line;
  page += "</body></html>\n";
  return page;
}

}  // namespace morvellin::bench

#endif  // MORVELLIN_BENCH_TRADE_CARD_PAGE_H_

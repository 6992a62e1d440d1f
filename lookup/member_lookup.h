// LookUpMember: from a Wangwang nickname to the buyer ID on its trade card.
// Plain functions; a lookup blocks its calling thread, and lookups on
// different threads do not share anything but the options' cookie store.
#ifndef MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_
#define MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_

#include <cstddef>
#include <string_view>

#include "lookup/lookup_outcome.h"
#include "lookup/page_fetch.h"
#include "lookup/text.h"

namespace morvellin {

// The host of the seller-side trade-card service.
inline constexpr std::string_view kTradeCardHost = "tradecardseller.wangwang.taobao.com";

// The longest address a lookup sends: libcurl refuses longer URLs.
inline constexpr size_t kMaxLookupAddressBytes = 8'000'000;

// The trade-card address for `nickname`, which goes into it with every byte
// outside "-", ".", 0-9, A-Z and a-z percent-encoded as "%XX" with
// upper-case hex digits, byte by byte.
Text LookupAddress(std::string_view nickname);
// LookupAddress(nickname).size(), counted without building the address.
size_t LookupAddressSize(std::string_view nickname);

// Fetches the nickname's trade card, searches its text for the value of the
// data-buyerId attribute and for the verification markers as it arrives, and
// says what became of it (DecideOutcome). A nickname whose address would be
// longer than kMaxLookupAddressBytes is not looked up: kSkipped.
LookupOutcome LookUpMember(std::string_view nickname, const FetchOptions& options);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_

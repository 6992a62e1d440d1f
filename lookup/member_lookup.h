// LookupMemberId: from a Wangwang nickname to the buyer ID on its trade card.
// Plain functions; a lookup blocks its calling thread, and lookups on
// different threads do not share anything but the options' cookie store.
#ifndef MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_
#define MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/page_fetch.h"
#include "lookup/text.h"

namespace morvellin {

// The host of the seller-side trade-card service.
inline constexpr std::string_view kTradeCardHost = "tradecardseller.wangwang.taobao.com";

// The longest address a lookup sends: libcurl refuses longer URLs.
inline constexpr size_t kMaxLookupAddressBytes = 8'000'000;

// Percent-encodes every byte of `nickname` outside "-", ".", 0-9, A-Z and a-z
// as "%XX" with upper-case hex digits, byte by byte.
Text EncodeNickname(std::string_view nickname);

// The trade-card address for `nickname`.
Text LookupAddress(std::string_view nickname);
// LookupAddress(nickname).size(), counted without building the address.
size_t LookupAddressSize(std::string_view nickname);

// Fetches the nickname's trade card and returns the value of its
// data-buyerId attribute, or an empty Text when there is none. A nickname
// whose address would be longer than kMaxLookupAddressBytes is not looked up:
// its ID is empty. `needs_login` as FetchPage sets it (false when nothing was
// sent). `failure`, when given, is set to why the lookup failed where the
// engine can tell (a value too long to be an ID), empty otherwise; the ID is
// then empty, as for a fetch that failed.
Text LookupMemberId(std::string_view nickname, const FetchOptions& options,
                    bool* needs_login = nullptr, std::string* failure = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_MEMBER_LOOKUP_H_

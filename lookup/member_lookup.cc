// LookUpMember: address of the trade card, one fetch, the page searched as
// it arrives.
#include "lookup/member_lookup.h"

#include <optional>
#include <string>
#include <utility>

#include "lookup/buyer_id.h"
#include "lookup/page_fetch.h"
#include "lookup/url.h"

namespace morvellin {

namespace {

// The query before the nickname: a fixed page position ("spm") and the fixed,
// already escaped GBK account name of the asking seller ("loginId").
constexpr std::string_view kAddressPath =
    "/tradecard/nameCard.htm?spm=989.1000764.0.0.nXpSTa"
    "&loginId=cntaobao%CA%BE%C0%FD%C2%F4%BC%D2%D5%CB%BA%C5&uid=cntaobao";
// The query after the nickname.
constexpr std::string_view kAddressTail = "&ver=7.20.36T&queryOrderCount=0&qq-pf-to=pcqq.c2c";
constexpr std::string_view kScheme = "http://";

// The page searched for the ID and the verification markers as it arrives:
// a page of any size is never held whole.
class BuyerIdSearch : public PageTextReader {
 public:
  void Restart() override {
    scanner.reset();
    markers = VerificationMarkerScanner();
  }
  void Read(PageCharset charset, std::string_view text) override {
    if (!scanner) scanner.emplace(charset);
    scanner->Add(text);
    markers.Add(text);
  }
  Text Id() const { return scanner ? scanner->Finish() : Text(); }
  bool value_too_long() const { return scanner && scanner->value_too_long(); }

  std::optional<BuyerIdScanner> scanner;  // from the page's first text on
  VerificationMarkerScanner markers;
};

bool IsKeptByte(unsigned char byte) {
  return byte == '-' || byte == '.' || (byte >= '0' && byte <= '9') ||
         (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

Text LookupAddress(std::string_view nickname) {
  Text address;
  address.reserve(LookupAddressSize(nickname));
  address += kScheme;
  address += kTradeCardHost;
  address += kAddressPath;
  AppendPercentEncoded(nickname, &IsKeptByte, &address);
  address += kAddressTail;
  return address;
}

size_t LookupAddressSize(std::string_view nickname) {
  return kScheme.size() + kTradeCardHost.size() + kAddressPath.size() +
         PercentEncodedSize(nickname, &IsKeptByte) + kAddressTail.size();
}

LookupOutcome LookUpMember(std::string_view nickname, const FetchOptions& options) {
  // curl would refuse the address; a nickname of megabytes is no account.
  if (LookupAddressSize(nickname) > kMaxLookupAddressBytes) return SkippedOutcome(kTooLongReason);
  BuyerIdSearch search;
  const HttpGetResult response = FetchPageText(LookupAddress(nickname), options, &search);
  const bool cancelled = options.cancel != nullptr && options.cancel->load();
  LookupOutcome outcome =
      DecideOutcome(response, search.Id(), search.markers.found(), cancelled);
  if (outcome.status == LookupStatus::kNotFound && search.value_too_long()) {
    // The card answered, but what stands where the ID goes is no ID.
    return FailedOutcome("data-buyerId value longer than " +
                         std::to_string(kMaxBuyerIdBytes >> 10) + " KiB");
  }
  return outcome;
}

}  // namespace morvellin

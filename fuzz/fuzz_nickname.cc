// Fuzz target for the escaping of a nickname into the lookup address: every
// byte outside the kept set becomes "%XX", the escapes read back to the
// nickname, the address's size is known before it is built, and curl's URL
// API takes the address strictly, with the trade-card host and the nickname
// in the query as they were written.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lookup/member_lookup.h"
#include "lookup/url.h"
#include "tests/support/engine_extras.h"

namespace {

bool IsKept(unsigned char byte) {
  return byte == '-' || byte == '.' || (byte >= '0' && byte <= '9') ||
         (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;  // lower-case digits are not written
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvellin;
  std::string_view nickname(reinterpret_cast<const char*>(data), size);
  const Text encoded = EncodeNickname(nickname);

  // Read the escapes back, byte by byte.
  std::string decoded;
  for (size_t pos = 0; pos < encoded.size();) {
    unsigned char byte = static_cast<unsigned char>(encoded[pos]);
    if (byte == '%') {
      FUZZ_CHECK(encoded.size() - pos >= 3);
      int high = HexValue(encoded[pos + 1]);
      int low = HexValue(encoded[pos + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0);
      const unsigned char value = static_cast<unsigned char>(high * 16 + low);
      FUZZ_CHECK(!IsKept(value));
      decoded += static_cast<char>(value);
      pos += 3;
    } else {
      FUZZ_CHECK(IsKept(byte));
      decoded += static_cast<char>(byte);
      pos += 1;
    }
  }
  FUZZ_CHECK(decoded == nickname);

  const Text address = LookupAddress(nickname);
  FUZZ_CHECK(address.size() == LookupAddressSize(nickname));
  FUZZ_CHECK(address.find("&uid=cntaobao" + encoded + "&ver=7.20.36T&") != Text::npos);

  CurlUrl url(curl_url());
  FUZZ_CHECK(url != nullptr);
  FUZZ_CHECK(curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK);
  FUZZ_CHECK(CurlUrlPart(url.get(), CURLUPART_HOST) == kTradeCardHost);
  FUZZ_CHECK(CurlUrlPart(url.get(), CURLUPART_QUERY).find("&uid=cntaobao" + encoded + "&ver=") !=
             std::string::npos);
  return 0;
}

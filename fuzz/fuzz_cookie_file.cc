// Fuzz target for the cookie file: the parser over any text, and the writer
// over any cookie, each followed by a round trip.
//
// Input: the whole input is parsed as a cookie file; it is also cut at NUL
// bytes into the fields of one cookie (name, value, domain, path, expiry
// digits, flag byte), which is written and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lookup/cookie_file.h"
#include "lookup/set_cookie.h"
#include "tests/support/cookie_text.h"

namespace {

using namespace morvellin;
using testing::FormatCookieFileText;

// A cookie that no line can hold (a field with a tab, a line end or a zero
// byte, or a line that would start with "#" and read as a comment), or whose
// line a file's reading skips (IsCookieAllowed).
bool LeftOut(const Cookie& cookie) {
  Cookie kept = cookie;
  NormalizeCookieKey(&kept);
  std::string why;
  return cookie.domain.empty() ||
         (cookie.domain[0] == '#' && cookie.host_only && !cookie.http_only) ||
         (cookie.name + cookie.value + cookie.domain + cookie.path)
                 .find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos ||
         !IsCookieAllowed(kept, &why);
}

// What the parser gives is written back and read again unchanged, less the
// cookies that no line can hold.
void CheckParsedText(std::string_view text) {
  std::vector<Cookie> cookies;
  std::string err;
  if (!ReadCookieFileText(text, &cookies, &err)) {
    FUZZ_CHECK(!err.empty() && err.starts_with("line "));
    return;
  }
  std::vector<Cookie> written;
  for (const Cookie& cookie : cookies) {
    if (!LeftOut(cookie)) written.push_back(cookie);
  }
  std::vector<Cookie> again;
  FUZZ_CHECK(ReadCookieFileText(FormatCookieFileText(cookies), &again, &err));
  FUZZ_CHECK(again == written);
}

// A cookie as the store holds one (lower-case domain without a leading dot)
// comes back from its line unchanged, or is left out of the file whole.
void CheckWrittenCookie(std::string_view input) {
  std::vector<std::string_view> fields;
  for (size_t start = 0; fields.size() < 6;) {
    size_t zero = input.find('\0', start);
    fields.push_back(input.substr(start, zero == std::string_view::npos ? zero : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  fields.resize(6);
  Cookie cookie;
  cookie.name = fields[0];
  cookie.value = fields[1];
  for (char c : fields[2]) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != '.' || !cookie.domain.empty()) cookie.domain += c;
  }
  cookie.path = fields[3].empty() ? "/" : std::string(fields[3]);
  for (char c : fields[4].substr(0, 18)) cookie.expires = cookie.expires * 10 + (c & 7);
  unsigned char flags = fields[5].empty() ? 0 : static_cast<unsigned char>(fields[5][0]);
  cookie.host_only = flags & 1;
  cookie.secure = flags & 2;
  cookie.http_only = flags & 4;

  std::vector<Cookie> again;
  std::string err;
  FUZZ_CHECK(ReadCookieFileText(FormatCookieFileText({cookie}), &again, &err));
  FUZZ_CHECK(again.empty() || (again.size() == 1 && again[0] == cookie));
  FUZZ_CHECK(again.empty() == LeftOut(cookie));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckParsedText(input);
  CheckWrittenCookie(input);
  return 0;
}

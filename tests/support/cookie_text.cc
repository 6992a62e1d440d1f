#include "tests/support/cookie_text.h"

#include <utility>

#include "lookup/cookie_file.h"

namespace morvellin::testing {

bool ParseCookieFileText(std::string_view text, std::vector<Cookie>* cookies,
                         std::string* err) {
  size_t count = 0;
  if (!CheckCookieFileText(text, &count, err)) return false;
  std::vector<Cookie> parsed;
  parsed.reserve(count);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Cookie cookie;
    if (ParseNetscapeLine(line, &cookie)) parsed.push_back(std::move(cookie));
  }
  *cookies = std::move(parsed);
  return true;
}

std::string FormatCookieFileText(const std::vector<Cookie>& cookies) {
  std::string text = "# Netscape HTTP Cookie File\n\n";
  for (const Cookie& cookie : cookies) {
    if (!IsWritableAsLine(cookie)) continue;
    text += FormatNetscapeLine(cookie);
    text += '\n';
  }
  return text;
}

}  // namespace morvellin::testing

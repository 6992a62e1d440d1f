/*
 * Builds a cookie-file text: a Netscape header and a blank line, then one line for each cookie
 * that IsWritableAsLine accepts, in input order.
 */
#include "tests/support/cookie_text.h"

#include "lookup/cookie_file.h"

namespace morvellin::testing {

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

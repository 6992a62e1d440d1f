// Whole cookie-file texts for the tests, the benchmarks and the fuzz
// targets: every cookie line of a text as a list, in order, duplicates and
// expired ones included; and the text of a list of cookies.
#ifndef MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_
#define MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "lookup/cookie_store.h"

namespace morvellin::testing {

// The cookies of every cookie line of `text`; false with `err` set
// ("line N: ...") when a line is neither a cookie nor a comment, `cookies`
// then unchanged.
bool ParseCookieFileText(std::string_view text, std::vector<Cookie>* cookies,
                         std::string* err);

// A file of `cookies`, one line each in order, after a header; the cookies
// that no line can hold are left out.
std::string FormatCookieFileText(const std::vector<Cookie>& cookies);

}  // namespace morvellin::testing

#endif  // MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_

// Whole cookie-file texts for the tests, the benchmarks and the fuzz
// targets: the text of a list of cookies.
#ifndef MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_
#define MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_

#include <string>
#include <vector>

#include "lookup/cookie_store.h"

namespace morvellin::testing {

// A file of `cookies`, one line each in order, after a header; the cookies
// that no line can hold are left out.
std::string FormatCookieFileText(const std::vector<Cookie>& cookies);

}  // namespace morvellin::testing

#endif  // MORVELLIN_TESTS_SUPPORT_COOKIE_TEXT_H_

// FindBuyerId: the buyer ID of a trade-card page, found in one pass over the
// page's GBK text where it lies, without a copy of the page. A plain
// function, callable from any thread.
#ifndef MORVELLIN_LOOKUP_BUYER_ID_H_
#define MORVELLIN_LOOKUP_BUYER_ID_H_

#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// The text that `data-buyerId="(.*)"` captures in its first match, as
// PatternMatcher finds it: at the leftmost character start where
// `data-buyerId="` stands (ASCII letters in any case) and a further double
// quote follows on the same line (up to the next LF), everything after the
// opening quote up to the last double quote of that line. Characters of the
// ID that are not GBK become "?". Empty when there is no such place. The
// page ends at its first zero byte, if it has one.
Text FindBuyerId(std::string_view gbk_page);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_BUYER_ID_H_

// PageDecoder: a fetched page body made into text as the lookup searches it,
// piece by piece as the body arrives, without ever holding it whole.
// IsUtf8Page is a plain function, callable from any thread; a decoder belongs
// to one thread at a time.
#ifndef MORVELLIN_LOOKUP_PAGE_DECODE_H_
#define MORVELLIN_LOOKUP_PAGE_DECODE_H_

#include <string_view>

#include "lookup/charset.h"
#include "lookup/text.h"

namespace morvellin {

// True when a page is taken as UTF-8: "utf-8", exactly so, begins at one of
// the first 499 bytes of `body`, or `header_text` (the response's status and
// header lines) says "utf-8" in any letter case and fits 4999 bytes.
bool IsUtf8Page(std::string_view body, std::string_view header_text);

// The text pieces that Add and Finish return, put together, are the whole
// body cut at its first zero byte, however the body was cut: UTF-8 when
// IsUtf8Page says so, a leading byte-order mark dropped, and GBK otherwise.
// No piece of UTF-8 ends within a sequence that the next bytes could
// complete, so that each piece re-encodes as it would within the whole
// (Utf8ToGbkAt). Holds at most the body's first 503 bytes, until they decide
// the charset, and then the few bytes of a character that a piece cuts
// short.
class PageDecoder {
 public:
  // `header_text` is the response's, as IsUtf8Page takes it.
  explicit PageDecoder(std::string_view header_text);

  // The next bytes of the body; returns the text that they complete, valid
  // until the next call. Nothing after a zero byte comes out.
  std::string_view Add(std::string_view bytes);
  // The body has ended: returns the rest of the text.
  std::string_view Finish();

  // The charset of the text; decided before the first text comes out.
  PageCharset charset() const {
    return charset_ == Charset::kUtf8 ? PageCharset::kUtf8 : PageCharset::kGbk;
  }

 private:
  enum class Charset { kUndecided, kUtf8, kGbk };

  // Decodes `bytes`, which follow what was held, with the charset decided.
  std::string_view Decode(std::string_view bytes, bool last);

  const bool header_says_utf8_;
  Charset charset_ = Charset::kUndecided;
  bool at_start_ = true;  // no text has come out yet
  bool ended_ = false;    // a zero byte was reached
  Bytes held_;            // the head while undecided, then a cut character
  Bytes text_;            // held_ and the next bytes together
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_PAGE_DECODE_H_

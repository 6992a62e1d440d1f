// BuyerIdScanner: the buyer ID of a trade-card page, found in one pass over
// the page's text as it arrives in pieces, so that the page is searched as it
// is read and never held whole. A buyer ID is short: a value longer than
// kMaxBuyerIdBytes is no ID, so that what the search keeps of a page is
// bounded whatever the page. A plain class; a scanner belongs to one thread
// at a time.
#ifndef MORVELLIN_LOOKUP_BUYER_ID_H_
#define MORVELLIN_LOOKUP_BUYER_ID_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "lookup/text.h"

namespace morvellin {

// The longest value of the attribute that is taken for a buyer ID, in bytes
// of the page's GBK text. A longer one is no ID: the lookup has failed.
inline constexpr size_t kMaxBuyerIdBytes = 64 * 1024;

// After Add of every piece of a page in order, Finish returns the text that
// `data-buyerId="(.*)"` captures in its first match over the whole page,
// however the page was cut: at the leftmost character start where
// `data-buyerId="` stands (ASCII letters in any case) and a further double
// quote follows on the same line (up to the next LF), everything after the
// opening quote up to the last double quote of that line. Characters of the
// ID that are not GBK become "?". Empty when there is no such place, and
// when that text is longer than kMaxBuyerIdBytes. The page ends at its first
// zero byte, if it has one. Between pieces it holds the last few bytes of the
// page and, once a marker is found, at most kMaxBuyerIdBytes + 1 bytes of the
// rest of its line, whatever the length of the line.
//
// A page in UTF-8 is searched as it stands, without re-encoding it: what
// Finish returns is what the scanner of its GBK text (Utf8ToGbk) returns,
// and only the ID is re-encoded. The marker, the quotes and LF are ASCII, and
// in UTF-8 no byte of another character is. Its pieces must not end within
// a sequence that the next bytes could complete, as PageDecoder cuts them.
class BuyerIdScanner {
 public:
  // A scanner of text in `charset`.
  explicit BuyerIdScanner(PageCharset charset = PageCharset::kGbk) : charset_(charset) {}

  // The next piece of the page. Nothing after a zero byte counts.
  void Add(std::string_view text);
  // The ID of the page that the pieces made up.
  Text Finish() const;
  // True once the page's first match is known to capture more than
  // kMaxBuyerIdBytes: the page has no ID, and its lookup failed for that
  // reason (Finish gives an empty Text). Pieces added later are not read.
  bool value_too_long() const { return value_too_long_; }

 private:
  // Searches `piece` for a marker, the one that the tail and the piece
  // make together first.
  void Search(std::string_view piece);
  // A marker's value begins at `value` of `piece`: takes what of its line
  // the piece holds, and returns the rest of the piece to search on when
  // the line ends there without a closing quote.
  std::string_view TakeValue(std::string_view piece, size_t value);
  // After a piece searched to its end: keeps the last bytes of the page for
  // a marker that the next piece completes.
  void KeepTail(std::string_view piece, GbkCut piece_cut);
  // The marker's line goes on with `more` (no LF in it): keeps what of it
  // the bound allows, and ends the search when a quote lies beyond.
  void AddToValue(std::string_view more);
  // Where `text` cuts the page's characters at `pos`, given the cut at its
  // first byte: in UTF-8, a byte below 0x80 always starts one.
  GbkCut CutAt(std::string_view text, size_t pos, GbkCut first) const;
  // The GBK of a part of the value's line: itself for a GBK page, else
  // re-encoded into `converted_`, valid until the next call.
  std::string_view AsGbk(std::string_view part);
  // The marker's line has ended, or the page: the ID when the line has a
  // closing quote. False when it has none, the search then going on.
  bool EndValue();

  const PageCharset charset_;
  bool page_ended_ = false;  // at a zero byte
  bool found_ = false;       // id_ is the ID, or value_too_long_
  bool in_value_ = false;    // a marker was found, and its line goes on
  bool value_too_long_ = false;
  Text id_;
  // The marker's line after its quote while it goes on, its first
  // kMaxBuyerIdBytes + 1 bytes at most: a quote at a later place would make
  // the value too long.
  std::string value_;
  std::string converted_;  // AsGbk's buffer
  std::string tail_;   // the last bytes searched, fewer than a marker
  GbkCut tail_cut_;    // the cut at tail_[0], or at the next byte when empty
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_BUYER_ID_H_

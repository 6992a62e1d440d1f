// BuyerIdScanner: the buyer ID of a trade-card page, found in one pass over
// the page's GBK text as it arrives in pieces, so that the page is searched
// as it is read and never held whole. A plain class; a scanner belongs to one
// thread at a time.
#ifndef MORVELLIN_LOOKUP_BUYER_ID_H_
#define MORVELLIN_LOOKUP_BUYER_ID_H_

#include <string>
#include <string_view>

#include "lookup/charset_buffers.h"
#include "lookup/text.h"

namespace morvellin {

// After Add of every piece of a page in order, Finish returns the text that
// `data-buyerId="(.*)"` captures in its first match over the whole page,
// however the page was cut: at the leftmost character start where
// `data-buyerId="` stands (ASCII letters in any case) and a further double
// quote follows on the same line (up to the next LF), everything after the
// opening quote up to the last double quote of that line. Characters of the
// ID that are not GBK become "?". Empty when there is no such place. The
// page ends at its first zero byte, if it has one. Between pieces it holds
// the last few bytes of the page and, once a marker is found, the rest of its
// line as far as it has come.
class BuyerIdScanner {
 public:
  // The next piece of the page. Nothing after a zero byte counts.
  void Add(std::string_view gbk);
  // The ID of the page that the pieces made up.
  Text Finish() const;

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

  bool page_ended_ = false;  // at a zero byte
  bool found_ = false;       // id_ is the ID
  bool in_value_ = false;    // a marker was found, and its line goes on
  Text id_;
  std::string value_;  // the marker's line after its quote, while it goes on
  std::string tail_;   // the last bytes searched, fewer than a marker
  GbkCut tail_cut_;    // the cut at tail_[0], or at the next byte when empty
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_BUYER_ID_H_

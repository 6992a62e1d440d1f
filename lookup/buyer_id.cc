// BuyerIdScanner: the marker is looked for by its closing `="`, each quote
// found with memchr, then checked backwards; the value's line is then cut
// with memchr and memrchr. Nothing backtracks, so a line of any length costs
// one pass. A piece searched to its end leaves its last bytes and the cut
// into characters there for the next piece. Of a line that goes on past a
// piece, no more than the bound of an ID is kept; a quote beyond it ends the
// search. Of a UTF-8 page, only the value's line is re-encoded, as it is
// taken.
#include "lookup/buyer_id.h"

#include <algorithm>
#include <cstring>

#include "lookup/charset.h"
#include "lookup/charset_buffers.h"

namespace morvellin {

namespace {

// The attribute up to its opening quote, in lower case.
constexpr std::string_view kMarker = "data-buyerid=\"";
// The bytes of the marker before its closing `="`.
constexpr size_t kMarkerHead = kMarker.size() - 2;
// The bytes a piece leaves for the next: all of a marker but its quote.
constexpr size_t kTailBytes = kMarker.size() - 1;

// True when the bytes before the `="` at `equals` complete the marker.
bool MarkerEndsAt(std::string_view page, size_t equals) {
  if (equals < kMarkerHead) return false;
  const size_t start = equals - kMarkerHead;
  for (size_t i = 0; i < kMarkerHead; ++i) {
    if (LowerAsciiByte(page[start + i]) != kMarker[i]) return false;
  }
  return true;
}

// The position of the first `="` at or after `from` that completes the
// marker; npos when there is none. memchr finds each quote, and the byte
// before it is checked for "=".
size_t FindMarkerEnd(std::string_view page, size_t from) {
  for (size_t quote = from + 1; quote < page.size(); ++quote) {
    const void* found = std::memchr(page.data() + quote, '"', page.size() - quote);
    if (found == nullptr) break;
    quote = static_cast<size_t>(static_cast<const char*>(found) - page.data());
    if (page[quote - 1] == '=' && MarkerEndsAt(page, quote - 1)) return quote - 1;
  }
  return std::string_view::npos;
}

// Text of the value: GBK cut into characters as the conversions do, "?" for
// what is not GBK, as the matcher's UTF-8 round trip leaves it.
Text IdOf(std::string_view value) { return CleanGbk(value); }

// The last double quote of `line`, or npos.
size_t LastQuote(std::string_view line) {
  const void* quote = memrchr(line.data(), '"', line.size());
  return quote != nullptr ? static_cast<size_t>(static_cast<const char*>(quote) - line.data())
                          : std::string_view::npos;
}

}  // namespace

void BuyerIdScanner::Add(std::string_view text) {
  if (found_ || page_ended_) return;
  const size_t zero = text.find('\0');
  page_ended_ = zero != std::string_view::npos;
  text = text.substr(0, zero);
  if (in_value_) {
    const size_t line_end = text.find('\n');
    AddToValue(text.substr(0, line_end));
    if (found_ || line_end == std::string_view::npos) return;
    if (EndValue()) return;
    // No marker later on this line can have its closing quote either.
    tail_.clear();
    tail_cut_ = GbkCut();
    text.remove_prefix(line_end + 1);
  }
  Search(text);
}

Text BuyerIdScanner::Finish() const {
  if (found_) return id_;
  if (in_value_) {
    const size_t closing = LastQuote(value_);
    if (closing != std::string::npos) return IdOf(std::string_view(value_).substr(0, closing));
  }
  return Text();
}

void BuyerIdScanner::AddToValue(std::string_view more) {
  const size_t room = kMaxBuyerIdBytes + 1 - std::min(value_.size(), kMaxBuyerIdBytes + 1);
  // Once the bound is reached only a quote counts, and a quote is the same
  // byte in UTF-8 as in GBK: the rest of an endless line is not re-encoded.
  if (room > 0) more = AsGbk(more);
  value_.append(more.substr(0, room));
  if (more.size() > room && std::memchr(more.data() + room, '"', more.size() - room) != nullptr) {
    // The last quote of the line lies beyond the bound, and so does the end
    // of the value: whatever follows, this match is too long for an ID.
    value_too_long_ = true;
    found_ = true;
    in_value_ = false;
    std::string().swap(value_);
  }
}

GbkCut BuyerIdScanner::CutAt(std::string_view text, size_t pos, GbkCut first) const {
  return charset_ == PageCharset::kGbk ? GbkCutAt(text, pos, first) : GbkCut();
}

std::string_view BuyerIdScanner::AsGbk(std::string_view part) {
  if (charset_ == PageCharset::kGbk) return part;
  // GBK is never longer than the UTF-8 it comes from.
  converted_.resize(part.size());
  const char* end = Utf8ToGbkAt(part, converted_.data());
  return std::string_view(converted_.data(), static_cast<size_t>(end - converted_.data()));
}

bool BuyerIdScanner::EndValue() {
  in_value_ = false;
  const size_t closing = LastQuote(value_);
  if (closing != std::string::npos) {
    // Within the bytes kept: at most kMaxBuyerIdBytes before it.
    id_ = IdOf(std::string_view(value_).substr(0, closing));
    found_ = true;
  }
  std::string().swap(value_);
  return found_;
}

void BuyerIdScanner::Search(std::string_view piece) {
  while (!piece.empty()) {
    GbkCut piece_cut = tail_cut_;
    size_t value = std::string_view::npos;
    if (!tail_.empty()) {
      // A marker that begins in the tail and ends in the piece: its `="`
      // starts at the tail's last byte or later.
      char joined_bytes[2 * kTailBytes];
      const size_t joined_size = tail_.size() + std::min(piece.size(), kTailBytes);
      std::memcpy(joined_bytes, tail_.data(), tail_.size());
      std::memcpy(joined_bytes + tail_.size(), piece.data(), joined_size - tail_.size());
      const std::string_view joined(joined_bytes, joined_size);
      piece_cut = CutAt(joined, tail_.size(), tail_cut_);
      size_t from = std::max(tail_.size() - 1, kMarkerHead);
      while (from < tail_.size() + kMarkerHead) {
        const size_t equals = FindMarkerEnd(joined, from);
        if (equals == std::string_view::npos || equals >= tail_.size() + kMarkerHead) break;
        if (CutAt(joined, equals - kMarkerHead, tail_cut_).starts_character) {
          value = equals + 2 - tail_.size();
          break;
        }
        from = equals + 1;
      }
    }
    // Markers that lie in the piece whole.
    for (size_t from = kMarkerHead; value == std::string_view::npos && from < piece.size();) {
      const size_t equals = FindMarkerEnd(piece, from);
      if (equals == std::string_view::npos) break;
      // The marker's other bytes follow ASCII bytes and so start characters;
      // its first byte may be the second byte of a GBK pair.
      if (CutAt(piece, equals - kMarkerHead, piece_cut).starts_character) value = equals + 2;
      from = equals + 1;
    }
    if (value == std::string_view::npos) {
      KeepTail(piece, piece_cut);
      return;
    }
    piece = TakeValue(piece, value);
  }
}

std::string_view BuyerIdScanner::TakeValue(std::string_view piece, size_t value) {
  const std::string_view line = piece.substr(value);
  const size_t line_end = line.find('\n');
  if (line_end == std::string_view::npos) {
    in_value_ = true;
    value_.clear();
    AddToValue(line);
    return {};
  }
  // The quotes and the LF of the line are characters of their own in GBK.
  const size_t closing = LastQuote(line.substr(0, line_end));
  if (closing != std::string_view::npos) {
    const std::string_view value = AsGbk(line.substr(0, closing));
    if (value.size() > kMaxBuyerIdBytes) {
      value_too_long_ = true;
    } else {
      id_ = IdOf(value);
    }
    found_ = true;
    return {};
  }
  // No marker later on this line can have its closing quote either.
  tail_.clear();
  tail_cut_ = GbkCut();
  return line.substr(line_end + 1);
}

void BuyerIdScanner::KeepTail(std::string_view piece, GbkCut piece_cut) {
  if (piece.size() >= kTailBytes) {
    const size_t start = piece.size() - kTailBytes;
    tail_cut_ = CutAt(piece, start, piece_cut);
    tail_.assign(piece.substr(start));
    return;
  }
  // A short piece: the new tail is the end of the old one and the piece.
  tail_.append(piece);
  if (tail_.size() > kTailBytes) {
    const size_t start = tail_.size() - kTailBytes;
    tail_cut_ = CutAt(tail_, start, tail_cut_);
    tail_.erase(0, start);
  }
}

}  // namespace morvellin

// PageDecoder: the UTF-8 test, and the cut of a page into pieces of whole
// characters.
#include "lookup/page_decode.h"

#include <algorithm>

#include "lookup/charset.h"
#include "lookup/charset_buffers.h"

namespace morvellin {

namespace {

constexpr std::string_view kUtf8Marker = "utf-8";
// The marker counts in the body only when it begins at one of these bytes.
constexpr size_t kUtf8BodyWindow = 499;
// The header text is looked at only when it fits this many bytes together
// with a terminating zero byte.
constexpr size_t kHeaderBufferBytes = 5000;
// The bytes of the body that the UTF-8 test looks at.
constexpr size_t kUtf8BodyHead = kUtf8BodyWindow - 1 + kUtf8Marker.size();

}  // namespace

bool IsUtf8Page(std::string_view body, std::string_view header_text) {
  std::string_view head = body.substr(0, kUtf8BodyHead);
  if (head.find(kUtf8Marker) != std::string_view::npos) return true;
  if (header_text.size() + 1 > kHeaderBufferBytes) return false;
  return FindTextIgnoreCase(header_text, kUtf8Marker) != -1;
}

PageDecoder::PageDecoder(std::string_view header_text)
    : header_says_utf8_(IsUtf8Page({}, header_text)) {}

std::string_view PageDecoder::Add(std::string_view bytes) {
  if (ended_) return {};
  if (charset_ == Charset::kUndecided) {
    if (header_says_utf8_) {
      charset_ = Charset::kUtf8;
    } else {
      const size_t taken = std::min(bytes.size(), kUtf8BodyHead - held_.size());
      held_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (held_.size() < kUtf8BodyHead) return {};
      charset_ = IsUtf8Page(held_, {}) ? Charset::kUtf8 : Charset::kGbk;
    }
  }
  return Decode(bytes, false);
}

std::string_view PageDecoder::Finish() {
  if (ended_) return {};
  if (charset_ == Charset::kUndecided) {
    charset_ = IsUtf8Page(held_, {}) ? Charset::kUtf8 : Charset::kGbk;
  }
  return Decode({}, true);
}

std::string_view PageDecoder::Decode(std::string_view bytes, bool last) {
  std::string_view data = bytes;
  const bool joined = !held_.empty();
  if (joined) {
    text_.assign(held_);
    text_.append(bytes);
    held_.clear();
    data = text_;
  }
  const size_t zero = data.find('\0');
  if (zero != std::string_view::npos) {
    data = data.substr(0, zero);
    ended_ = true;
    last = true;
  }
  if (charset_ == Charset::kGbk) return data;  // as TextFromBytes

  if (at_start_) {
    // A byte-order mark is dropped once enough has come to tell; until then
    // its bytes wait as a character cut short.
    if (data.size() >= kUtf8ByteOrderMark.size() || last ||
        !kUtf8ByteOrderMark.starts_with(data)) {
      if (data.starts_with(kUtf8ByteOrderMark)) data.remove_prefix(kUtf8ByteOrderMark.size());
      at_start_ = false;
    }
  }
  const size_t cut_short = last ? 0 : Utf8SequenceCutAtEnd(data);
  held_.assign(data.substr(data.size() - cut_short));
  data.remove_suffix(cut_short);
  return data;
}

}  // namespace morvellin

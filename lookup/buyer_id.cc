// FindBuyerId: the marker is looked for by its closing `="`, sixteen bytes at
// a time where SSE2 is at hand, then checked backwards; the value's line is
// then cut with memchr and memrchr. Nothing backtracks, so a line of any
// length costs one pass.
#include "lookup/buyer_id.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "lookup/charset.h"
#include "lookup/charset_buffers.h"

namespace morvellin {

namespace {

// The attribute up to its opening quote, in lower case.
constexpr std::string_view kMarker = "data-buyerid=\"";
// The bytes of the marker before its closing `="`.
constexpr size_t kMarkerHead = kMarker.size() - 2;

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
// marker; npos when there is none.
size_t FindMarkerEnd(std::string_view page, size_t from) {
  const char* data = page.data();
  const size_t size = page.size();
  size_t pos = from;
#if defined(__SSE2__)
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i quote = _mm_set1_epi8('"');
  // Block at `pos` against "=", block at `pos` + 1 against the quote.
  while (size - pos >= sizeof(__m128i) + 1) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, equals), _mm_cmpeq_epi8(next, quote))));
    while (hits != 0) {
      size_t at = pos + static_cast<size_t>(__builtin_ctz(hits));
      if (MarkerEndsAt(page, at)) return at;
      hits &= hits - 1;
    }
    pos += sizeof(__m128i);
  }
#endif
  for (; pos + 1 < size; ++pos) {
    if (data[pos] == '=' && data[pos + 1] == '"' && MarkerEndsAt(page, pos)) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

Text FindBuyerId(std::string_view gbk_page) {
  const std::string_view page = gbk_page.substr(0, gbk_page.find('\0'));
  size_t from = kMarkerHead;  // where the next `="` of a marker may stand
  while (from < page.size()) {
    const size_t equals = FindMarkerEnd(page, from);
    if (equals == std::string_view::npos) break;
    const size_t marker = equals - kMarkerHead;
    // The marker's other bytes follow ASCII bytes and so start characters;
    // its first byte may be the second byte of a GBK pair.
    if (!IsGbkCharacterStart(page, marker)) {
      from = equals + 1;
      continue;
    }
    // The quotes and the LF of the line are characters of their own in GBK.
    const size_t value = equals + 2;
    const char* line_end =
        static_cast<const char*>(std::memchr(page.data() + value, '\n', page.size() - value));
    const size_t value_room =
        (line_end != nullptr ? static_cast<size_t>(line_end - page.data()) : page.size()) - value;
    const char* closing =
        static_cast<const char*>(memrchr(page.data() + value, '"', value_room));
    if (closing != nullptr) {
      // The value as the matcher's UTF-8 round trip leaves it: GBK cut into
      // characters as the conversions do, "?" for what is not GBK.
      return ConvertCharset(page.substr(value, static_cast<size_t>(closing - page.data()) - value),
                            "GBK", "GBK");
    }
    // No marker later on this line can have its closing quote either.
    if (line_end == nullptr) break;
    from = static_cast<size_t>(line_end - page.data()) + 1 + kMarkerHead;
  }
  return Text();
}

}  // namespace morvellin

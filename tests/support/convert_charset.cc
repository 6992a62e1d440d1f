// ConvertCharset (convert_charset.h): iconv from the source to code points,
// through GBK and back when neither end is GBK, and on to the target.
#include "tests/support/convert_charset.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "lookup/charset.h"

namespace morvellin {

namespace {

constexpr char kGbk[] = "GBK";
constexpr char kUtf8[] = "UTF-8";
// Code points as iconv reads and writes them: char32_t in the byte order of
// this machine.
constexpr const char* kCodePoints =
    std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Lower-case letters and digits of a charset name: "utf-8" and "UTF8" compare
// equal.
std::string NormalizedName(std::string_view name) {
  std::string normalized;
  for (char c : name) {
    c = LowerAsciiByte(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) normalized += c;
  }
  return normalized;
}

bool IsGbkName(std::string_view name) {
  std::string n = NormalizedName(name);
  return n == "gbk" || n == "cp936" || n == "ms936" || n == "windows936";
}

// Charsets without shift states in which a byte below 0x80 at a character
// start is always that ASCII character. Their text can be cut into ASCII runs
// and the runs between them, stepping over a byte of 0x80 or above together
// with the byte after it.
bool KeepsAscii(std::string_view name) {
  static const char* const kNames[] = {"utf8", "gbk", "cp936", "ms936", "windows936",
                                       "gb2312", "euccn", "gb18030", "ascii", "usascii"};
  std::string n = NormalizedName(name);
  for (const char* known : kNames) {
    if (n == known) return true;
  }
  return false;
}

// iconv descriptors of the calling thread, opened once and reused (an iconv_t
// must not be used by two threads at a time).
class ConverterCache {
 public:
  ~ConverterCache() { Clear(); }

  // Closes everything when fewer than `count` more descriptors would fit, so
  // that the next `count` calls of Get invalidate none of their results.
  void MakeRoom(size_t count) {
    if (entries_.size() + count > kMaxEntries) Clear();
  }

  // The descriptor from `from` to `to` in its initial state, or null when
  // iconv knows no such conversion.
  iconv_t Get(const std::string& from, const std::string& to) {
    for (Entry& entry : entries_) {
      if (entry.from == from && entry.to == to) {
        if (entry.cd != nullptr) iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
        return entry.cd;
      }
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = nullptr;
    entries_.push_back({from, to, cd});
    return cd;
  }

 private:
  static constexpr size_t kMaxEntries = 16;
  struct Entry {
    std::string from;
    std::string to;
    iconv_t cd;
  };

  void Clear() {
    for (Entry& entry : entries_) {
      if (entry.cd != nullptr) iconv_close(entry.cd);
    }
    entries_.clear();
  }

  std::vector<Entry> entries_;
};

ConverterCache& ThreadConverters() {
  thread_local ConverterCache cache;
  return cache;
}

// Appends the code points of `bytes` to `out`. A byte that does not start a
// valid sequence becomes "?", and so does each byte of a sequence cut short
// at the end.
void Decode(iconv_t decoder, std::string_view bytes, std::u32string* out) {
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  size_t used = out->size();
  out->resize(used + in_left + 4);
  while (in_left > 0) {
    char* out_ptr = reinterpret_cast<char*>(out->data() + used);
    size_t out_left = (out->size() - used) * sizeof(char32_t);
    size_t rc = iconv(decoder, &in, &in_left, &out_ptr, &out_left);
    used = out->size() - out_left / sizeof(char32_t);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out->resize(out->size() * 2);
    } else if (errno == EILSEQ) {
      if (used == out->size()) out->resize(out->size() * 2);
      (*out)[used++] = U'?';
      ++in;
      --in_left;
    } else {  // EINVAL: a sequence cut short by the end of the input
      out->resize(used + in_left);
      std::fill(out->begin() + static_cast<ptrdiff_t>(used), out->end(), U'?');
      used += in_left;
      in_left = 0;
    }
  }
  out->resize(used);
}

// Runs `encoder` over `*in` into `out` from `*used` on, growing `out` when it
// is full. Returns false at a code point that the target cannot hold, which
// `*in` then points at. A null `in` writes what a stateful target needs to
// return to its initial state.
bool EncodeSome(iconv_t encoder, char** in, size_t* in_left, std::string* out, size_t* used) {
  while (true) {
    char* out_ptr = out->data() + *used;
    size_t out_left = out->size() - *used;
    size_t rc = iconv(encoder, in, in_left, &out_ptr, &out_left);
    *used = out->size() - out_left;
    if (rc != static_cast<size_t>(-1)) return true;
    if (errno != E2BIG) return false;
    out->resize(out->size() * 2 + 16);
  }
}

// Appends `code_points` encoded by `encoder` to `out`; a code point that the
// target cannot hold becomes "?".
void Encode(iconv_t encoder, std::u32string_view code_points, std::string* out) {
  char* in = reinterpret_cast<char*>(const_cast<char32_t*>(code_points.data()));
  size_t in_left = code_points.size() * sizeof(char32_t);
  size_t used = out->size();
  out->resize(used + code_points.size() * 3 + 16);
  while (in_left > 0) {
    if (EncodeSome(encoder, &in, &in_left, out, &used)) break;
    char32_t question_mark = U'?';
    char* mark = reinterpret_cast<char*>(&question_mark);
    size_t mark_left = sizeof(question_mark);
    EncodeSome(encoder, &mark, &mark_left, out, &used);
    in += sizeof(char32_t);
    in_left -= sizeof(char32_t);
  }
  EncodeSome(encoder, nullptr, nullptr, out, &used);
  out->resize(used);
}

// The end of the run of ASCII bytes other than zero that starts at `pos`.
size_t AsciiRunEnd(std::string_view data, size_t pos) {
  while (pos < data.size()) {
    unsigned char byte = static_cast<unsigned char>(data[pos]);
    if (byte == 0 || byte >= 0x80) break;
    ++pos;
  }
  return pos;
}

enum class Family { kUtf8, kGbk, kOther };

Family FamilyOf(std::string_view name) {
  if (IsGbkName(name)) return Family::kGbk;
  return NormalizedName(name) == "utf8" ? Family::kUtf8 : Family::kOther;
}

// The end of the run of characters that starts at `pos` with a byte of 0x80
// or above: the run goes on up to the next ASCII byte at a character start,
// stepping over each byte of 0x80 or above together with the byte after it.
// Every charset that keeps ASCII is cut into runs this way, as the engine
// cuts GBK.
size_t NonAsciiRunEnd(std::string_view data, size_t pos) {
  while (pos < data.size() && static_cast<unsigned char>(data[pos]) >= 0x80) pos += 2;
  return std::min(pos, data.size());
}

// A conversion through iconv and code points.
class IconvConverter {
 public:
  // `narrower` and `widener` (code points to GBK and back) are null when the
  // source or the target is GBK, which makes narrowing to GBK needless.
  IconvConverter(iconv_t decoder, iconv_t narrower, iconv_t widener, iconv_t encoder)
      : decoder_(decoder), narrower_(narrower), widener_(widener), encoder_(encoder) {}

  // Appends the converted piece (a run that starts and ends at character
  // boundaries) and returns false when the piece held U+0000, where the text
  // ends.
  bool AppendPiece(std::string_view piece, Bytes* out) {
    code_points_.clear();
    Decode(decoder_, piece, &code_points_);
    size_t zero = code_points_.find(U'\0');
    if (zero != std::u32string::npos) code_points_.resize(zero);
    // glibc's encoders drop the tag characters U+E0000 to U+E007F without a
    // word; GBK lacks them as any other character it lacks.
    for (char32_t& code_point : code_points_) {
      if (code_point >> 7 == 0xE0000 >> 7) code_point = U'?';
    }
    if (narrower_ != nullptr) {
      gbk_.clear();
      Encode(narrower_, code_points_, &gbk_);
      code_points_.clear();
      Decode(widener_, gbk_, &code_points_);
    }
    Encode(encoder_, code_points_, out);
    return zero == std::u32string::npos;
  }

 private:
  iconv_t decoder_;
  iconv_t narrower_;
  iconv_t widener_;
  iconv_t encoder_;
  std::u32string code_points_;
  std::string gbk_;
};

// Converts `data` piece by piece through iconv: ASCII runs are copied as they
// are, each run between them goes to `converter` whole.
Bytes ConvertByRuns(std::string_view data, IconvConverter* converter) {
  Bytes out;
  out.reserve(data.size() + data.size() / 4);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t ascii_end = AsciiRunEnd(data, pos);
    out.append(data.data() + pos, ascii_end - pos);
    if (ascii_end == data.size() || data[ascii_end] == '\0') break;
    size_t run_end = NonAsciiRunEnd(data, ascii_end);
    if (!converter->AppendPiece(data.substr(ascii_end, run_end - ascii_end), &out)) break;
    pos = run_end;
  }
  return out;
}

}  // namespace

Bytes ConvertCharset(std::string_view data, std::string_view source, std::string_view target) {
  std::string from = source.empty() ? std::string(kUtf8) : std::string(source);
  std::string to = target.empty() ? std::string(kGbk) : std::string(target);
  Family from_family = FamilyOf(from);
  Family to_family = FamilyOf(to);

  // A byte-order mark opening UTF-8 is no character of the text.
  if (from_family == Family::kUtf8 && data.starts_with(kUtf8ByteOrderMark)) {
    data.remove_prefix(kUtf8ByteOrderMark.size());
  }

  if (from_family == Family::kGbk) from = kGbk;
  if (to_family == Family::kGbk) to = kGbk;
  ConverterCache& converters = ThreadConverters();
  converters.MakeRoom(4);
  iconv_t decoder = converters.Get(from, kCodePoints);
  iconv_t encoder = converters.Get(kCodePoints, to);
  iconv_t narrower = nullptr;
  iconv_t widener = nullptr;
  if (from_family != Family::kGbk && to_family != Family::kGbk) {
    narrower = converters.Get(kCodePoints, kGbk);
    widener = converters.Get(kGbk, kCodePoints);
    if (narrower == nullptr || widener == nullptr) return Bytes();
  }
  if (decoder == nullptr || encoder == nullptr) return Bytes();
  IconvConverter converter(decoder, narrower, widener, encoder);
  if (KeepsAscii(from) && KeepsAscii(to)) return ConvertByRuns(data, &converter);
  Bytes out;
  converter.AppendPiece(data, &out);
  return out;
}

}  // namespace morvellin

// Conversion between UTF-8 and GBK over glibc iconv.
//
// GBK text is cut into runs that iconv decodes one at a time: a byte below
// 0x80 outside a run is always a character of its own, and a run of bytes of
// 0x80 and above goes on up to the next such byte at an even offset into it,
// each byte of 0x80 or above stepping over the byte after it. A run may so
// take in more than its characters (0x80, the euro sign, stands alone), but
// iconv decodes within it as code page 936 says, and a pair never reaches
// across the end of its run.
// UTF-8 needs no such cut: a byte below 0x80 never continues a sequence.
#include "lookup/charset.h"
#include "lookup/charset_buffers.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace morvellin {

namespace {

// glibc's "GBK" maps like code page 936 (0x80 is the euro sign, A1A4 is
// U+00B7, A1AA is U+2014); "CP936" is an alias of it.
constexpr char kGbk[] = "GBK";
constexpr char kUtf8[] = "UTF-8";

constexpr size_t kIconvFailed = static_cast<size_t>(-1);

// Without a working iconv for UTF-8 and GBK no text can be read or written;
// carrying on would hand empty text on as if it had been converted.
[[noreturn]] void IconvFailed(const char* what, int error) {
  std::fprintf(stderr, "morvellin: iconv %s: %s\n", what, std::strerror(error));
  std::abort();
}

// One iconv descriptor of the calling thread, opened at its first use (an
// iconv_t must not be used by two threads at a time).
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) IconvFailed("open", errno);
  }
  ~Descriptor() { iconv_close(cd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t Utf8ToGbkDescriptor() {
  thread_local const Descriptor descriptor(kGbk, kUtf8);
  return descriptor.Get();
}

iconv_t GbkToUtf8Descriptor() {
  thread_local const Descriptor descriptor(kUtf8, kGbk);
  return descriptor.Get();
}

// The text up to its first zero byte, where it ends. A zero byte never
// belongs to a UTF-8 sequence or a GBK pair.
std::string_view BeforeZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// How many bytes of `rest` to replace with one "?" where iconv stops at its
// start: a well-formed character that GBK lacks whole, any other byte alone.
size_t Utf8StopLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && length <= rest.size() && IsValidUtf8(rest.substr(0, length))) return length;
  return 1;
}

// glibc's converters drop the Unicode tag characters U+E0000 to U+E007F
// without a word, where GBK lacks them as it lacks any other character; true
// when one starts `rest`. Their UTF-8 begins with 0xF3, which never
// continues a sequence.
bool StartsWithTagCharacter(std::string_view rest) {
  return rest.size() >= 4 && rest[0] == '\xF3' && rest[1] == '\xA0' &&
         (rest[2] == '\x80' || rest[2] == '\x81') &&
         static_cast<unsigned char>(rest[3]) >= 0x80 && static_cast<unsigned char>(rest[3]) <= 0xBF;
}

// Where the next tag character might start at or after `pos`: the next 0xF3.
size_t NextTagLead(std::string_view utf8, size_t pos) {
  const void* lead = std::memchr(utf8.data() + pos, 0xF3, utf8.size() - pos);
  return lead != nullptr ? static_cast<size_t>(static_cast<const char*>(lead) - utf8.data())
                         : utf8.size();
}

// The end of the run of bytes below 0x80 that starts at `pos`.
size_t AsciiRunEnd(std::string_view data, size_t pos) {
  while (pos < data.size() && static_cast<unsigned char>(data[pos]) < 0x80) ++pos;
  return pos;
}

// The end of the run of characters that starts at `pos` with a byte of 0x80
// or above (see the top of this file).
size_t NonAsciiRunEnd(std::string_view data, size_t pos) {
  while (pos < data.size() && static_cast<unsigned char>(data[pos]) >= 0x80) pos += 2;
  return std::min(pos, data.size());
}

// Appends the UTF-8 of the GBK run `run` to `out`: "?" for each byte that
// starts no character, a lead byte at the end of the run included.
void AppendGbkRun(std::string_view run, std::string* out) {
  const iconv_t cd = GbkToUtf8Descriptor();
  char* in = const_cast<char*>(run.data());
  size_t in_left = run.size();
  size_t used = out->size();
  // No GBK byte becomes more than three bytes of UTF-8 (0x80, the euro sign).
  out->resize(used + 3 * run.size());
  while (in_left > 0) {
    char* out_ptr = out->data() + used;
    size_t out_left = out->size() - used;
    const size_t rc = iconv(cd, &in, &in_left, &out_ptr, &out_left);
    const int error = errno;
    used = out->size() - out_left;
    if (rc != kIconvFailed) break;
    if (error == E2BIG) {
      out->resize(out->size() * 2);
    } else if (error == EILSEQ || error == EINVAL) {
      if (used == out->size()) out->resize(out->size() + 16);
      (*out)[used++] = '?';
      ++in;
      --in_left;
    } else {
      IconvFailed("GBK to UTF-8", error);
    }
  }
  out->resize(used);
}

// The length of the GBK character at `pos` of `run` as AppendGbkRun decodes
// it: two for a pair, one for anything else.
size_t GbkCharacterLength(std::string_view run, size_t pos) {
  if (static_cast<unsigned char>(run[pos]) < 0x80 || pos + 1 == run.size()) return 1;
  const iconv_t cd = GbkToUtf8Descriptor();
  char utf8[8];
  // One byte first: a character of its own, or the lead of a pair.
  char* in = const_cast<char*>(run.data() + pos);
  size_t in_left = 1;
  char* out = utf8;
  size_t out_left = sizeof(utf8);
  if (iconv(cd, &in, &in_left, &out, &out_left) != kIconvFailed) return 1;
  if (errno == EILSEQ) return 1;
  if (errno != EINVAL) IconvFailed("GBK to UTF-8", errno);
  in_left = 2;
  if (iconv(cd, &in, &in_left, &out, &out_left) != kIconvFailed) return 2;
  if (errno != EILSEQ && errno != EINVAL) IconvFailed("GBK to UTF-8", errno);
  return 1;
}

// Writes the GBK of `window` at `out` (see Utf8PieceToGbkAt); the window
// ends with no sequence that the bytes after it would complete.
char* Utf8WindowToGbkAt(std::string_view window, char* out) {
  const iconv_t cd = Utf8ToGbkDescriptor();
  char* in = const_cast<char*>(window.data());
  size_t in_left = window.size();
  while (in_left > 0) {
    // iconv writes into a buffer of its own, as `out` may be the input:
    // GBK is never longer than its UTF-8, so what is copied to `out` never
    // overtakes what iconv has read.
    char gbk[4096];
    char* gbk_end = gbk;
    size_t gbk_left = sizeof(gbk);
    const size_t rc = iconv(cd, &in, &in_left, &gbk_end, &gbk_left);
    const int error = errno;
    const size_t written = static_cast<size_t>(gbk_end - gbk);
    std::memcpy(out, gbk, written);
    out += written;
    if (rc != kIconvFailed) break;
    if (error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) IconvFailed("UTF-8 to GBK", error);
    const size_t skip = Utf8StopLength(std::string_view(in, in_left));
    *out++ = '?';
    in += skip;
    in_left -= skip;
  }
  return out;
}

// Utf8ToGbkAt for a piece of the text that holds no zero byte and no tag
// character. glibc's iconv spends time on all the input it is handed each
// time it is called, and it is called again after every character that GBK
// lacks: handed the piece whole, a line of emoji would cost time in the
// square of its length. It is handed windows of at most kIconvWindow bytes,
// each ending where no sequence is cut short, so that the text converts in
// one pass as the whole would.
char* Utf8PieceToGbkAt(std::string_view utf8, char* out) {
  constexpr size_t kIconvWindow = 1024;
  while (!utf8.empty()) {
    std::string_view window = utf8.substr(0, kIconvWindow);
    if (window.size() < utf8.size()) window.remove_suffix(Utf8SequenceCutAtEnd(window));
    out = Utf8WindowToGbkAt(window, out);
    utf8.remove_prefix(window.size());
  }
  return out;
}

}  // namespace

Text Utf8ToGbk(std::string_view utf8) {
  if (utf8.starts_with(kUtf8ByteOrderMark)) utf8.remove_prefix(kUtf8ByteOrderMark.size());
  Text gbk(utf8.size(), '\0');
  char* end = Utf8ToGbkAt(utf8, gbk.data());
  gbk.resize(static_cast<size_t>(end - gbk.data()));
  return gbk;
}

bool FitsGbk(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return false;
  for (size_t pos = NextTagLead(utf8, 0); pos < utf8.size(); pos = NextTagLead(utf8, pos + 1)) {
    if (StartsWithTagCharacter(utf8.substr(pos))) return false;
  }
  const iconv_t cd = Utf8ToGbkDescriptor();
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  while (in_left > 0) {
    char gbk[4096];
    char* out = gbk;
    size_t out_left = sizeof(gbk);
    if (iconv(cd, &in, &in_left, &out, &out_left) != kIconvFailed) break;
    if (errno == EILSEQ) return false;
    if (errno != E2BIG) IconvFailed("UTF-8 to GBK", errno);
  }
  return true;
}

std::string GbkToUtf8(std::string_view gbk) {
  gbk = BeforeZero(gbk);
  std::string utf8;
  utf8.reserve(gbk.size() + gbk.size() / 2);
  size_t pos = 0;
  while (pos < gbk.size()) {
    const size_t ascii_end = AsciiRunEnd(gbk, pos);
    utf8.append(gbk.data() + pos, ascii_end - pos);
    const size_t run_end = NonAsciiRunEnd(gbk, ascii_end);
    AppendGbkRun(gbk.substr(ascii_end, run_end - ascii_end), &utf8);
    pos = run_end;
  }
  return utf8;
}

Text CleanGbk(std::string_view gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  // Every character that GBK decodes to, GBK encodes again; U+FEFF, which
  // Utf8ToGbk would drop at the start, is none of them.
  char* end = Utf8ToGbkAt(utf8, utf8.data());
  utf8.resize(static_cast<size_t>(end - utf8.data()));
  return utf8;
}

char* Utf8ToGbkAt(std::string_view utf8, char* out) {
  utf8 = BeforeZero(utf8);
  // iconv spends several times memmove's time on a byte of ASCII, and a page
  // is mostly ASCII: long runs of it are moved as they are, and iconv takes
  // the pieces between them. Cutting before a byte below 0x80 or before
  // 0xF3 cuts no sequence short that the whole would complete.
  constexpr size_t kLongAsciiRun = 16;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t end = pos;
    size_t ascii_run = 0;
    while (end < utf8.size()) {
      const auto byte = static_cast<unsigned char>(utf8[end]);
      if (byte < 0x80) {
        if (++ascii_run == kLongAsciiRun) {
          end -= kLongAsciiRun - 1;
          break;
        }
      } else {
        ascii_run = 0;
        if (byte == 0xF3 && StartsWithTagCharacter(utf8.substr(end))) break;
      }
      ++end;
    }
    out = Utf8PieceToGbkAt(utf8.substr(pos, end - pos), out);
    pos = end;
    if (pos == utf8.size()) break;
    if (static_cast<unsigned char>(utf8[pos]) >= 0x80) {  // a tag character
      *out++ = '?';
      pos += 4;
      continue;
    }
    const size_t run_end = AsciiRunEnd(utf8, pos);
    if (out != utf8.data() + pos) std::memmove(out, utf8.data() + pos, run_end - pos);
    out += run_end - pos;
    pos = run_end;
  }
  return out;
}

size_t Utf8SequenceCutAtEnd(std::string_view utf8) {
  // A byte of 0xC0 and above is never taken into the sequence before it, so
  // only the last such byte can begin a sequence that the end cuts short.
  for (size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if (byte < 0xC0) continue;
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    const bool can_lead = byte >= 0xC2 && byte <= 0xF4;
    return can_lead && length > back ? back : 0;
  }
  return 0;
}

GbkCut GbkCutAt(std::string_view gbk, size_t pos, GbkCut first) {
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(gbk[i]); };
  if (pos == 0) return first;
  if (byte_at(pos - 1) < 0x80) return GbkCut();
  // Walk back over the bytes of 0x80 and above before `pos` to `start`. A
  // byte after one below 0x80 starts a character an even number of bytes
  // into a run (or starts a run), which steps on from there as a new run
  // would; at the text's first byte, `first` says where it stands.
  size_t start = pos - 1;
  while (start > 0 && byte_at(start - 1) >= 0x80) --start;
  GbkCut cut = start > 0 ? GbkCut() : first;
  const bool odd = cut.odd_in_run != ((pos - start) % 2 == 1);
  // The run reaches `pos` unless `pos` lies an even number of bytes into it
  // and holds a byte below 0x80, where the run ends.
  const bool run_ends_at_pos = !odd && byte_at(pos) < 0x80;
  // The byte at `start` is the second of a pair when no character starts
  // there. Then the characters as GbkToUtf8 decodes them, the run's end at
  // `pos` included.
  size_t next = cut.starts_character ? start : start + 1;
  const std::string_view decoded = gbk.substr(0, run_ends_at_pos ? pos : pos + 1);
  while (next < pos) next += GbkCharacterLength(decoded, next);
  return {next == pos, odd};
}

}  // namespace morvellin

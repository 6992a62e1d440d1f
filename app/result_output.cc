// Result lines and the progress bar of morvellin-lookup.
#include "app/result_output.h"

#include <cerrno>
#include <cstdio>

#include "lookup/charset.h"
#include "lookup/disk_interface.h"
#include "lookup/text.h"

namespace morvellin {

namespace {

// Limits how much text is converted or buffered at once, so a nickname megabytes long never builds
// a string of its own size.
constexpr size_t kConvertBlockBytes = 64 * 1024;

bool Put(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// `utf8` as the inside of a JSON string: quote, backslash and control bytes
// escaped, everything else as it is.
bool PutJsonEscaped(std::string_view utf8) {
  std::string escaped;
  escaped.reserve(std::min(utf8.size(), kConvertBlockBytes) + 16);
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above, and 0x7F, pass unchanged, so valid UTF-8 stays as it was.
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
    if (escaped.size() >= kConvertBlockBytes) {
      if (!Put(escaped)) return false;
      escaped.clear();
    }
  }
  return Put(escaped);
}

// GBK to UTF-8 a block at a time, each block ending at a character boundary;
// escaped for a JSON string when `json`.
bool PutGbkAsUtf8(std::string_view gbk, bool json = false) {
  while (!gbk.empty()) {
    size_t end = 0;
    // Advancing by whole characters makes each block end at a character boundary; the last
    // character may carry a block one character past the limit.
    while (end < gbk.size() && end < kConvertBlockBytes) {
      end += CharLengthAt(gbk, end);
    }
    // This caps the end when the final character's length reaches past the text, as a lone lead
    // byte at the end would.
    end = std::min(end, gbk.size());
    const std::string utf8 = GbkToUtf8(gbk.substr(0, end));
    if (!(json ? PutJsonEscaped(utf8) : Put(utf8))) return false;
    gbk.remove_prefix(end);
  }
  return true;
}

// A JSON string of GBK text, or of UTF-8 text when `utf8`.
bool PutJsonString(std::string_view text, bool utf8) {
  return Put("\"") && (utf8 ? PutJsonEscaped(text) : PutGbkAsUtf8(text, true)) && Put("\"");
}

// Callers clear errno before writing; a write that failed without setting it is reported as EIO.
bool Written(bool written, std::string* err) {
  if (!written) *err = ErrnoMessage("cannot write the results", errno != 0 ? errno : EIO);
  return written;
}

}  // namespace

bool WriteNicknamePiece(std::string_view piece, bool utf8, bool json, std::string* err) {
  errno = 0;
  bool written;
  if (utf8) {
    written = json ? PutJsonEscaped(piece) : Put(piece);
  } else {
    written = PutGbkAsUtf8(piece, json);
  }
  return Written(written, err);
}

bool EndResultLine(std::string_view id, std::string* err) {
  errno = 0;
  // The flush after each line lets a reader of a pipe see each result as soon as it is written.
  return Written(Put(" ") && PutGbkAsUtf8(id) && Put("\n") && std::fflush(stdout) == 0, err);
}

bool BeginJsonLine(size_t line, std::string* err) {
  errno = 0;
  return Written(Put("{\"line\": " + std::to_string(line) + ", \"nickname\": \""), err);
}

bool EndJsonLine(const LookupOutcome& outcome, std::string* err) {
  errno = 0;
  bool written = Put("\", \"id\": ") && PutJsonString(outcome.id, false) &&
                 Put(", \"status\": \"") && Put(StatusName(outcome.status)) && Put("\"");
  // Every status other than found and not_found carries a reason: failed, skipped, login and
  // verification.
  const bool has_reason =
      outcome.status != LookupStatus::kFound && outcome.status != LookupStatus::kNotFound;
  if (written && has_reason) {
    // Reasons are the engine's ASCII words.
    written = Put(", \"reason\": ") && PutJsonString(outcome.reason, true);
  }
  written = written && Put("}\n") && std::fflush(stdout) == 0;
  return Written(written, err);
}

bool WriteResultLine(std::string_view nickname, bool utf8, std::string_view id,
                     std::string* err) {
  return WriteNicknamePiece(nickname, utf8, false, err) && EndResultLine(id, err);
}

bool WriteJsonLine(size_t line, std::string_view nickname, bool utf8,
                   const LookupOutcome& outcome, std::string* err) {
  return BeginJsonLine(line, err) && WriteNicknamePiece(nickname, utf8, true, err) &&
         EndJsonLine(outcome, err);
}

void ProgressBar::Draw(size_t done) const {
  if (!shown_) return;
  constexpr size_t kWidth = 30;
  // Filled cells are done * 30 / total, with done capped at total: 5 of 20 gives 150 / 20 = 7
  // cells. An empty input shows a full bar, and the cap keeps kWidth - filled from going negative.
  size_t filled = total_ == 0 ? kWidth : std::min(done, total_) * kWidth / total_;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') +
                    "] " + std::to_string(done) + "/" + std::to_string(total_);
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBar::Clear() const {
  // "\r" returns to the left edge and ESC "[K" erases to the end of the line.
  if (shown_) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Finish() const {
  if (shown_) std::fputs("\n", stderr);
}

}  // namespace morvellin

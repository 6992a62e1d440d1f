// Result lines and the progress bar of morvellin-lookup.
#include "app/result_output.h"

#include <cerrno>
#include <cstdio>

#include "lookup/charset.h"
#include "lookup/file_bytes.h"
#include "lookup/text.h"

namespace morvellin {

namespace {

constexpr size_t kConvertBlockBytes = 64 * 1024;

bool Put(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// GBK to UTF-8 a block at a time, each block ending at a character boundary.
bool PutGbkAsUtf8(std::string_view gbk) {
  while (!gbk.empty()) {
    size_t end = 0;
    while (end < gbk.size() && end < kConvertBlockBytes) {
      end += IsLeadByte(static_cast<unsigned char>(gbk[end])) ? 2 : 1;
    }
    end = std::min(end, gbk.size());
    if (!Put(GbkToUtf8(gbk.substr(0, end)))) return false;
    gbk.remove_prefix(end);
  }
  return true;
}

bool Written(bool written, std::string* err) {
  if (!written) *err = ErrnoMessage("cannot write the results", errno != 0 ? errno : EIO);
  return written;
}

}  // namespace

bool WriteNicknamePiece(std::string_view piece, bool utf8, std::string* err) {
  errno = 0;
  return Written(utf8 ? Put(piece) : PutGbkAsUtf8(piece), err);
}

bool EndResultLine(std::string_view id, std::string* err) {
  errno = 0;
  return Written(Put(" ") && PutGbkAsUtf8(id) && Put("\n") && std::fflush(stdout) == 0, err);
}

bool WriteResultLine(std::string_view nickname, bool utf8, std::string_view id,
                     std::string* err) {
  return WriteNicknamePiece(nickname, utf8, err) && EndResultLine(id, err);
}

void ProgressBar::Draw(size_t done) const {
  if (!shown_) return;
  constexpr size_t kWidth = 30;
  size_t filled = total_ == 0 ? kWidth : std::min(done, total_) * kWidth / total_;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') +
                    "] " + std::to_string(done) + "/" + std::to_string(total_);
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBar::Clear() const {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Finish() const {
  if (shown_) std::fputs("\n", stderr);
}

}  // namespace morvellin

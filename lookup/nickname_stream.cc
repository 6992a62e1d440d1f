// Reading a nickname file entry by entry: one pass to tell UTF-8 from GBK,
// one to count the entries, then the entries themselves.
#include "lookup/nickname_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lookup/charset.h"
#include "lookup/charset_buffers.h"
#include "lookup/disk_interface.h"
#include "lookup/member_lookup.h"

namespace morvellin {

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

// A block of a file taken as UTF-8: where its text ends, before its first
// 0x00 or 0x1A (which in UTF-8 are always characters of their own), npos
// when not in this block; and the number of LF bytes before that end.
struct Utf8Block {
  size_t text_end;
  size_t line_feeds;
};

Utf8Block ScanUtf8Block(std::string_view bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\0' && bytes[end] != '\x1A') ++end;
  const size_t line_feeds = static_cast<size_t>(
      std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end), '\n'));
  return {end < bytes.size() ? end : std::string_view::npos, line_feeds};
}

// The bytes at the end of `gbk` (taken from a character start) that begin a
// pair whose second byte is still to come: 0 or 1.
size_t GbkPairCutAtEnd(std::string_view gbk) {
  size_t at = 0;
  while (at < gbk.size()) {
    if (IsLeadByte(static_cast<unsigned char>(gbk[at])) && at + 1 == gbk.size()) return 1;
    at += CharLengthAt(gbk, at);
  }
  return 0;
}

}  // namespace

NicknameStream::NicknameStream() : NicknameStream(kMaxLookupAddressBytes) {}

NicknameStream::NicknameStream(size_t max_entry_bytes) : max_entry_bytes_(max_entry_bytes) {}

NicknameStream::~NicknameStream() = default;

bool NicknameStream::OpenFile(const std::string& path, std::string* err) {
  if (!file_.Open(path, err)) return false;
  from_file_ = true;
  if (!ScanEncoding(err)) return false;
  // The scan counted the lines of a UTF-8 file; GBK needs its own steps.
  if (utf8_) {
    Rewind();
    return true;
  }
  return CountEntries(err);
}

void NicknameStream::OpenBytes(Bytes bytes) {
  size_t end = ScanUtf8Block(bytes).text_end;
  utf8_ = IsValidUtf8(std::string_view(bytes).substr(0, end));
  if (utf8_ && end != std::string::npos) bytes.resize(end);
  buffer_ = std::move(bytes);
  eof_ = true;
  std::string never_set;
  CountEntries(&never_set);
}

bool NicknameStream::ScanEncoding(std::string* err) {
  // The buffer that later holds the entries: its memory is faulted in once.
  Bytes& block = buffer_;
  block.assign(kBlockBytes + 3, '\0');
  size_t carried = 0;  // bytes of an unfinished character kept at the front
  uint64_t offset = 0;
  bool valid = true;
  // For the count, if the file is UTF-8: its line ends, where the piece
  // after the last one starts, and the length of a byte-order mark.
  size_t line_ends = 0;
  uint64_t last_piece_start = 0;
  size_t mark_length = 0;
  for (;;) {
    size_t n = 0;
    if (!file_.Read(block.data() + carried, kBlockBytes, &n, err)) return false;
    std::string_view data(block.data(), carried + n);
    const Utf8Block scan = ScanUtf8Block(data.substr(carried));
    bool last = n == 0 || scan.text_end != std::string::npos;
    if (scan.text_end != std::string::npos) data = data.substr(0, carried + scan.text_end);
    std::string_view fresh = data.substr(carried);
    if (offset == 0 && fresh.starts_with(kUtf8ByteOrderMark)) {
      mark_length = kUtf8ByteOrderMark.size();
    }
    if (scan.line_feeds > 0) {
      line_ends += scan.line_feeds;
      last_piece_start = offset + fresh.rfind('\n') + 1;
    }
    offset += fresh.size();
    // A character cut by the end of the block waits for the next block.
    size_t complete = data.size() - (last ? 0 : Utf8SequenceCutAtEnd(data));
    valid = IsValidUtf8(data.substr(0, complete));
    // Not UTF-8: GBK finds its own end and counts its own lines.
    if (last || !valid) break;
    carried = data.size() - complete;
    std::memmove(block.data(), data.data() + complete, carried);
  }
  utf8_ = valid;
  text_end_ = offset;
  count_ = line_ends + (text_end_ > std::max<uint64_t>(last_piece_start, mark_length) ? 1 : 0);
  return true;
}

bool NicknameStream::CountEntries(std::string* err) {
  Rewind();
  std::string_view entry;
  size_t count = 0;
  std::string failure;
  counting_ = true;
  while (Next(&entry, &failure)) ++count;
  counting_ = false;
  if (!failure.empty()) {
    *err = failure;
    return false;
  }
  count_ = count;
  Rewind();
  return true;
}

void NicknameStream::Rewind() {
  begin_ = 0;
  scan_ = 0;
  after_cr_ = false;
  started_ = false;
  long_line_ = false;
  entry_skipped_ = false;
  if (!from_file_) return;  // bytes held whole stay as they are
  buffer_.clear();
  buffer_offset_ = 0;
  read_offset_ = 0;
  eof_ = false;
  std::string ignored;  // a failed seek shows in the next read
  file_.Rewind(&ignored);
}

bool NicknameStream::Fill(std::string* err) {
  if (!from_file_) {
    eof_ = true;
    return true;
  }
  if (begin_ > 0) {
    buffer_.erase(0, begin_);
    buffer_offset_ += begin_;
    scan_ -= begin_;
    begin_ = 0;
  }
  size_t want = kBlockBytes;
  if (utf8_) {
    if (read_offset_ >= text_end_) {
      eof_ = true;
      return true;
    }
    want = static_cast<size_t>(std::min<uint64_t>(want, text_end_ - read_offset_));
  }
  size_t old_size = buffer_.size();
  buffer_.resize(old_size + want);
  size_t n = 0;
  const bool read = file_.Read(buffer_.data() + old_size, want, &n, err);
  buffer_.resize(old_size + n);
  if (!read) return false;
  read_offset_ += n;
  if (n == 0) eof_ = true;
  return true;
}

bool NicknameStream::ReadAt(uint64_t offset, size_t size, Bytes* bytes, std::string* err) {
  bytes->resize(size);
  return file_.ReadAt(offset, bytes->data(), size, err);
}

bool NicknameStream::TakeLine(size_t end, bool ends_with_cr, std::string_view* entry,
                              std::string* err) {
  const uint64_t line_start = long_line_ ? long_line_start_ : buffer_offset_ + begin_;
  const uint64_t line_end = buffer_offset_ + end - (ends_with_cr ? 1 : 0);
  entry_skipped_ = line_end - line_start > max_entry_bytes_;
  if (entry_skipped_) {
    skipped_begin_ = line_start;
    skipped_end_ = line_end;
    *entry = {};
  } else if (!long_line_) {
    *entry = std::string_view(buffer_).substr(begin_, end - begin_ - (ends_with_cr ? 1 : 0));
  } else if (counting_) {
    *entry = {};
  } else {
    // A line of more than a block, short enough to look up: read again.
    if (!ReadAt(line_start, static_cast<size_t>(line_end - line_start), &long_entry_, err)) {
      return false;
    }
    *entry = long_entry_;
  }
  long_line_ = false;
  begin_ = std::min(end + 1, buffer_.size());
  scan_ = begin_;
  after_cr_ = false;
  return true;
}

bool NicknameStream::ReadSkippedEntry(const std::function<bool(std::string_view)>& sink,
                                      std::string* err) {
  if (!entry_skipped_) return true;
  if (!from_file_) {
    const std::string_view held(buffer_);
    return sink(held.substr(static_cast<size_t>(skipped_begin_),
                            static_cast<size_t>(skipped_end_ - skipped_begin_)));
  }
  Bytes block;
  size_t carried = 0;  // the start of a character cut by the last block
  for (uint64_t at = skipped_begin_; at < skipped_end_;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, skipped_end_ - at));
    block.resize(carried + want);
    if (!file_.ReadAt(at, block.data() + carried, want, err)) return false;
    at += want;
    size_t complete = block.size();
    if (at < skipped_end_) complete -= utf8_ ? Utf8SequenceCutAtEnd(block) : GbkPairCutAtEnd(block);
    if (!sink(std::string_view(block).substr(0, complete))) return false;
    carried = block.size() - complete;
    std::memmove(block.data(), block.data() + complete, carried);
  }
  return true;
}

bool NicknameStream::Next(std::string_view* entry, std::string* err) {
  entry_skipped_ = false;
  if (!started_) {
    started_ = true;
    if (utf8_) {
      while (buffer_.size() - begin_ < kUtf8ByteOrderMark.size() && !eof_) {
        if (!Fill(err)) return false;
      }
      if (std::string_view(buffer_).substr(begin_).starts_with(kUtf8ByteOrderMark)) {
        begin_ += kUtf8ByteOrderMark.size();
        scan_ = begin_;
      }
    }
  }
  for (;;) {
    if (utf8_) {
      // A LF byte is always a character of its own in UTF-8.
      const void* lf = std::memchr(buffer_.data() + scan_, '\n', buffer_.size() - scan_);
      if (lf != nullptr) {
        size_t end = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data());
        // The byte before the LF may be gone with the part of a long line
        // already read past.
        return TakeLine(end, end > begin_ ? buffer_[end - 1] == '\r' : after_cr_, entry, err);
      }
      if (scan_ < buffer_.size()) after_cr_ = buffer_.back() == '\r';
      scan_ = buffer_.size();
    } else {
      // GBK, character by character: a lead byte and a second byte after it
      // are one character; a lead byte before any other byte stands alone.
      while (scan_ < buffer_.size()) {
        unsigned char byte = static_cast<unsigned char>(buffer_[scan_]);
        if (byte == 0x00 || byte == 0x1A) {
          buffer_.resize(scan_);
          eof_ = true;
          break;
        }
        if (IsLeadByte(byte)) {
          if (scan_ + 1 == buffer_.size()) {
            if (!eof_) break;  // its second byte is in the next block
            scan_ += 1;        // a lone lead byte at the very end
          } else if (buffer_[scan_ + 1] == '\0') {
            buffer_.resize(scan_);  // a lead byte before 0x00 ends the text
            eof_ = true;
            break;
          } else {
            scan_ += CharLengthAt(buffer_, scan_);
          }
          after_cr_ = false;
          continue;
        }
        if (byte == '\n') return TakeLine(scan_, after_cr_, entry, err);
        after_cr_ = byte == '\r';
        scan_ += 1;
      }
    }
    if (eof_ && scan_ >= buffer_.size()) {
      // The piece after the last line end is an entry when it is not empty.
      if (begin_ >= buffer_.size() && !long_line_) return false;
      return TakeLine(buffer_.size(), false, entry, err);
    }
    // A line longer than a block is not held: what of it was searched goes,
    // and it is read again at its end if it is short enough to look up.
    if (from_file_ && (long_line_ || scan_ - begin_ >= kBlockBytes)) {
      if (!long_line_) long_line_start_ = buffer_offset_ + begin_;
      long_line_ = true;
      begin_ = scan_;
    }
    if (!Fill(err)) return false;
  }
}

}  // namespace morvellin

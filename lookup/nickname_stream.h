// NicknameStream: the entries of a nickname file, one at a time, for
// morvellin-lookup. Memory holds one block of the file and the current line,
// however many lines the file has; a line longer than any lookup can send is
// read past a block at a time and never held. The entries are those that
// SplitAtCrLf(NicknameTextFromFile(bytes)) lists, in the file's own encoding.
// One thread uses a stream at a time.
#ifndef MORVELLIN_LOOKUP_NICKNAME_STREAM_H_
#define MORVELLIN_LOOKUP_NICKNAME_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lookup/disk_interface.h"
#include "lookup/text.h"

namespace morvellin {

class NicknameStream {
 public:
  // Entries of up to kMaxLookupAddressBytes, the longest address a lookup
  // can send (member_lookup.h), or of up to `max_entry_bytes`.
  NicknameStream();
  explicit NicknameStream(size_t max_entry_bytes);
  ~NicknameStream();
  NicknameStream(const NicknameStream&) = delete;
  NicknameStream& operator=(const NicknameStream&) = delete;

  // Opens the regular file at `path` and reads it through before the first
  // entry: once to tell UTF-8 from GBK, once to count the entries. False with
  // `err` set when it is not a regular file or cannot be read.
  bool OpenFile(const std::string& path, std::string* err);
  // Takes bytes held whole, such as standard input, which cannot be read twice.
  void OpenBytes(Bytes bytes);

  // True when the file is taken as UTF-8 (valid UTF-8 up to its end), so that
  // its entries are UTF-8; they are GBK otherwise.
  bool utf8() const { return utf8_; }
  // How many entries the file holds.
  size_t count() const { return count_; }

  // Sets `*entry` to the next entry without its line end; it stays valid until
  // the next call. False at the end, `err` then left as it was, or when a read
  // fails, with `err` set. An entry longer than the stream's longest is not
  // held: `*entry` is then empty and entry_skipped() true.
  bool Next(std::string_view* entry, std::string* err);

  // Whether the entry that Next gave last was too long to hold, and its
  // length in bytes.
  bool entry_skipped() const { return entry_skipped_; }
  uint64_t skipped_bytes() const { return skipped_end_ - skipped_begin_; }
  // Hands the bytes of that skipped entry to `sink` in pieces of a block or
  // so, each ending at a character boundary, read again from the file. False
  // when `sink` does, or with `err` set when the file cannot be read.
  bool ReadSkippedEntry(const std::function<bool(std::string_view)>& sink, std::string* err);

 private:
  // Reads the file through, deciding `utf8_` and `text_end_`.
  bool ScanEncoding(std::string* err);
  // Counts the entries and goes back to the start.
  bool CountEntries(std::string* err);
  void Rewind();
  // Reads the next block; false with `err` set when the read fails. Sets
  // `eof_` when the text has ended.
  bool Fill(std::string* err);
  // Hands out the line [begin_, end) less one CR before its LF when
  // `ends_with_cr`, and moves past the LF at `end` (or the text's end).
  // False with `err` set when a long line cannot be read again.
  bool TakeLine(size_t end, bool ends_with_cr, std::string_view* entry, std::string* err);
  // Reads `size` bytes at `offset` of the file into `*bytes`.
  bool ReadAt(uint64_t offset, size_t size, Bytes* bytes, std::string* err);

  ReadableFile file_;
  bool from_file_ = false;  // false: bytes held whole
  bool utf8_ = false;
  size_t count_ = 0;
  // The bytes of the file before the text ends (at its first 0x00 or 0x1A),
  // for UTF-8; GBK finds its own end as it steps through the characters.
  uint64_t text_end_ = UINT64_MAX;
  // What was read and not yet handed out, from begin_ on; scan_ is where the
  // search for the line end goes on, after_cr_ whether the character before
  // it is a CR.
  Bytes buffer_;
  size_t begin_ = 0;
  size_t scan_ = 0;
  bool after_cr_ = false;
  uint64_t read_offset_ = 0;
  bool eof_ = false;
  bool started_ = false;
  // Lines longer than a block: the scanned part is dropped as the reading
  // goes on, and the line is read again at its end when it is short enough.
  size_t max_entry_bytes_;
  uint64_t buffer_offset_ = 0;  // the file offset of buffer_[0]
  bool long_line_ = false;      // the line from long_line_start_ is not held
  uint64_t long_line_start_ = 0;
  Bytes long_entry_;            // a long line read again, as handed out
  bool counting_ = false;       // entries are counted, not read
  bool entry_skipped_ = false;
  uint64_t skipped_begin_ = 0;
  uint64_t skipped_end_ = 0;
};

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_NICKNAME_STREAM_H_

#include "ui/workflow/nickname_file.h"

#include <algorithm>
#include <string>

#include "lookup/charset.h"
#include "lookup/disk_interface.h"
#include "lookup/nickname_text.h"

namespace morvellin {

namespace {

// A nickname file's text ends at its first 0x00 or 0x1A.
std::string_view TextPart(std::string_view file_bytes) {
  return file_bytes.substr(0, file_bytes.find_first_of(std::string_view("\0\x1A", 2)));
}

// Takes the first line, up to an LF or the end, off `text` and gives it
// without its line end (LF or CR LF).
std::string_view TakeLine(std::string_view* text) {
  const size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  return line;
}

}  // namespace

Bytes ReadNicknameFile(const Text& path) {
  if (path.empty()) return {};
  // The dialog hands over GBK; the file system names files in UTF-8.
  const std::string file_path = GbkToUtf8(path);
  // Only a regular file: a pipe or a device could hold the window for ever.
  Bytes bytes;
  std::string err;
  if (!ReadFileBytes(file_path, kMaxNicknameFileBytes, &bytes, &err)) return {};
  return bytes;
}

Text ListedText(std::string_view file_bytes) {
  Text text = CleanGbk(NicknameTextFromFile(file_bytes));
  // The text is kept as long as its list: without the room the conversion
  // left over.
  text.shrink_to_fit();
  return text;
}

size_t FirstLineLongerThan(std::string_view file_bytes, size_t limit, size_t* length) {
  std::string_view text = TextPart(file_bytes);
  for (size_t number = 1; !text.empty(); ++number) {
    if (const std::string_view line = TakeLine(&text); line.size() > limit) {
      *length = line.size();
      return number;
    }
  }
  return 0;
}

std::vector<bool> LinesOutsideGbk(std::string_view file_bytes) {
  // The same text as NicknameTextFromFile lists: up to the first 0x00 or
  // 0x1A, without a byte-order mark, one line per LF or CR LF.
  std::string_view utf8 = TextPart(file_bytes);
  if (utf8.starts_with(kUtf8ByteOrderMark)) utf8.remove_prefix(kUtf8ByteOrderMark.size());
  if (!IsValidUtf8(utf8)) return {};
  std::vector<bool> outside;
  while (!utf8.empty()) outside.push_back(!FitsGbk(TakeLine(&utf8)));
  if (std::find(outside.begin(), outside.end(), true) == outside.end()) return {};
  return outside;
}

}  // namespace morvellin

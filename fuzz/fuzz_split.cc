// Fuzz target for the split and the nickname file text.
//
// Input: one byte whose low two bits give the delimiter length, the delimiter,
// then the text. The whole input is also read as a nickname file, whole and
// as a stream, and the two must give the same entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lookup/charset.h"
#include "lookup/nickname_stream.h"
#include "lookup/nickname_text.h"
#include "lookup/split.h"

namespace {

using namespace morvellin;

// The entries joined again give the text, less a delimiter at its end.
void CheckSplit(std::string_view text, std::string_view delimiter) {
  std::vector<Text> entries = SplitText(text, delimiter);
  if (text.empty()) {
    FUZZ_CHECK(entries.empty());
    return;
  }
  Text joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += entries[i];
  }
  FUZZ_CHECK(joined == text || joined + Text(delimiter) == text);
}

// The stream gives the entries of the whole text, in the file's encoding. A
// UTF-8 entry that GBK cannot hold has no GBK form to compare.
void CheckStream(std::string_view input, const std::vector<Text>& expected) {
  NicknameStream stream;
  stream.OpenBytes(Bytes(input));
  std::vector<std::string> entries;
  std::string_view entry;
  std::string err;
  while (stream.Next(&entry, &err)) entries.emplace_back(entry);
  FUZZ_CHECK(err.empty());
  FUZZ_CHECK(entries.size() == stream.count());
  // A second mark after the file's byte-order mark is dropped by the whole
  // conversion and kept (as a character GBK lacks) by the stream.
  if (stream.utf8() && input.starts_with("\xEF\xBB\xBF\xEF\xBB\xBF")) return;
  FUZZ_CHECK(entries.size() == expected.size());
  for (size_t i = 0; i < entries.size() && i < expected.size(); ++i) {
    if (!stream.utf8()) {
      FUZZ_CHECK(entries[i] == expected[i]);
    } else if (FitsGbk(entries[i])) {
      FUZZ_CHECK(Utf8ToGbk(entries[i]) == expected[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty()) {
    size_t delimiter_size = std::min<size_t>(input[0] & 3, input.size() - 1);
    CheckSplit(input.substr(1 + delimiter_size), input.substr(1, delimiter_size));
  }
  CheckSplit(input, "\r\n");

  Text text = NicknameTextFromFile(input);
  FUZZ_CHECK(text.find('\0') == Text::npos);
  // Every LF that starts a character follows a CR.
  bool after_cr = false;
  for (size_t pos = 0; pos < text.size(); pos += CharLengthAt(text, pos)) {
    if (text[pos] == '\n') FUZZ_CHECK(after_cr);
    after_cr = text[pos] == '\r';
  }
  CheckSplit(text, "\r\n");
  CheckStream(input, SplitAtCrLf(text));
  return 0;
}

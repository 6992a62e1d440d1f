// Reading a nickname file for the window's list: its bytes, read with a
// bound; the text it is listed as; a line too long to be a nickname; and the
// lines that lose a character in GBK. Plain functions, callable from any
// thread.
#ifndef MORVELLIN_UI_WORKFLOW_NICKNAME_FILE_H_
#define MORVELLIN_UI_WORKFLOW_NICKNAME_FILE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "lookup/text.h"

namespace morvellin {

// A nickname file is a list of short lines; anything larger is not one, and
// the whole text is shown in a box besides being listed.
inline constexpr size_t kMaxNicknameFileBytes = size_t{256} << 20;

// The bytes of the file at `path` (a GBK path, as the dialog gives it),
// opened for reading only. Empty when the path is empty, names no regular file
// (a folder, a pipe, a device), or the file cannot be opened or read.
Bytes ReadNicknameFile(const Text& path);

// The GBK text a nickname file is listed as, which is what a box shows of
// it: NicknameTextFromFile's, with "?" for each byte that starts no GBK
// character, as a character GBK lacks already is.
Text ListedText(std::string_view file_bytes);

// The number (from 1) of the first line of the file's text that is longer
// than `limit` bytes, its line end not counted, and its length; 0 when none
// is. The text ends at the first 0x00 or 0x1A.
size_t FirstLineLongerThan(std::string_view file_bytes, size_t limit, size_t* length);

// For each line of a nickname file, as NicknameTextFromFile lists them,
// whether it holds a character that GBK cannot encode. Empty for a file that
// is not UTF-8: GBK holds every character of a GBK file.
std::vector<bool> LinesOutsideGbk(std::string_view file_bytes);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_NICKNAME_FILE_H_

// Replacing a file whole, so that a crash, a full disk or a power cut leaves
// either the old file or the whole new one, never a mix: the cookie file's
// save and the window's table export. The new bytes go to a temporary file
// beside the old one, which is synced and renamed over it; the folder is
// synced after. The file keeps its mode, owner and group.
//
// Symbolic links are followed as the kernel follows them for the caller: a
// link in a sticky folder that everyone may write is followed only when the
// caller or the folder's owner made it (the rule that Debian's
// fs.protected_symlinks enforces), so that another user's link planted in a
// shared temporary folder never leads a save to a file of the caller's.
//
// Plain functions and a class that one thread uses at a time.
#ifndef MORVELLIN_LOOKUP_FILE_REPLACE_H_
#define MORVELLIN_LOOKUP_FILE_REPLACE_H_

#include <string>
#include <string_view>

namespace morvellin {

// Sets `*target` to the file that `path` leads to through symbolic links; a
// link to nothing leads to the path it names. False with `err` set ("cannot
// write PATH: ...") for a link the caller may not follow (see above), a loop,
// or a link that cannot be read.
bool ResolveLinks(const std::string& path, std::string* target, std::string* err);

// Whether the file at `target` (a resolved path) could be replaced by the
// caller: its folder lets the caller make a file and rename it, and a file
// already there is not another user's in a sticky folder that the caller does
// not own. False with `err` set ("cannot write PATH: ...") otherwise.
bool CheckReplaceable(const std::string& path, const std::string& target, std::string* err);

// Removes what replacements of `target` that ended in a crash left behind:
// the caller's regular files with the temporary name beside it. Only while
// no other replacement of `target` can be under way (under the cookie
// file's lock). Best effort.
void RemoveStaleTemporaries(const std::string& target);

// One replacement of a file, from Begin to Commit. Abandoned (its temporary
// file removed, the file left as it was) when it goes without a Commit.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the temporary file beside `target` (a resolved path), named
  // "TARGET.morvellin-save-XXXXXX", with the mode, owner and group of the
  // file at `target`, or with `new_mode` less the umask when there is none.
  // `what` begins the error messages ("cannot write PATH").
  bool Begin(const std::string& target, unsigned new_mode, const std::string& what,
             std::string* err);
  // Appends `bytes` to the temporary file.
  bool Write(std::string_view bytes, std::string* err);
  // Syncs the temporary file, renames it over the target and syncs the
  // folder. A failure before the rename leaves the target as it was; one
  // in the folder's sync, after it, may leave the new file undone by a
  // power cut.
  bool Commit(std::string* err);

 private:
  void Abandon();

  int fd_ = -1;
  std::string target_;
  std::string temporary_;
  std::string what_;
};

// Replaces the file at `path` (links followed as above) with `bytes`; a new
// file gets the mode 0666 less the umask, as one that is simply written.
// False with `err` set when it cannot be written; the file is then as it was.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* err);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_FILE_REPLACE_H_

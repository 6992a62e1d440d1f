// The one file layer of the engine, the window and morvellin-lookup: every
// read and write of a file goes through here, so that each system call's
// retry on an interrupted call, each bound and each error message stands
// once, and a second platform is one more file beside disk_interface-posix.cc.
//
// - Reads are bounded: a whole read gives up past the limit it is given, and
//   a file is opened for reading only when it is a regular file (never a FIFO
//   or a device that would hold the caller for ever).
// - A file is written by replacing it whole: the new bytes go to a temporary
//   file beside it, which is synced and renamed over it, and the folder is
//   synced; a crash, a full disk or a power cut leaves the old file or the
//   whole new one. The file keeps its mode, owner and group.
// - Symbolic links are followed as the kernel lets the caller follow them: a
//   link in a sticky folder that everyone may write is followed only when the
//   caller or the folder's owner made it (Debian's fs.protected_symlinks), so
//   that another user's link planted in /tmp never leads a write to a file of
//   the caller's.
//
// Errors read "cannot read PATH: reason" or "cannot write PATH: reason". Each
// object belongs to one thread at a time; the functions are safe on any.
#ifndef MORVELLIN_LOOKUP_DISK_INTERFACE_H_
#define MORVELLIN_LOOKUP_DISK_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lookup/text.h"

namespace morvellin {

// "WHAT: " followed by the system's text for error number `error`.
std::string ErrnoMessage(const std::string& what, int error);

// A file open for reading; closed when it goes.
class ReadableFile {
 public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Opens `path` when it is a regular file (a symbolic link to one included),
  // without ever blocking on a FIFO or a device. False with `err` set
  // ("cannot read PATH: ...") otherwise.
  bool Open(const std::string& path, std::string* err);
  // Reads standard input, as whatever it is; its errors begin "cannot read
  // standard input".
  void OpenStandardInput();

  // Reads at most `size` bytes at the current position into `data`; `*got`
  // is 0 at the end.
  bool Read(char* data, size_t size, size_t* got, std::string* err);
  // Reads exactly `size` bytes at `offset`, leaving the position alone; a
  // file that ends first is an error.
  bool ReadAt(uint64_t offset, char* data, size_t size, std::string* err);
  // Goes back to the first byte.
  bool Rewind(std::string* err);
  // Reads from the current position to the end into `*bytes`, replacing
  // them; false when more than `max_bytes` come, `*bytes` then unspecified.
  bool ReadAll(size_t max_bytes, Bytes* bytes, std::string* err);

 private:
  friend class LockedFile;  // reads the file it holds

  bool Fail(int error, std::string* err) const;

  intptr_t handle_ = -1;
  bool owned_ = false;
  std::string what_;  // "cannot read PATH"
};

// Reads the regular file at `path` whole into `*bytes`, replacing them. False
// with `err` set when it is not a regular file, cannot be read, or holds more
// than `max_bytes`; `*bytes` is then unchanged.
bool ReadFileBytes(const std::string& path, size_t max_bytes, Bytes* bytes, std::string* err);

// Sets `*target` to the file that `path` leads to through symbolic links; a
// link to nothing leads to the path it names. False with `err` set ("cannot
// write PATH: ...") for a link the caller may not follow (see the top), a
// loop, or a link that cannot be read.
bool ResolveLinks(const std::string& path, std::string* target, std::string* err);

// Whether `target` (the resolved `path`) can be replaced by the caller: no
// such file yet, or a regular file that is not read-only; its folder lets the
// caller make a file and rename it; and it is not another user's file in a
// sticky folder that the caller does not own. False with `err` set otherwise.
bool CheckReplaceable(const std::string& path, const std::string& target, std::string* err);

// The file at a resolved path, locked for a replacement against other
// processes that lock it the same way; made empty (mode 0600) when missing.
// Unlocked when it goes.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens and locks the file that `target` names, waiting up to
  // `wait_seconds` for another process's lock: a replacement that renames a
  // new file over it meanwhile is waited for again on the new file. The
  // wait is not cut short by a signal. A file system without locks still
  // gets the file, unlocked.
  bool Lock(const std::string& target, const std::string& what, int wait_seconds,
            std::string* err);
  // Reads the locked file whole.
  bool ReadAll(size_t max_bytes, Bytes* bytes, std::string* err);
  // Removes the file when Lock made it, empty: what a failed replacement
  // of a file that did not exist leaves.
  void RemoveIfMade();

 private:
  intptr_t handle_ = -1;
  bool made_ = false;
  std::string target_;
  std::string what_;
};

// Removes what replacements of `target` that ended in a crash left behind:
// the caller's regular files with the temporary name beside it. Only while
// no other replacement of `target` can be under way (under its LockedFile).
// Best effort.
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
  // folder. A failure before the rename leaves the target as it was; one in
  // the folder's sync, after it, may leave the new file undone by a power
  // cut.
  bool Commit(std::string* err);

 private:
  void Abandon();

  intptr_t handle_ = -1;
  std::string target_;
  std::string temporary_;
  std::string what_;
};

// Replaces the file at `path` (links followed as above) with `bytes`; a new
// file gets the mode 0666 less the umask, as one that is simply written.
// False with `err` set when it cannot be written; the file is then as it was.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* err);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_DISK_INTERFACE_H_

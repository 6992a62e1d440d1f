// The file layer on POSIX systems: open, read and pread with their retries,
// flock, and a temporary file, fsync and rename for a replacement.
#include "lookup/disk_interface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <thread>

namespace morvellin {

std::string ErrnoMessage(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

namespace {

// What follows the file's name in the name of a temporary file, before six
// letters or digits.
constexpr std::string_view kTemporaryInfix = ".morvellin-save-";
constexpr std::string_view kNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The folder part of `path`, "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of `path`.
std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `entry` is the name of a temporary file that a replacement of the
// file named `name` makes.
bool IsOwnTemporary(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kTemporaryInfix.size() + 6 || !entry.starts_with(name) ||
      entry.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix) {
    return false;
  }
  return entry.substr(entry.size() - 6).find_first_not_of(kNameCharacters) ==
         std::string_view::npos;
}

// A sticky folder that everyone may write, such as /tmp.
bool IsSharedStickyFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

bool SyncFolder(const std::string& folder, const std::string& what, std::string* err) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int failure = fd < 0 ? errno : 0;
  // Some file systems cannot sync a folder and say so with EINVAL.
  if (fd >= 0 && fsync(fd) != 0 && errno != EINVAL) failure = errno;
  if (fd >= 0) close(fd);
  if (failure != 0) {
    *err = ErrnoMessage(what, failure);
    return false;
  }
  return true;
}

}  // namespace

ReadableFile::~ReadableFile() {
  if (owned_) close(static_cast<int>(handle_));
}

bool ReadableFile::Fail(int error, std::string* err) const {
  *err = ErrnoMessage(what_, error);
  return false;
}

bool ReadableFile::Open(const std::string& path, std::string* err) {
  what_ = "cannot read " + path;
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(errno, err);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return Fail(error, err);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    *err = what_ + ": not a regular file";
    return false;
  }
  // Reads of a regular file never wait; blocking mode keeps EAGAIN out of them.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  owned_ = true;
  return true;
}

void ReadableFile::OpenStandardInput() {
  what_ = "cannot read standard input";
  handle_ = STDIN_FILENO;
  owned_ = false;
}

bool ReadableFile::Read(char* data, size_t size, size_t* got, std::string* err) {
  ssize_t n;
  do {
    n = read(static_cast<int>(handle_), data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(errno, err);
  *got = static_cast<size_t>(n);
  return true;
}

bool ReadableFile::ReadAt(uint64_t offset, char* data, size_t size, std::string* err) {
  while (size > 0) {
    const ssize_t n = pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno, err);
    if (n == 0) {
      *err = what_ + ": it changed while it was read";
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadableFile::Rewind(std::string* err) {
  if (lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) return Fail(errno, err);
  return true;
}

bool ReadableFile::ReadAll(size_t max_bytes, Bytes* bytes, std::string* err) {
  bytes->clear();
  // A regular file says how large it is: its bytes then land in one buffer
  // instead of one that doubles, a copy of everything read so far each time.
  struct stat info;
  if (fstat(static_cast<int>(handle_), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= max_bytes) {
    bytes->reserve(static_cast<size_t>(info.st_size));
  }
  char block[65536];
  for (;;) {
    size_t got = 0;
    if (!Read(block, sizeof block, &got, err)) return false;
    if (got == 0) return true;
    if (got > max_bytes - bytes->size()) {
      *err = what_ + ": larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    bytes->append(block, got);
  }
}

bool ReadFileBytes(const std::string& path, size_t max_bytes, Bytes* bytes, std::string* err) {
  ReadableFile file;
  Bytes content;
  if (!file.Open(path, err) || !file.ReadAll(max_bytes, &content, err)) return false;
  *bytes = std::move(content);
  return true;
}


bool ResolveLinks(const std::string& path, std::string* target, std::string* err) {
  const std::string what = "cannot write " + path;
  std::string current = path;
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      *target = current;
      return true;
    }
    struct stat folder;
    if (stat(FolderOf(current).c_str(), &folder) != 0) {
      *err = ErrnoMessage(what, errno);
      return false;
    }
    if (IsSharedStickyFolder(folder) && link.st_uid != geteuid() &&
        link.st_uid != folder.st_uid) {
      *err = what + ": " + current +
             " is another user's symbolic link in a shared sticky folder, which is not "
             "followed";
      return false;
    }
    char link_text[PATH_MAX];
    ssize_t n = readlink(current.c_str(), link_text, sizeof link_text);
    if (n < 0 || static_cast<size_t>(n) == sizeof link_text) {
      *err = ErrnoMessage(what, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(link_text, static_cast<size_t>(n));
    if (!next.starts_with('/') && current.find('/') != std::string::npos) {
      next = FolderOf(current) + "/" + next;
    }
    current = std::move(next);
  }
  *err = ErrnoMessage(what, ELOOP);
  return false;
}

bool CheckReplaceable(const std::string& path, const std::string& target, std::string* err) {
  const std::string what = "cannot write " + path;
  const std::string folder_path = FolderOf(target);
  struct stat file, folder;
  const bool exists = stat(target.c_str(), &file) == 0;
  if (!exists && errno != ENOENT) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  if (exists && !S_ISREG(file.st_mode)) {
    *err = what + ": not a regular file";
    return false;
  }
  // Root may write any file; a file that nobody may write is still meant to
  // be left alone.
  if (exists && (access(target.c_str(), W_OK) != 0 || (file.st_mode & 0222) == 0)) {
    *err = what + ": the file is read-only";
    return false;
  }
  if (access(folder_path.c_str(), W_OK | X_OK) != 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  if (!exists) return true;
  if (stat(folder_path.c_str(), &folder) != 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  // In a sticky folder only the file's owner, the folder's owner and root
  // may rename over a file.
  const uid_t caller = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && caller != 0 && file.st_uid != caller &&
      folder.st_uid != caller) {
    *err = what + ": it is another user's file in a sticky folder, which a save cannot "
                  "replace";
    return false;
  }
  return true;
}

LockedFile::~LockedFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));  // releases the lock
}

bool LockedFile::Lock(const std::string& target, const std::string& what, int wait_seconds,
                      std::string* err) {
  using Clock = std::chrono::steady_clock;
  target_ = target;
  what_ = what;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      made_ = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // another process made it first
    }
    if (fd < 0) {
      *err = ErrnoMessage(what, errno);
      return false;
    }
    handle_ = fd;
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      *err = what + ": not a regular file";
      return false;
    }
    // Waits for the lock in short steps, which a stop signal cannot cut
    // short: the replacement is what a stopped run still has to do. A file
    // system that has no locks (ENOLCK, EOPNOTSUPP) still gets it, unlocked.
    int failure;
    while ((failure = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno) == EWOULDBLOCK ||
           failure == EINTR) {
      if (Clock::now() >= deadline) {
        *err = what + ": another run has held its lock for " + std::to_string(wait_seconds) +
               " s";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    struct stat now;
    if (stat(target.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      return true;
    }
    // Replaced (or removed) while this waited: lock the file there now.
    close(fd);
    handle_ = -1;
    made_ = false;
    if (Clock::now() >= deadline) {
      *err = what + ": the file kept changing while the save waited for it";
      return false;
    }
  }
}

bool LockedFile::ReadAll(size_t max_bytes, Bytes* bytes, std::string* err) {
  ReadableFile file;
  file.handle_ = handle_;
  file.what_ = what_;
  return file.ReadAll(max_bytes, bytes, err);
}

void LockedFile::RemoveIfMade() {
  if (made_) unlink(target_.c_str());
  made_ = false;
}

void RemoveStaleTemporaries(const std::string& target) {
  const std::string name = NameOf(target);
  DIR* listing = opendir(FolderOf(target).c_str());
  if (listing == nullptr) return;
  const int folder_fd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (!IsOwnTemporary(entry->d_name, name)) continue;
    struct stat info;
    if (fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
      unlinkat(folder_fd, entry->d_name, 0);
    }
  }
  closedir(listing);
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool FileReplacement::Begin(const std::string& target, unsigned new_mode,
                            const std::string& what, std::string* err) {
  Abandon();
  target_ = target;
  what_ = what;
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A new file is made as open() makes one, the umask applied by the kernel;
  // an existing file's mode is put back below. O_EXCL: a name another
  // process took (or planted as a link) is never written through.
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kNameCharacters.size() - 1);
  for (int tries = 0; handle_ < 0; ++tries) {
    std::string name = target + std::string(kTemporaryInfix);
    for (int i = 0; i < 6; ++i) name += kNameCharacters[pick(random)];
    handle_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               exists ? 0600 : static_cast<mode_t>(new_mode));
    if (handle_ >= 0) {
      temporary_ = std::move(name);
    } else if (errno != EEXIST || tries == 100) {
      *err = ErrnoMessage(what, errno);
      return false;
    }
  }
  if (exists) {
    // Root replacing another user's file hands it back to its owner; a user
    // cannot give a file away, and the rename then makes it the user's.
    if ((existing.st_uid != geteuid() || existing.st_gid != getegid()) &&
        fchown(static_cast<int>(handle_), existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
      *err = ErrnoMessage(what, errno);
      Abandon();
      return false;
    }
    if (fchmod(static_cast<int>(handle_), existing.st_mode & 07777) != 0) {
      *err = ErrnoMessage(what, errno);
      Abandon();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Write(std::string_view bytes, std::string* err) {
  while (!bytes.empty()) {
    const ssize_t n = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      *err = ErrnoMessage(what_, n == 0 ? EIO : errno);
      Abandon();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Commit(std::string* err) {
  int failure = fsync(static_cast<int>(handle_)) == 0 ? 0 : errno;
  if (close(static_cast<int>(handle_)) != 0 && failure == 0) failure = errno;
  handle_ = -1;
  if (failure == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) failure = errno;
  if (failure != 0) {
    *err = ErrnoMessage(what_, failure);
    Abandon();
    return false;
  }
  temporary_.clear();
  // The rename lives in the folder: sync it too, or a power cut may undo it.
  return SyncFolder(FolderOf(target_), what_, err);
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* err) {
  std::string target;
  if (!ResolveLinks(path, &target, err)) return false;
  const std::string what = "cannot write " + path;
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    *err = what + ": not a regular file";
    return false;
  }
  FileReplacement replacement;
  return replacement.Begin(target, 0666, what, err) && replacement.Write(bytes, err) &&
         replacement.Commit(err);
}

}  // namespace morvellin

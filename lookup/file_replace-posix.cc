// Replacing a file whole on a POSIX system: a temporary file, fsync, rename,
// fsync of the folder.
#include "lookup/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

#include "lookup/file_bytes.h"

namespace morvellin {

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
  if (access(folder_path.c_str(), W_OK | X_OK) != 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  struct stat file, folder;
  if (lstat(target.c_str(), &file) != 0) return true;  // a new file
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
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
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
  for (int tries = 0; fd_ < 0; ++tries) {
    std::string name = target + std::string(kTemporaryInfix);
    for (int i = 0; i < 6; ++i) name += kNameCharacters[pick(random)];
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               exists ? 0600 : static_cast<mode_t>(new_mode));
    if (fd_ >= 0) {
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
        fchown(fd_, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
      *err = ErrnoMessage(what, errno);
      Abandon();
      return false;
    }
    if (fchmod(fd_, existing.st_mode & 07777) != 0) {
      *err = ErrnoMessage(what, errno);
      Abandon();
      return false;
    }
  }
  return true;
}

bool FileReplacement::Write(std::string_view bytes, std::string* err) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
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
  int failure = fsync(fd_) == 0 ? 0 : errno;
  if (close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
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

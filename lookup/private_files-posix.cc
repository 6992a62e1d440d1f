// Private folders and files on POSIX systems: mkdir, fchmod through one
// descriptor for a folder, fchmodat by name for a file.
#include "lookup/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lookup/disk_interface.h"

namespace morvellin {

namespace {

// Makes the folder at `path` and its missing parents with `mode` (less the
// umask); an existing folder, or a link to one, will do. Sets `*error`
// otherwise.
bool MakeFolders(const std::string& path, mode_t mode, int* error) {
  if (path.empty()) {
    *error = EINVAL;
    return false;
  }
  size_t end = path.find_first_not_of('/');
  for (;;) {
    end = path.find('/', end);
    const std::string part = path.substr(0, end);
    struct stat info;
    if (stat(part.c_str(), &info) != 0) {
      // EEXIST: made meanwhile, or a dangling link, which the next part or
      // the caller's open finds out.
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
        *error = errno;
        return false;
      }
    } else if (!S_ISDIR(info.st_mode)) {
      *error = ENOTDIR;
      return false;
    }
    if (end == std::string::npos) return true;
    end = path.find_first_not_of('/', end);
    if (end == std::string::npos) return true;
  }
}

}  // namespace

bool MakePrivateFolder(const std::string& path, std::string* err) {
  if (int error = 0; !MakeFolders(path, 0700, &error)) {
    *err = ErrnoMessage("cannot make " + path, error);
    return false;
  }
  const std::string what = "cannot use " + path;
  // Followed when a link; the owner and the rights are those of the folder
  // it leads to, read and changed through one descriptor so that nothing
  // swapped in between is narrowed instead.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (!ok) {
    *err = ErrnoMessage(what, errno);
  } else if (info.st_uid != geteuid()) {
    *err = what + ": it belongs to another user";
    ok = false;
  } else if ((info.st_mode & 077) != 0 && fchmod(fd, info.st_mode & 0700) != 0) {
    *err = ErrnoMessage(what, errno);
    ok = false;
  }
  close(fd);
  return ok;
}

bool FolderCanBeWritten(const std::string& path) {
  int ignored = 0;  // the probe below tells
  MakeFolders(path, 0700, &ignored);
  std::string probe = path + "/.morvellin-write-check-XXXXXX";
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool MakePrivateFile(const std::string& path, std::string* err) {
  // O_EXCL with O_NOFOLLOW: a link or a file put there meanwhile is never
  // opened, but found by the narrowing below.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600);
  if (fd >= 0) {
    close(fd);  // new: nothing holds a lock on it yet
    return true;
  }
  if (errno != EEXIST) {
    *err = ErrnoMessage("cannot open " + path, errno);
    return false;
  }
  return NarrowFileToOwner(path, err);
}

bool NarrowFileToOwner(const std::string& path, std::string* err) {
  const std::string what = "cannot open " + path;
  struct stat info;
  if (fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *err = what + (S_ISLNK(info.st_mode) ? ": it is a symbolic link" : ": it is not a regular file");
    return false;
  }
  // By name: where the kernel lacks fchmodat's flags, glibc goes through an
  // O_PATH descriptor, and closing one of those leaves the locks alone.
  if ((info.st_mode & 077) != 0 &&
      fchmodat(AT_FDCWD, path.c_str(), info.st_mode & 0700, AT_SYMLINK_NOFOLLOW) != 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  return true;
}

}  // namespace morvellin

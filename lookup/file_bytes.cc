// Bounded reads of regular files and descriptors.
#include "lookup/file_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace morvellin {

std::string ErrnoMessage(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool OpenRegularFile(const std::string& path, int* fd, std::string* err) {
  const std::string what = "cannot read " + path;
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (opened < 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  struct stat info;
  if (fstat(opened, &info) != 0) {
    *err = ErrnoMessage(what, errno);
    close(opened);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *err = what + ": not a regular file";
    close(opened);
    return false;
  }
  // Reads of a regular file never wait; blocking mode keeps EAGAIN out of them.
  int flags = fcntl(opened, F_GETFL);
  if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
  *fd = opened;
  return true;
}

bool ReadDescriptor(int fd, const std::string& what, size_t max_bytes, Bytes* bytes,
                    std::string* err) {
  bytes->clear();
  // A regular file says how large it is: its bytes then land in one buffer
  // instead of one that doubles, a copy of everything read so far each time.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= max_bytes) {
    bytes->reserve(static_cast<size_t>(info.st_size));
  }
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      if (static_cast<size_t>(n) > max_bytes - bytes->size()) {
        *err = what + ": larger than " + std::to_string(max_bytes) + " bytes";
        return false;
      }
      bytes->append(block, static_cast<size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      *err = ErrnoMessage(what, errno);
      return false;
    }
  }
}

bool ReadFileBytes(const std::string& path, size_t max_bytes, Bytes* bytes, std::string* err) {
  int fd = -1;
  if (!OpenRegularFile(path, &fd, err)) return false;
  Bytes content;
  bool read = ReadDescriptor(fd, "cannot read " + path, max_bytes, &content, err);
  close(fd);
  if (read) *bytes = std::move(content);
  return read;
}

}  // namespace morvellin

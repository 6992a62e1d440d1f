// Reading files and descriptors into memory, bounded: the one file reader of
// the engine, the window and morvellin-lookup. Plain functions, safe on any
// thread.
#ifndef MORVELLIN_LOOKUP_FILE_BYTES_H_
#define MORVELLIN_LOOKUP_FILE_BYTES_H_

#include <cstddef>
#include <string>

#include "lookup/text.h"

namespace morvellin {

// Opens `path` for reading when it is a regular file (a symbolic link to one
// included), without ever blocking on a FIFO or a device, close-on-exec.
// False with `err` set ("cannot read PATH: ...") otherwise.
bool OpenRegularFile(const std::string& path, int* fd, std::string* err);

// Reads everything `fd` delivers up to its end into `*bytes`, replacing them.
// False with `err` set ("WHAT: ...") when a read fails or more than
// `max_bytes` arrive; `*bytes` is then unspecified.
bool ReadDescriptor(int fd, const std::string& what, size_t max_bytes, Bytes* bytes,
                    std::string* err);

// Reads the regular file at `path` whole into `*bytes`, replacing them. False
// with `err` set when it is not a regular file, cannot be read, or holds more
// than `max_bytes`; `*bytes` is then unchanged.
bool ReadFileBytes(const std::string& path, size_t max_bytes, Bytes* bytes, std::string* err);

// "WHAT: " followed by the text of errno value `error`.
std::string ErrnoMessage(const std::string& what, int error);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_FILE_BYTES_H_

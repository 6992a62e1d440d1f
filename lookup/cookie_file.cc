// Reading and writing cookie files in the Netscape format, as curl does.
#include "lookup/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "lookup/file_bytes.h"
#include "lookup/text.h"

namespace morvellin {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsComment(std::string_view line) {
  return IsBlank(line) || (line.front() == '#' && !line.starts_with(kHttpOnlyPrefix));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAsciiByte(a[i]) != LowerAsciiByte(b[i])) return false;
  }
  return true;
}

bool ParseFlag(std::string_view field, bool* flag) {
  if (EqualsIgnoreCase(field, "TRUE")) {
    *flag = true;
  } else if (EqualsIgnoreCase(field, "FALSE")) {
    *flag = false;
  } else {
    return false;
  }
  return true;
}

// Parses a cookie line; false with `err` saying what is wrong with it.
bool ParseCookieLine(std::string_view line, Cookie* cookie, std::string* err) {
  Cookie parsed;
  if (line.starts_with(kHttpOnlyPrefix)) {
    parsed.http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  }
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // curl reads a line whose value field is missing as an empty value.
  if (fields.size() == 6) fields.push_back({});
  if (fields.size() != 7) {
    *err = "expected 7 tab-separated fields, found " + std::to_string(fields.size());
    return false;
  }
  parsed.domain = NormalizedCookieDomain(fields[0]);
  if (parsed.domain.empty()) {
    *err = "empty domain";
    return false;
  }
  bool include_subdomains = false;
  if (!ParseFlag(fields[1], &include_subdomains)) {
    *err = "the second field must be TRUE or FALSE";
    return false;
  }
  parsed.host_only = !include_subdomains;
  parsed.path = fields[2].empty() ? std::string("/") : std::string(fields[2]);
  if (!ParseFlag(fields[3], &parsed.secure)) {
    *err = "the fourth field must be TRUE or FALSE";
    return false;
  }
  std::string_view expires = fields[4];
  auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(),
                                   parsed.expires);
  if (expires.empty() || ec != std::errc() || end != expires.data() + expires.size()) {
    *err = "the expiry time must be a whole number of seconds";
    return false;
  }
  parsed.name = fields[5];
  parsed.value = fields[6];
  *cookie = std::move(parsed);
  return true;
}

// A field that holds a tab or a line end cannot be written as a line, and a
// line that starts with "#" would be read back as a comment.
bool Representable(const Cookie& cookie) {
  for (const std::string* field :
       {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
    if (field->find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos) {
      return false;
    }
  }
  if (cookie.domain.empty()) return false;
  return cookie.http_only || !cookie.host_only || cookie.domain.front() != '#';
}

// The folder part of `path`, "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Sets `target` to the file that `path` leads to through symbolic links; a
// link to nothing leads to the path it names.
bool FollowLinks(const std::string& path, std::string* target, std::string* err) {
  std::string current = path;
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = current;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(current.c_str(), link, sizeof link);
    if (n < 0 || static_cast<size_t>(n) == sizeof link) {
      *err = ErrnoMessage("cannot read " + path, n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    std::string next(link, static_cast<size_t>(n));
    if (!next.starts_with('/') && current.find('/') != std::string::npos) {
      next = FolderOf(current) + "/" + next;
    }
    current = std::move(next);
  }
  *err = ErrnoMessage("cannot read " + path, ELOOP);
  return false;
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

std::string FormatNetscapeLine(const Cookie& cookie) {
  std::string line;
  if (cookie.http_only) line += kHttpOnlyPrefix;
  if (!cookie.host_only) line += '.';
  line += cookie.domain;
  line += cookie.host_only ? "\tFALSE\t" : "\tTRUE\t";
  line += cookie.path.empty() ? std::string("/") : cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(cookie.expires);
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

bool ParseNetscapeLine(std::string_view line, Cookie* cookie) {
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  if (IsComment(line)) return false;
  std::string ignored;
  return ParseCookieLine(line, cookie, &ignored);
}

bool ParseCookieFileText(std::string_view text, std::vector<Cookie>* cookies,
                         std::string* err) {
  std::vector<Cookie> parsed;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (IsComment(line)) continue;
    Cookie cookie;
    std::string problem;
    if (!ParseCookieLine(line, &cookie, &problem)) {
      *err = "line " + std::to_string(line_number) + ": " + problem;
      return false;
    }
    parsed.push_back(std::move(cookie));
  }
  *cookies = std::move(parsed);
  return true;
}

std::string FormatCookieFileText(const std::vector<Cookie>& cookies) {
  std::string text =
      "# Netscape HTTP Cookie File\n"
      "# Fields: domain, include subdomains, path, secure, expires (0: session),\n"
      "# name, value. Keep this file private: it holds logins.\n\n";
  for (const Cookie& cookie : cookies) {
    if (!Representable(cookie)) continue;
    text += FormatNetscapeLine(cookie);
    text += '\n';
  }
  return text;
}

bool LoadCookieFile(const std::string& path, CookieStore* store, std::string* err) {
  std::string content;
  if (!ReadFileBytes(path, kMaxCookieFileBytes, &content, err)) return false;
  std::vector<Cookie> cookies;
  std::string problem;
  if (!ParseCookieFileText(content, &cookies, &problem)) {
    *err = path + ": " + problem;
    return false;
  }
  store->ReplaceAll(CookieSource::kFile, cookies);
  return true;
}

bool SaveCookieFile(const std::string& path, const CookieStore& store, std::string* err) {
  std::string target;
  if (!FollowLinks(path, &target, err)) return false;
  const std::string text = FormatCookieFileText(store.Snapshot());
  const std::string what = "cannot write " + path;
  // Written beside the file and renamed over it, so that the file is either
  // the old one or the whole new one.
  std::string temp_path = target + ".XXXXXX";
  int fd = mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = ErrnoMessage(what, errno);
    return false;
  }
  // The file holds logins: private unless the existing file says otherwise.
  struct stat existing;
  mode_t mode = S_IRUSR | S_IWUSR;
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  }
  int failure = fchmod(fd, mode) == 0 ? 0 : errno;
  for (size_t done = 0; failure == 0 && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      failure = n == 0 ? EIO : errno;
    }
  }
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && rename(temp_path.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    unlink(temp_path.c_str());
    *err = ErrnoMessage(what, failure);
    return false;
  }
  // The rename lives in the folder: sync it too, or a power cut may undo it.
  return SyncFolder(FolderOf(target), what, err);
}

bool PrepareCookieFile(const std::string& path, CookieStore* store, std::string* err) {
  std::string target;
  if (!FollowLinks(path, &target, err)) return false;
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      *err = "cannot read " + path + ": not a regular file";
      return false;
    }
    // Root may write any file; a file that nobody may write is still meant
    // to be left alone.
    if (access(target.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0) {
      *err = "cannot write " + path + ": the file is read-only";
      return false;
    }
    if (!LoadCookieFile(path, store, err)) return false;
  } else if (errno != ENOENT) {
    *err = ErrnoMessage("cannot read " + path, errno);
    return false;
  }
  if (access(FolderOf(target).c_str(), W_OK | X_OK) != 0) {
    *err = ErrnoMessage("cannot write " + path, errno);
    return false;
  }
  return true;
}

}  // namespace morvellin

// The Netscape cookie-file format that curl and browser cookie exporters use:
// one cookie a line, seven fields separated by tabs (domain, include
// subdomains, path, secure, expires, name, value); "#HttpOnly_" before the
// domain marks an HttpOnly cookie; other lines starting with "#" and empty
// lines are comments. A line that is no cookie line, or a cookie that a
// browser would refuse (IsCookieAllowed, set_cookie.h), is skipped: not read,
// and kept as it stands when the file is saved.
#ifndef MORVELLIN_LOOKUP_COOKIE_FILE_H_
#define MORVELLIN_LOOKUP_COOKIE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/cookie_store.h"

namespace morvellin {

// One cookie as a line of the format, without a line end.
std::string FormatNetscapeLine(const Cookie& cookie);
// Whether `cookie` can be written as a line: no field holds a tab, a line
// end or a zero byte, and the line would not read back as a comment. A file
// leaves out the cookies that cannot.
bool IsWritableAsLine(const Cookie& cookie);
// Parses one line, with or without its line end ("\n" or "\r\n"), into a
// cookie whose key is as the store keeps it (NormalizeCookieKey); false for
// a line that is not a cookie (a comment included) and for one that is
// skipped.
bool ParseNetscapeLine(std::string_view line, Cookie* cookie);

// How many skipped lines a reading tells one by one; the rest are counted.
inline constexpr size_t kMaxSkippedLinesTold = 20;

// Reads a whole file's text: true with `cookies` set to the cookie of each
// cookie line, in order (a key that several lines give is there each time;
// a store keeps the last, in the place of the first), and `skipped` (when
// given) to a message for each skipped line ("line N skipped: ..."), up to
// kMaxSkippedLinesTold and then one that counts the rest. False with `err`
// set to the first skipped line's message ("line N: ...") when the text is
// not a cookie file at all: it has skipped lines but no cookie line and does
// not start with the header curl writes ("# Netscape HTTP Cookie File" or
// "# HTTP Cookie File"); the lists are then unchanged. Empty text and text of
// comments alone are cookie files without cookies.
bool ReadCookieFileText(std::string_view text, std::vector<Cookie>* cookies, std::string* err,
                        std::vector<std::string>* skipped = nullptr);

// A file's `text` with `changes` (each key once, as the store gives them:
// CookieStore::ChangesSinceLoad) applied, into `out`: a removed key's lines
// dropped, a set cookie in the place of its key's first line, or after the
// other lines when its key is new; then every cookie expired at `now` (Unix
// seconds) dropped. A key that several lines give keeps its last line, in
// the place of its first, as a load reads it. The other lines, comments and
// skipped lines included, stay as they stand, so that what another run or
// program wrote is kept; empty text gets the format's header. False with
// `err` set ("line N: ...") when `text` is not a cookie file
// (ReadCookieFileText); `out` is then unchanged.
bool ApplyCookieChangesToText(std::string_view text, const std::vector<CookieChange>& changes,
                              int64_t now, std::string* out, std::string* err);

// The largest cookie file that is read; a browser's whole jar is far smaller.
inline constexpr size_t kMaxCookieFileBytes = size_t{64} << 20;

// Loads `path` into `store` (replacing its content): what SaveCookieFile
// tells the run's own changes from. Each skipped line adds a message to
// `warnings`, when given ("PATH: line N skipped: ...", as ReadCookieFileText
// tells them). False with `err` set when the file is not a regular file, cannot be
// read or is not a cookie file; the store is then as it was.
bool LoadCookieFile(const std::string& path, CookieStore* store, std::string* err,
                    std::vector<std::string>* warnings = nullptr);

// How long a save waits for another run's save to end.
inline constexpr int kCookieFileLockWaitSeconds = 30;

// Saves what this run changed in the cookies since the store loaded the file
// (CookieStore::ChangesSinceLoad; all of its cookies, when it loaded none),
// session cookies included, applied over the file as it is at the save
// (ApplyCookieChangesToText). So runs that share the file keep what the
// others set, renewed or deleted meanwhile; a cookie that two runs both
// changed keeps the change of the run that saved last. A run that changed
// nothing leaves the file as it is, untouched (true then): it may not even
// exist.
//
// While it saves, it holds an advisory lock (flock) on the file, which other
// runs' saves wait for, up to kCookieFileLockWaitSeconds; the file is read
// under the lock. When `path` is a symbolic link, the file it leads to is
// written and the link stays, links followed as the kernel lets the caller
// follow them (disk_interface.h). The new text replaces the file whole
// (FileReplacement), which keeps its mode, owner and group; temporaries
// that an earlier save left behind in a crash are removed first, under the
// lock. False with `err` set when the file
// cannot be locked, read, merged or written (a file that another program
// made other than a cookie file meanwhile is left alone); the file is then
// as it was.
bool SaveCookieFile(const std::string& path, const CookieStore& store, std::string* err);

// For a program that loads `path` at its start and saves it at its end: loads
// the file when it exists and makes sure that the save can happen, so that a
// run never ends with its cookies lost. Refuses, changing nothing, a path that
// exists and is neither a regular file nor a link to one, a link the caller
// may not follow, a read-only file, a folder where no file can be written and
// a file that the caller could write but not replace (another user's, in a
// sticky folder). The load's warnings go to `warnings`, when given.
bool PrepareCookieFile(const std::string& path, CookieStore* store, std::string* err,
                       std::vector<std::string>* warnings = nullptr);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_COOKIE_FILE_H_

// Reading and writing cookie files in the Netscape format, as curl does, and
// saving one that other runs share: under a lock, the file read, the run's
// changes applied to its lines in one pass, and the new text written beside
// it and renamed over it.
#include "lookup/cookie_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "lookup/disk_interface.h"
#include "lookup/set_cookie.h"
#include "lookup/text.h"

namespace morvellin {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

constexpr std::string_view kHeader =
    "# Netscape HTTP Cookie File\n"
    "# Fields: domain, include subdomains, path, secure, expires (0: session),\n"
    "# name, value. Keep this file private: it holds logins.\n\n";

bool IsComment(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos ||
         (line.front() == '#' && !line.starts_with(kHttpOnlyPrefix));
}

// "TRUE" or "FALSE" in any letter case, as exporters write them.
bool ParseFlag(std::string_view field, bool* flag) {
  const std::string lowered = LowerAscii(field);
  *flag = lowered == "true";
  return *flag || lowered == "false";
}

// Reads a line that is not a comment (without its line end) into `cookie`:
// true when it is a cookie that may be kept; false with `why` set when the
// line is skipped, being no cookie line or a cookie that a browser would
// refuse (IsCookieAllowed). `cookie` is reused from line to line, so that a
// large file is read without an allocation a line.
bool ReadCookieLine(std::string_view line, Cookie* cookie, std::string* why) {
  cookie->http_only = line.starts_with(kHttpOnlyPrefix);
  if (cookie->http_only) line.remove_prefix(kHttpOnlyPrefix.size());
  std::string_view fields[7];
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    if (count < std::size(fields)) {
      fields[count] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    }
    ++count;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // curl reads a line whose value field is missing as an empty value.
  if (count == 6) count = 7;
  if (count != 7) {
    *why = "expected 7 tab-separated fields, found " + std::to_string(count);
    return false;
  }
  cookie->domain = fields[0];
  cookie->path = fields[2];
  cookie->name = fields[5];
  cookie->value = fields[6];
  cookie->same_site.clear();
  NormalizeCookieKey(cookie);
  if (cookie->domain.empty()) {
    *why = "empty domain";
    return false;
  }
  bool include_subdomains = false;
  if (!ParseFlag(fields[1], &include_subdomains)) {
    *why = "the second field must be TRUE or FALSE";
    return false;
  }
  cookie->host_only = !include_subdomains;
  if (!ParseFlag(fields[3], &cookie->secure)) {
    *why = "the fourth field must be TRUE or FALSE";
    return false;
  }
  const std::string_view expires = fields[4];
  auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(),
                                   cookie->expires);
  if (expires.empty() || ec != std::errc() || end != expires.data() + expires.size()) {
    *why = "the expiry time must be a whole number of seconds";
    return false;
  }
  return IsCookieAllowed(*cookie, why);
}

// Takes the first line off `*text` and gives it, with its line end.
std::string_view TakeLine(std::string_view* text) {
  size_t end = text->find('\n');
  end = end == std::string_view::npos ? text->size() : end + 1;
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end);
  return line;
}

// A line without its line end ("\n" or "\r\n").
std::string_view Bare(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// How many lines `text` has, the last one perhaps without a line end.
size_t LineCount(std::string_view text) {
  return std::count(text.begin(), text.end(), '\n') + 1;
}

// Whether the first line of `text` is the header that curl and the browser
// exporters write.
bool StartsWithHeader(std::string_view text) {
  const std::string_view first = Bare(TakeLine(&text));
  return first.starts_with("# Netscape HTTP Cookie File") ||
         first.starts_with("# HTTP Cookie File");
}

// Reads `text` line by line, calling `visit(line, cookie)` for each line with
// its line end; `cookie` is its cookie, or null for a comment and a skipped
// line. Then judges the text as ReadCookieFileText tells, so that a file
// given by mistake is neither read nor written into; the skipped lines'
// messages go to `skipped`, when given, once the text is judged a cookie
// file.
template <typename Visit>
bool ReadLines(std::string_view text, Visit visit, std::string* err,
               std::vector<std::string>* skipped) {
  Cookie cookie;
  std::string why, first_skipped;
  std::vector<std::string> told;
  size_t cookies = 0, skips = 0, number = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = TakeLine(&rest);
    ++number;
    if (IsComment(Bare(line))) {
      visit(line, nullptr);
    } else if (ReadCookieLine(Bare(line), &cookie, &why)) {
      ++cookies;
      visit(line, &cookie);
    } else {
      visit(line, nullptr);
      if (skips++ == 0) first_skipped = "line " + std::to_string(number) + ": " + why;
      if (skips <= kMaxSkippedLinesTold) {
        told.push_back("line " + std::to_string(number) + " skipped: " + why);
      }
    }
  }
  if (cookies == 0 && skips > 0 && !StartsWithHeader(text)) {
    *err = first_skipped;
    return false;
  }
  if (skips > kMaxSkippedLinesTold) {
    told.push_back(std::to_string(skips - kMaxSkippedLinesTold) + " more lines skipped");
  }
  if (skipped != nullptr) *skipped = std::move(told);
  return true;
}

// SaveCookieFile's save of the changes of a run that made some.
bool SaveChanges(const std::string& path, const std::vector<CookieChange>& changes,
                 std::string* err) {
  std::string target;
  if (!ResolveLinks(path, &target, err)) return false;
  const std::string what = "cannot write " + path;
  LockedFile lock;
  if (!lock.Lock(target, what, kCookieFileLockWaitSeconds, err)) return false;
  // From here on, a failure leaves the file as it was, and one that Lock
  // made goes again.
  auto fail = [&](std::string message) {
    lock.RemoveIfMade();
    *err = std::move(message);
    return false;
  };
  // The file as it is now: what other runs made of it meanwhile.
  Bytes on_disk;
  std::string problem, text;
  if (!lock.ReadAll(kMaxCookieFileBytes, &on_disk, &problem)) return fail(problem);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!ApplyCookieChangesToText(on_disk, changes, now, &text, &problem)) {
    return fail(what + ": it changed while the run went on and is no longer a cookie file (" +
                problem + ")");
  }
  RemoveStaleTemporaries(target);
  // The file holds logins: private when new, else as its owner keeps it.
  FileReplacement replacement;
  if (!replacement.Begin(target, 0600, what, &problem) || !replacement.Write(text, &problem) ||
      !replacement.Commit(&problem)) {
    return fail(problem);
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

bool IsWritableAsLine(const Cookie& cookie) {
  for (const std::string* field :
       {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
    if (field->find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos) {
      return false;
    }
  }
  if (cookie.domain.empty()) return false;
  return cookie.http_only || !cookie.host_only || cookie.domain.front() != '#';
}

bool ParseNetscapeLine(std::string_view line, Cookie* cookie) {
  line = Bare(line);
  std::string ignored;
  Cookie parsed;
  if (IsComment(line) || !ReadCookieLine(line, &parsed, &ignored)) return false;
  *cookie = std::move(parsed);
  return true;
}

bool ReadCookieFileText(std::string_view text, std::vector<Cookie>* cookies, std::string* err,
                        std::vector<std::string>* skipped) {
  // Room made at once: growing a list of many cookies step by step costs
  // the allocator more than a pass that counts the lines.
  std::vector<Cookie> read;
  read.reserve(LineCount(text));
  auto visit = [&](std::string_view, const Cookie* cookie) {
    if (cookie != nullptr) read.push_back(*cookie);
  };
  if (!ReadLines(text, visit, err, skipped)) return false;
  *cookies = std::move(read);
  return true;
}

bool ApplyCookieChangesToText(std::string_view text, const std::vector<CookieChange>& changes,
                              int64_t now, std::string* out, std::string* err) {
  // The file's lines in order, each key's lines as one: the first one's
  // place, the last one's text. The index's keys view the lines' cookies,
  // which a deque does not move.
  struct Line {
    std::string_view text;
    Cookie key = {};  // a cookie line's key and expiry; empty for the others
    bool is_cookie = false;
    const CookieChange* change = nullptr;  // the run's change of its key
  };
  std::deque<Line> lines;
  std::unordered_map<CookieKey, Line*, CookieKeyHash> by_key;
  auto visit = [&](std::string_view line, const Cookie* cookie) {
    if (cookie == nullptr) {
      lines.push_back({line});
    } else if (auto first = by_key.find(CookieKeyOf(*cookie)); first != by_key.end()) {
      first->second->text = line;
      first->second->key.expires = cookie->expires;  // not part of the key
    } else {
      Line& added = lines.emplace_back(Line{line, {}, true});
      added.key.domain = cookie->domain;
      added.key.host_only = cookie->host_only;
      added.key.path = cookie->path;
      added.key.name = cookie->name;
      added.key.expires = cookie->expires;
      by_key.emplace(CookieKeyOf(added.key), &added);
    }
  };
  by_key.reserve(LineCount(text));
  if (!ReadLines(text, visit, err, nullptr)) return false;

  std::vector<const Cookie*> new_keys;
  for (const CookieChange& change : changes) {
    if (auto line = by_key.find(CookieKeyOf(change.cookie)); line != by_key.end()) {
      line->second->change = &change;
    } else if (!change.removed) {
      new_keys.push_back(&change.cookie);
    }
  }
  std::string result(text.empty() ? kHeader : "");
  result.reserve(text.size() + kHeader.size() + 256 * changes.size());
  auto write_cookie = [&](const Cookie& cookie) {
    if (IsExpiredAt(cookie, now) || !IsWritableAsLine(cookie)) return;
    result += FormatNetscapeLine(cookie);
    result += '\n';
  };
  for (const Line& line : lines) {
    if (line.change != nullptr) {
      if (!line.change->removed) write_cookie(line.change->cookie);
    } else if (!line.is_cookie || !IsExpiredAt(line.key, now)) {
      result += line.text;
      // The last line of a file may end without a line end.
      if (!line.text.ends_with('\n')) result += '\n';
    }
  }
  for (const Cookie* cookie : new_keys) write_cookie(*cookie);
  *out = std::move(result);
  return true;
}

bool LoadCookieFile(const std::string& path, CookieStore* store, std::string* err,
                    std::vector<std::string>* warnings) {
  std::string content, problem;
  std::vector<Cookie> cookies;
  std::vector<std::string> skipped;
  if (!ReadFileBytes(path, kMaxCookieFileBytes, &content, err)) return false;
  if (!ReadCookieFileText(content, &cookies, &problem, &skipped)) {
    *err = "cannot read " + path + ": not a cookie file (" + problem + ")";
    return false;
  }
  if (warnings != nullptr) {
    for (const std::string& line : skipped) warnings->push_back(path + ": " + line);
  }
  store->ReplaceAll(CookieSource::kFile, std::move(cookies));
  return true;
}

bool SaveCookieFile(const std::string& path, const CookieStore& store, std::string* err) {
  const std::vector<CookieChange> changes =
      store.ChangesSinceLoad(static_cast<int64_t>(std::time(nullptr)));
  return changes.empty() || SaveChanges(path, changes, err);
}

bool PrepareCookieFile(const std::string& path, CookieStore* store, std::string* err,
                       std::vector<std::string>* warnings) {
  std::string target;
  if (!ResolveLinks(path, &target, err)) return false;
  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    *err = "cannot read " + path + ": not a regular file";
    return false;
  }
  return CheckReplaceable(path, target, err) &&
         (!exists || LoadCookieFile(path, store, err, warnings));
}

}  // namespace morvellin

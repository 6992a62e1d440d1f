// Reading and writing cookie files in the Netscape format, as curl does, and
// saving one that other runs share: under a lock, the run's changes merged
// into the file's text, the new text written beside it and renamed over it.
#include "lookup/cookie_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "lookup/cookie_merge.h"
#include "lookup/disk_interface.h"
#include "lookup/set_cookie.h"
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

// A cookie line's fields, viewed in the line.
struct CookieLine {
  std::string_view domain;  // as the line writes it, without leading dots
  std::string_view path;    // "/" when the line leaves it empty
  std::string_view name;
  std::string_view value;
  bool http_only = false;
  bool host_only = true;
  bool secure = false;
  int64_t expires = 0;
};

// Cuts a cookie line into its fields without an allocation, so that a file
// of many cookies is read and merged line by line; false with `err` saying
// what is wrong with the line.
bool CutCookieLine(std::string_view line, CookieLine* cut, std::string* err) {
  CookieLine parsed;
  if (line.starts_with(kHttpOnlyPrefix)) {
    parsed.http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  }
  std::string_view fields[7];
  size_t count = 0;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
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
    *err = "expected 7 tab-separated fields, found " + std::to_string(count);
    return false;
  }
  parsed.domain = fields[0];
  while (parsed.domain.starts_with('.')) parsed.domain.remove_prefix(1);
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
  parsed.path = fields[2].empty() ? std::string_view("/") : fields[2];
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
  *cut = parsed;
  return true;
}

// The cookie of a cut line.
void SetCookieFromLine(const CookieLine& cut, Cookie* cookie) {
  cookie->name = cut.name;
  cookie->value = cut.value;
  cookie->domain = LowerAscii(cut.domain);
  cookie->host_only = cut.host_only;
  cookie->path = cut.path;
  cookie->secure = cut.secure;
  cookie->http_only = cut.http_only;
  cookie->expires = cut.expires;
  cookie->same_site.clear();
}

// The key of a cut line; a domain that is not as the store keeps it is
// normalized into `*normalized`, which the key then views.
CookieKey KeyOfLine(const CookieLine& line, std::string* normalized) {
  return CookieKeyOf(line.domain, line.host_only, line.path, line.name, normalized);
}

// Reads a line that is not a comment (without its line end): true with its
// fields in `cut` when it is a cookie that may be kept; false with `why`
// set when the line is skipped, being no cookie line or a cookie that a
// browser would refuse (IsCookieAllowed).
bool ReadCookieLine(std::string_view line, CookieLine* cut, std::string* why) {
  if (!CutCookieLine(line, cut, why)) return false;
  std::string domain;
  return IsCookieAllowed(KeyOfLine(*cut, &domain), cut->value, cut->secure, why);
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

// Calls `visit(line, cut)` for each cookie line of `text` (the line with its
// line end) and `skip(number, why)` for each line that is skipped (numbered
// from 1), in order.
template <typename Visit, typename Skip>
void ForEachCookieLine(std::string_view text, Visit visit, Skip skip) {
  std::string why;
  for (size_t number = 1; !text.empty(); ++number) {
    const std::string_view line = TakeLine(&text);
    if (IsComment(Bare(line))) continue;
    CookieLine cut;
    if (ReadCookieLine(Bare(line), &cut, &why)) {
      visit(line, cut);
    } else {
      skip(number, why);
    }
  }
}

// The message of a skipped line.
std::string SkippedLine(size_t number, const std::string& why) {
  return "line " + std::to_string(number) + ": " + why;
}

// Whether the first line of `text` is the header that curl and the browser
// exporters write.
bool StartsWithHeader(std::string_view text) {
  const std::string_view first = Bare(TakeLine(&text));
  return first.starts_with("# Netscape HTTP Cookie File") ||
         first.starts_with("# HTTP Cookie File");
}

// Whether `text`, in which a pass found `cookies` cookie lines and skipped
// lines of which the first is told by `first_skipped` (empty: none), is a
// cookie file: one with a cookie line, with the header, or with nothing but
// comments (an empty file is a new jar). False with `err` set to the first
// skipped line's message otherwise, so that a file given by mistake is
// neither read nor written into.
bool JudgeCookieFile(std::string_view text, size_t cookies, const std::string& first_skipped,
                     std::string* err) {
  if (cookies > 0 || first_skipped.empty() || StartsWithHeader(text)) return true;
  *err = first_skipped;
  return false;
}

constexpr std::string_view kHeader =
    "# Netscape HTTP Cookie File\n"
    "# Fields: domain, include subdomains, path, secure, expires (0: session),\n"
    "# name, value. Keep this file private: it holds logins.\n\n";

// Gives `cookie`'s line, with its line end, to `write`, unless it cannot be
// written as one.
void WriteCookieLine(const Cookie& cookie, const TextSink& write) {
  if (!IsWritableAsLine(cookie)) return;
  write(FormatNetscapeLine(cookie) + '\n');
}

// Gives `line` to `write`, with a line end when it has none (the last line
// of a file may end without one).
void WriteLine(std::string_view line, const TextSink& write) {
  write(line);
  if (!line.ends_with('\n')) write("\n");
}


// How much of a save's text is gathered before it is written.
constexpr size_t kWriteBlockBytes = 64 * 1024;

// SaveCookieFile's save of the changes of a run that made some.
bool SaveChanges(const std::string& path, const CookieChanges& changes, std::string* err) {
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
  Bytes on_disk_text;
  std::string problem;
  if (!lock.ReadAll(kMaxCookieFileBytes, &on_disk_text, &problem)) return fail(problem);
  RemoveStaleTemporaries(target);
  // The file holds logins: private when new, else as its owner keeps it.
  FileReplacement replacement;
  if (!replacement.Begin(target, 0600, what, &problem)) return fail(problem);
  // The merged text goes out in blocks as it is made, not gathered whole.
  std::string block;
  bool written = true;
  auto flush = [&] {
    written = written && replacement.Write(block, &problem);
    block.clear();
  };
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::string not_cookies;
  const bool merged = ApplyCookieChangesToText(
      on_disk_text, changes, now,
      [&](std::string_view piece) {
        block.append(piece);
        if (block.size() >= kWriteBlockBytes) flush();
      },
      &not_cookies);
  flush();
  if (!merged) {
    return fail(what + ": it changed while the run went on and is no longer a cookie file (" +
                not_cookies + ")");
  }
  if (!written || !replacement.Commit(&problem)) return fail(problem);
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
  if (IsComment(line)) return false;
  std::string ignored;
  CookieLine cut;
  if (!ReadCookieLine(line, &cut, &ignored)) return false;
  SetCookieFromLine(cut, cookie);
  return true;
}

bool CheckCookieFileText(std::string_view text, size_t* cookies, std::string* err,
                         std::vector<std::string>* skipped) {
  size_t count = 0, skips = 0;
  std::string first_skipped;
  std::vector<std::string> told;
  ForEachCookieLine(
      text, [&](std::string_view, const CookieLine&) { ++count; },
      [&](size_t number, const std::string& why) {
        if (skips++ == 0) first_skipped = SkippedLine(number, why);
        if (skips <= kMaxSkippedLinesTold) {
          told.push_back("line " + std::to_string(number) + " skipped: " + why);
        }
      });
  if (!JudgeCookieFile(text, count, first_skipped, err)) return false;
  if (skips > kMaxSkippedLinesTold) {
    told.push_back(std::to_string(skips - kMaxSkippedLinesTold) + " more lines skipped");
  }
  *cookies = count;
  if (skipped != nullptr) *skipped = std::move(told);
  return true;
}

namespace {

// The keys that more than one cookie line of a file's text gives, each with
// the number of its first cookie line (counted from 0) and its last line: a
// load keeps the last line's cookie in the place of the first. They are
// rare: the keys' hashes are sorted, and only the lines whose hash comes
// twice are looked at closely.
class RepeatedKeys {
 public:
  struct Lines {
    size_t first;
    std::string_view last;
  };

  // Reads `text`; false with `err` set ("line N: ...") when it is not a
  // cookie file's (JudgeCookieFile).
  bool Read(std::string_view text, std::string* err) {
    std::vector<size_t> hashes;
    std::string first_skipped;
    ForEachCookieLine(
        text,
        [&](std::string_view, const CookieLine& cut) {
          hashes.push_back(CookieKeyHash()(KeyOfLine(cut, &lowered_)));
        },
        [&](size_t number, const std::string& why) {
          if (first_skipped.empty()) first_skipped = SkippedLine(number, why);
        });
    if (!JudgeCookieFile(text, hashes.size(), first_skipped, err)) return false;
    std::sort(hashes.begin(), hashes.end());
    for (size_t i = 1; i < hashes.size(); ++i) {
      if (hashes[i] == hashes[i - 1] && (twice_.empty() || twice_.back() != hashes[i])) {
        twice_.push_back(hashes[i]);
      }
    }
    if (twice_.empty()) return true;
    size_t number = 0;
    ForEachCookieLine(
        text,
        [&](std::string_view line, const CookieLine& cut) {
          const CookieKey key = KeyOfLine(cut, &lowered_);
          if (MaybeRepeated(key)) {
            lines_.try_emplace(Owned(key), Lines{number, line}).first->second.last = line;
          }
          ++number;
        },
        [](size_t, const std::string&) {});
    return true;
  }

  // The lines of `key`, or null when one line at most gives it. (Keys whose
  // hashes alone are alike are found too, with one line each.)
  const Lines* Find(const CookieKey& key) const {
    if (!MaybeRepeated(key)) return nullptr;
    auto found = lines_.find(Owned(key));
    return found == lines_.end() ? nullptr : &found->second;
  }

 private:
  using OwnedKey = std::tuple<std::string, bool, std::string, std::string>;
  static OwnedKey Owned(const CookieKey& key) {
    return OwnedKey(key.domain, key.host_only, key.path, key.name);
  }
  bool MaybeRepeated(const CookieKey& key) const {
    return !twice_.empty() &&
           std::binary_search(twice_.begin(), twice_.end(), CookieKeyHash()(key));
  }

  std::string lowered_;
  std::vector<size_t> twice_;  // the hashes that come more than once, sorted
  std::map<OwnedKey, Lines> lines_;
};

}  // namespace

bool ApplyCookieChangesToText(std::string_view text, const CookieChanges& changes,
                              int64_t now, const TextSink& write, std::string* err) {
  // The keys that the changes name, each with the cookie set there (none for
  // a removal) and whether the merge has put it in its place yet.
  struct Change {
    const Cookie* set = nullptr;
    bool placed = false;
  };
  std::vector<std::string> domains(changes.removed.size() + changes.set.size());
  std::unordered_map<CookieKey, Change, CookieKeyHash> changed;
  size_t next_domain = 0;
  for (const Cookie& cookie : changes.removed) {
    changed[CookieKeyOf(cookie, &domains[next_domain++])] = Change();
  }
  for (const Cookie& cookie : changes.set) {
    changed[CookieKeyOf(cookie, &domains[next_domain++])] = Change{&cookie};
  }
  RepeatedKeys repeated;
  if (!repeated.Read(text, err)) return false;

  // The file line by line: comments, skipped lines and the lines of keys
  // that the changes leave alone kept as they stand, unless expired; a
  // changed key's cookie in the place of its first line; new keys after the
  // others.
  if (text.empty()) write(kHeader);
  std::string lowered;
  size_t number = 0;
  for (std::string_view rest = text; !rest.empty();) {
    std::string_view line = TakeLine(&rest);
    CookieLine cut;
    std::string ignored;
    if (IsComment(Bare(line)) || !ReadCookieLine(Bare(line), &cut, &ignored)) {
      WriteLine(line, write);
      continue;
    }
    const size_t i = number++;
    const CookieKey key = KeyOfLine(cut, &lowered);
    if (auto change = changed.find(key); change != changed.end()) {
      if (!change->second.placed && change->second.set != nullptr &&
          !IsExpiredAt(*change->second.set, now)) {
        WriteCookieLine(*change->second.set, write);
      }
      change->second.placed = true;
      continue;
    }
    if (const RepeatedKeys::Lines* lines = repeated.Find(key)) {
      if (lines->first != i) continue;
      line = lines->last;
      CutCookieLine(Bare(line), &cut, &ignored);
    }
    if (cut.expires != 0 && cut.expires <= now) continue;
    WriteLine(line, write);
  }
  for (const Cookie& cookie : changes.set) {
    std::string domain;
    const Change& change = changed.at(CookieKeyOf(cookie, &domain));
    if (!change.placed && !IsExpiredAt(cookie, now)) WriteCookieLine(cookie, write);
  }
  return true;
}

bool LoadCookieFile(const std::string& path, CookieStore* store, std::string* err,
                    std::vector<std::string>* warnings) {
  std::string content;
  if (!ReadFileBytes(path, kMaxCookieFileBytes, &content, err)) return false;
  // The whole text is checked first, so that a file that is not a cookie
  // file leaves the store as it was; then its cookies go into the store one
  // by one, without a list of them all.
  std::string problem;
  size_t count = 0;
  std::vector<std::string> skipped;
  if (!CheckCookieFileText(content, &count, &problem, &skipped)) {
    *err = "cannot read " + path + ": not a cookie file (" + problem + ")";
    return false;
  }
  if (warnings != nullptr) {
    for (const std::string& line : skipped) warnings->push_back(path + ": " + line);
  }
  std::string_view rest = content;
  store->ReplaceAllFrom(CookieSource::kFile, [&](Cookie* cookie) {
    while (!rest.empty()) {
      if (ParseNetscapeLine(TakeLine(&rest), cookie)) return true;
    }
    return false;
  }, count);
  return true;
}

bool SaveCookieFile(const std::string& path, const CookieStore& store, std::string* err) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<Cookie> before, after;
  store.ChangedSinceLoad(now, &before, &after);
  const CookieChanges changes = CookieChangesBetween(before, after, now);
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

// Pushing store cookies into curl's cookie engine as Netscape lines, the form
// CURLOPT_COOKIELIST takes.
#include "lookup/cookie_mirror.h"

#include <ctime>
#include <string_view>
#include <vector>

#include "lookup/cookie_file.h"

namespace morvellin {

namespace {

// A field with a tab or a line end cannot travel in a Netscape line; curl
// would read another cookie out of it.
bool FitsALine(const Cookie& cookie) {
  for (const std::string* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
    if (field->find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos) return false;
  }
  return !cookie.domain.empty();
}

// Sets or, for a removal, deletes the cookie in curl's engine: curl drops a
// cookie that is replaced by one that has already expired.
bool Push(CURL* handle, const CookieChange& change) {
  if (!FitsALine(change.cookie)) return true;
  Cookie cookie = change.cookie;
  if (change.removed) cookie.expires = 1;
  return curl_easy_setopt(handle, CURLOPT_COOKIELIST, FormatNetscapeLine(cookie).c_str()) ==
         CURLE_OK;
}

}  // namespace

void CookieMirror::CatchUp(CURL* handle, const CookieStore& store) {
  std::vector<CookieChange> changes;
  uint64_t count = 0;
  bool ok = true;
  if (!engine_on_) {
    // Any line given to CURLOPT_COOKIELIST turns the handle's cookie engine
    // on for good (curl_easy_reset keeps it); a comment line adds nothing.
    // CURLOPT_COOKIEFILE would do the same, but a handle that is reset keeps
    // a copy of the file list each time.
    engine_on_ = curl_easy_setopt(handle, CURLOPT_COOKIELIST, "# Netscape HTTP Cookie File") ==
                 CURLE_OK;
  }
  if (store_id_ == store.id() && store.ChangesSince(change_count_, &changes, &count)) {
    for (const CookieChange& change : changes) ok = Push(handle, change) && ok;
  } else {
    ok = curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL") == CURLE_OK;
    for (Cookie& cookie : store.Snapshot(static_cast<int64_t>(std::time(nullptr)), &count)) {
      ok = Push(handle, {std::move(cookie), false}) && ok;
    }
  }
  store_id_ = ok && engine_on_ ? store.id() : 0;
  change_count_ = count;
}

}  // namespace morvellin

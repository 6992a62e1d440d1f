// Set-Cookie parsing after RFC 6265, with the limits browsers apply.
#include "lookup/set_cookie.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <charconv>
#include <limits>

#include "lookup/text.h"
#include "lookup/url.h"

namespace morvellin {

namespace {

constexpr size_t kMaxNameAndValue = 4096;

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Control bytes, a tab included.
bool HasControlByte(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool IsIpAddress(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The public suffix list: the system's copy, or the one
// built into libpsl. Loaded once; read-only afterwards.
const psl_ctx_t* PublicSuffixes() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

// Whether `domain` (lower case) is a public suffix, under which any one may
// register a site. Without a list, every domain counts as one: domain
// cookies are refused rather than sent to sites that nobody can tell apart.
bool IsPublicSuffix(const std::string& domain) {
  const psl_ctx_t* list = PublicSuffixes();
  return list == nullptr || psl_is_public_suffix(list, domain.c_str()) != 0;
}

// Whether a Domain attribute covers the host: the host itself or a domain
// above it, an IP address only itself. IsCookieAllowed says whether it is
// too wide.
bool DomainCovers(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  if (IsIpAddress(host)) return false;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Whether `name` starts with `prefix` (lower case) in any letter case, so
// that "__host-" cannot slip a cookie past a server that reads names without
// regard to case.
bool HasNamePrefix(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && LowerAscii(name.substr(0, prefix.size())) == prefix;
}

// The path a cookie gets when its header names none (RFC 6265, 5.1.4): the
// request's path up to, not with, its last "/"; "/" when that is the first.
std::string DefaultPath(std::string_view request_path) {
  size_t slash = request_path.rfind('/');
  if (!request_path.starts_with('/') || slash == 0) return "/";
  return std::string(request_path.substr(0, slash));
}

// Max-Age: seconds from now; zero or less expires the cookie at once. False
// for a value that is not a whole number (the attribute is then ignored).
bool ParseMaxAge(std::string_view text, int64_t now, int64_t* expires) {
  if (text.starts_with('"') && text.ends_with('"') && text.size() >= 2) {
    text = text.substr(1, text.size() - 2);
  }
  int64_t seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || end != text.data() + text.size()) return false;
  if (error == std::errc::result_out_of_range) {
    seconds = text.starts_with('-') ? -1 : std::numeric_limits<int64_t>::max();
  } else if (error != std::errc()) {
    return false;
  }
  if (seconds <= 0) {
    *expires = 1;
  } else {
    *expires = seconds > std::numeric_limits<int64_t>::max() - now
                   ? std::numeric_limits<int64_t>::max()
                   : now + seconds;
  }
  return true;
}

// Expires: an HTTP date; one that cannot be read makes a session cookie.
int64_t ParseExpires(std::string_view text) {
  time_t when = curl_getdate(std::string(text).c_str(), nullptr);
  if (when < 0) return 0;
  return when == 0 ? 1 : static_cast<int64_t>(when);
}

}  // namespace

bool IsCookieAllowed(const Cookie& cookie, std::string* why) {
  if (HasControlByte(cookie.name) || HasControlByte(cookie.value)) {
    *why = "a control byte in the cookie's name or value";
    return false;
  }
  if (HasNamePrefix(cookie.name, "__secure-") && !cookie.secure) {
    *why = "a __Secure- cookie without the secure flag";
    return false;
  }
  if (HasNamePrefix(cookie.name, "__host-") &&
      (!cookie.secure || !cookie.host_only || cookie.path != "/")) {
    *why = "a __Host- cookie must be secure, host-only and at path /";
    return false;
  }
  if (!cookie.host_only && IsPublicSuffix(cookie.domain)) {
    *why = "a cookie for every site under the public suffix " + cookie.domain;
    return false;
  }
  return true;
}

bool CookieOriginOf(std::string_view url, CookieOrigin* origin) {
  CurlUrl parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  return curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
         CookieOriginOf(parsed.get(), origin);
}

bool CookieOriginOf(CURLU* url, CookieOrigin* origin) {
  const std::string scheme = CurlUrlPart(url, CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return false;
  origin->host = LowerAscii(CurlUrlPart(url, CURLUPART_HOST));
  while (origin->host.ends_with('.')) origin->host.pop_back();
  origin->path = CurlUrlPart(url, CURLUPART_PATH);
  origin->secure = scheme == "https" || origin->host == "localhost" ||
                   origin->host == "127.0.0.1" || origin->host == "[::1]";
  return !origin->host.empty();
}

bool ParseSetCookie(std::string_view value, const CookieOrigin& origin, int64_t now,
                    CookieChange* change) {
  // A control byte anywhere (a tab in a Path, a CR in a value) could not be
  // written to a cookie file or sent back as it is: the header is refused.
  if (HasControlByte(value)) return false;
  size_t end = value.find(';');
  std::string_view pair = value.substr(0, end);
  std::string_view attributes =
      end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view name = Trim(pair.substr(0, equals));
  std::string_view content = Trim(pair.substr(equals + 1));
  if (name.empty() || name.size() + content.size() > kMaxNameAndValue) {
    return false;
  }

  Cookie cookie;
  cookie.name = name;
  cookie.value = content;
  bool has_domain = false;
  bool has_max_age = false;
  std::string path_attribute;
  int64_t expires_attribute = 0;
  while (!attributes.empty()) {
    end = attributes.find(';');
    std::string_view part = attributes.substr(0, end);
    attributes.remove_prefix(end == std::string_view::npos ? attributes.size() : end + 1);
    equals = part.find('=');
    std::string key = LowerAscii(Trim(part.substr(0, equals)));
    std::string_view text =
        equals == std::string_view::npos ? std::string_view() : Trim(part.substr(equals + 1));
    if (key == "domain") {
      std::string domain = NormalizedCookieDomain(text);
      if (!domain.empty()) {
        cookie.domain = std::move(domain);
        has_domain = true;
      }
    } else if (key == "path") {
      path_attribute = text;
    } else if (key == "max-age") {
      if (ParseMaxAge(text, now, &cookie.expires)) has_max_age = true;
    } else if (key == "expires") {
      expires_attribute = ParseExpires(text);
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.http_only = true;
    } else if (key == "samesite") {
      std::string lowered = LowerAscii(text);
      if (lowered == "none") cookie.same_site = "None";
      if (lowered == "lax") cookie.same_site = "Lax";
      if (lowered == "strict") cookie.same_site = "Strict";
    }
  }
  if (!has_max_age) cookie.expires = expires_attribute;

  if (has_domain) {
    if (!DomainCovers(origin.host, cookie.domain)) return false;
    // RFC 6265, 5.3, step 5: a public suffix may set a cookie for itself.
    cookie.host_only = cookie.domain == origin.host && IsPublicSuffix(cookie.domain);
  } else {
    cookie.domain = origin.host;
    cookie.host_only = true;
  }
  cookie.path = path_attribute.starts_with('/') ? path_attribute : DefaultPath(origin.path);

  if (cookie.secure && !origin.secure) return false;
  // A "__Host-" header must say so itself: no Domain, and "Path=/" rather
  // than a path that defaults to "/".
  if (HasNamePrefix(cookie.name, "__host-") && (has_domain || path_attribute != "/")) {
    return false;
  }
  std::string why;
  if (!IsCookieAllowed(cookie, &why)) return false;
  change->removed = IsExpiredAt(cookie, now);
  change->cookie = std::move(cookie);
  return true;
}

std::vector<CookieChange> ChangesFromSetCookies(const std::vector<ReceivedSetCookie>& received,
                                                int64_t now) {
  std::vector<CookieChange> changes;
  CookieOrigin origin;
  const std::string* origin_url = nullptr;
  bool origin_ok = false;
  for (const ReceivedSetCookie& line : received) {
    // The lines of one response share its address: it is parsed once.
    if (origin_url == nullptr || line.url != *origin_url) {
      origin_url = &line.url;
      origin_ok = CookieOriginOf(line.url, &origin);
    }
    CookieChange change;
    if (origin_ok && ParseSetCookie(line.value, origin, now, &change)) {
      changes.push_back(std::move(change));
    }
  }
  return changes;
}

}  // namespace morvellin

#include "ui/embed/login_site.h"

#include <glib.h>

#include <string>

namespace morvellin {
namespace {

// The sites a Taobao login may pass through, each with every name under it:
//   taobao.com  the login page (login.taobao.com), its "forgot password" and
//               "register" pages (passport., reg.) and the help pages;
//   tmall.com   Taobao's mall, which shares the login and sends its own login
//               links (login.tmall.com) back to Taobao's;
//   alipay.com  the Alipay account that a login may be made with, and its
//               QR-code login pages (auth.alipay.com).
constexpr std::string_view kLoginSites[] = {"taobao.com", "tmall.com", "alipay.com"};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool IsLoginSiteHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);  // the root's dot: same name
  for (std::string_view site : kLoginSites) {
    if (EqualIgnoringAsciiCase(host, site)) return true;
    if (host.size() > site.size() + 1 && host[host.size() - site.size() - 1] == '.' &&
        EqualIgnoringAsciiCase(host.substr(host.size() - site.size()), site)) {
      return true;
    }
  }
  return false;
}

NewWindowPlace PlaceForNewWindow(std::string_view address) {
  const std::string text(address);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return NewWindowPlace::kNowhere;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  NewWindowPlace place = NewWindowPlace::kNowhere;
  // Only web addresses leave the pane: a page must not get the system to
  // open a local file or hand an address to whatever program claims a scheme.
  if ((g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
      host && *host) {
    place = IsLoginSiteHost(host) ? NewWindowPlace::kPane : NewWindowPlace::kSystemBrowser;
  }
  g_uri_unref(uri);
  return place;
}

}  // namespace morvellin

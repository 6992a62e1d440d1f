#include "ui/embed/login_site.h"

#include <glib.h>

#include <string>

#include "lookup/url.h"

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
  // Any scheme is read, so that the check below decides: only web addresses
  // leave the pane, and a page must not get the system to open a local file
  // or hand an address to whatever program claims a scheme.
  const CurlUrl url = ParseUrl(address, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return NewWindowPlace::kNowhere;
  const std::string scheme = CurlUrlPart(url.get(), CURLUPART_SCHEME);  // lower case
  const std::string host = CurlUrlPart(url.get(), CURLUPART_HOST);
  if ((scheme != "http" && scheme != "https") || host.empty()) return NewWindowPlace::kNowhere;
  return IsLoginSiteHost(host) ? NewWindowPlace::kPane : NewWindowPlace::kSystemBrowser;
}

}  // namespace morvellin

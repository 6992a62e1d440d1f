// Where a new window asked for by the login pane's page opens: in the pane
// itself when the address stays on the sites a Taobao login runs on, in the
// system's browser when it is another web address, nowhere otherwise.
// Plain functions of the address; callable from any thread.
#ifndef MORVELLIN_UI_EMBED_LOGIN_SITE_H_
#define MORVELLIN_UI_EMBED_LOGIN_SITE_H_

#include <string_view>

namespace morvellin {

// True when `host` is one of the login's sites or a name under one of them
// ("taobao.com", "login.taobao.com", "LOGIN.Taobao.com."), compared whole or
// after a dot, never as a substring: "evil-taobao.com" and
// "taobao.com.example" are not.
bool IsLoginSiteHost(std::string_view host);

enum class NewWindowPlace {
  kPane,           // http or https on a login site
  kSystemBrowser,  // http or https elsewhere
  kNowhere,        // anything else: about:blank, javascript:, file:, data:,
                   // custom schemes, addresses that do not parse
};

// Where a new window for `address` (an absolute URI) opens.
NewWindowPlace PlaceForNewWindow(std::string_view address);

}  // namespace morvellin

#endif  // MORVELLIN_UI_EMBED_LOGIN_SITE_H_

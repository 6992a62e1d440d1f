// Where Taobao asks for a login: the login host, the login page that the
// browser pane opens, and the rule that tells a lookup it needs a login.
// Plain functions; callable from any thread.
#ifndef MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_
#define MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_

#include <string_view>

namespace morvellin {

// Taobao's sites send a visitor without a valid login here; Tmall's pages
// send it to their own login host.
inline constexpr std::string_view kLoginHost = "login.taobao.com";
inline constexpr std::string_view kTmallLoginHost = "login.tmall.com";
inline constexpr std::string_view kLoginPageAddress =
    "https://login.taobao.com/member/login.jhtml?redirectURL=http%3A%2F%2Fwww.taobao.com%2F";

// True when `url` is an http or https address on a login host (any letter
// case, any port, a trailing dot allowed). A request sent there at any hop
// means the login it carried is no longer accepted.
bool IsLoginAddress(std::string_view url);

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_

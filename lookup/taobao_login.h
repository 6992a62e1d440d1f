// Where Taobao asks for a login: the login host, and the login page that the
// browser pane opens.
#ifndef MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_
#define MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_

#include <string_view>

namespace morvellin {

// Taobao's sites send a visitor without a valid login here.
inline constexpr std::string_view kLoginHost = "login.taobao.com";
inline constexpr std::string_view kLoginPageAddress =
    "https://login.taobao.com/member/login.jhtml?redirectURL=http%3A%2F%2Fwww.taobao.com%2F";

}  // namespace morvellin

#endif  // MORVELLIN_LOOKUP_TAOBAO_LOGIN_H_

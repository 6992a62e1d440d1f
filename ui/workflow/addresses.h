// The web addresses of the maker: its site and its published version text.
// The Taobao login page is the engine's, in lookup/taobao_login.h.
#ifndef MORVELLIN_UI_WORKFLOW_ADDRESSES_H_
#define MORVELLIN_UI_WORKFLOW_ADDRESSES_H_

#include <string_view>

namespace morvellin {

inline constexpr std::string_view kMakerHost = "www.velkor.example";
inline constexpr std::string_view kMakerWebsiteAddress = "http://www.velkor.example";
inline constexpr std::string_view kVersionFileAddress =
    "http://www.velkor.example/velkorrj/chaid.txt";

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_ADDRESSES_H_

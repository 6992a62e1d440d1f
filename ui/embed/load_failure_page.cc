/*
 * Sorts a failed load's GError into a LoadFailure and builds a self-contained HTML page for it.
 * ClassifyLoadError picks the kind, and LoadFailurePage takes that kind's heading and advice from
 * WordingFor. The page escapes the address and detail with Escaped, and adds a retry link only
 * when IsWebAddress accepts the address. Nothing is shared between calls.
 */
#include "ui/embed/load_failure_page.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace morvellin {
namespace {

struct Wording {
  const char* heading;
  const char* advice;
};

// kOther, and any value the switch does not name, falls through to the general wording after it.
Wording WordingFor(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kNoNetwork:
      return {"无法连接到网络", "请检查网线或无线网络是否已连接，然后重试。"};
    case LoadFailure::kNameNotFound:
      return {"找不到该网站", "网址中的域名无法解析。请检查网址是否正确，或稍后重试。"};
    case LoadFailure::kRefused:
      return {"网站拒绝了连接", "该网站暂时无法访问，请稍后重试。"};
    case LoadFailure::kTimedOut:
      return {"连接超时", "网站长时间没有响应，网络可能较慢或网站暂时无法访问，请稍后重试。"};
    case LoadFailure::kUntrustedCertificate:
      return {"网站的安全证书不受信任",
              "为保护您的帐号安全，本程序不会打开此页面，也不要在这里输入密码。"
              "如果您正在使用代理或公共网络，请更换网络后重试。"};
    case LoadFailure::kOther:
      break;
  }
  return {"页面加载失败", "请稍后重试。"};
}

// `text` as HTML text or attribute value: valid UTF-8, with & < > ' " escaped.
std::string Escaped(std::string_view text) {
  // Invalid bytes are replaced first, since g_markup_escape_text expects UTF-8. The explicit
  // length means the view need not end in NUL.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* escaped = g_markup_escape_text(valid, -1);
  std::string result(escaped);
  g_free(escaped);
  g_free(valid);
  return result;
}

bool IsWebAddress(std::string_view address) {
  const std::string text(address);
  // Text with no scheme, such as "example.com", gives null and so counts as no web address. Case
  // is ignored, so "HTTPS:" passes.
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                              g_ascii_strcasecmp(scheme, "https") == 0);
  g_free(scheme);
  return web;
}

}  // namespace

LoadFailure ClassifyLoadError(const GError* error) {
  if (!error) return LoadFailure::kOther;
  if (error->domain == G_RESOLVER_ERROR) {
    // A temporary failure is the resolver finding no name server to ask,
    // which is what a machine without a network sees.
    return error->code == G_RESOLVER_ERROR_NOT_FOUND ? LoadFailure::kNameNotFound
                                                     : LoadFailure::kNoNetwork;
  }
  // Only BAD_CERTIFICATE counts here; other TLS errors end as kOther.
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return LoadFailure::kUntrustedCertificate;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailure::kNoNetwork;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::kRefused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::kTimedOut;
      default:
        break;
    }
  }
  return LoadFailure::kOther;
}

bool IsQuietLoadEnd(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

std::string LoadFailurePage(LoadFailure failure, std::string_view address,
                            std::string_view detail) {
  const Wording wording = WordingFor(failure);
  // The policy lets only the inline style apply, so no script, image or other resource can load in
  // the page.
  std::string page =
      "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">"
      "<title>";
  // The heading is one of WordingFor's fixed strings, so it goes in unescaped; only address and
  // detail come from outside.
  page += wording.heading;
  page +=
      "</title><style>"
      "body{font:14px sans-serif;margin:12px;color:#333}"
      "h1{font-size:16px;margin:0 0 8px}p{margin:6px 0}"
      ".address{color:#777;word-break:break-all}"
      "</style></head><body><h1 id=\"failure\">";
  page += wording.heading;
  page += "</h1><p id=\"advice\">";
  page += wording.advice;
  page += "</p>";
  if (failure == LoadFailure::kOther && !detail.empty()) {
    page += "<p id=\"detail\">错误信息：" + Escaped(detail) + "</p>";
  }
  page += "<p class=\"address\">网址：" + Escaped(address) + "</p>";
  if (IsWebAddress(address)) {
    // Escaped also escapes quotes, so the address cannot close the href attribute early.
    page += "<p><a id=\"retry\" href=\"" + Escaped(address) + "\">重新加载</a></p>";
  }
  page += "</body></html>";
  return page;
}

}  // namespace morvellin

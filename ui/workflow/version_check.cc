/*
 * Start-up version check: PublishedVersionOptions sets the request limits, ReadPublishedVersion
 * fetches the version file under them, and CheckPublishedVersion compares what its supplied reader
 * returns with kProgramVersion, warns on any difference and extends the window caption.
 * FirstCharacters shortens the published text by whole GBK characters before it enters the
 * caption.
 */
#include "ui/workflow/version_check.h"


#include "lookup/charset.h"
#include "lookup/web_resource.h"
#include "ui/workflow/addresses.h"

namespace morvellin {

namespace {

constexpr std::string_view kCaptionSuffix = "-本软件供至尊VIP内部使用！";
constexpr std::string_view kUpgradeNotice = "已有新版本，请联系Velkor宝客服索取新版！";
constexpr std::string_view kUpgradeNoticeTitle = "升级提醒";

}  // namespace

FetchOptions PublishedVersionOptions(CookieStore* cookies) {
  FetchOptions options;
  options.cookies = cookies;
  options.connect_timeout_seconds = kVersionConnectTimeoutSeconds;
  options.idle_timeout_seconds = kVersionIdleTimeoutSeconds;
  options.max_body_bytes = kVersionMaxBodyBytes;
  options.total_timeout_seconds = kVersionTotalTimeoutSeconds;
  return options;
}

Bytes ReadPublishedVersion(const FetchOptions& options) {
  Bytes body = ReadWebResource(kVersionFileAddress, options);
  // However much the fetch returned, at most max_body_bytes bytes leave here.
  if (body.size() > options.max_body_bytes) body.resize(options.max_body_bytes);
  return body;
}

Text FirstCharacters(std::string_view text, size_t characters) {
  size_t end = 0;
  // Steps by each character's byte length, so with characters 2 on "a" and then one double-byte
  // character, end reaches 3.
  for (size_t count = 0; count < characters && end < text.size(); ++count) {
    end += CharLengthAt(text, end);
  }
  // min keeps the cut inside text when the last step overruns its end.
  return Text(text.substr(0, std::min(end, text.size())));
}

void CheckPublishedVersion(Toolkit& toolkit, const std::function<Bytes()>& read) {
  const Text published = TextFromBytes(read());
  // Byte for byte: case, spaces and line ends all count.
  if (published != kProgramVersion) {
    toolkit.ShowMessageBox(Utf8ToGbk(kUpgradeNotice), Utf8ToGbk(kUpgradeNoticeTitle));
  }
  // The caption grows whether or not the versions match, and only after the modal notice has been
  // closed.
  toolkit.SetWindowCaption(toolkit.GetWindowCaption() +
                           FirstCharacters(published, kCaptionVersionCharacters) +
                           Utf8ToGbk(kCaptionSuffix));
}

}  // namespace morvellin

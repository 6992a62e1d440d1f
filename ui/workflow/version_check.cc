#include "ui/workflow/version_check.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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
  // OVERALL-DEADLINE: once FetchOptions has an overall deadline, set it here
  // to kVersionDeadline too (ReadPublishedVersion's watchdog then stays as a
  // second bound).
  return options;
}

Bytes ReadPublishedVersion(const FetchOptions& options, std::chrono::milliseconds deadline) {
  // A watchdog ends the transfer at the deadline through the cancel flag,
  // whatever the server does: a body that trickles in keeps the idle limit
  // from ever firing.
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, deadline, [&] { return done; })) cancel = true;
  });
  FetchOptions bounded = options;
  bounded.cancel = &cancel;
  Bytes body = ReadWebResource(kVersionFileAddress, bounded);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  if (body.size() > kVersionMaxBodyBytes) body.resize(kVersionMaxBodyBytes);
  return body;
}

Text FirstCharacters(std::string_view text, size_t characters) {
  size_t end = 0;
  for (size_t count = 0; count < characters && end < text.size(); ++count) {
    end += IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
  }
  return Text(text.substr(0, std::min(end, text.size())));
}

void CheckPublishedVersion(Toolkit& toolkit, const std::function<Bytes()>& read) {
  const Text published = TextFromBytes(read());
  // Byte for byte: case, spaces and line ends all count.
  if (published != kProgramVersion) {
    toolkit.ShowMessageBox(Utf8ToGbk(kUpgradeNotice), Utf8ToGbk(kUpgradeNoticeTitle));
  }
  toolkit.SetWindowCaption(toolkit.GetWindowCaption() +
                           FirstCharacters(published, kCaptionVersionCharacters) +
                           Utf8ToGbk(kCaptionSuffix));
}

}  // namespace morvellin

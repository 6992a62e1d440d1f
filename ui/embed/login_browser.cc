#include "ui/embed/login_browser.h"

#include <chrono>
#include <thread>
#include <utility>

#include "lookup/private_files.h"
#include "lookup/member_lookup.h"
#include "lookup/taobao_login.h"
#include "ui/embed/browser_pane.h"
#include "ui/embed/cookie_bridge.h"
#include "ui/embed/login_pane_policy.h"
#include "ui/embed/main_loop_wait.h"

namespace morvellin {

LoginBrowser::LoginBrowser(LoginBrowserOptions options) : options_(std::move(options)) {
  if (options_.cookies) {
    cookies_ = options_.cookies;
  } else {
    own_cookies_ = std::make_unique<CookieStore>();
    cookies_ = own_cookies_.get();
  }
  BrowserPaneOptions pane;
  pane.data_directory = options_.data_directory.empty() ? DefaultBrowserDataDirectory()
                                                        : options_.data_directory;
  pane.cache_directory = options_.cache_directory.empty() ? DefaultBrowserCacheDirectory()
                                                          : options_.cache_directory;
  pane.proxy_address = options_.proxy_address;
  // Folders that cannot be kept private keep nothing: the view's website
  // data, the login among it, then lives in memory.
  std::string err;
  const bool kept_private = MakePrivateFolder(pane.data_directory, &err) &&
                            MakePrivateFolder(pane.cache_directory, &err);
  data_kept_ = kept_private && FolderCanBeWritten(pane.data_directory);
  if (!kept_private) pane.data_directory.clear();
  website_data_ = CreateBrowserData(pane);
  context_ = webkit_web_context_new_with_website_data_manager(website_data_);
  InstallLoginContextPolicy(context_, website_data_);
  view_ = CreateBrowserPane(context_);
  InstallLoginPanePolicy(view_);
  bridge_ = std::make_unique<CookieBridge>(
      *cookies_, webkit_website_data_manager_get_cookie_manager(website_data_));
  if (options_.load_login_page) LoadLoginPage();
}

LoginBrowser::~LoginBrowser() {
  cancel_ = true;
  // The bridge first: it stops listening to the cookie manager, which the
  // website data owns. A window may still hold the view, and the view the
  // context, and the context the data: each goes with its last holder.
  bridge_.reset();
  g_object_unref(view_);
  g_object_unref(context_);
  g_object_unref(website_data_);
}

void LoginBrowser::LoadLoginPage() {
  webkit_web_view_load_uri(view_, std::string(kLoginPageAddress).c_str());
}

void LoginBrowser::LoadAddress(const std::string& address) {
  webkit_web_view_load_uri(view_, address.c_str());
}

void LoginBrowser::Cancel() { cancel_ = true; }


LookupOutcome LoginBrowser::LookUp(const Text& nickname) {
  if (cancelled()) return FailedOutcome(kCancelledReason);
  bridge_->PullFromBrowser(std::chrono::seconds(5), &cancel_);
  if (cancelled()) return FailedOutcome(kCancelledReason);

  FetchOptions fetch = options_.fetch;
  fetch.cookies = cookies_;
  fetch.cancel = &cancel_;
  LookupOutcome result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = LookUpMember(nickname, fetch);
    done = true;
    g_main_context_wakeup(nullptr);
  });
  // The fetch has time-outs of its own and ends at once on the cancel flag,
  // so this wait is bounded without a limit of its own.
  RunMainLoopUntil([&] { return done.load(); }, std::chrono::hours(24));
  worker.join();
  if (cancelled()) return FailedOutcome(kCancelledReason);

  // What the response set or deleted reaches the view before the caller goes
  // on, so the view's next request carries it.
  bridge_->FlushToBrowser(std::chrono::seconds(5), &cancel_);
  return result;
}

}  // namespace morvellin

// LoginBrowser: the browser engine behind the login panel. It owns the web
// context and its website data (cookies, caches), the web view, and the
// cookie bridge between the view and the engine's CookieStore (the caller's
// store, or one of its own), and runs lookups under the view's login on a
// worker thread while the main loop keeps going.
//
// As a browser's shell owns its web context, the browser holds a reference
// to the context and one to its website data, and hands them (the data's
// cookie manager to the bridge) to the view, the pane's policy and the
// bridge, which keep none of their own; nobody asks the view for them. It
// lets go of the bridge, then the view, then the context, then the data.
//
// It knows nothing of the window: the window puts view() where it wants it.
// Everything here is called on the UI thread; only the fetch inside LookUp
// runs on a thread of its own.
#ifndef MORVELLIN_UI_EMBED_LOGIN_BROWSER_H_
#define MORVELLIN_UI_EMBED_LOGIN_BROWSER_H_

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "lookup/cookie_store.h"
#include "lookup/lookup_outcome.h"
#include "lookup/page_fetch.h"
#include "lookup/text.h"

namespace morvellin {

class CookieBridge;

struct LoginBrowserOptions {
  // The store shared with the lookups; it must outlive the browser. Null: the
  // browser keeps a store of its own.
  CookieStore* cookies = nullptr;
  // What lookups run with besides the store and the cancel flag (time-outs,
  // and in tests connect_to aiming them at loopback).
  FetchOptions fetch;
  // Start loading the Taobao login page at once. Tests turn it off and load
  // pages of their own.
  bool load_login_page = true;
  // Where the view keeps its website data and cookie database, and its cache,
  // both made for this user alone (MakePrivateFolder). Empty:
  // <XDG data home>/morvellin and <XDG cache home>/morvellin.
  std::string data_directory;
  std::string cache_directory;
  // An HTTP proxy for the view ("http://127.0.0.1:8080"); empty follows the
  // system's settings. Tests only.
  std::string proxy_address;
};

class LoginBrowser {
 public:
  explicit LoginBrowser(LoginBrowserOptions options = {});
  ~LoginBrowser();
  LoginBrowser(const LoginBrowser&) = delete;
  LoginBrowser& operator=(const LoginBrowser&) = delete;

  // The view, owned by the browser; a window may pack it.
  WebKitWebView* view() const { return view_; }
  CookieStore& cookies() { return *cookies_; }
  CookieBridge& bridge() { return *bridge_; }
  const FetchOptions& fetch_options() const { return options_.fetch; }
  // Whether the view keeps its login: its data folder, and its cache
  // folder, could be made this user's alone and the data folder written when
  // the browser was made. If not, a login in the view lasts until the view
  // goes.
  bool data_kept() const { return data_kept_; }

  void LoadLoginPage();
  // Loads `address` in the view, such as the page on which the site asks for
  // a verification.
  void LoadAddress(const std::string& address);

  // Ends the lookup under way at once and makes every later one give up
  // before it starts. Cannot be undone: it is for a program that is closing.
  void Cancel();
  bool cancelled() const { return cancel_.load(); }

  // Looks `nickname` up with LookUpMember under the view's cookies: takes a
  // fresh snapshot of the view into the store, fetches on a worker thread
  // while the main loop runs, and returns once the response's cookies have
  // reached the view. A failed outcome ("cancelled") once Cancel() was
  // called.
  LookupOutcome LookUp(const Text& nickname);

 private:
  LoginBrowserOptions options_;
  std::unique_ptr<CookieStore> own_cookies_;
  CookieStore* cookies_ = nullptr;
  // Held references, let go of in the destructor in the reverse order.
  WebKitWebsiteDataManager* website_data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Uses the cookie manager of website_data_.
  std::unique_ptr<CookieBridge> bridge_;
  std::atomic<bool> cancel_{false};
  bool data_kept_ = true;
};

}  // namespace morvellin

#endif  // MORVELLIN_UI_EMBED_LOGIN_BROWSER_H_

// The web view of the login panel and the website data behind it (cookies,
// caches), kept in the user's data directory so that a login made in the
// pane outlives the program as it would in the system's browser.
//
// Whoever makes the website data and the web context owns them (in the
// program, LoginBrowser, as a browser's shell owns its web context) and
// hands them to the view, the pane's policy and the cookie bridge; nothing
// here keeps a reference of its own or asks a view for them. Everything here
// is called on the UI thread.
#ifndef MORVELLIN_UI_EMBED_BROWSER_PANE_H_
#define MORVELLIN_UI_EMBED_BROWSER_PANE_H_

#include <webkit2/webkit2.h>

#include <string>

namespace morvellin {

struct BrowserPaneOptions {
  // Website data and the cookie database (cookies.sqlite), and the cache;
  // the caller has made both with MakePrivateFolder (lookup/private_files.h).
  // Session cookies stay in memory. An empty data folder: nothing is kept,
  // every piece of website data lives in memory until the view goes.
  std::string data_directory;
  std::string cache_directory;
  // An HTTP proxy for every request of the pane ("http://127.0.0.1:8080");
  // empty follows the system's proxy settings.
  std::string proxy_address;
};

// <XDG data home>/morvellin and <XDG cache home>/morvellin.
std::string DefaultBrowserDataDirectory();
std::string DefaultBrowserCacheDirectory();

// New website data with the pane's folders, cookie database and proxy. The
// caller owns the returned reference; a web context made of it holds one
// more.
WebKitWebsiteDataManager* CreateBrowserData(const BrowserPaneOptions& options);

// A new web view of `context` with the pane's settings: medium text size
// (zoom 1.0), page dialogs shown, loads from the network. The view holds a
// reference to `context`; the caller owns the returned reference to the view
// (already sunk).
WebKitWebView* CreateBrowserPane(WebKitWebContext* context);

}  // namespace morvellin

#endif  // MORVELLIN_UI_EMBED_BROWSER_PANE_H_

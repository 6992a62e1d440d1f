// The login pane's conduct as a browser, installed on its web view: new
// windows open in the pane or in the system's browser, a failed load shows a
// page in Chinese with a retry link, an untrusted certificate is never
// accepted, downloads are refused, and the context menu keeps only what
// stays on the login. JavaScript dialogs keep WebKit's own handling.
//
// The handlers hold no state of their own. The view's are owned by the view;
// those of the web context and its website data (downloads, certificates)
// by the context and the data, which their owner (LoginBrowser) hands in.
// Everything here runs on the UI thread.
#ifndef MORVELLIN_UI_EMBED_LOGIN_PANE_POLICY_H_
#define MORVELLIN_UI_EMBED_LOGIN_PANE_POLICY_H_

#include <webkit2/webkit2.h>

#include <string>

namespace morvellin {

// Refuses every download that starts on `context` and sets `data` (the
// context's website data) to refuse TLS errors. Call once per context,
// before any of its views loads.
void InstallLoginContextPolicy(WebKitWebContext* context, WebKitWebsiteDataManager* data);

// Connects the pane's handlers to `view`. Call once per view, before the
// first load.
void InstallLoginPanePolicy(WebKitWebView* view);

// Removes from `menu` every item that would take the user away from the
// login (open in a new window, downloads, copying addresses, media controls,
// the inspector, items of unknown kinds), keeping back, forward, stop,
// reload and the editing items of a form field; then drops separators left
// at either end or doubled. Returns whether any item is left.
bool KeepLoginMenuItems(WebKitContextMenu* menu);

}  // namespace morvellin

#endif  // MORVELLIN_UI_EMBED_LOGIN_PANE_POLICY_H_

#include "ui/embed/login_pane_policy.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "ui/embed/load_failure_page.h"
#include "ui/embed/login_site.h"

namespace morvellin {
namespace {

// The host whose certificate the view refused last (a gchar*, owned by the view).
constexpr char kUntrustedHostKey[] = "morvellin-untrusted-host";

// The host of `address`, or "" when it has none.
std::string HostOf(const char* address) {
  GUri* uri = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
  std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (uri) g_uri_unref(uri);
  return host;
}

// A load started from inside a WebKit signal waits for the main loop, so that
// WebKit has finished the message that emitted the signal. A view destroyed
// meanwhile loads nothing.
void LoadLater(WebKitWebView* view, const char* address) {
  struct Load {
    GWeakRef view;
    std::string address;
  };
  auto* load = new Load{{}, address};
  g_weak_ref_init(&load->view, view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* load = static_cast<Load*>(data);
        if (gpointer view = g_weak_ref_get(&load->view)) {
          webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), load->address.c_str());
          g_object_unref(view);
        }
        return G_SOURCE_REMOVE;
      },
      load,
      [](gpointer data) {
        auto* load = static_cast<Load*>(data);
        g_weak_ref_clear(&load->view);
        delete load;
      });
}

void OpenInSystemBrowser(WebKitWebView* view, const char* address) {
  GdkAppLaunchContext* context =
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)));
  g_app_info_launch_default_for_uri_async(
      address, G_APP_LAUNCH_CONTEXT(context), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        gchar* address = static_cast<gchar*>(data);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_warning("cannot open %s in the system's browser: %s", address, error->message);
          g_error_free(error);
        }
        g_free(address);
      },
      g_strdup(address));
  g_object_unref(context);
}

void OpenNewWindow(WebKitWebView* view, WebKitNavigationAction* action) {
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!address) return;
  switch (PlaceForNewWindow(address)) {
    case NewWindowPlace::kPane:
      LoadLater(view, address);
      break;
    case NewWindowPlace::kSystemBrowser:
      // Only a person's click starts another program; a page's own script
      // must not open browser windows by the dozen.
      if (webkit_navigation_action_is_user_gesture(action)) OpenInSystemBrowser(view, address);
      break;
    case NewWindowPlace::kNowhere:
      break;
  }
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    return false;
  }
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // A link or form aimed at a new window: no second window; the request
      // goes where PlaceForNewWindow says.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      OpenNewWindow(view, action);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the view cannot show, or what the server wants saved, would
      // become a download: the pane takes none.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
          IsAttachment(webkit_response_policy_decision_get_response(response_decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A script's window.open, and any other new window that got past the policy.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  OpenNewWindow(view, action);
  return nullptr;
}

void ShowFailurePage(WebKitWebView* view, LoadFailure failure, const char* address,
                     const char* detail) {
  const std::string page = LoadFailurePage(failure, address ? address : "", detail ? detail : "");
  // Shown for the failed address: reload and the history go back to it.
  webkit_web_view_load_alternate_html(view, page.c_str(), address, nullptr);
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* error,
                      gpointer) {
  if (IsQuietLoadEnd(error)) return FALSE;
  LoadFailure failure = ClassifyLoadError(error);
  // A second try at a host whose certificate was just refused may end as a
  // cancelled connection (the refused one, opened ahead when the link was
  // pressed) rather than a certificate error: it is the same refusal.
  const auto* untrusted =
      static_cast<const gchar*>(g_object_get_data(G_OBJECT(view), kUntrustedHostKey));
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && untrusted &&
      HostOf(address) == untrusted) {
    failure = LoadFailure::kUntrustedCertificate;
  }
  ShowFailurePage(view, failure, address, error ? error->message : nullptr);
  return TRUE;
}

// The page is refused whatever the certificate's fault: no exception is ever
// made for a host, so a login is never typed into a page an attacker may
// have put between the user and Taobao.
gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* address, GTlsCertificate*,
                                   GTlsCertificateFlags, gpointer) {
  g_object_set_data_full(G_OBJECT(view), kUntrustedHostKey, g_strdup(HostOf(address).c_str()),
                         g_free);
  ShowFailurePage(view, LoadFailure::kUntrustedCertificate, address, nullptr);
  return TRUE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                       WebKitHitTestResult*, gpointer) {
  return KeepLoginMenuItems(menu) ? FALSE : TRUE;  // TRUE: no menu at all
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

bool KeepsLogin(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool KeepLoginMenuItems(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> doomed;
  bool separator_allowed = false;  // none at the top, none doubled
  WebKitContextMenuItem* last_separator = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (separator_allowed) {
        last_separator = item;
        separator_allowed = false;
      } else {
        doomed.push_back(item);
      }
    } else if (KeepsLogin(webkit_context_menu_item_get_stock_action(item))) {
      separator_allowed = true;
      last_separator = nullptr;
    } else {
      doomed.push_back(item);
    }
  }
  if (last_separator) doomed.push_back(last_separator);  // none at the bottom
  for (WebKitContextMenuItem* item : doomed) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) > 0;
}

void InstallLoginContextPolicy(WebKitWebContext* context, WebKitWebsiteDataManager* data) {
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  // Downloads start on the web context, whichever of its views asked.
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

void InstallLoginPanePolicy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
}

}  // namespace morvellin

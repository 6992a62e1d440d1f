#include "ui/embed/browser_pane.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellin {

namespace {

// Makes the cookie database at `path` for its owner alone before the
// network process opens it: libsoup's jar opens the file it finds as it is,
// SQLite would make a missing one with the umask's rights, and the journal
// SQLite keeps beside it takes the database's rights. One that an older
// version left wider is narrowed. Where this cannot be done (a read-only
// folder, something that is no file), WebKit meets the path as it is.
void MakePrivateCookieFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO put in its place would wait for a writer.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    fchmod(fd, st.st_mode & 0700);
  }
  close(fd);
}

}  // namespace

std::string DefaultBrowserDataDirectory() {
  return std::string(g_get_user_data_dir()) + "/morvellin";
}

std::string DefaultBrowserCacheDirectory() {
  return std::string(g_get_user_cache_dir()) + "/morvellin";
}

WebKitWebView* CreateBrowserPane(const BrowserPaneOptions& options) {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.data_directory.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    data = webkit_website_data_manager_new(
        "base-data-directory", options.data_directory.c_str(),
        "base-cache-directory", options.cache_directory.c_str(), nullptr);
    // Persistent cookies go to an SQLite file beside the other website data;
    // WebKit keeps session cookies in memory only.
    const std::string cookie_file = options.data_directory + "/cookies.sqlite";
    MakePrivateCookieFile(cookie_file);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  if (!options.proxy_address.empty()) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(options.proxy_address.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);  // the context holds it

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                            "web-context", context,
                                            "settings", settings, nullptr));
  g_object_ref_sink(view);
  g_object_unref(settings);
  g_object_unref(context);  // the view holds it

  webkit_web_view_set_zoom_level(view, 1.0);
  return view;
}

bool MakePrivateFolder(const std::string& folder, std::string* err) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    *err = "cannot make " + folder + ": " + strerror(errno);
    return false;
  }
  // A link is followed (a data folder moved to another disk is linked from
  // its usual place); the owner is checked on the folder it leads to.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot use " + folder + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *err = "cannot use " + folder + ": " + strerror(errno);
  } else if (st.st_uid != geteuid()) {
    *err = "cannot use " + folder + ": it belongs to another user";
    ok = false;
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0) {
    *err = "cannot use " + folder + ": " + strerror(errno);
    ok = false;
  }
  close(fd);
  return ok;
}

bool FolderCanBeWritten(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  // Permissions alone do not tell: root writes a read-only folder, and a
  // read-only file system refuses every user.
  std::string probe = folder + "/.morvellin-write-check-XXXXXX";
  const int fd = g_mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  g_unlink(probe.c_str());
  return true;
}

WebKitCookieManager* BrowserPaneCookieManager(WebKitWebView* view) {
  return webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(view));
}

}  // namespace morvellin

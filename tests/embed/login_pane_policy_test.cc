// The login pane as a browser: new windows open in the pane for the login's
// sites and in the system's browser (a stand-in here) for others; downloads
// are refused; the context menu keeps only what stays on the login; page
// dialogs show in the pane and answer the page. The pane reaches its pages
// through a loopback proxy, so no request leaves this machine.
#include "ui/embed/login_pane_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/embed/embed_test_support.h"
#include "tests/support/loopback_server.h"

namespace morvellin {
namespace {

namespace et = morvellin::testing;
using namespace std::chrono_literals;

constexpr char kLogin[] = "http://login.taobao.com/member/login.jhtml";

std::string Page(const std::string& id) {
  return "<html><body id=\"" + id + "\">" + id + "</body></html>";
}

class LoginPanePolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(et::Environment().opened_addresses_file);  // an earlier test's
    site.Handle(kLogin, [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body style=\"margin:0\">"
          "<p><a id=\"register\" target=\"_blank\" "
          "href=\"http://reg.taobao.com/member/reg.htm\">免费注册</a></p>"
          "<p><button id=\"forgot\" onclick=\"window.open('http://passport.taobao.com/forgot')\">"
          "忘记密码</button></p>"
          "<p><a id=\"help\" target=\"_blank\" href=\"http://help.example.com/faq\">帮助</a></p>"
          "<p><button id=\"qr\" onclick=\"window.open('http://www.example.org/qr')\">扫码</button></p>"
          "<p><a id=\"zip\" href=\"/file.zip\">zip</a> <a id=\"attachment\" href=\"/report.html\">"
          "report</a> <a id=\"save\" download href=\"/member/login.jhtml\">save</a></p>"
          "</body></html>",
          "text/html; charset=utf-8");
    });
    for (const char* page : {"http://reg.taobao.com/member/reg.htm",
                             "http://passport.taobao.com/forgot"}) {
      site.Handle(page, [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(Page(request.path.substr(request.path.rfind('/') + 1)),
                             "text/html");
      });
    }
    site.Handle("http://login.taobao.com/file.zip", [](const httplib::Request&,
                                                       httplib::Response& response) {
      response.set_content(std::string("PK\x03\x04") + " not much of an archive",
                           "application/zip");
    });
    site.Handle("http://login.taobao.com/report.html", [](const httplib::Request&,
                                                          httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"report.html\"");
      response.set_content(Page("report"), "text/html");
    });
    ASSERT_TRUE(pane.Load(kLogin));
    ASSERT_EQ(pane.uri(), kLogin);
  }

  int RequestsFor(const std::string& target) {
    int count = 0;
    for (const et::RecordedRequest& request : site.Requests()) count += request.path == target;
    return count;
  }

  et::LoopbackServer site;
  et::Pane pane{site.Origin()};
};

TEST_F(LoginPanePolicyTest, NewWindowsOpenInThePaneOrInTheSystemBrowser) {
  const struct {
    const char* what;
    const char* element;
    const char* in_pane;         // the pane's page afterwards, or null
    const char* in_system_browser;  // the address handed on, or null
  } cases[] = {
      {"target=_blank to a login site", "register", "http://reg.taobao.com/member/reg.htm",
       nullptr},
      {"window.open to a login site", "forgot", "http://passport.taobao.com/forgot", nullptr},
      {"target=_blank elsewhere", "help", nullptr, "http://help.example.com/faq"},
      {"window.open elsewhere", "qr", nullptr, "http://www.example.org/qr"},
  };
  size_t handed_on = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    if (pane.uri() != kLogin) {
      ASSERT_TRUE(pane.Load(kLogin));
    }
    ASSERT_TRUE(pane.ClickElement(test.element));
    if (test.in_pane) {
      EXPECT_TRUE(pane.WaitForLoadOf(test.in_pane));
      EXPECT_EQ(et::AddressesOpenedInSystemBrowser().size(), handed_on);
    } else {
      ASSERT_TRUE(et::WaitUntil(
          [&] { return et::AddressesOpenedInSystemBrowser().size() > handed_on; }));
      ++handed_on;
      EXPECT_EQ(et::AddressesOpenedInSystemBrowser().back(), test.in_system_browser);
      EXPECT_EQ(pane.uri(), kLogin);
      EXPECT_EQ(RequestsFor(test.in_system_browser), 0);  // the pane never asked for it
    }
  }
}

TEST_F(LoginPanePolicyTest, APageCannotStartTheSystemBrowserOnItsOwn) {
  // The page's own script opens windows as it loads, without a click.
  constexpr char kPushy[] = "http://login.taobao.com/pushy";
  site.Handle(kPushy, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><body><a id=\"help\" target=\"_blank\" href=\"http://help.example.com/faq\">"
        "help</a><button id=\"qr\" onclick=\"window.open('http://www.example.org/qr')\">qr"
        "</button><script>document.getElementById('help').click();"
        "window.open('http://www.example.org/popup');</script></body></html>",
        "text/html");
  });
  ASSERT_TRUE(pane.Load(kPushy));
  // The click that follows is handed on; the page's own attempts before it
  // never are.
  ASSERT_TRUE(pane.ClickElement("qr"));
  ASSERT_TRUE(et::WaitUntil([&] { return !et::AddressesOpenedInSystemBrowser().empty(); }));
  et::RunFor(300ms);
  EXPECT_EQ(et::AddressesOpenedInSystemBrowser(),
            std::vector<std::string>{"http://www.example.org/qr"});
  EXPECT_EQ(pane.uri(), kPushy);
}

TEST_F(LoginPanePolicyTest, DownloadsAreRefused) {
  struct Downloads {
    int started = 0;
    int cancelled = 0;
    int finished = 0;
  } downloads;
  WebKitWebContext* context = webkit_web_view_get_context(pane.view());
  const gulong started = g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        ++static_cast<Downloads*>(data)->started;
        g_signal_connect(download, "failed",
                         G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                           if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                               WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                             ++static_cast<Downloads*>(data)->cancelled;
                           }
                         }),
                         data);
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                           ++static_cast<Downloads*>(data)->finished;
                         }),
                         data);
      }),
      &downloads);

  // Responses the pane cannot show, or that ask to be saved: the pane stays
  // on its page and no download starts.
  for (const char* link : {"zip", "attachment"}) {
    SCOPED_TRACE(link);
    const std::string target = std::string("http://login.taobao.com/") +
                               (link == std::string("zip") ? "file.zip" : "report.html");
    ASSERT_TRUE(pane.ClickElement(link));
    ASSERT_TRUE(et::WaitUntil([&] { return RequestsFor(target) == 1; }));
    et::RunFor(500ms);
    EXPECT_EQ(pane.uri(), kLogin);
    EXPECT_EQ(pane.Run("document.getElementById('register') ? 'login' : ''"), "login");
  }
  EXPECT_EQ(downloads.started, 0);

  // A download started all the same (a link with the download attribute,
  // the view's own call) is cancelled before anything is written.
  ASSERT_TRUE(pane.ClickElement("save"));
  ASSERT_TRUE(et::WaitUntil([&] { return downloads.finished == 1; }));
  webkit_web_view_download_uri(pane.view(), "http://login.taobao.com/file.zip");
  ASSERT_TRUE(et::WaitUntil([&] { return downloads.finished == 2; }));
  EXPECT_EQ(downloads.started, 2);
  EXPECT_EQ(downloads.cancelled, 2);
  g_signal_handler_disconnect(context, started);

  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(et::Environment().scratch + "/HOME")) {
    EXPECT_NE(entry.path().filename(), "file.zip");
    EXPECT_NE(entry.path().filename(), "login.jhtml");
  }
  EXPECT_EQ(pane.uri(), kLogin);
}

// A menu as the names of its items' actions, "|" for a separator.
std::string Describe(WebKitContextMenu* menu) {
  std::string text;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (!text.empty()) text += ' ';
    if (webkit_context_menu_item_is_separator(item)) {
      text += '|';
      continue;
    }
    GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    text += value ? value->value_nick : "?";
    g_type_class_unref(actions);
  }
  return text;
}

constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

TEST(LoginMenuTest, KeepsNavigationAndEditingOnly) {
  const struct {
    const char* what;
    std::vector<WebKitContextMenuAction> items;
    const char* kept;
  } cases[] = {
      {"page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       "go-back go-forward stop reload"},
      {"link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       ""},
      {"image and frame",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK},
       "go-back"},
      {"form field",
       {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       "cut copy paste delete | select-all"},
      {"media",
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD},
       ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : test.items) {
      webkit_context_menu_append(menu, action == kSeparator
                                           ? webkit_context_menu_item_new_separator()
                                           : webkit_context_menu_item_new_from_stock_action(action));
    }
    EXPECT_EQ(KeepLoginMenuItems(menu), *test.kept != '\0');
    EXPECT_EQ(Describe(menu), test.kept);
    g_object_unref(menu);
  }
}

TEST_F(LoginPanePolicyTest, TheRealMenuIsFilteredAndALinkGetsNone) {
  // Every menu WebKit asks for, and those that survive the pane's filter (a
  // handler after the pane's, which also keeps the menu from popping up).
  struct Seen {
    int asked = 0;
    int shown = 0;
    std::string items;
  } seen;
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        ++static_cast<Seen*>(data)->asked;
        return TRUE;
      },
      &seen, nullptr);
  const gulong handler = g_signal_connect(
      pane.view(), "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                     gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        ++seen->shown;
        seen->items = Describe(menu);
        return TRUE;
      }),
      &seen);
  pane.Run("document.body.insertAdjacentHTML('beforeend', '<div id=\"blank\" "
           "style=\"height:40px\"></div>'); 1");
  const struct {
    const char* element;
    const char* shown;  // null: no menu
  } cases[] = {
      {"blank", "go-back go-forward stop reload"},
      {"help", nullptr},  // a link: nothing on its menu stays on the login
      {"blank", "go-back go-forward stop reload"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.element);
    const int asked = seen.asked;
    const int shown = seen.shown;
    ASSERT_TRUE(pane.ClickElement(test.element, GDK_BUTTON_SECONDARY));
    ASSERT_TRUE(et::WaitUntil([&] { return seen.asked == asked + 1; }));
    EXPECT_EQ(seen.shown, shown + (test.shown ? 1 : 0));
    if (test.shown) {
      EXPECT_EQ(seen.items, test.shown);
    }
  }
  g_signal_handler_disconnect(pane.view(), handler);
  g_signal_remove_emission_hook(signal, hook);
}

// The widgets of `root` and everything inside it, internal children too.
void Collect(GtkWidget* root, std::vector<GtkWidget*>* found) {
  found->push_back(root);
  if (!GTK_IS_CONTAINER(root)) return;
  gtk_container_forall(
      GTK_CONTAINER(root),
      [](GtkWidget* child, gpointer data) {
        Collect(child, static_cast<std::vector<GtkWidget*>*>(data));
      },
      found);
}

// The pane's dialog showing `message`: its buttons in order and its entry.
struct Dialog {
  std::vector<GtkWidget*> buttons;
  GtkWidget* entry = nullptr;
};
bool FindDialog(WebKitWebView* view, const std::string& message, Dialog* dialog) {
  std::vector<GtkWidget*> widgets;
  Collect(GTK_WIDGET(view), &widgets);
  bool shown = false;
  *dialog = {};
  for (GtkWidget* widget : widgets) {
    if (!gtk_widget_get_mapped(widget)) continue;
    if (GTK_IS_LABEL(widget) && gtk_label_get_text(GTK_LABEL(widget)) == message) shown = true;
    if (GTK_IS_BUTTON(widget)) dialog->buttons.push_back(widget);
    if (GTK_IS_ENTRY(widget)) dialog->entry = widget;
  }
  return shown;
}

TEST_F(LoginPanePolicyTest, PageDialogsShowInThePaneAndAnswerThePage) {
  const struct {
    const char* what;
    const char* script;
    const char* message;
    const char* typed;  // into a prompt's entry, or null
    bool accept;        // the last button (OK, or an alert's Close), else the first
    const char* answer;
  } cases[] = {
      {"alert", "alert('请先阅读服务协议'); 'read'", "请先阅读服务协议", nullptr, true, "read"},
      {"confirm accepted", "confirm('确定退出登录？') ? 'yes' : 'no'", "确定退出登录？", nullptr,
       true, "yes"},
      {"confirm refused", "confirm('确定退出登录？') ? 'yes' : 'no'", "确定退出登录？", nullptr,
       false, "no"},
      {"prompt", "prompt('请输入验证码', '0000')", "请输入验证码", "5678", true, "5678"},
      {"prompt cancelled", "String(prompt('请输入验证码', '0000'))", "请输入验证码", nullptr,
       false, "null"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::shared_ptr<et::Pane::ScriptResult> result = pane.Start(test.script);
    Dialog dialog;
    ASSERT_TRUE(et::WaitUntil([&] { return FindDialog(pane.view(), test.message, &dialog); }));
    ASSERT_FALSE(dialog.buttons.empty());
    EXPECT_FALSE(result->done);  // the page waits for the answer
    if (test.typed) {
      ASSERT_NE(dialog.entry, nullptr);
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(dialog.entry)), "0000");
      gtk_entry_set_text(GTK_ENTRY(dialog.entry), test.typed);
    }
    gtk_button_clicked(GTK_BUTTON(test.accept ? dialog.buttons.back() : dialog.buttons.front()));
    ASSERT_TRUE(et::WaitUntil([&] { return result->done; }));
    EXPECT_EQ(result->value, test.answer);
  }
  EXPECT_EQ(pane.uri(), kLogin);
}

}  // namespace
}  // namespace morvellin

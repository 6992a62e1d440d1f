// The login pane tests' main. Before GTK starts: HOME and the XDG folders
// point into a scratch folder of this process; a stand-in browser there is
// the handler of http and https; proxies from the caller's environment are
// dropped (the tests reach loopback only); and the process gets a D-Bus
// session of its own (dbus-daemon), killed with it, whose accessibility bus
// (at-spi2-core) is named in AT_SPI_BUS_ADDRESS. GTK starts only when
// tests run, so listing them needs no display.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <gio/gunixinputstream.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/embed/embed_test_support.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// Registers `browser` (a script that appends its argument to `record`) as
// the desktop's handler of http and https for this process.
void RegisterStandInBrowser(const std::string& scratch, const std::string& record) {
  const std::string browser = scratch + "/stand-in-browser";
  WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n",
            fs::perms::owner_all);
  WriteFile(scratch + "/XDG_DATA_HOME/applications/morvellin-stand-in-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Stand-in browser\nNoDisplay=true\n"
            "Exec=" + browser + " %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
            fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(scratch + "/XDG_CONFIG_HOME/mimeapps.list",
            "[Default Applications]\n"
            "x-scheme-handler/http=morvellin-stand-in-browser.desktop\n"
            "x-scheme-handler/https=morvellin-stand-in-browser.desktop\n",
            fs::perms::owner_read | fs::perms::owner_write);
}

// Starts a session bus that dies with this process and points
// DBUS_SESSION_BUS_ADDRESS at it. False when none could be started.
bool StartPrivateSessionBus(GSubprocess** bus) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_subprocess_launcher_set_child_setup(
      launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  *bus = g_subprocess_launcher_spawn(launcher, nullptr, "dbus-daemon", "--session", "--nofork",
                                     "--print-address=1", nullptr);
  g_object_unref(launcher);
  if (!*bus) return false;
  // The address comes as one line; wait for it 10 seconds at most.
  const int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(*bus)));
  std::string address;
  char byte = 0;
  for (pollfd entry = {fd, POLLIN, 0}; poll(&entry, 1, 10000) > 0 && read(fd, &byte, 1) == 1;) {
    if (byte == '\n') break;
    address += byte;
  }
  if (address.empty()) {
    g_subprocess_force_exit(*bus);
    g_clear_object(bus);
    return false;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  return true;
}

// The accessibility bus that the session bus hands out (starting it on
// demand), or "" when it has none.
std::string AccessibilityBusAddress() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_error_free(error);
    return "";
  }
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus",
                                                "org.a11y.Bus", "GetAddress", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                10000, nullptr, &error);
  g_object_unref(session);
  if (!reply) {
    g_error_free(error);
    return "";
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string result = address ? address : "";
  g_variant_unref(reply);
  return result;
}

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto& environment = morvellin::testing::MutableEnvironment();
    // Inside the build folder: WebKit's helper processes may still write a
    // file or two there after the folder is removed at the end.
    fs::create_directories(MORVELLIN_SCRATCH_ROOT);
    std::string pattern = std::string(MORVELLIN_SCRATCH_ROOT) + "/run-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern.data()), nullptr);
    environment.scratch = pattern;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string path = environment.scratch + "/" + name;
      fs::create_directories(path);
      fs::permissions(path, fs::perms::owner_all);
      g_setenv(name, path.c_str(), TRUE);
    }
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      g_unsetenv(name);
    }
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);  // no settings daemon
    environment.opened_addresses_file = environment.scratch + "/opened-addresses";
    RegisterStandInBrowser(environment.scratch, environment.opened_addresses_file);

    // Named outright, the accessibility bus is the one GTK, WebKit and the
    // AT-SPI helper all use, whatever another process left on the display.
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    if (StartPrivateSessionBus(&bus_)) {
      environment.accessibility_bus = AccessibilityBusAddress();
    }
    if (environment.accessibility_bus.empty()) {
      g_setenv("NO_AT_BRIDGE", "1", TRUE);
    } else {
      g_unsetenv("NO_AT_BRIDGE");
      g_setenv("AT_SPI_BUS_ADDRESS", environment.accessibility_bus.c_str(), TRUE);
    }

    // The display must not reset when its last client leaves (Xvfb
    // -noreset, as scripts/test.sh starts it): the accessibility bus's
    // launcher connects to set a root window property and leaves at once,
    // and a server that resets then refuses the connection GTK opens here.
    ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "the pane tests need an X display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK could not open the display";
    application_ = gtk_application_new("org.morvellin.PaneTests", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
  }

  void TearDown() override {
    g_clear_object(&application_);
    if (bus_) {
      g_subprocess_force_exit(bus_);
      g_clear_object(&bus_);
    }
    std::error_code ignored;
    fs::remove_all(morvellin::testing::Environment().scratch, ignored);
  }

 private:
  GSubprocess* bus_ = nullptr;
  GtkApplication* application_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkEnvironment);
  return RUN_ALL_TESTS();
}

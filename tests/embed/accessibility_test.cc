// What a screen reader reaches of the pane: over AT-SPI, the login form's
// fields by their labels. Read from a helper process (atspi_tree) while this
// process's main loop answers it, on the accessibility bus of the private
// D-Bus session that the test main starts.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/embed/embed_test_support.h"

namespace morvellin {
namespace {

namespace et = morvellin::testing;
using namespace std::chrono_literals;

// The helper's lines for this process; "" when it failed or took too long.
std::string AccessibleTree() {
  const std::string pid = std::to_string(getpid());
  GError* error = nullptr;
  GSubprocess* helper = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error,
                                         MORVELLIN_ATSPI_TREE, pid.c_str(), nullptr);
  if (!helper) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return "";
  }
  struct Outcome {
    bool done = false;
    std::string tree;
  } outcome;
  g_subprocess_communicate_utf8_async(
      helper, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        gchar* out = nullptr;
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr,
                                                 nullptr) &&
            g_subprocess_get_if_exited(G_SUBPROCESS(source)) &&
            g_subprocess_get_exit_status(G_SUBPROCESS(source)) == 0 && out) {
          outcome->tree = out;
        }
        g_free(out);
        outcome->done = true;
      },
      &outcome);
  if (!et::WaitUntil([&] { return outcome.done; }, 20s)) {
    g_subprocess_force_exit(helper);
    et::WaitUntil([&] { return outcome.done; }, 5s);
  }
  g_object_unref(helper);
  return outcome.tree;
}

bool HasLine(const std::string& tree, const std::string& role, const std::string& name) {
  const std::string line = role + "\t" + name + "\n";
  for (size_t at = tree.find(line); at != std::string::npos; at = tree.find(line, at + 1)) {
    if (at == 0 || tree[at - 1] == ' ' || tree[at - 1] == '\n') return true;
  }
  return false;
}

TEST(AccessibilityTest, AScreenReaderReachesTheLoginFormInThePane) {
  ASSERT_FALSE(et::Environment().accessibility_bus.empty())
      << "no accessibility bus: dbus-daemon and at-spi2-core are needed (scripts/install-deps.sh)";
  et::Pane pane("");
  ASSERT_TRUE(pane.LoadHtml(
      "<html><body><form>"
      "<label>账户名<input type=\"text\" name=\"user\"></label>"
      "<label>登录密码<input type=\"password\" name=\"password\"></label>"
      "<button type=\"button\">登录</button>"
      "</form></body></html>",
      "http://login.taobao.com/member/login.jhtml"));
  // The web process joins the accessibility bus on its own time, and on a
  // busy machine the bus's registry may take long to start.
  const auto deadline = std::chrono::steady_clock::now() + 75s;
  std::string tree;
  do {
    tree = AccessibleTree();
    if (HasLine(tree, "password text", "登录密码")) break;
    et::RunFor(500ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_TRUE(HasLine(tree, "document web", "")) << tree;
  EXPECT_TRUE(HasLine(tree, "entry", "账户名")) << tree;
  EXPECT_TRUE(HasLine(tree, "password text", "登录密码")) << tree;
  EXPECT_TRUE(HasLine(tree, "push button", "登录")) << tree;
}

}  // namespace
}  // namespace morvellin

// The login panel's three handlers against the in-memory toolkit.
#include "ui/workflow/login_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/workflow/fake_toolkit.h"

namespace morvellin {
namespace {

TEST(LoginPanelTest, WidensNarrowsAndOpensTheMakersSite) {
  struct Case {
    const char* what;
    std::function<void(LoginPanel&)> handler;
    std::vector<std::string> effects;
    int width;  // afterwards
  };
  const Case cases[] = {
      {"按钮4", [](LoginPanel& panel) { panel.Show(); }, {"width 965"}, 965},
      {"按钮7", [](LoginPanel& panel) { panel.Hide(); }, {"width 559", "progress text "}, 559},
      {"标签11", [](LoginPanel& panel) { panel.OpenMakerWebsite(); },
       {"open http://www.velkor.example"}, 552},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a fresh toolkit and panel, so one handler's log and width never carry over
    // into the next case's expectations.
    FakeToolkit toolkit;
    LoginPanel panel(toolkit);
    c.handler(panel);
    // The whole log is compared, in order: Hide must set the width before it clears the progress
    // text, and the website case must log nothing but the open.
    EXPECT_EQ(toolkit.log, c.effects);
    // The website case logs no width change, yet the width is still checked as 552.
    EXPECT_EQ(toolkit.window_width, c.width);
  }
}

}  // namespace
}  // namespace morvellin

#include "ui/window/program.h"

#include <gtkmm.h>

#include <memory>
#include <utility>

#include "ui/workflow/version_check.h"

namespace morvellin {

Program::Program(ProgramOptions options)
    : connect_to_(options.browser.fetch.connect_to),
      browser_(std::move(options.browser)),
      window_(browser_, std::move(options.window)),
      toolkit_(window_),
      workflow_(toolkit_, [this](const Text& nickname) { return browser_.LookUp(nickname); }),
      login_panel_(toolkit_) {
  read_published_version = [this] {
    FetchOptions fetch = PublishedVersionOptions(&browser_.cookies());
    fetch.connect_to = connect_to_;
    return ReadPublishedVersion(fetch);
  };
  window_.OnClicked(Control::按钮2, [this] { workflow_.ImportNicknameFile(); });
  window_.OnClicked(Control::按钮1, [this] { workflow_.RunBatchLookup(); });
  window_.OnClicked(Control::按钮3, [this] { workflow_.LookupSingleNickname(); });
  window_.OnClicked(Control::按钮5, [this] { workflow_.CopyResults(); });
  window_.OnClicked(Control::按钮6, [this] { workflow_.ClearBoxes(); });
  window_.OnClicked(Control::按钮4, [this] { login_panel_.Show(); });
  window_.OnClicked(Control::按钮7, [this] { login_panel_.Hide(); });
  window_.OnClicked(Control::标签11, [this] { login_panel_.OpenMakerWebsite(); });
}

void Program::Start() {
  CheckPublishedVersion(toolkit_, read_published_version);
  window_.show();
}

int RunProgram(int argc, char** argv) {
  auto application =
      Gtk::Application::create("org.morvellin.Morvellin", Gio::APPLICATION_NON_UNIQUE);
  std::unique_ptr<Program> program;
  application->signal_activate().connect([&] {
    program = std::make_unique<Program>();
    application->add_window(program->window());
    program->Start();
  });
  const int status = application->run(argc, argv);
  program.reset();
  return status;
}

}  // namespace morvellin

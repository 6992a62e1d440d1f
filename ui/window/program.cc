#include "ui/window/program.h"

#include <gtkmm.h>

#include <memory>
#include <utility>

#include "ui/embed/browser_pane.h"
#include "ui/workflow/version_check.h"

namespace morvellin {

Program::Program(ProgramOptions options)
    : connect_to_(options.browser.fetch.connect_to),
      data_directory_(options.browser.data_directory.empty() ? DefaultBrowserDataDirectory()
                                                             : options.browser.data_directory),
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
  window_.OnRetryFailures([this] { workflow_.RetryFailures(); });
  window_.OnExport([this] { workflow_.ExportResults(); });
  // The browser has made the folder by now. A folder that cannot be written
  // is said once at the start, for the login and the runs together; a
  // database that cannot be used in a folder that can is said when a run
  // starts. Either way the runs go on unkept.
  if (browser_.data_kept()) workflow_.KeepRunsAt(data_directory_ + "/runs.sqlite");
}

Program::~Program() { offer_kept_run_.disconnect(); }

void Program::Start() {
  CheckPublishedVersion(toolkit_, read_published_version);
  // Said once, and the window works on: a login made now lasts until it
  // closes.
  if (!browser_.data_kept()) login_panel_.SayLoginNotKept();
  window_.show();
  // After the window is on screen, as a handler: going on runs a batch.
  offer_kept_run_ = Glib::signal_idle().connect([this] {
    window_.RunAsHandler([this] { workflow_.OfferKeptRun(); });
    return false;
  });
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

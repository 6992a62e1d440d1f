// The program: the login browser, the main window that hosts it with its
// toolkit, and the nickname workflow wired to its buttons; and the entry
// sequence that runs it.
//
// A Program owns the browser (its pane, the shared cookie store and the
// lookups), the window, the toolkit over it, the workflow (which owns the
// nickname list) and the login panel's handlers; they are made in that order
// and released in reverse, so the window lets go of the browser's view
// before the browser goes. The workflow's lookups go to the browser
// directly; what they need of the window (its waits, its closing) they
// reach through the toolkit.
#ifndef MORVELLIN_UI_WINDOW_PROGRAM_H_
#define MORVELLIN_UI_WINDOW_PROGRAM_H_

#include <functional>
#include <string>
#include <vector>

#include "lookup/text.h"
#include "ui/window/gtk_toolkit.h"
#include "ui/window/main_window.h"
#include "ui/workflow/login_panel.h"
#include "ui/workflow/nickname_workflow.h"

namespace morvellin {

struct ProgramOptions {
  // The browser behind the login panel: the shared store, the lookups' fetch
  // options, where it keeps its data.
  LoginBrowserOptions browser;
  MainWindowOptions window;
};

class Program {
 public:
  // Builds the browser (its pane starts loading) and the window, and connects
  // the eight handlers. Nothing is shown yet.
  explicit Program(ProgramOptions options = {});
  ~Program();

  // The window's created event: the published-version check (which may show
  // the upgrade notice), a line over the progress bar when the browser's
  // data folder cannot be written, then the window is shown; once it is, a
  // kept run with entries left is offered.
  void Start();

  LoginBrowser& browser() { return browser_; }
  MainWindow& window() { return window_; }
  GtkToolkit& toolkit() { return toolkit_; }
  NicknameWorkflow& workflow() { return workflow_; }
  LoginPanel& login_panel() { return login_panel_; }

  // Reads the published version text; tests replace it.
  std::function<Bytes()> read_published_version;

 private:
  std::vector<std::string> connect_to_;  // the browser's test routing, for the version check too
  std::string data_directory_;           // the browser's; batch runs are kept there too
  LoginBrowser browser_;
  MainWindow window_;
  GtkToolkit toolkit_;
  NicknameWorkflow workflow_;
  LoginPanel login_panel_;
  sigc::connection offer_kept_run_;
};

// The entry sequence: builds the program, runs the version check, shows the
// window and runs the main loop until the window is closed. Returns the
// process's exit status.
int RunProgram(int argc, char** argv);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WINDOW_PROGRAM_H_

/*
 * Widens or narrows the main window through the Toolkit to show or hide the browser pane, loads a
 * page there, and says why over the progress bar.
 */
#include "ui/workflow/login_panel.h"

#include "lookup/charset.h"
#include "ui/workflow/addresses.h"

namespace morvellin {

void LoginPanel::Show() { toolkit_.SetWindowWidth(kWideWindowWidth); }

void LoginPanel::Hide() {
  toolkit_.SetWindowWidth(kNarrowWindowWidth);
  // An empty Text takes back whatever AskForLogin or AskForVerification said over the bar.
  toolkit_.SetProgressText(Text());
}

void LoginPanel::AskForLogin() {
  Show();
  toolkit_.LoadLoginPage();
  toolkit_.SetProgressText(Utf8ToGbk(kLoginLapsedMessage));
}

void LoginPanel::SayLoginNotKept() { toolkit_.SetProgressText(Utf8ToGbk(kLoginNotKeptMessage)); }
void LoginPanel::AskForVerification(const std::string& page) {
  Show();
  toolkit_.LoadPaneAddress(page);
  toolkit_.SetProgressText(Utf8ToGbk(kVerificationMessage));
}

void LoginPanel::OpenMakerWebsite() { toolkit_.OpenAddress(Text(kMakerWebsiteAddress)); }

}  // namespace morvellin

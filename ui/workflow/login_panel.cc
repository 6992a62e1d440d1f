#include "ui/workflow/login_panel.h"

#include "ui/workflow/addresses.h"

namespace morvellin {

void LoginPanel::Show() { toolkit_.SetWindowWidth(kWideWindowWidth); }

void LoginPanel::Hide() { toolkit_.SetWindowWidth(kNarrowWindowWidth); }

void LoginPanel::OpenMakerWebsite() { toolkit_.OpenAddress(Text(kMakerWebsiteAddress)); }

}  // namespace morvellin

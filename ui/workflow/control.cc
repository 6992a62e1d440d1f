/*
 * Maps each Control to its layout name, one switch case per row of the control table.
 */
#include "ui/workflow/control.h"

namespace morvellin {

std::string_view ControlName(Control control) {
  switch (control) {
#define MORVELLIN_CONTROL_NAME(name, ...) \
  case Control::name:                     \
    return #name;
    MORVELLIN_CONTROLS(MORVELLIN_CONTROL_NAME)
#undef MORVELLIN_CONTROL_NAME
  }
  // A value that no row names gets an empty name.
  return {};
}

}  // namespace morvellin

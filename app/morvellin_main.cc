// morvellin: the desktop program. Runs the entry sequence: the version check,
// the main window and its main loop until the window is closed.
#include <cstdio>
#include <string_view>

#include "ui/window/program.h"

int main(int argc, char** argv) {
  // Answered before the toolkit starts, so that it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("morvellin %s\n", MORVELLIN_VERSION);
      return 0;
    }
  }
  return morvellin::RunProgram(argc, argv);
}

// atspi_tree PID: prints what a screen reader reaches of the application
// whose process id is PID, one accessible a line, depth-first: two spaces a
// level, the role's name, a tab, the accessible's name. At most 40 levels
// and 3000 lines; every call to the application waits 5 seconds at most.
// Exit status: 0 printed, 1 bad arguments or no accessibility bus,
// 2 no such application on the bus.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>

namespace {

int budget = 3000;

void Print(AtspiAccessible* node, int depth) {
  if (depth > 40 || budget-- <= 0) return;
  gchar* role = atspi_accessible_get_role_name(node, nullptr);
  gchar* name = atspi_accessible_get_name(node, nullptr);
  std::printf("%*s%s\t%s\n", depth * 2, "", role ? role : "?", name ? name : "");
  g_free(role);
  g_free(name);
  const gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children && i < 500; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    Print(child, depth + 1);
    g_object_unref(child);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const long pid = std::strtol(argv[1], nullptr, 10);
  if (atspi_init() > 1) return 1;
  atspi_set_timeout(5000, 10000);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  int status = 2;
  const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < applications && status == 2; ++i) {
    AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!application) continue;
    if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(pid)) {
      Print(application, 0);
      status = 0;
    }
    g_object_unref(application);
  }
  g_object_unref(desktop);
  std::fflush(stdout);
  return status;
}

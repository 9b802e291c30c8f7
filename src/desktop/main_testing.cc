// vesperly-desktop-testing: the desktop program with the test-control seam, for the tests only.
#include "desktop/program_assembly.h"
#include "shell_gtk/desktop_main.h"
#include "shell_gtk/test_control.h"

int main(int argc, char** argv) {
  vesperly::DesktopAssembly assembly = vesperly::program_assembly();
  assembly.on_platform_ready = vesperly::start_test_control;
  return vesperly::desktop_main(argc, argv, assembly);
}

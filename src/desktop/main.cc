// vesperly-desktop: the desktop program.
#include "desktop/program_assembly.h"
#include "shell_gtk/desktop_main.h"

int main(int argc, char** argv) {
  return vesperly::desktop_main(argc, argv, vesperly::program_assembly());
}

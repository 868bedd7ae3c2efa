// selk-guardian: the guardian's one program (service, console commands, development run).
#include "guardian/common/cli.h"
#include "guardian/common/console/console_system.h"

int main(int argc, char** argv) {
  std::unique_ptr<selk::guardian::ConsoleSystem> system = selk::guardian::new_console_system();
  return selk::guardian::guardian_main(argc, argv, *system);
}

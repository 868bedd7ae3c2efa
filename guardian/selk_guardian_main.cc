// selk-guardian: the guardian's one program (service, console commands, development run).
#include "guardian/common/cli.h"

int main(int argc, char** argv) { return selk::guardian::guardian_main(argc, argv); }

// The command-line arguments of the running program after its name, as UTF-8 text. On Windows they
// come from the wide command line, so that names outside the ANSI code page survive; an argument
// that is not valid UTF-16 becomes U+FFFD. Call from the main thread.
#pragma once

#include <string>
#include <vector>

namespace selk::domaindb {

std::vector<std::string> program_args(int argc, char** argv);

}  // namespace selk::domaindb

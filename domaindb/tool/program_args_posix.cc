#include "domaindb/tool/program_args.h"

namespace selk::domaindb {

std::vector<std::string> program_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace selk::domaindb

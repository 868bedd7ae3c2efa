// selk-sdb: builds, signs and inspects domain-database files (see domaindb/tool/sdb_cli.h).
#include <cstdio>
#include <string>

#include "domaindb/tool/program_args.h"
#include "domaindb/tool/sdb_cli.h"

int main(int argc, char** argv) {
  std::string out;
  std::string err;
  int code = selk::domaindb::run_sdb(selk::domaindb::program_args(argc, argv), out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stdout);
  return code;
}

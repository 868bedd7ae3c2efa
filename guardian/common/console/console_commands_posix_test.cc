#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/console/console_commands.h"
#include "guardian/testing/fake_console_system.h"

namespace selk::guardian {
namespace {

// The ticket file lies where the person can write; a link put there in its place must not make
// the elevated command read (and show) another file.
TEST(UninstallCommandPosix, ALinkInPlaceOfTheTicketFileIsNotFollowed) {
  base::testing::TempDir dir;
  const std::string secret = dir.file("secret.txt");
  ASSERT_TRUE(base::write_file_atomically(secret, "{\"action\":\"hunter2\"}").ok());
  const std::string link = dir.file("ticket.json");
  ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
  testing::FakeConsoleSystem system;
  system.exists = {true};
  std::ostringstream out, err;
  EXPECT_EQ(uninstall_command(parse_cli_args("uninstall", {"--ticket", link}), system, {out, err}), 1);
  // The value is taken as the ticket text itself.
  EXPECT_EQ(err.str(), "selk-guardian: not a gate ticket: expected value at line 1 column 1\n");
  EXPECT_EQ(out.str(), "");
}

// Without --root the installed paths are Windows paths, which name nothing on this system.
TEST(SelftestCommandPosix, SaysThatItHasNoInstallationToLookAt) {
  testing::FakeConsoleSystem system;
  std::ostringstream out, err;
  EXPECT_EQ(selftest_command(parse_cli_args("selftest", {}), system, {out, err}, true), 1);
  const std::string exe = installed_paths(parse_cli_args("selftest", {})).guardian_exe;
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "FAIL guardian installed \u2014 nothing to check: " + exe +
                " is not a path of this system (a development run's root: --root DIR)");
}

}  // namespace
}  // namespace selk::guardian

#include "guardian/common/console/console_endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

TEST(ConsoleEndpoint, TheEnvironmentThenTheDevelopmentRunThenTheInstallation) {
  base::testing::TempDir dir;
  const std::string named = base::join_path(dir.path(), "named");
  const std::string empty = base::join_path(dir.path(), "empty");
  const std::string none = base::join_path(dir.path(), "none");
  for (const std::string& root : {named, empty}) std::filesystem::create_directory(root);
  std::ofstream(base::join_path(named, "pipe-name.txt")) << "/run/dev/selk-guardian-dev-7.sock\n";
  std::ofstream(base::join_path(empty, "pipe-name.txt")) << " \n";
  GuardianPaths installed;
  installed.pipe_name = "\\\\.\\pipe\\selk-guardian";
  const auto rooted = [&](const std::string& root) {
    GuardianPaths p = installed;
    p.root = root;
    return p;
  };
  const std::string pipe = "the installed guardian's pipe \\\\.\\pipe\\selk-guardian";
  struct Case {
    const char* name;
    GuardianPaths paths;
    std::optional<std::string> environment;
    std::string endpoint;
    bool outside;
    std::string looked_at;
  };
  const Case cases[] = {
      {"the environment wins", rooted(named), "/tmp/other.sock", "/tmp/other.sock", true,
       "SELK_GUARDIAN_ENDPOINT"},
      {"a development run's root", rooted(named), std::nullopt, "/run/dev/selk-guardian-dev-7.sock", true,
       "SELK_GUARDIAN_ENDPOINT (not set), " + base::join_path(named, "pipe-name.txt")},
      {"a blank environment is not set", rooted(named), "  ", "/run/dev/selk-guardian-dev-7.sock", true,
       "SELK_GUARDIAN_ENDPOINT (not set), " + base::join_path(named, "pipe-name.txt")},
      {"a blank pipe-name.txt", rooted(empty), std::nullopt, installed.pipe_name, false,
       "SELK_GUARDIAN_ENDPOINT (not set), " + base::join_path(empty, "pipe-name.txt") + " (empty), " + pipe},
      {"no pipe-name.txt", rooted(none), std::nullopt, installed.pipe_name, false,
       "SELK_GUARDIAN_ENDPOINT (not set), " + base::join_path(none, "pipe-name.txt") + " (missing), " + pipe},
      {"no root", installed, std::nullopt, installed.pipe_name, false,
       "SELK_GUARDIAN_ENDPOINT (not set), " + pipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConsoleEndpoint found = console_endpoint(c.paths, c.environment);
    EXPECT_EQ(found.endpoint, c.endpoint);
    EXPECT_EQ(found.outside_installation, c.outside);
    EXPECT_EQ(found.looked_at, c.looked_at);
  }
}

}  // namespace
}  // namespace selk::guardian

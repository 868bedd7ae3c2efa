#include "guardian/common/state/paths.h"

#include <gtest/gtest.h>

namespace selk::guardian {
namespace {

using base::PathStyle;

PathsEnvironment windows_env(PathStyle root_style = PathStyle::kWindows) {
  PathsEnvironment env;
  env.program_files = "C:\\Program Files";
  env.program_data = "C:\\ProgramData";
  env.program_files_x86 = "C:\\Program Files (x86)";
  env.process_id = 4242;
  env.root_style = root_style;
  return env;
}

TEST(GuardianPathsTest, ServicePathsAreTheInstalledOnes) {
  GuardianPaths p = guardian_paths("", false, windows_env());
  EXPECT_EQ(p.root, "");
  EXPECT_EQ(p.install_dir, "C:\\Program Files\\Selk\\Guardian");
  EXPECT_EQ(p.state_dir, "C:\\ProgramData\\Selk\\Guardian\\state");
  EXPECT_EQ(p.logs_dir, "C:\\ProgramData\\Selk\\Guardian\\logs");
  EXPECT_EQ(p.guardian_exe, "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe");
  EXPECT_EQ(p.app_dir, "C:\\Program Files\\Selk Vantle");
  EXPECT_EQ(p.app_exe, "C:\\Program Files\\Selk Vantle\\selk-app.exe");
  EXPECT_EQ(p.pipe_name, "\\\\.\\pipe\\selk-guardian");
  EXPECT_EQ(p.uninstall_script, "C:\\Program Files\\Selk\\Guardian\\uninstall.cmd");
  EXPECT_EQ(p.firewall_script, "C:\\Program Files\\Selk\\Guardian\\firewall.ps1");
  EXPECT_EQ(p.program_files_dirs[0], "C:\\Program Files");
  EXPECT_EQ(p.program_files_dirs[1], "C:\\Program Files (x86)");
  EXPECT_FALSE(p.dev);
}

TEST(GuardianPathsTest, MissingVariablesTakeTheFixedFallbacks) {
  PathsEnvironment env;  // nothing set, as for absent or ill-formed variables
  env.root_style = PathStyle::kWindows;
  EXPECT_EQ(guardian_paths("", false, env), guardian_paths("", false, windows_env()));
}

TEST(GuardianPathsTest, DevelopmentRunOnWindowsLiesBelowTheRoot) {
  GuardianPaths p = guardian_paths("D:\\dev\\g", true, windows_env());
  EXPECT_EQ(p.root, "D:\\dev\\g");
  EXPECT_EQ(p.install_dir, "D:\\dev\\g\\Program Files\\Selk\\Guardian");
  EXPECT_EQ(p.state_dir, "D:\\dev\\g\\ProgramData\\Selk\\Guardian\\state");
  EXPECT_EQ(p.logs_dir, "D:\\dev\\g\\ProgramData\\Selk\\Guardian\\logs");
  EXPECT_EQ(p.guardian_exe, "D:\\dev\\g\\Program Files\\Selk\\Guardian\\selk-guardian.exe");
  EXPECT_EQ(p.app_exe, "D:\\dev\\g\\Program Files\\Selk Vantle\\selk-app.exe");
  EXPECT_EQ(p.program_files_dirs[0], "D:\\dev\\g\\Program Files");
  EXPECT_EQ(p.program_files_dirs[1], "D:\\dev\\g\\Program Files (x86)");
  EXPECT_EQ(p.pipe_name, "\\\\.\\pipe\\selk-guardian-dev-4242");
  EXPECT_TRUE(p.dev);
}

TEST(GuardianPathsTest, DevelopmentRunOnPosixTakesThePosixForm) {
  GuardianPaths p = guardian_paths("/tmp/g", true, windows_env(PathStyle::kPosix));
  EXPECT_EQ(p.install_dir, "/tmp/g/Program Files/Selk/Guardian");
  EXPECT_EQ(p.state_dir, "/tmp/g/ProgramData/Selk/Guardian/state");
  EXPECT_EQ(p.logs_dir, "/tmp/g/ProgramData/Selk/Guardian/logs");
  EXPECT_EQ(p.guardian_exe, "/tmp/g/Program Files/Selk/Guardian/selk-guardian.exe");
  EXPECT_EQ(p.app_exe, "/tmp/g/Program Files/Selk Vantle/selk-app.exe");
  EXPECT_EQ(p.uninstall_script, "/tmp/g/Program Files/Selk/Guardian/uninstall.cmd");
  EXPECT_EQ(p.program_files_dirs[1], "/tmp/g/Program Files (x86)");
}

TEST(GuardianPathsTest, PipeNameDependsOnDevAloneAndOnTheProcess) {
  PathsEnvironment env = windows_env();
  EXPECT_EQ(guardian_paths("D:\\dev\\g", false, env).pipe_name, "\\\\.\\pipe\\selk-guardian");
  env.process_id = 7;
  EXPECT_EQ(guardian_paths("D:\\dev\\g", true, env).pipe_name, "\\\\.\\pipe\\selk-guardian-dev-7");
  // The real process gives a name of its own too.
  EXPECT_NE(guardian_paths("D:\\dev\\g", true).pipe_name, guardian_paths("D:\\dev\\g", false).pipe_name);
  // A POSIX root: the run's Unix socket in its root.
  PathsEnvironment posix = env;
  posix.root_style = base::PathStyle::kPosix;
  EXPECT_EQ(guardian_paths("/tmp/g", true, posix).pipe_name, "/tmp/g/selk-guardian-dev-7.sock");
  EXPECT_EQ(guardian_paths("/tmp/g", false, posix).pipe_name, "\\\\.\\pipe\\selk-guardian");
}

struct PlaceCase {
  const char* root;
  const char* base;
  const char* relative;
  PathStyle style;
  const char* placed;
};

TEST(PlaceUnderRootTest, Table) {
  const PlaceCase cases[] = {
      // No root, or a bare root directory: the joined path itself.
      {"", "C:\\Program Files", "Selk\\Guardian", PathStyle::kWindows, "C:\\Program Files\\Selk\\Guardian"},
      {"/", "C:\\Program Files", "Selk\\Guardian", PathStyle::kPosix, "C:\\Program Files\\Selk\\Guardian"},
      {"\\", "C:\\ProgramData", "Selk", PathStyle::kWindows, "C:\\ProgramData\\Selk"},
      // The part up to the first ":\" goes; only the first.
      {"D:\\dev\\g", "C:\\Program Files", "Selk\\Guardian", PathStyle::kWindows,
       "D:\\dev\\g\\Program Files\\Selk\\Guardian"},
      {"D:\\dev\\g", "C:\\a:\\b", "c", PathStyle::kWindows, "D:\\dev\\g\\a:\\b\\c"},
      {"D:\\dev\\g\\", "C:\\ProgramData", "", PathStyle::kWindows, "D:\\dev\\g\\ProgramData"},
      // An empty relative leaves the base; an absolute one replaces it.
      {"D:\\r", "C:\\Program Files", "", PathStyle::kWindows, "D:\\r\\Program Files"},
      {"D:\\r", "C:\\Program Files", "E:\\elsewhere", PathStyle::kWindows, "D:\\r\\elsewhere"},
      // A base without ":\" is used whole, and still stays below the root.
      {"D:\\r", "relative\\base", "x", PathStyle::kWindows, "D:\\r\\relative\\base\\x"},
      {"/tmp/r", "\\\\server\\share", "Selk", PathStyle::kPosix, "/tmp/r/server/share/Selk"},
      {"/tmp/r", "C:\\ProgramData", "Selk\\Guardian\\state", PathStyle::kPosix,
       "/tmp/r/ProgramData/Selk/Guardian/state"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_under_root(c.root, c.base, c.relative, c.style), c.placed)
        << "root " << c.root << ", base " << c.base << ", relative " << c.relative;
  }
}

}  // namespace
}  // namespace selk::guardian

// The Win32 launcher itself: the app's path, the temporary folder, the exclusive ticket file and
// the shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/uninstall_launcher.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::app {
namespace {

TEST(Win32UninstallLauncherTest, FindsItselfAndTheTemporaryFolder) {
  UninstallLauncher& launcher = system_uninstall_launcher();
  base::Result<std::string> exe = launcher.executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_TRUE(exe->ends_with("app_test.exe")) << *exe;
  EXPECT_TRUE(base::path_exists(*exe)) << *exe;
  base::Result<std::string> temp = launcher.temp_folder();
  ASSERT_TRUE(temp.ok()) << temp.error().message();
  EXPECT_TRUE(base::is_directory(*temp)) << *temp;
}

TEST(Win32UninstallLauncherTest, TheTicketFileIsNewAndTheShellStartsPrograms) {
  UninstallLauncher& launcher = system_uninstall_launcher();
  base::testing::TempDir dir;
  const std::string file = base::join_path(dir.path(), "selk-uninstall-1.json");
  ASSERT_TRUE(launcher.create_private_file(file, "{}").ok());
  base::Status again = launcher.create_private_file(file, "{\"other\":1}");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code(), kFileExistsCode) << again.error().message();
  EXPECT_EQ(base::read_file(file).value_or(""), "{}");
  launcher.delete_file(file);
  EXPECT_FALSE(base::path_exists(file));

  const char* root = std::getenv("SystemRoot");
  const std::string system32 = base::join_path(root != nullptr ? root : "C:\\Windows", "System32");
  EXPECT_GT(launcher.shell_open(base::join_path(system32, "hostname.exe"), "", system32), 32);
  EXPECT_LE(launcher.shell_open(base::join_path(dir.path(), "missing.exe"), "", dir.path()), 32);
}

// The uninstaller road over the real shell: a file beside the "app" that is no program is refused,
// and its ticket file goes again.
class BesideAFolder final : public UninstallLauncher {
 public:
  explicit BesideAFolder(std::string exe) : exe_(std::move(exe)) {}
  base::Result<std::string> executable_path() override { return exe_; }
  base::Result<std::string> temp_folder() override { return base::parent_path(exe_); }
  int64_t shell_open(const std::string& file, const std::string& parameters,
                     const std::string& folder) override {
    return system_uninstall_launcher().shell_open(file, parameters, folder);
  }

 private:
  std::string exe_;
};

TEST(Win32UninstallLauncherTest, ARefusedStartLeavesNoTicketFile) {
  base::testing::TempDir dir;
  ASSERT_TRUE(
      base::write_file_atomically(base::join_path(dir.path(), "uninstall.exe"), "not a program").ok());
  BesideAFolder launcher(base::join_path(dir.path(), "selk-app.exe"));
  base::Result<UninstallerStart> got =
      start_uninstaller(launcher, base::system_code_signing(), {"uninstall", 1, 2, "password", "bWFj"}, 1000);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().message().starts_with("Windows did not start Selk's uninstaller (code "))
      << got.error().message();
  EXPECT_FALSE(base::path_exists(base::join_path(dir.path(), "selk-uninstall-1000.json")));
}

}  // namespace
}  // namespace selk::app

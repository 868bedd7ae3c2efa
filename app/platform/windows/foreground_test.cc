#include "app/platform/windows/foreground.h"

#include <gtest/gtest.h>

namespace selk::app::platform {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ExeStemTest, TakesTheFileNameLessItsLastExtension) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"C:\\Program Files\\Foo\\foo.exe", "foo"},
      {"C:/tools/archive.tar.gz", "archive.tar"},
      {"notepad.exe", "notepad"},
      {"C:\\Windows\\System32\\LogonUI.exe", "LogonUI"},
      {"C:\\dir.with.dots\\plain", "plain"},
      {"C:\\dots\\.hidden", ".hidden"},
      {"\\", ""},
      {"", ""},
      {"C:\\a\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(exe_stem(c.path), c.stem) << c.path;
}

TEST(IsLockScreenExeTest, KnowsTheLockScreenProgramsInAnyCase) {
  struct Case {
    const char* path;
    bool lock;
  } cases[] = {
      {"C:\\Windows\\System32\\LogonUI.exe", true},
      {"logonui.exe", true},
      {"C:\\Windows\\SystemApps\\Microsoft.LockApp_cw5n1h2txyewy\\LockApp.exe", true},
      {"C:\\Windows\\notepad.exe", false},
      {"C:\\LogonUI\\other.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_lock_screen_exe(c.path), c.lock) << c.path;
}

TEST(IsShellSurfaceTest, ClassNamesAreExactAndStemsIgnoreCase) {
  struct Case {
    const char* class_name;
    const char* path;
    bool shell;
  } cases[] = {
      {"WorkerW", "C:\\Program Files\\App\\app.exe", true},
      {"WorkerW", "", true},
      {"workerw", "C:\\Windows\\explorer.exe", false},
      {"Shell_TrayWnd", "", true},
      {"Shell_SecondaryTrayWnd", "", true},
      {"Progman", "", true},
      {"Windows.UI.Core.CoreWindow", "C:\\Windows\\SystemApps\\SEARCHHOST.EXE", true},
      {"X", "C:\\Windows\\SystemApps\\StartMenuExperienceHost.exe", true},
      {"X", "ShellExperienceHost.exe", true},
      {"X", "searchapp.exe", true},
      {"Notepad", "C:\\Windows\\notepad.exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_shell_surface(c.class_name, c.path), c.shell) << c.class_name << " " << c.path;
}

TEST(AppNameForTest, UsesAFittingDescriptionElseTheStemElseUnknown) {
  const std::string eighty(80, 'd');
  const std::string eighty_one(81, 'd');
  struct Case {
    const char* path;
    std::optional<std::string> description;
    std::string name;
  } cases[] = {
      {"C:\\Windows\\notepad.exe", "Notepad", "Notepad"},
      {"C:\\x\\tool.exe", "Application", "tool"},
      {"C:\\x\\tool.exe", "APP", "tool"},
      {"C:\\x\\tool.exe", "Applications", "Applications"},
      {"C:\\x\\tool.exe", eighty, eighty},
      {"C:\\x\\tool.exe", eighty_one, "tool"},
      // 27 characters but 81 bytes of UTF-8: the limit is in bytes.
      {"C:\\x\\tool.exe", repeat("\xE2\x82\xAC", 27), "tool"},
      {"C:\\x\\tool.exe", std::nullopt, "tool"},
      {"C:\\x\\tool.exe", "", "tool"},
      {"\\", std::nullopt, "Unknown app"},
      {"\\", "Application", "Unknown app"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_name_for(c.path, c.description), c.name) << c.path;
}

}  // namespace
}  // namespace selk::app::platform

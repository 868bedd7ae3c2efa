#include "guardian/windows/win32_sessions.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "base/os/handle_win.h"
#include "base/os/process.h"
#include "base/os/wide_win.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using base::win::UniqueHandle;

// The event by which a started copy of this program says that it is up.
std::wstring started_event_name(DWORD pid) { return L"selk-test-child-started-" + std::to_wstring(pid); }

// This test program doubles as the processes the tests start: started as a shield ("shield --text
// …") or from a copy named like the app, it says it is up, only waits to be ended, and ends by
// itself after a while in case nobody does.
[[maybe_unused]] const bool kIsChild = [] {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const wchar_t* name = std::wcsrchr(own, L'\\');
  const bool app_copy = name != nullptr && _wcsicmp(name + 1, L"selk-app.exe") == 0;
  if (app_copy || std::wcsstr(GetCommandLineW(), L" shield --text ") != nullptr) {
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, started_event_name(GetCurrentProcessId()).c_str());
    if (started != nullptr) SetEvent(started);
    Sleep(30'000);
    ExitProcess(3);
  }
  return false;
}();

std::string own_program() {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  return base::win::from_wide_lenient(own);
}

uint32_t own_session() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// A child started plainly (CreateProcessW), for the sweep to find.
UniqueHandle start_child(const std::string& program) {
  std::wstring line = *base::win::to_wide(base::windows_command_line(program, {}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(base::win::to_wide(program)->c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW " << program << ": " << GetLastError();
    return UniqueHandle();
  }
  CloseHandle(info.hThread);
  return UniqueHandle(info.hProcess);
}

// The exit code once the process ended within five seconds; kStillActive when it did not.
DWORD exit_code_after_wait(const UniqueHandle& process) {
  WaitForSingleObject(process.get(), 5'000);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// Waits until the started copy `pid` is up. One ended while it is still starting can leave Wine's
// console host of it behind, holding the test's output open; and the sweep only finds a copy that
// has started.
bool wait_until_started(DWORD pid) {
  UniqueHandle started(CreateEventW(nullptr, TRUE, FALSE, started_event_name(pid).c_str()));
  return started.get() != nullptr && WaitForSingleObject(started.get(), 20'000) == WAIT_OBJECT_0;
}

// Ends whatever still runs from below `folder` (an app the launch may have started).
void end_everything_below(SessionSystem& system, const std::string& folder) {
  for (const ListedProcess& listed : system.list_processes()) {
    base::Result<std::unique_ptr<SystemProcess>> opened = system.open_process(listed.pid);
    if (!opened.ok()) continue;
    base::Result<std::string> image = (*opened)->image_path();
    if (!image.ok() || !image->starts_with(folder)) continue;
    (void)wait_until_started(listed.pid);
    (*opened)->terminate(9);
  }
}

TEST(Win32SessionsTest, TheSweepEndsTheAppsCopiesAndLeavesTheSameNameElsewhere) {
  base::testing::TempDir dir;
  const std::string app_dir = base::join_path(dir.path(), "app");
  const std::string other_dir = base::join_path(dir.path(), "other");
  ASSERT_TRUE(CreateDirectoryW(base::win::to_wide(app_dir)->c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(base::win::to_wide(other_dir)->c_str(), nullptr));
  const std::string app = base::join_path(app_dir, "selk-app.exe");
  const std::string other = base::join_path(other_dir, "selk-app.exe");
  for (const std::string& copy : {app, other}) {
    ASSERT_TRUE(
        CopyFileW(base::win::to_wide(own_program())->c_str(), base::win::to_wide(copy)->c_str(), FALSE));
  }
  UniqueHandle first = start_child(app);
  UniqueHandle second = start_child(app);
  UniqueHandle elsewhere = start_child(other);
  for (const UniqueHandle* child : {&first, &second, &elsewhere}) {
    ASSERT_TRUE(wait_until_started(GetProcessId(child->get())));
  }

  std::unique_ptr<SessionSystem> system = new_win32_sessions();
  auto runner = ToolRunner::new_tool_runner();
  SessionLaunches launches(*system, *runner, app);
  base::Result<std::string> launched = launches.launch_app({"tester", own_session()});
  // Wine may refuse the user's token; the sweep comes before and never depends on it.
  if (launched.ok()) {
    EXPECT_EQ(*launched, "ended 2 stuck copy, started again");
  } else {
    EXPECT_TRUE(launched.error().message().starts_with("WTSQueryUserToken: ") ||
                launched.error().message().starts_with("DuplicateTokenEx: "))
        << launched.error().message();
  }
  EXPECT_EQ(exit_code_after_wait(first), 1u);
  EXPECT_EQ(exit_code_after_wait(second), 1u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(elsewhere.get(), &code));
  EXPECT_EQ(code, kStillActive) << "a program of the same name at another path runs on";

  end_everything_below(*system, dir.path());
  exit_code_after_wait(elsewhere);
}

TEST(Win32SessionsTest, TheShieldIsThisProgramWithItsTextAndFollowsItsProcess) {
  std::unique_ptr<SessionSystem> system = new_win32_sessions();
  auto runner = ToolRunner::new_tool_runner();
  SessionLaunches launches(*system, *runner, "C:\\nowhere\\selk-app.exe");
  base::Status launched = launches.launch_shield({"tester", own_session()}, "Selk Vantle is not running.");
  ASSERT_EQ(
      runner->recorded_steps(),
      (std::vector<std::string>{"shield as SYSTEM in session " + std::to_string(own_session()) + ": \"" +
                                own_program() + "\" shield --text \"Selk Vantle is not running.\""}));
  if (!launched.ok()) {
    // Where Wine refuses to move a token to a session, the failure names the call.
    EXPECT_TRUE(launched.error().message().starts_with("SetTokenInformation(TokenSessionId): ") ||
                launched.error().message().starts_with("OpenProcessToken: "))
        << launched.error().message();
    EXPECT_TRUE(launches.shield_started());
    EXPECT_FALSE(launches.shield_running());
    return;
  }
  EXPECT_TRUE(launches.shield_running());
  ASSERT_TRUE(launches.stop_shield().ok());
  EXPECT_FALSE(launches.shield_running());
  EXPECT_FALSE(launches.shield_started());
}

TEST(Win32SessionsTest, ListsThisProcessInItsSession) {
  std::unique_ptr<SessionSystem> system = new_win32_sessions();
  const uint32_t pid = GetCurrentProcessId();
  bool found = false;
  for (const ListedProcess& listed : system->list_processes()) {
    if (listed.pid == pid)
      found = base::file_name(own_program(), base::PathStyle::kWindows) == listed.exe_name;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(system->process_session(pid), own_session());
  base::Result<std::unique_ptr<SystemProcess>> opened = system->open_process(pid);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ((*opened)->exit_code(), kStillActive);
  EXPECT_EQ(system->open_process(0xFFFFFFF0).error().message().substr(0, 22), "OpenProcess(4294967280");
}

}  // namespace
}  // namespace selk::guardian

// selk-app-probe: the outside view of a running selk-app.exe, for the Windows-build test under
// Wine. It waits for the app's tray window, then for the app's monitor thread ("selk-monitor"),
// prints the names of the app's threads, and clicks the tray's quit item by sending its menu
// command. Exits 0 once the click is sent; 1 when the app or its monitor did not appear in time.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/platform/windows/win32_framework.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace {

using selk::base::win::UniqueHandle;

std::set<std::string> thread_names(DWORD pid) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::set<std::string> names;
  if (get == nullptr) return names;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return names;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    UniqueHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    if (!thread.valid()) continue;
    PWSTR name = nullptr;
    if (SUCCEEDED(get(thread.get(), &name)) && name != nullptr && name[0] != L'\0') {
      names.insert(selk::base::win::from_wide_lenient(name));
    }
    LocalFree(name);
  }
  return names;
}

}  // namespace

int main() {
  HWND tray = nullptr;
  for (int i = 0; i < 300 && tray == nullptr; ++i) {
    tray = FindWindowW(selk::app::platform::kTrayWindowClass, nullptr);
    if (tray == nullptr) Sleep(100);
  }
  if (tray == nullptr) {
    std::printf("FAIL: no tray window of selk-app within 30 s\n");
    return 1;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(tray, &pid);
  std::set<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names = thread_names(pid);
    if (names.count("selk-monitor") != 0) break;
    Sleep(100);
  }
  std::string line = "threads:";
  for (const auto& n : names) line += " " + n;
  std::printf("%s\n", line.c_str());
  if (names.count("selk-monitor") == 0) {
    std::printf("FAIL: the app's monitor thread did not start within 30 s\n");
    return 1;
  }
  PostMessageW(tray, WM_COMMAND, selk::app::platform::kFirstMenuCommand + 12, 0);
  std::printf("quit sent\n");
  return 0;
}

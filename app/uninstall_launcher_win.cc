// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <vector>

#include "app/uninstall_launcher.h"
#include "base/os/error.h"
#include "base/os/wide_win.h"

namespace selk::app {
namespace {

class Win32UninstallLauncher final : public UninstallLauncher {
 public:
  base::Result<std::string> executable_path() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return base::Error(base::os_error_text(static_cast<int>(GetLastError())));
      if (n < buffer.size()) return base::win::from_wide_lenient(std::wstring_view(buffer.data(), n));
      if (buffer.size() >= 32'768) return base::Error(base::os_error_text(ERROR_INSUFFICIENT_BUFFER));
      buffer.resize(buffer.size() * 2);
    }
  }

  base::Result<std::string> temp_folder() override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n == 0 || n > MAX_PATH) return base::Error(base::os_error_text(static_cast<int>(GetLastError())));
    return base::win::from_wide_lenient(std::wstring_view(buffer, n));
  }

  int64_t shell_open(const std::string& file, const std::string& parameters,
                     const std::string& folder) override {
    const auto wide_file = base::win::to_wide(file);
    const auto wide_parameters = base::win::to_wide(parameters);
    const auto wide_folder = base::win::to_wide(folder);
    // The texts come from the system's own paths; one that is no text cannot name a file.
    if (!wide_file || !wide_parameters || !wide_folder) return ERROR_FILE_NOT_FOUND;
    const HINSTANCE answer = ShellExecuteW(nullptr, L"open", wide_file->c_str(), wide_parameters->c_str(),
                                           wide_folder->c_str(), SW_SHOWNORMAL);
    return static_cast<int64_t>(reinterpret_cast<INT_PTR>(answer));
  }
};

}  // namespace

UninstallLauncher& system_uninstall_launcher() {
  static Win32UninstallLauncher launcher;
  return launcher;
}

}  // namespace selk::app

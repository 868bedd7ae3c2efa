#include <windows.h>

#include <vector>

#include "base/env.h"
#include "base/os/wide_win.h"

namespace selk::base {

std::optional<std::string> env_var(const std::string& name) {
  auto wide_name = win::to_wide(name);
  if (!wide_name) return std::nullopt;
  SetLastError(ERROR_SUCCESS);
  DWORD needed = GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
  if (needed == 0) {
    // Zero is both "absent" and "empty"; only the error code tells them apart.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The value may change between the calls; grow until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<wchar_t> buffer(needed);
    DWORD got = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), needed);
    if (got == 0)
      return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    if (got < needed) return win::from_wide(std::wstring_view(buffer.data(), got));
    needed = got;
  }
  return std::nullopt;
}

}  // namespace selk::base

#include <windows.h>

#include <vector>

#include "base/os/error.h"
#include "base/os/shared_library.h"
#include "base/os/wide_win.h"
#include "base/path.h"

namespace selk::base::os {

Result<SharedLibrary> SharedLibrary::open(const std::string& path) {
  auto wide = win::to_wide(path);
  if (!wide) return os_error(path, ERROR_NO_UNICODE_TRANSLATION);
  // By full path, with the library's own folder searched for what it depends on.
  HMODULE module = LoadLibraryExW(wide->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return os_error(path, static_cast<int>(GetLastError()));
  return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

std::string executable_directory() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return "";
  auto path = win::from_wide(std::wstring_view(buffer.data(), n));
  if (!path) return "";
  return parent_path(*path);
}

}  // namespace selk::base::os

#include <windows.h>

#include "base/os/wide_win.h"
#include "base/thread_name.h"

namespace selk::base {

void set_current_thread_name(std::string_view name) {
  const auto wide = win::to_wide(name);
  if (!wide) return;
  // Windows 10 1607 and later; looked up so that an older system (or Wine without it) only loses
  // the name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(GetCurrentThread(), wide->c_str());
}

}  // namespace selk::base

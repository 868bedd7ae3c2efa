#include <optional>
#include <string>

#include "base/os/error.h"
#include "base/os/file_lock.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::base::os {

struct FileLock::Held {
  win::UniqueHandle file;  // closing it ends the lock
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

Result<FileLock> FileLock::acquire(const std::string& path) {
  std::optional<std::wstring> wide = win::to_wide(path);
  if (!wide) return Error(path + ": not valid UTF-8");
  auto held = std::make_unique<Held>();
  // No sharing: every other open of the file fails while this handle lives.
  held->file = win::UniqueHandle(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held->file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
      return Error(std::string(kFileLockHeldCode), path + " is in use by another process");
    return os_error(path, static_cast<int>(code));
  }
  return FileLock(std::move(held));
}

}  // namespace selk::base::os

// A shared library loaded at run time (dlopen / LoadLibraryExW by full path), owned: unloaded when
// dropped. Move-only. Any thread.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace selk::base::os {

class SharedLibrary {
 public:
  // Loads the library at `path` (a full path: no search). Failure: "{path}: {the system's reason}".
  [[nodiscard]] static Result<SharedLibrary> open(const std::string& path);

  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~SharedLibrary() { close(); }

  // The address of the exported symbol, or nullptr.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void close();
  void* handle_ = nullptr;
};

// The folder of the running program's executable (empty when the system cannot tell).
std::string executable_directory();

}  // namespace selk::base::os

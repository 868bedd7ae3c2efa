#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "base/os/shared_library.h"
#include "base/path.h"

namespace selk::base::os {

Result<SharedLibrary> SharedLibrary::open(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Error(path + ": " + (reason != nullptr ? reason : "the library could not be loaded"));
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

std::string executable_directory() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return "";
  return parent_path(std::string(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace selk::base::os

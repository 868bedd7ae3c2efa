// A service manager or service handle, for *_win.cc files only: closed with CloseServiceHandle
// when dropped; move-only.
#pragma once

#include <windows.h>

#include <utility>

namespace selk::guardian {

class ServiceHandle {
 public:
  ServiceHandle() = default;
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ServiceHandle(ServiceHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ServiceHandle& operator=(ServiceHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~ServiceHandle() { reset(); }

  bool valid() const { return handle_ != nullptr; }
  explicit operator bool() const { return valid(); }
  SC_HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
    handle_ = nullptr;
  }

 private:
  SC_HANDLE handle_ = nullptr;
};

}  // namespace selk::guardian

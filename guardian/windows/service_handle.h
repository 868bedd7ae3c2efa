// The owner of a service control manager handle (the manager's or a service's), closed with
// CloseServiceHandle. For guardian/windows/ only.
#pragma once

#include <windows.h>

#include <utility>

namespace selk::guardian {

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ServiceHandle(ServiceHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  ~ServiceHandle() {
    if (h_ != nullptr) CloseServiceHandle(h_);
  }
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};

}  // namespace selk::guardian

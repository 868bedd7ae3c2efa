// Owners of Win32 resources, for *_win.cc files only. Each is move-only and releases what it holds
// when dropped.
#pragma once

#include <windows.h>

#include <utility>

namespace selk::base::win {

// A kernel handle closed with CloseHandle. Both NULL and INVALID_HANDLE_VALUE count as empty.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Memory the system allocated for the caller to free with LocalFree (security descriptors, SID
// texts, FormatMessage buffers).
template <typename T>
class LocalPtr {
 public:
  LocalPtr() = default;
  LocalPtr(const LocalPtr&) = delete;
  LocalPtr& operator=(const LocalPtr&) = delete;
  LocalPtr(LocalPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  LocalPtr& operator=(LocalPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~LocalPtr() { reset(); }

  T get() const { return ptr_; }
  T* out() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (ptr_ != nullptr) LocalFree(reinterpret_cast<HLOCAL>(ptr_));
    ptr_ = nullptr;
  }

 private:
  T ptr_ = nullptr;
};

}  // namespace selk::base::win

// Owners of Win32 resources, for *_win.cc files only. Each releases what it holds when dropped;
// the handles are move-only, the device contexts and selections stay where they were made.
#pragma once

// clang-format off
#include <windows.h>
#include <wtsapi32.h>
// clang-format on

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

// A service manager or service handle, closed with CloseServiceHandle.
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

// What a session query (WTSQuerySessionInformationW) hands out, freed with WTSFreeMemory.
class WtsMemory {
 public:
  WtsMemory() = default;
  WtsMemory(const WtsMemory&) = delete;
  WtsMemory& operator=(const WtsMemory&) = delete;
  ~WtsMemory() { reset(); }

  LPWSTR get() const { return data_; }
  LPWSTR* out() {
    reset();
    return &data_;
  }
  void reset() {
    if (data_ != nullptr) WTSFreeMemory(data_);
    data_ = nullptr;
  }

 private:
  LPWSTR data_ = nullptr;
};

// A font, pen, brush or bitmap, deleted when dropped.
template <typename T>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(T object) : object_(object) {}
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GdiObject() { reset(); }
  T get() const { return object_; }
  void reset() {
    if (object_ != nullptr) DeleteObject(object_);
    object_ = nullptr;
  }

 private:
  T object_ = nullptr;
};

// A window's device context from GetDC (the screen's for a null window), released when dropped.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory device context, deleted when dropped.
class MemoryDc {
 public:
  explicit MemoryDc(HDC like) : dc_(CreateCompatibleDC(like)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// An object selected into a device context until dropped.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace selk::base::win

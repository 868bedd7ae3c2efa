#include <windows.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "base/mapped_file.h"
#include "base/os/error.h"
#include "base/os/wide_win.h"

namespace selk::base {

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  auto wide = win::to_wide(path);
  if (!wide) return os_error("", ERROR_NO_UNICODE_TRANSLATION);
  // No write sharing: while the file is mapped nobody may write to it or cut it, so the bytes
  // checked at opening are the bytes read later. Delete sharing lets an update replace the file
  // under its name.
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error("", static_cast<int>(GetLastError()));
  os::FileHandle file(reinterpret_cast<intptr_t>(handle));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return os_error("", static_cast<int>(GetLastError()));
  if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<size_t>::max()) {
    return os_error("", ERROR_FILE_TOO_LARGE);
  }
  MappedFile mapped;
  if (size.QuadPart > 0) {
    HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return os_error("", static_cast<int>(GetLastError()));
    mapped.mapping_ = os::FileHandle(reinterpret_cast<intptr_t>(mapping));
    void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) return os_error("", static_cast<int>(GetLastError()));
    mapped.data_ = static_cast<const uint8_t*>(data);
    mapped.size_ = static_cast<size_t>(size.QuadPart);
  }
  mapped.file_ = std::move(file);
  return mapped;
}

Result<int64_t> file_modified_time(const std::string& path) {
  auto wide = win::to_wide(path);
  if (!wide) return os_error(path, ERROR_NO_UNICODE_TRANSLATION);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) {
    return os_error(path, static_cast<int>(GetLastError()));
  }
  uint64_t ticks = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  return static_cast<int64_t>(ticks);
}

}  // namespace selk::base

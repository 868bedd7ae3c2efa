// A whole file mapped read-only into memory, and the last-modified time of a file.
//
// `MappedFile::open` maps every byte of a file for reading. The bytes stay valid, and unchanged by
// this process, for as long as the object lives; it owns the mapping and the file it came from and
// releases both when dropped. On Windows the file stays open without write sharing, so no process
// can write to it or cut it while it is mapped. Windows also refuses to delete a mapped file, so a
// new version cannot be renamed over it (base/files.h's atomic write fails with "Access denied");
// the mapped file can be moved aside first (it is shared for that), after which the new file takes
// its name and the mapped bytes stay as they were. POSIX has no sharing modes, and a mapped file cut
// in place by another program would kill the reader (SIGBUS) at its next read of a lost page: there
// a file of up to kCopyLimit bytes (the domain databases are a few MiB) is read into memory instead
// of being mapped, so that nothing done to the file afterwards reaches the bytes; only a larger file
// is mapped, and is not guarded against a writer in place.
//
// An empty file maps to an empty span (the systems refuse to map nothing). Failures carry the
// operating system's sentence alone (base/os/error.h), with the code word "not_found" for a missing
// file. Any thread may open and read; a MappedFile is move-only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "base/os/file_ops.h"
#include "base/result.h"

namespace selk::base {

class MappedFile {
 public:
  // POSIX: files up to this size are copied into memory rather than mapped (see above).
  static constexpr size_t kCopyLimit = size_t{256} << 20;

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept { swap(other); }
  MappedFile& operator=(MappedFile&& other) noexcept {
    if (this != &other) {
      MappedFile dropped(std::move(*this));
      swap(other);
    }
    return *this;
  }
  ~MappedFile();

  // Opens `path` (UTF-8) and maps the whole file read-only. Fails when the file cannot be opened,
  // sized or mapped, or is larger than the address space.
  [[nodiscard]] static Result<MappedFile> open(const std::string& path);

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  void swap(MappedFile& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(file_, other.file_);
    std::swap(mapping_, other.mapping_);
    std::swap(copy_, other.copy_);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  os::FileHandle file_;
  os::FileHandle mapping_;           // the file-mapping object (Windows only)
  std::unique_ptr<uint8_t[]> copy_;  // the bytes when they were read rather than mapped (POSIX)
};

// The last-modified time of the file at `path` as the platform counts it (nanoseconds since 1970
// on POSIX, 100-nanosecond ticks since 1601 on Windows); only equality of two readings means
// anything. Fails with "{path}: {os error}" (code word
// "not_found" when nothing is there).
[[nodiscard]] Result<int64_t> file_modified_time(const std::string& path);

}  // namespace selk::base

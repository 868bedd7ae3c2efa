#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "base/mapped_file.h"
#include "base/os/error.h"
#include "base/os/file_ops.h"

namespace selk::base {

MappedFile::~MappedFile() {
  if (data_ != nullptr && copy_ == nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  os::FileHandle file;
  if (int code = os::open_for_reading(path, &file); code != 0) return os_error("", code);
  struct stat info {};
  if (::fstat(static_cast<int>(file.get()), &info) != 0) return os_error("", last_os_error());
  if (!S_ISREG(info.st_mode)) return os_error("", S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > std::numeric_limits<size_t>::max()) {
    return os_error("", EFBIG);
  }
  MappedFile mapped;
  mapped.size_ = static_cast<size_t>(info.st_size);
  if (mapped.size_ > 0 && mapped.size_ <= kCopyLimit) {
    mapped.copy_ = std::make_unique<uint8_t[]>(mapped.size_);
    size_t done = 0;
    while (done < mapped.size_) {
      size_t got = 0;
      if (int code = os::read_some(file, reinterpret_cast<char*>(mapped.copy_.get()) + done,
                                   mapped.size_ - done, &got);
          code != 0) {
        return os_error("", code);
      }
      if (got == 0) break;  // cut while being read: what was there
      done += got;
    }
    mapped.size_ = done;
    mapped.data_ = mapped.copy_.get();
    return mapped;
  }
  if (mapped.size_ > 0) {
    void* data = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, static_cast<int>(file.get()), 0);
    if (data == MAP_FAILED) {
      int code = last_os_error();
      mapped.size_ = 0;
      return os_error("", code);
    }
    mapped.data_ = static_cast<const uint8_t*>(data);
  }
  // The mapping stays valid without the descriptor, and nothing is gained by holding it: POSIX
  // cannot refuse other writers.
  return mapped;
}

Result<int64_t> file_modified_time(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_error(path, last_os_error());
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace selk::base

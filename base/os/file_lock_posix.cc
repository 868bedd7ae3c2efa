#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/os/error.h"
#include "base/os/file_lock.h"

namespace selk::base::os {

struct FileLock::Held {
  int fd = -1;
  ~Held() {
    if (fd >= 0) ::close(fd);  // closing the only descriptor drops the lock
  }
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

Result<FileLock> FileLock::acquire(const std::string& path) {
  auto held = std::make_unique<Held>();
  held->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held->fd < 0) return os_error(path, last_os_error());
  // flock, not fcntl: its lock belongs to the open file, so a second holder in the same process
  // is refused too.
  if (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = last_os_error();
    if (code == EWOULDBLOCK)
      return Error(std::string(kFileLockHeldCode), path + " is in use by another process");
    return os_error(path, code);
  }
  return FileLock(std::move(held));
}

}  // namespace selk::base::os

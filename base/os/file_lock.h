// An exclusive lock on a file, held for as long as its owner lives: at most one holder on the
// machine at a time, also between two holders in one process. The system drops it when the
// holding process ends, however it ends, so a killed holder leaves no stale lock behind.
//
// POSIX: flock(LOCK_EX | LOCK_NB) on the file opened 0600; Windows: the file opened with no
// sharing at all. The file is created when missing and left in place afterwards; its content is
// never read or written.
//
// Any thread may take or drop one.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace selk::base::os {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock on `path` without waiting. Fails with the code word kFileLockHeldCode and
  // "{path} is in use by another process" while another holder has it, or with the system's
  // sentence ("{path}: ...") when the file cannot be opened.
  [[nodiscard]] static Result<FileLock> acquire(const std::string& path);

 private:
  struct Held;
  explicit FileLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

inline constexpr std::string_view kFileLockHeldCode = "lock_held";

}  // namespace selk::base::os

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "base/os/error.h"
#include "base/os/file_ops.h"

namespace selk::base::os {

int FileHandle::close() {
  if (raw_ == kInvalid) return 0;
  int fd = static_cast<int>(std::exchange(raw_, kInvalid));
  // After EINTR Linux has already released the descriptor; retrying could close another one.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

namespace {
int fd_of(const FileHandle& file) { return static_cast<int>(file.get()); }
}  // namespace

int create_new_file(const std::string& path, bool private_file, FileHandle* out) {
  mode_t mode = private_file ? 0600 : 0666;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *out = FileHandle(fd);
  return 0;
}

int open_for_reading(const std::string& path, FileHandle* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *out = FileHandle(fd);
  return 0;
}

int handle_kind(const FileHandle& file, PathKind* kind) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return errno;
  *kind = S_ISREG(st.st_mode)   ? PathKind::kFile
          : S_ISDIR(st.st_mode) ? PathKind::kDirectory
                                : PathKind::kOther;
  return 0;
}

int read_some(const FileHandle& file, char* buffer, size_t size, size_t* got) {
  ssize_t n;
  do {
    n = ::read(fd_of(file), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<size_t>(n);
  return 0;
}

int write_all(const FileHandle& file, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_of(file), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int sync_file(const FileHandle& file) {
  while (::fsync(fd_of(file)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int replace_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int sync_directory(const std::string& path) {
  FileHandle dir;
  int fd;
  do {
    fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  dir = FileHandle(fd);
  return sync_file(dir);
}

int write_standard_error(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(2, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote == 0 ? EIO : errno;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return 0;
}

int copy_file(const std::string& from, const std::string& to) {
  FileHandle source;
  if (int rc = open_for_reading(from, &source); rc != 0) return rc;
  struct stat st;
  if (::fstat(static_cast<int>(source.get()), &st) != 0) return errno;
  int fd;
  do {
    fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  FileHandle target(fd);
  char buffer[64 * 1024];
  while (true) {
    size_t got = 0;
    if (int rc = read_some(source, buffer, sizeof buffer, &got); rc != 0) return rc;
    if (got == 0) break;
    if (int rc = write_all(target, buffer, got); rc != 0) return rc;
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return errno;
  return target.close();
}

int delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int make_directory(const std::string& path, bool private_dir) {
  return ::mkdir(path.c_str(), private_dir ? 0700 : 0777) == 0 ? 0 : errno;
}

int stat_path(const std::string& path, PathKind* kind, uint64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *kind = PathKind::kMissing;
      *size = 0;
      return 0;
    }
    return errno;
  }
  *kind = S_ISREG(st.st_mode)   ? PathKind::kFile
          : S_ISDIR(st.st_mode) ? PathKind::kDirectory
                                : PathKind::kOther;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int redirect_stderr(const std::string& path) {
  FileHandle log;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  log = FileHandle(fd);
  std::fflush(stderr);
  int rc;
  do {
    rc = ::dup2(fd, STDERR_FILENO);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? errno : 0;
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_exists(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // EPERM: it exists, under another account.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int list_directory(const std::string& path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  names->clear();
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int code = errno;
  ::closedir(dir);
  return code;
}

std::string program_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int not_found_code() { return ENOENT; }

int read_at(const FileHandle& file, uint64_t offset, char* buffer, size_t size, size_t* got) {
  ssize_t n;
  do {
    n = ::pread(fd_of(file), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<size_t>(n);
  return 0;
}

int open_for_writing(const std::string& path, bool append, FileHandle* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *out = FileHandle(fd);
  return 0;
}

int open_for_reading_no_link(const std::string& path, FileHandle* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *out = FileHandle(fd);
  return 0;
}

int restrict_to_owner(const std::string& path, bool* changed) {
  *changed = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if ((info.st_mode & 077) == 0) return 0;
  if (::chmod(path.c_str(), info.st_mode & 0700) != 0) return errno;
  *changed = true;
  return 0;
}

int status_no_follow(const std::string& path, NodeStatus* out) {
  struct stat info {};
  *out = NodeStatus{};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return errno;
  }
  if (S_ISLNK(info.st_mode)) {
    out->kind = PathKind::kOther;
    out->link = true;
  } else if (S_ISDIR(info.st_mode)) {
    out->kind = PathKind::kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    out->kind = PathKind::kFile;
    out->size = static_cast<uint64_t>(info.st_size);
  } else {
    out->kind = PathKind::kOther;
  }
  out->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return 0;
}

int link_refused_code() { return ELOOP; }

}  // namespace selk::base::os

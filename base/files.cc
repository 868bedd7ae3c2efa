#include "base/files.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/os/error.h"
#include "base/os/file_ops.h"
#include "base/path.h"

namespace selk::base {
namespace {

// Numbers the temporary files of this process, so two writers of one target in one process never
// pick the same name; the process id keeps other processes apart.
std::atomic<uint64_t> temp_counter{0};

// Tries this many names before giving up; only stale files of an earlier process with the same
// id can take a name, so one retry is almost always enough.
constexpr int kTempAttempts = 64;

// One lock per target path for the writers of this process. The temporary names already differ;
// the lock keeps their renames from racing, which Windows answers with "access denied" for all
// but one of them. Entries live only while a writer holds or waits for them.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> acquire(const std::string& path) {
    MutexLock guard(mutex_);
    auto& slot = locks_[path];
    auto lock = slot.lock();
    if (!lock) {
      lock = std::make_shared<std::mutex>();
      slot = lock;
    }
    return lock;
  }
  void release(const std::string& path) {
    MutexLock guard(mutex_);
    auto it = locks_.find(path);
    if (it != locks_.end() && it->second.expired()) locks_.erase(it);
  }

 private:
  Mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_ GUARDED_BY(mutex_);
};

PathLocks& path_locks() {
  static PathLocks* locks = new PathLocks();  // never destroyed: writers may run during exit
  return *locks;
}

// Holds the lock of one target path for the life of the object.
class PathLockHolder {
 public:
  explicit PathLockHolder(const std::string& path) : path_(path), lock_(path_locks().acquire(path)) {
    lock_->lock();
  }
  PathLockHolder(const PathLockHolder&) = delete;
  PathLockHolder& operator=(const PathLockHolder&) = delete;
  ~PathLockHolder() {
    lock_->unlock();
    lock_.reset();
    path_locks().release(path_);
  }

 private:
  std::string path_;
  std::shared_ptr<std::mutex> lock_;
};

std::string temp_name_for(const std::string& path, uint64_t n) {
  return replace_extension(path, std::to_string(os::process_id()) + "-" + std::to_string(n) + ".tmp");
}

}  // namespace

namespace {

Result<std::string> read_opened_file(const std::string& path, os::FileHandle file, size_t max_bytes) {
  os::PathKind kind = os::PathKind::kOther;
  if (int rc = os::handle_kind(file, &kind); rc != 0) return os_error(path, rc);
  if (kind != os::PathKind::kFile)
    return Error(std::string(kNotRegularCode), path + " is not a regular file");
  std::string content;
  uint64_t size = 0;
  if (os::stat_path(path, &kind, &size) == 0 && size <= max_bytes) content.reserve(static_cast<size_t>(size));
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (int rc = os::read_some(file, buffer, sizeof buffer, &got); rc != 0) return os_error(path, rc);
    if (got == 0) break;
    // The size is checked as the bytes come, so a file that grows while it is read is cut off too.
    if (content.size() + got > max_bytes) {
      return Error(std::string(kTooLargeCode),
                   path + ": the file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, got);
  }
  return content;
}

}  // namespace

Result<std::string> read_file(const std::string& path, size_t max_bytes) {
  os::FileHandle file;
  if (int rc = os::open_for_reading(path, &file); rc != 0) return os_error(path, rc);
  return read_opened_file(path, std::move(file), max_bytes);
}

Result<std::string> read_file_no_link(const std::string& path, size_t max_bytes) {
  os::FileHandle file;
  if (int rc = os::open_for_reading_no_link(path, &file); rc != 0) return os_error(path, rc);
  return read_opened_file(path, std::move(file), max_bytes);
}

Status write_file_atomically(const std::string& path, std::string_view bytes, const WriteOptions& options) {
  WriteStep ignored = WriteStep::kNone;
  WriteStep& step = options.failed_step != nullptr ? *options.failed_step : ignored;
  step = WriteStep::kCreate;
  std::string folder = parent_path(path);
  if (!folder.empty()) SELK_TRY(create_directories(folder, options.private_file));

  PathLockHolder hold(path);
  os::FileHandle file;
  std::string temp;
  int rc = 0;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp = temp_name_for(path, temp_counter.fetch_add(1));
    rc = os::create_new_file(temp, options.private_file, &file);
    if (rc == 0 || !os_error_is_exists(rc)) break;
  }
  if (rc != 0) return os_error(temp, rc);
  step = WriteStep::kWrite;

  // From here on the temporary file is ours: every failure removes it, so none is left behind.
  auto fail = [&](Error error) -> Status {
    file.reset();
    (void)os::delete_file(temp);
    return error;
  };
  if ((rc = os::write_all(file, bytes.data(), bytes.size())) != 0) return fail(os_error("", rc));
  // A flush that fails means the bytes may not be on the disk: renaming them over the old content
  // could replace good data by lost data, so the write fails instead.
  if ((rc = os::sync_file(file)) != 0) return fail(os_error("", rc));
  if ((rc = file.close()) != 0) return fail(os_error("", rc));
  step = WriteStep::kRename;
  if ((rc = os::replace_file(temp, path)) != 0) return fail(os_error(path, rc));
  step = WriteStep::kNone;
  // The new content is in place; a folder that cannot be flushed does not undo that.
  (void)os::sync_directory(folder);
  return ok_status();
}

Status create_directories(const std::string& path, bool private_dirs) {
  // Walk up to the first folder that exists, then create the missing ones top-down.
  std::vector<std::string> missing;
  std::string current = path;
  while (!current.empty()) {
    os::PathKind kind;
    uint64_t size;
    if (int rc = os::stat_path(current, &kind, &size); rc != 0) return os_error(path, rc);
    if (kind == os::PathKind::kDirectory) break;
    missing.push_back(current);
    std::string parent = parent_path(current);
    if (parent == current) break;
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    int rc = os::make_directory(*it, private_dirs);
    // Another thread or process may have made it meanwhile; a file of that name is still an error.
    if (rc != 0 && !(os_error_is_exists(rc) && is_directory(*it))) return os_error(path, rc);
  }
  return ok_status();
}

Status remove_file(const std::string& path) {
  int rc = os::delete_file(path);
  if (rc != 0 && !os_error_is_not_found(rc)) return os_error(path, rc);
  return ok_status();
}

Status copy_file(const std::string& from, const std::string& to) {
  if (int rc = os::copy_file(from, to); rc != 0) return os_error("", rc);
  return ok_status();
}

Status rename_file(const std::string& from, const std::string& to) {
  if (int rc = os::replace_file(from, to); rc != 0) return os_error(from, rc);
  return ok_status();
}

Result<std::string> rename_aside(const std::string& path, std::string_view extension) {
  std::string aside = replace_extension(path, extension);
  for (int n = 2; path_exists(aside); ++n) {
    aside = replace_extension(path, std::string(extension) + "-" + std::to_string(n));
  }
  SELK_TRY(rename_file(path, aside));
  return aside;
}

namespace {

// The writer's process number in a temporary file's name "{stem}.{pid}-{n}.tmp", or none.
std::optional<uint32_t> temp_file_owner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tail = name.substr(dot + 1);
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size() || dash > 10)
    return std::nullopt;
  uint64_t pid = 0;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i == dash) continue;
    if (tail[i] < '0' || tail[i] > '9') return std::nullopt;
    if (i < dash) pid = pid * 10 + static_cast<uint64_t>(tail[i] - '0');
  }
  if (pid > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(pid);
}

}  // namespace

size_t remove_stale_temp_files(const std::string& folder) {
  std::vector<std::string> names;
  if (os::list_directory(folder, &names) != 0) return 0;
  size_t removed = 0;
  for (const std::string& name : names) {
    std::optional<uint32_t> owner = temp_file_owner(name);
    if (!owner || *owner == os::process_id() || os::process_exists(*owner)) continue;
    if (os::delete_file(join_path(folder, name)) == 0) ++removed;
  }
  return removed;
}

Result<uint64_t> file_size(const std::string& path) {
  os::PathKind kind;
  uint64_t size = 0;
  if (int rc = os::stat_path(path, &kind, &size); rc != 0) return os_error(path, rc);
  if (kind == os::PathKind::kMissing) return os_error(path, os::not_found_code());
  return size;
}

bool path_exists(const std::string& path) {
  os::PathKind kind;
  uint64_t size;
  return os::stat_path(path, &kind, &size) == 0 && kind != os::PathKind::kMissing;
}

bool is_directory(const std::string& path) {
  os::PathKind kind;
  uint64_t size;
  return os::stat_path(path, &kind, &size) == 0 && kind == os::PathKind::kDirectory;
}

Status redirect_stderr_to_file(const std::string& path) {
  if (int rc = os::redirect_stderr(path); rc != 0) return os_error(path, rc);
  return ok_status();
}

Result<os::NodeStatus> path_status(const std::string& path) {
  os::NodeStatus status;
  if (int rc = os::status_no_follow(path, &status); rc != 0) return os_error(path, rc);
  return status;
}

Result<StreamFile> StreamFile::open_for_reading(const std::string& path) {
  os::FileHandle handle;
  if (int rc = os::open_for_reading_no_link(path, &handle); rc != 0) return os_error(path, rc);
  return StreamFile(path, std::move(handle));
}

Result<StreamFile> StreamFile::open_for_writing(const std::string& path, bool append) {
  os::FileHandle handle;
  if (int rc = os::open_for_writing(path, append, &handle); rc != 0) return os_error(path, rc);
  return StreamFile(path, std::move(handle));
}

Result<size_t> StreamFile::read(char* data, size_t size) {
  size_t got = 0;
  if (int rc = os::read_some(handle_, data, size, &got); rc != 0) return os_error(path_, rc);
  return got;
}

Status StreamFile::read_exactly_at(uint64_t offset, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t got = 0;
    if (int rc = os::read_at(handle_, offset + done, data + done, size - done, &got); rc != 0)
      return os_error(path_, rc);
    if (got == 0) return Error(path_ + ": the file ends before byte " + std::to_string(offset + size));
    done += got;
  }
  return ok_status();
}

Status StreamFile::write(std::string_view bytes) {
  if (int rc = os::write_all(handle_, bytes.data(), bytes.size()); rc != 0) return os_error(path_, rc);
  return ok_status();
}

Status StreamFile::sync() {
  if (int rc = os::sync_file(handle_); rc != 0) return os_error(path_, rc);
  return ok_status();
}

Status StreamFile::close() {
  if (int rc = handle_.close(); rc != 0) return os_error(path_, rc);
  return ok_status();
}

}  // namespace selk::base

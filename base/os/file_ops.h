// The system calls under base/files.h, one implementation per platform (file_ops_posix.cc,
// file_ops_win.cc). Functions return 0 or the system's error code (base/os/error.h turns it into a
// sentence); they compose no messages. Any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace selk::base::os {

// An open file: a descriptor on POSIX, a HANDLE on Windows. Closed when dropped; move-only.
class FileHandle {
 public:
  static constexpr intptr_t kInvalid = -1;  // also INVALID_HANDLE_VALUE

  FileHandle() = default;
  explicit FileHandle(intptr_t raw) : raw_(raw) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : raw_(std::exchange(other.raw_, kInvalid)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      raw_ = std::exchange(other.raw_, kInvalid);
    }
    return *this;
  }
  ~FileHandle() { reset(); }

  bool valid() const { return raw_ != kInvalid; }
  intptr_t get() const { return raw_; }
  // Closes the file and reports the system's code for a failed close (0 when it closed).
  int close();
  void reset() { (void)close(); }

 private:
  intptr_t raw_ = kInvalid;
};

enum class PathKind { kMissing, kFile, kDirectory, kOther };

// Creates a new file for writing; fails with the "exists" code when the name is taken.
int create_new_file(const std::string& path, bool private_file, FileHandle* out);
// Opens for reading without waiting for a writer (a FIFO at `path` does not block the open).
int open_for_reading(const std::string& path, FileHandle* out);
// What the open file is: kFile for a regular file, kDirectory, or kOther (a FIFO, a device).
int handle_kind(const FileHandle& file, PathKind* kind);
// Reads up to `size` bytes; `*got` is 0 at the end of the file. Retries interrupted reads.
int read_some(const FileHandle& file, char* buffer, size_t size, size_t* got);
// Writes every byte, retrying short and interrupted writes.
int write_all(const FileHandle& file, const char* data, size_t size);
// Flushes the file's data and metadata to the disk.
int sync_file(const FileHandle& file);
// Renames `from` over `to`, replacing it; write-through on Windows.
int replace_file(const std::string& from, const std::string& to);
// Flushes a folder's entries to the disk (POSIX); nothing on Windows, whose rename is write-through.
int sync_directory(const std::string& path);
int delete_file(const std::string& path);
// Creates one folder, private when asked (see create_directories in base/files.h); the "exists"
// code when something is there already.
int make_directory(const std::string& path, bool private_dir);
// What is at `path`, and the size of a file; a missing path is kMissing with 0, not an error.
int stat_path(const std::string& path, PathKind* kind, uint64_t* size);
int redirect_stderr(const std::string& path);
// Writes every byte to descriptor 2, bypassing the C runtime's stream: a process started without
// standard error (a Windows service) keeps a dead stream even after redirect_stderr gave
// descriptor 2 a file.
int write_standard_error(const char* data, size_t size);
// The running process's id.
uint32_t process_id();
// Whether a process with this number exists now (a number the system does not know: false).
bool process_exists(uint32_t pid);
// The names of the entries of a folder, "." and ".." left out, in no particular order.
int list_directory(const std::string& path, std::vector<std::string>* names);
// The running program's full path; empty when the system does not say.
std::string program_path();
// The code of a file that does not exist (ENOENT, ERROR_FILE_NOT_FOUND).
int not_found_code();

// Reads up to `size` bytes at `offset` without moving the file's position for other reads;
// `*got` is 0 at or past the end of the file.
int read_at(const FileHandle& file, uint64_t offset, char* buffer, size_t size, size_t* got);

// Opens `path` for writing, created when missing, without following a link there: a symbolic link
// (POSIX) or name-surrogate reparse point (Windows) at `path` is refused at the moment of opening.
// With `append` writes go to the end; otherwise the file is emptied first.
int open_for_writing(const std::string& path, bool append, FileHandle* out);
// open_for_reading that refuses a link at `path` the same way (and, like it, does not wait on a FIFO).
int open_for_reading_no_link(const std::string& path, FileHandle* out);

// What is at a path itself, a link not followed.
struct NodeStatus {
  PathKind kind = PathKind::kMissing;
  bool link = false;     // a symbolic link or name-surrogate reparse point (kind is then kOther)
  uint64_t size = 0;     // of a file
  int64_t modified = 0;  // last write: ns since 1970 (POSIX), 100-ns ticks since 1601 (Windows)
};
// A missing path is kMissing, not an error.
int status_no_follow(const std::string& path, NodeStatus* out);
// The code of a refused link (ELOOP, ERROR_CANT_ACCESS_FILE).
int link_refused_code();
// Takes every permission of the group and of others off the file at `path` (POSIX: mode & 0700);
// `*changed` says whether there were any. Windows: nothing is examined or changed (its files for
// secrets are private by their DACL from their creation), `*changed` is false.
int restrict_to_owner(const std::string& path, bool* changed);

// Copies a file's contents and attributes (POSIX: its permission bits) over `to`, replacing a file
// there; Windows CopyFileExW.
int copy_file(const std::string& from, const std::string& to);

}  // namespace selk::base::os

// Whole-file reads, atomic whole-file writes and the few folder operations around them.
//
// Paths are UTF-8 text (see base/path.h); on Windows they go to the wide Win32 entry points, and a
// path that is not valid UTF-8 fails with the system's "no mapping" error. Every failure is an
// Error whose sentence names the path and gives the system's text (base/os/error.h); a missing
// file or folder carries the code word "not_found".
//
// All functions may be called from any thread. Two writers of one file at the same moment, in one
// process or in two, never share a temporary file: the one whose rename comes last wins, and a
// reader sees either the old or a new content whole, never a mixture or a cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/os/error.h"
#include "base/os/file_ops.h"
#include "base/result.h"

namespace selk::base {

// The code word of a file larger than its reader allows, and its test; a missing file's is
// kNotFoundCode (is_not_found, base/os/error.h).
inline constexpr std::string_view kTooLargeCode = "too_large";
inline bool is_too_large(const Error& error) { return error.code() == kTooLargeCode; }
// The code word of a path that holds something other than a regular file (a FIFO, a folder, a
// device), which a reader refuses rather than wait on it.
inline constexpr std::string_view kNotRegularCode = "not_regular";
inline bool is_not_regular(const Error& error) { return error.code() == kNotRegularCode; }

// Big enough for every state and settings file; callers reading something larger say so.
inline constexpr size_t kDefaultMaxFileBytes = 16 * 1024 * 1024;

// The step of write_file_atomically that failed: creating the folder or the temporary file,
// writing and flushing it, or renaming it over the target.
enum class WriteStep { kNone, kCreate, kWrite, kRename };

struct WriteOptions {
  // Create the file private from its first byte. POSIX: mode 0600, and folders that the write has to
  // create get 0700. Windows: a protected DACL granting full access to SYSTEM and to the user the
  // process runs as (one and the same account for the service), set on the temporary file at its
  // creation, so the content is never readable by others, not even before the rename.
  bool private_file = false;
  // When set, receives the step that failed (kNone on success), for callers whose sentences
  // follow the step.
  WriteStep* failed_step = nullptr;
};

// The whole content of `path`. More than `max_bytes` fails with "{path}: the file is larger than
// {max_bytes} bytes" (code word "too_large") without reading it all. Anything but a regular file
// (a FIFO, which would otherwise wait for a writer for ever, a folder, a device) fails at once with
// "{path} is not a regular file" (code word "not_regular").
Result<std::string> read_file(const std::string& path, size_t max_bytes = kDefaultMaxFileBytes);
// read_file for a path another account may have prepared: a symbolic link (POSIX) or
// name-surrogate reparse point (Windows) at `path` is refused at the moment of opening, so one
// swapped in after a check cannot redirect the read; the opened file must be a regular file.
Result<std::string> read_file_no_link(const std::string& path, size_t max_bytes = kDefaultMaxFileBytes);

// Replaces the content of `path` by `bytes` so that a crash or a power loss at any moment leaves the
// old content or the new one whole:
//   1. the parent folder is created with its missing ancestors; failure: "{folder}: {os error}";
//   2. a temporary file of a name no other writer uses is created beside the target (the target's
//      name with its extension replaced by "{pid}-{n}.tmp", gate.json -> gate.4711-3.tmp);
//      failure: "{temporary path}: {os error}";
//   3. all bytes are written and flushed to the disk; failure: the system's text alone;
//   4. the temporary file is renamed over the target (replacing it, write-through on Windows) and,
//      on POSIX, the folder is flushed; failure of the rename: "{path}: {os error}".
// On every failure the target keeps its previous content and the temporary file is removed.
Status write_file_atomically(const std::string& path, std::string_view bytes,
                             const WriteOptions& options = {});

// Creates `path` and every missing ancestor; an existing folder is success. With `private_dirs`
// set, the folders it creates are private (existing ones are left as they are): mode 0700 on POSIX;
// on Windows the private file's protected DACL (SYSTEM and the process's user, no entry taken from
// the parent), passed on to what is created inside.
// Failure: "{path}: {os error}", with the error of the first folder that could not be made.
Status create_directories(const std::string& path, bool private_dirs = false);

// Deletes the file `path`. A file that does not exist is success.
Status remove_file(const std::string& path);

// Renames `from` to `to`, replacing a file at `to`. Failure: "{from}: {os error}".
Status rename_file(const std::string& from, const std::string& to);

// Copies the file `from` with its attributes to `to`, replacing a file there. Failure: the system's
// sentence alone (either path may be at fault).
Status copy_file(const std::string& from, const std::string& to);

// Sets a file aside under its name with the extension replaced by `extension` (gate.json ->
// gate.corrupt for "corrupt"), or when that name is taken by an earlier set-aside, the first free
// one of gate.corrupt-2, gate.corrupt-3, ...; earlier ones are kept. Returns the new path; a
// failed rename is "{path}: {os error}".
Result<std::string> rename_aside(const std::string& path, std::string_view extension);

// Removes the temporary files that write_file_atomically leaves in `folder` when its process is
// killed between creating and renaming one ({stem}.{pid}-{n}.tmp), of processes that are gone; a
// live process's, this one's included, stay. They may hold a secret's new content. Returns how
// many went; a folder that cannot be listed and files that cannot be removed are passed over.
size_t remove_stale_temp_files(const std::string& folder);

// The size of the file in bytes. Failure: "{path}: {os error}" (code word "not_found" when missing).
Result<uint64_t> file_size(const std::string& path);

// True when something (a file or a folder) exists at `path`.
bool path_exists(const std::string& path);

// True when `path` is a folder.
bool is_directory(const std::string& path);

// Opens `path` for appending (created when missing; on Windows shared for reading, writing and
// deletion) and makes it the process's standard error, both the C runtime's stream and the
// system's handle, until the process ends. Failure: "{path}: {os error}", and standard error
// stays as it was. Call it before other threads write to standard error.
Status redirect_stderr_to_file(const std::string& path);

// What is at `path` itself, a symbolic link or name-surrogate reparse point not followed (see
// base/os/file_ops.h NodeStatus; a missing path is kMissing). Failure: "{path}: {os error}".
Result<os::NodeStatus> path_status(const std::string& path);

// A file open for reading or writing piece by piece, for files too large to hold whole. Neither
// opening follows a link at the path: one is refused then and there ("{path}: {os error}"), so a
// check made before cannot be undone by swapping a link in. Move-only; closed when dropped; one
// thread at a time. Every failure is "{path}: {os error}".
class StreamFile {
 public:
  [[nodiscard]] static Result<StreamFile> open_for_reading(const std::string& path);
  // Created when missing; `append` writes at the end, otherwise the file is emptied first.
  [[nodiscard]] static Result<StreamFile> open_for_writing(const std::string& path, bool append);

  // Up to `size` bytes into `data`; 0 at the end of the file.
  [[nodiscard]] Result<size_t> read(char* data, size_t size);
  // Exactly `size` bytes at `offset`, or "{path}: the file ends before byte {offset + size}" (or
  // the system's error). Leaves the position of read() alone.
  [[nodiscard]] Status read_exactly_at(uint64_t offset, char* data, size_t size);
  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes the data to the disk.
  [[nodiscard]] Status sync();
  [[nodiscard]] Status close();

 private:
  StreamFile(std::string path, os::FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
  std::string path_;
  os::FileHandle handle_;
};

}  // namespace selk::base

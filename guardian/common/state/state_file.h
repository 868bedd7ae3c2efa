// The one way the guardian writes a state file.
#pragma once

#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/files.h"
#include "base/result.h"
#include "guardian/common/state/state_file_read.h"

namespace selk::guardian {

// Replaces the whole content of the state file `path` by `bytes` so that a reader, or the guardian
// after a crash or power loss, finds the old content or the new one, never a part (see
// base::write_file_atomically for the steps and the error sentences). The file is private from its
// first byte: mode 0600 in a folder created 0700 on POSIX; on Windows a protected DACL for SYSTEM
// and the account the guardian runs as (SYSTEM alone for the service, also the user in a
// development run). The parent folder chain is created when missing. On failure the previous
// content is untouched and no temporary file is left behind.
// Any thread may call it; writers of one file at the same moment never share a temporary file.
base::Status write_file_atomically(const std::string& path, std::string_view bytes);

// Writes the state file `name` into `state_dir` with write_file_atomically. A failure is logged as
// "could not save {name}: {error}" and returned with that sentence under the code word "internal",
// for the request whose change could not be kept; the error names the path and the system's reason,
// never the content.
[[nodiscard]] base::Status save_state_file(const std::string& state_dir, std::string_view name,
                                           std::string_view text);

// Renames a state file that cannot be decoded to the same name with the extension "corrupt"
// (gate.json -> gate.corrupt; earlier set-asides are kept as gate.corrupt-2, ...). A failed rename
// is logged as "could not set {path} aside: {error}".
void set_aside_corrupt(const std::string& path);

// Reads the state file `path` as one T written as JSON (an object or the array form, surrounded
// by nothing but white space; unknown keys ignored; a key given twice refused):
//   - the file does not exist: kAbsent;
//   - it cannot be read otherwise (a FIFO or a folder in its place among them, refused at once):
//     kUnreadable with the system's sentence, the file left in place;
//   - it does not decode (also when empty): it is set aside as .corrupt and the result is
//     kUnreadable with the JSON reader's message ending " at line L column C".
// Files over base::kDefaultMaxFileBytes count as unreadable and are left in place.
template <typename T>
StateFileRead<T> read_state_file(const std::string& path) {
  StateFileRead<T> result;
  base::Result<std::string> bytes = base::read_file(path);
  if (!bytes.ok()) {
    if (base::is_not_found(bytes.error())) return result;
    result.outcome = StateFileOutcome::kUnreadable;
    result.error = bytes.error().message();
    return result;
  }
  base::Result<T> decoded = base::json::from_text<T>(*bytes);
  if (!decoded.ok()) {
    set_aside_corrupt(path);
    result.outcome = StateFileOutcome::kUnreadable;
    result.error = decoded.error().message();
    result.undecodable = true;
    return result;
  }
  result.outcome = StateFileOutcome::kRead;
  result.value = std::move(decoded).value();
  return result;
}

}  // namespace selk::guardian

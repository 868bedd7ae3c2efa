// The one way the guardian writes a state file.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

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

}  // namespace selk::guardian

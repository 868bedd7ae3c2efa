// A file that must not exist yet, readable by its owner only, written whole or not at all: what a
// secret (a key, a ticket) is handed over in.
#pragma once

#include <string>
#include <string_view>

namespace selk::base {

// Creates `path` (refused when anything is there already) for its owner only and writes `bytes`
// into it, flushed to the disk first when `sync`. A failure after the creation deletes the file
// again, so that no cut copy is left for a later reader. Returns 0 or the operating system's code
// (base/os/error.h: os_error, os_error_is_exists).
int write_new_private_file(const std::string& path, std::string_view bytes, bool sync);

}  // namespace selk::base

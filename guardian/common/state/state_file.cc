#include "guardian/common/state/state_file.h"

#include "base/files.h"

namespace selk::guardian {

base::Status write_file_atomically(const std::string& path, std::string_view bytes) {
  return base::write_file_atomically(path, bytes, {.private_file = true});
}

void set_aside_corrupt(const std::string& path) { (void)base::rename_aside(path, "corrupt"); }

}  // namespace selk::guardian

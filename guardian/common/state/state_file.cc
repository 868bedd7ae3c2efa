#include "guardian/common/state/state_file.h"

#include "base/files.h"
#include "base/path.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {

base::Status write_file_atomically(const std::string& path, std::string_view bytes) {
  return base::write_file_atomically(path, bytes, {.private_file = true});
}

base::Status save_state_file(const std::string& state_dir, std::string_view name, std::string_view text) {
  base::Status status = write_file_atomically(base::join_path(state_dir, name), text);
  if (status.ok()) return status;
  std::string sentence = "could not save " + std::string(name) + ": " + status.error().message();
  log_line(sentence);
  return base::Error("internal", std::move(sentence));
}

void set_aside_corrupt(const std::string& path) {
  // A file that stays in place would be read, and refused, at every start: say so.
  if (base::Result<std::string> aside = base::rename_aside(path, "corrupt"); !aside.ok()) {
    log_line("could not set " + path + " aside: " + aside.error().message());
  }
}

}  // namespace selk::guardian

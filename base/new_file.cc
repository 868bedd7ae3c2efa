#include "base/new_file.h"

#include "base/os/file_ops.h"

namespace selk::base {

int write_new_private_file(const std::string& path, std::string_view bytes, bool sync) {
  os::FileHandle file;
  if (int code = os::create_new_file(path, /*private_file=*/true, &file); code != 0) return code;
  int code = os::write_all(file, bytes.data(), bytes.size());
  if (code == 0 && sync) code = os::sync_file(file);
  if (code == 0) code = file.close();
  if (code != 0) {
    file.reset();
    (void)os::delete_file(path);
  }
  return code;
}

}  // namespace selk::base

// Reading an executable's version resource, and the description and name taken from it.
//
// `VersionResources` is the seam to the system (version_resource_win.cc; tests use
// testing/fake_version_resources.h). `file_description` and `app_name_for` are pure over it and may
// be called from any thread that may call the reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selk::app::platform {

// One file's version block, read once.
class VersionBlock {
 public:
  virtual ~VersionBlock() = default;
  // The raw value of `sub_block` (such as "\VarFileInfo\Translation"); none when the block has none.
  virtual std::optional<std::vector<std::uint8_t>> bytes(std::string_view sub_block) const = 0;
  // A text value as the block holds it: UTF-16 units, as many as the system reports (often with
  // the terminating NUL); none when the block has none.
  virtual std::optional<std::u16string> text(std::string_view sub_block) const = 0;
};

class VersionResources {
 public:
  virtual ~VersionResources() = default;
  // The version block of the file at `path`; null when the file has none, its size is outside
  // 1 byte to 4 MiB, or it cannot be read.
  virtual std::unique_ptr<VersionBlock> open(std::string_view path) const = 0;
};

// The Windows reader (GetFileVersionInfoW, VerQueryValueW). Windows build only.
std::unique_ptr<VersionResources> system_version_resources();

// The file's description: "\StringFileInfo\{language}{code page}\FileDescription" for the first
// four translation entries (lower-case hexadecimal), then for 040904b0 and 040904e4; a candidate
// shorter than 2 units, or blank once cut at its first NUL and trimmed, is skipped. None when no
// candidate gives a text.
std::optional<std::string> file_description(const VersionResources& resources, std::string_view path);

// app_name_for (foreground.h) over the file's own description.
std::string app_name_for(const VersionResources& resources, std::string_view path);

}  // namespace selk::app::platform

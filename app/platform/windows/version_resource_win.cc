#include <windows.h>

#include "app/platform/windows/version_resource.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {
namespace {

constexpr DWORD kMaxBlockBytes = 4 * 1024 * 1024;

class Win32VersionBlock final : public VersionBlock {
 public:
  explicit Win32VersionBlock(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

  std::optional<std::vector<std::uint8_t>> bytes(std::string_view sub_block) const override {
    void* value = nullptr;
    UINT length = 0;
    if (!query(sub_block, &value, &length)) return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(value);
    return std::vector<std::uint8_t>(p, p + length);
  }

  std::optional<std::u16string> text(std::string_view sub_block) const override {
    void* value = nullptr;
    UINT length = 0;  // in characters for a text value
    if (!query(sub_block, &value, &length)) return std::nullopt;
    return std::u16string(static_cast<const char16_t*>(value), length);
  }

 private:
  // The value must lie inside the block; the system points into it.
  bool query(std::string_view sub_block, void** value, UINT* length) const {
    std::optional<std::wstring> wide = base::win::to_wide(sub_block);
    if (!wide) return false;
    if (!VerQueryValueW(data_.data(), wide->c_str(), value, length) || *value == nullptr) return false;
    return true;
  }

  std::vector<std::uint8_t> data_;
};

class Win32VersionResources final : public VersionResources {
 public:
  std::unique_ptr<VersionBlock> open(std::string_view path) const override {
    std::optional<std::wstring> wide = base::win::to_wide(path);
    if (!wide) return nullptr;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(wide->c_str(), &ignored);
    if (size < 1 || size > kMaxBlockBytes) return nullptr;
    std::vector<std::uint8_t> data(size, 0);
    if (!GetFileVersionInfoW(wide->c_str(), 0, size, data.data())) return nullptr;
    return std::make_unique<Win32VersionBlock>(std::move(data));
  }
};

}  // namespace

std::unique_ptr<VersionResources> system_version_resources() {
  return std::make_unique<Win32VersionResources>();
}

}  // namespace selk::app::platform

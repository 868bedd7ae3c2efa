#include "app/platform/windows/version_resource.h"

#include <cstdio>

#include "app/platform/windows/foreground.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::app::platform {
namespace {

constexpr std::size_t kMaxTranslations = 4;

std::string description_path(std::uint16_t language, std::uint16_t code_page) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "\\StringFileInfo\\%04x%04x\\FileDescription", language, code_page);
  return buffer;
}

}  // namespace

std::optional<std::string> file_description(const VersionResources& resources, std::string_view path) {
  std::unique_ptr<VersionBlock> block = resources.open(path);
  if (!block) return std::nullopt;

  std::vector<std::string> candidates;
  if (std::optional<std::vector<std::uint8_t>> t = block->bytes("\\VarFileInfo\\Translation");
      t && t->size() >= 4) {
    for (std::size_t i = 0; i + 4 <= t->size() && candidates.size() < kMaxTranslations; i += 4) {
      // Little-endian: a 16-bit language, then a 16-bit code page.
      auto language = static_cast<std::uint16_t>((*t)[i] | ((*t)[i + 1] << 8));
      auto code_page = static_cast<std::uint16_t>((*t)[i + 2] | ((*t)[i + 3] << 8));
      candidates.push_back(description_path(language, code_page));
    }
  }
  candidates.push_back("\\StringFileInfo\\040904b0\\FileDescription");
  candidates.push_back("\\StringFileInfo\\040904e4\\FileDescription");

  for (const std::string& candidate : candidates) {
    std::optional<std::u16string> units = block->text(candidate);
    if (!units || units->size() < 2) continue;
    std::u16string_view view = *units;
    view = view.substr(0, view.find(u'\0'));
    std::string text = base::utf16_to_utf8_lenient(view);
    std::string_view trimmed = base::trim_white_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::string app_name_for(const VersionResources& resources, std::string_view path) {
  return app_name_for(path, file_description(resources, path));
}

}  // namespace selk::app::platform

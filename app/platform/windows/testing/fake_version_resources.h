// Version blocks held in memory, by file path, for the tests of the description rules.
#pragma once

#include <map>
#include <string>

#include "app/platform/windows/version_resource.h"

namespace selk::app::platform::testing {

struct FakeVersionBlock final : VersionBlock {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> byte_values;
  std::map<std::string, std::u16string, std::less<>> text_values;

  std::optional<std::vector<std::uint8_t>> bytes(std::string_view sub_block) const override {
    auto it = byte_values.find(sub_block);
    if (it == byte_values.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::u16string> text(std::string_view sub_block) const override {
    auto it = text_values.find(sub_block);
    if (it == text_values.end()) return std::nullopt;
    return it->second;
  }
};

struct FakeVersionResources final : VersionResources {
  std::map<std::string, FakeVersionBlock, std::less<>> files;

  std::unique_ptr<VersionBlock> open(std::string_view path) const override {
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    return std::make_unique<FakeVersionBlock>(it->second);
  }
};

}  // namespace selk::app::platform::testing

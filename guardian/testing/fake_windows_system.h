// A registry, adapter list and folder ACLs held in maps, for tests of code that reads the machine
// through WindowsSystem. Whatever a test leaves unset reads as missing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guardian/common/platform/windows_system.h"

namespace selk::guardian::testing {

class FakeWindowsSystem final : public WindowsSystem {
 public:
  std::map<std::pair<std::string, std::string>, std::string> strings;  // (key, name) -> value
  std::map<std::pair<std::string, std::string>, uint32_t> dwords;      // (key, name) -> value
  std::vector<AdapterInfo> adapters;
  std::map<std::string, std::vector<std::string>> trustees;  // explicit entries by folder

  std::optional<std::string> reg_read_string(const std::string& key, const std::string& name) override {
    auto it = strings.find({key, name});
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) override {
    auto it = dwords.find({key, name});
    return it == dwords.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
  std::vector<AdapterInfo> list_adapters() override { return adapters; }
  std::optional<std::vector<std::string>> folder_explicit_trustees(const std::string& folder) override {
    auto it = trustees.find(folder);
    return it == trustees.end() ? std::nullopt : std::optional<std::vector<std::string>>(it->second);
  }

  // A string value of the key `parent\child`, the shape of per-adapter keys.
  void set(std::string_view parent, std::string_view child, const std::string& name, std::string value) {
    strings[{std::string(parent) + "\\" + std::string(child), name}] = std::move(value);
  }
};

}  // namespace selk::guardian::testing

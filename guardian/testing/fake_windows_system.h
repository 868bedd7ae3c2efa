// A registry, adapter list and folder descriptors held in maps, for tests of code that reads the
// machine through WindowsSystem. Whatever a test leaves unset reads as missing. The two folder
// changes are recorded in `folder_calls` ("make {folder} {dacl}", "take over {folder} {dacl}") and
// carried out on the map as Windows would: a made folder also exists on disk, owned by the system
// account; a taken-over one is the system account's with only the given entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "guardian/common/platform/windows_system.h"

namespace selk::guardian::testing {

class FakeWindowsSystem final : public WindowsSystem {
 public:
  std::map<std::pair<std::string, std::string>, std::string> strings;  // (key, name) -> value
  std::map<std::pair<std::string, std::string>, uint32_t> dwords;      // (key, name) -> value
  std::vector<AdapterInfo> adapters;
  std::map<std::string, FolderSecurity> folders;  // by path
  std::vector<std::string> folder_calls;
  // A folder change whose path contains this text fails with "{folder}: Access is denied. (os error 5)".
  std::string refuse_folder;

  std::optional<std::string> reg_read_string(const std::string& key, const std::string& name) override {
    auto it = strings.find({key, name});
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) override {
    auto it = dwords.find({key, name});
    return it == dwords.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
  std::vector<AdapterInfo> list_adapters() override { return adapters; }
  std::optional<FolderSecurity> folder_security(const std::string& folder) override {
    auto it = folders.find(folder);
    return it == folders.end() ? std::nullopt : std::optional<FolderSecurity>(it->second);
  }
  base::Status make_protected_folder(const std::string& folder, std::string_view dacl_sddl) override {
    folder_calls.push_back("make " + folder + " " + std::string(dacl_sddl));
    if (refused(folder)) return denied(folder);
    SELK_TRY(base::create_directories(folder));
    folders[folder] =
        FolderSecurity{false, std::string(kSystemAccountSid), false, false, {std::string(kSystemAccountSid)}};
    return base::ok_status();
  }
  base::Status take_over_folder(const std::string& folder, std::string_view dacl_sddl) override {
    folder_calls.push_back("take over " + folder + " " + std::string(dacl_sddl));
    if (refused(folder)) return denied(folder);
    folders[folder] =
        FolderSecurity{false, std::string(kSystemAccountSid), false, false, {std::string(kSystemAccountSid)}};
    return base::ok_status();
  }

  // A string value of the key `parent\child`, the shape of per-adapter keys.
  void set(std::string_view parent, std::string_view child, const std::string& name, std::string value) {
    strings[{std::string(parent) + "\\" + std::string(child), name}] = std::move(value);
  }
  // A protected folder of the system account whose explicit entries name `trustees`.
  void set_trustees(const std::string& folder, std::vector<std::string> trustees) {
    folders[folder] =
        FolderSecurity{false, std::string(kSystemAccountSid), false, false, std::move(trustees)};
  }

 private:
  bool refused(const std::string& folder) const {
    return !refuse_folder.empty() && folder.find(refuse_folder) != std::string::npos;
  }
  static base::Error denied(const std::string& folder) {
    return base::Error(folder + ": Access is denied. (os error 5)");
  }
};

}  // namespace selk::guardian::testing

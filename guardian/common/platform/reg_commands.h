// The registry values the Windows protections own and the reg.exe argument lists that write and
// remove them. Keys are paths below HKEY_LOCAL_MACHINE without the hive ("SOFTWARE\Policies\...");
// the commands name them "HKLM\{key}". Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace selk::guardian {

// A REG_DWORD or a REG_SZ value.
using RegValue = std::variant<uint32_t, std::string>;

// One registry value the guardian writes.
struct PolicyEntry {
  std::string key;
  std::string name;
  RegValue value;

  friend bool operator==(const PolicyEntry&, const PolicyEntry&) = default;
};

// "add", "HKLM\{key}", "/v", name, "/t", "REG_DWORD" with the number in decimal or "REG_SZ" with
// the text unchanged, "/d", value, "/f".
std::vector<std::string> reg_add_args(const PolicyEntry& entry);
// "delete", "HKLM\{key}", "/v", name, "/f".
std::vector<std::string> reg_delete_value_args(const PolicyEntry& entry);
// The service's Safe Mode registration: "add", "HKLM\{key}", "/ve", "/t", "REG_SZ", "/d",
// "Service", "/f".
std::vector<std::string> reg_add_safe_boot_args(std::string_view key);
// "delete", "HKLM\{key}", "/f".
std::vector<std::string> reg_delete_key_args(std::string_view key);

// The service's keys under SafeBoot: Minimal, then Network.
std::array<std::string, 2> safe_boot_keys();

// Whether a user name (its part after the last backslash) is the hidden Lockdown account
// "SelkVantle", ASCII letters compared without case.
bool is_vantle_account(std::string_view user);

}  // namespace selk::guardian

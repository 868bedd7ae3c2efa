#include "guardian/common/platform/reg_commands.h"

#include "base/unicode.h"
#include "guardian/common/cli.h"

namespace selk::guardian {
namespace {

constexpr std::string_view kVantleAccount = "selkvantle";

std::string hklm(std::string_view key) { return "HKLM\\" + std::string(key); }

}  // namespace

std::vector<std::string> reg_add_args(const PolicyEntry& entry) {
  if (const uint32_t* dword = std::get_if<uint32_t>(&entry.value)) {
    return {"add", hklm(entry.key), "/v", entry.name, "/t", "REG_DWORD", "/d", std::to_string(*dword), "/f"};
  }
  return {"add", hklm(entry.key), "/v", entry.name, "/t", "REG_SZ", "/d", std::get<std::string>(entry.value),
          "/f"};
}

std::vector<std::string> reg_delete_value_args(const PolicyEntry& entry) {
  return {"delete", hklm(entry.key), "/v", entry.name, "/f"};
}

std::vector<std::string> reg_add_safe_boot_args(std::string_view key) {
  return {"add", hklm(key), "/ve", "/t", "REG_SZ", "/d", "Service", "/f"};
}

std::vector<std::string> reg_delete_key_args(std::string_view key) { return {"delete", hklm(key), "/f"}; }

std::array<std::string, 2> safe_boot_keys() {
  const std::string service(kServiceName);
  return {"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\" + service,
          "SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\" + service};
}

bool is_vantle_account(std::string_view user) {
  const size_t slash = user.rfind('\\');
  const std::string_view name = slash == std::string_view::npos ? user : user.substr(slash + 1);
  return base::to_ascii_lower(name) == kVantleAccount;
}

}  // namespace selk::guardian

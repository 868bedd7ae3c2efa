#include "guardian/common/service_control.h"

#include <compare>
#include <set>

#include "base/unicode.h"
#include "guardian/common/cli.h"

namespace selk::guardian {
namespace {

struct DaclEntry {
  std::string type;
  std::set<std::string> rights;
  std::string trustee;

  friend auto operator<=>(const DaclEntry&, const DaclEntry&) = default;
};

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::set<DaclEntry> dacl_entries(std::string_view sddl) {
  if (const size_t d = sddl.find("D:"); d != std::string_view::npos) sddl.remove_prefix(d + 2);
  if (const size_t s = sddl.find(")S:"); s != std::string_view::npos) sddl = sddl.substr(0, s);
  std::set<DaclEntry> entries;
  for (std::string_view piece : split(sddl, '(')) {
    while (!piece.empty() && piece.back() == ')') piece.remove_suffix(1);
    const std::vector<std::string_view> fields = split(piece, ';');
    if (fields.size() < 6) continue;
    DaclEntry entry;
    entry.type = std::string(fields[0]);
    const std::string_view rights = fields[2];
    if (rights.starts_with("0x") || rights.size() % 2 == 1) {
      entry.rights.insert(base::to_ascii_lower(rights));
    } else {
      for (size_t i = 0; i < rights.size(); i += 2) entry.rights.emplace(rights.substr(i, 2));
    }
    for (char c : fields[5])
      entry.trustee.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    entries.insert(std::move(entry));
  }
  return entries;
}

std::string normalize_path(std::string_view path) {
  if (path.size() > 3 && path.starts_with("\\\\?\\")) path.remove_prefix(4);
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return base::to_lower(text);
}

std::string restart_actions(const std::vector<uint32_t>& delays) {
  std::string text;
  for (uint32_t delay : delays) {
    if (!text.empty()) text += "/";
    text += "restart/" + std::to_string(delay);
  }
  return text;
}

class SystemServiceControl final : public ServiceControl {
 public:
  SystemServiceControl() : connection_(hold_service_manager()) {}

  bool available() override { return service_manager_available(); }
  uint32_t state() override { return service_state(); }
  std::optional<uint32_t> process_id() override { return service_process_id(); }
  base::Status start() override { return start_guardian_service(); }
  std::optional<std::string> sddl() override { return read_service_sddl(); }
  base::Result<std::string> register_service(const GuardianServiceInfo& info) override {
    return register_with_service_manager(info);
  }

 private:
  std::shared_ptr<void> connection_;
};

}  // namespace

GuardianServiceInfo guardian_service_info(const std::string& installed_exe) {
  GuardianServiceInfo info;
  info.name = std::string(kServiceName);
  info.display_name = std::string(kServiceDisplayName);
  info.image_path = "\"" + installed_exe + "\" service";
  info.description = std::string(kServiceDescription);
  return info;
}

std::vector<std::string> service_registration_commands(const std::string& installed_exe) {
  const GuardianServiceInfo info = guardian_service_info(installed_exe);
  return {
      "sc.exe create " + info.name + " binPath= \"\\\"" + installed_exe +
          "\\\" service\" start= auto obj= LocalSystem DisplayName= \"" + info.display_name + "\"",
      "sc.exe description " + info.name + " \"" + info.description + "\"",
      "sc.exe failure " + info.name + " reset= " + std::to_string(info.failure_reset_s) +
          " actions= " + restart_actions(info.restart_delays_ms),
      "sc.exe failureflag " + info.name + " 1",
      "sc.exe start " + info.name,
  };
}

bool service_dacl_matches(std::string_view actual, std::string_view expected) {
  return dacl_entries(actual) == dacl_entries(expected);
}

bool same_path(std::string_view a, std::string_view b) { return normalize_path(a) == normalize_path(b); }

std::unique_ptr<ServiceControl> new_system_service_control() {
  return std::make_unique<SystemServiceControl>();
}

}  // namespace selk::guardian

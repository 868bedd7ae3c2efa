#include "guardian/common/lockdown/lockdown_facts.h"

#include "base/json.h"
#include "base/unicode.h"
#include "guardian/common/lockdown/lockdown_plans.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view after_last_backslash(std::string_view name) {
  const size_t at = name.rfind('\\');
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

struct RawAdmin {
  std::string name;
  std::string sid;
  bool enabled = false;
};

// One member, or none when a key has the wrong type.
std::optional<RawAdmin> read_admin(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  RawAdmin admin;
  if (const json::Value* v = value.find("name")) {
    if (!v->is_string()) return std::nullopt;
    admin.name = v->as_string();
  }
  if (const json::Value* v = value.find("sid")) {
    if (!v->is_string()) return std::nullopt;
    admin.sid = v->as_string();
  }
  if (const json::Value* v = value.find("enabled")) {
    if (!v->is_bool()) return std::nullopt;
    admin.enabled = v->as_bool();
  }
  return admin;
}

base::Result<std::string> text_member(const json::Value& raw, std::string_view key) {
  const json::Value* v = raw.find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return base::Error("lockdown facts: " + std::string(key) + " is not a string");
  return v->as_string();
}

base::Result<bool> flag_member(const json::Value& raw, std::string_view key) {
  const json::Value* v = raw.find(key);
  if (v == nullptr || v->is_null()) return false;
  if (!v->is_bool()) return base::Error("lockdown facts: " + std::string(key) + " is not a boolean");
  return v->as_bool();
}

}  // namespace

std::string console_account_name(const ConsoleAccount& account) {
  if (!account.user.empty() && !account.domain.empty()) return account.domain + "\\" + account.user;
  return account.user;
}

std::string lockdown_facts_script(std::string_view account) {
  std::string s;
  s += "$ErrorActionPreference = 'Stop'\n";
  s += "$u = " + ps_literal(account) + "\n";
  s += "$out = [ordered]@{ sid = ''; admins = $null; error = ''; vantle = $false; guest = $false; bitlocker "
       "= '' }\n";
  s += "try { $out.sid = (New-Object System.Security.Principal.NTAccount($u)).Translate("
       "[System.Security.Principal.SecurityIdentifier]).Value } catch { $out.error = 'sid: ' + $_ }\n";
  // Names come from the SIDs; one that does not resolve is named by its SID. Only a local user has
  // an enabled flag of its own: domain and cloud accounts and groups count as enabled.
  s += "try { " + std::string(kAdministratorSidsScript) +
       "; $list = @(); foreach ($s in $adminSids) { $name = $s; "
       "try { $name = (New-Object System.Security.Principal.SecurityIdentifier($s)).Translate("
       "[System.Security.Principal.NTAccount]).Value } catch { }; $enabled = $true; $lu = $null; try { $lu = "
       "Get-LocalUser -SID $s -ErrorAction Stop } catch { }; if ($lu) { $enabled = [bool]$lu.Enabled }; "
       "$list += "
       "[ordered]@{ name = [string]$name; sid = [string]$s; enabled = $enabled } }; $out.admins = $list } "
       "catch { "
       "$out.error = 'administrators: ' + $_ }\n";
  s += "$out.vantle = [bool](Get-LocalUser -Name " + ps_literal(kVantleAccount) +
       " -ErrorAction SilentlyContinue)\n";
  s += "$g = Get-LocalUser -ErrorAction SilentlyContinue | Where-Object { $_.SID.Value -like '*-501' } | "
       "Select-Object -First 1; $out.guest = [bool]($g -and $g.Enabled)\n";
  s += "try { $out.bitlocker = [string](Get-BitLockerVolume -MountPoint $env:SystemDrive -ErrorAction Stop)."
       "ProtectionStatus } catch { }\n";
  s += "if (-not $out.bitlocker) { try { $ev = Get-CimInstance -Namespace root/CIMV2/Security/"
       "MicrosoftVolumeEncryption -ClassName Win32_EncryptableVolume -Filter ('DriveLetter=''' + "
       "$env:SystemDrive "
       "+ ''''); if ($ev -and $ev.ProtectionStatus -eq 1) { $out.bitlocker = 'On' } } catch { } }\n";
  s += "$out | ConvertTo-Json -Compress -Depth 4\n";
  return s;
}

base::Result<Facts> facts_from_script_output(const ConsoleAccount& account, std::string_view output) {
  base::Result<json::Value> raw = json::parse(base::trim_white_space(output));
  if (!raw.ok()) return base::Error("lockdown facts: " + raw.error().message());
  if (!raw->is_object()) return base::Error("lockdown facts: the output is not a JSON object");
  SELK_ASSIGN_OR_RETURN(std::string sid, text_member(*raw, "sid"));
  SELK_ASSIGN_OR_RETURN(std::string error, text_member(*raw, "error"));
  SELK_ASSIGN_OR_RETURN(std::string bitlocker, text_member(*raw, "bitlocker"));
  SELK_ASSIGN_OR_RETURN(bool vantle, flag_member(*raw, "vantle"));
  SELK_ASSIGN_OR_RETURN(bool guest, flag_member(*raw, "guest"));
  const json::Value* admins_value = raw->find("admins");
  const bool admins_missing = admins_value == nullptr || admins_value->is_null();
  if (!error.empty() && (admins_missing || sid.empty())) return base::Error("lockdown facts: " + error);

  std::vector<RawAdmin> admins;
  if (!admins_missing && admins_value->is_array()) {
    for (const json::Value& item : admins_value->as_array()) {
      if (auto admin = read_admin(item)) admins.push_back(std::move(*admin));
    }
  } else if (!admins_missing && admins_value->is_object()) {
    if (auto admin = read_admin(*admins_value)) admins.push_back(std::move(*admin));
  }

  Facts facts;
  facts.human = std::string(after_last_backslash(console_account_name(account)));
  facts.human_sid = sid;
  facts.vantle_exists = vantle;
  facts.guest_enabled = guest;
  facts.bitlocker_on = equal_ignoring_ascii_case(bitlocker, "on");
  for (const RawAdmin& admin : admins) {
    const bool is_person = !sid.empty() && equal_ignoring_ascii_case(admin.sid, sid);
    const bool is_vantle = equal_ignoring_ascii_case(after_last_backslash(admin.name), kVantleAccount);
    facts.human_admin = facts.human_admin || is_person;
    facts.vantle_admin = facts.vantle_admin || is_vantle;
    if (admin.enabled && !is_person && !is_vantle) facts.other_admins.push_back(admin.name);
  }
  return facts;
}

base::Result<Facts> collect_lockdown_facts(const std::optional<ConsoleAccount>& account,
                                           const ProcessLauncher& launch,
                                           const std::optional<std::string>& system_root) {
  if (!account || account->user.empty()) return base::Error("nobody is signed in at the console");
  const std::vector<std::string> args = {
      "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
      "Bypass",     "-Command",        lockdown_facts_script(console_account_name(*account))};
  SELK_ASSIGN_OR_RETURN(
      std::string output,
      run_capture(launch, system_tool_path("powershell.exe", system_root), args, kToolTimeLimitMs));
  return facts_from_script_output(*account, output);
}

base::Result<Facts> collect_lockdown_facts() {
  return collect_lockdown_facts(console_account(), base::run_process, system_root());
}

}  // namespace selk::guardian

#include "guardian/common/lockdown/lockdown_plans.h"

#include <utility>

#include "base/json.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

constexpr std::string_view kUserListKey =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\SpecialAccounts\\UserList";

constexpr std::string_view kBitlockerPreamble =
    "$ErrorActionPreference = 'Stop'\n"
    "$v = Get-CimInstance -Namespace root/CIMV2/Security/MicrosoftVolumeEncryption -ClassName "
    "Win32_EncryptableVolume "
    "-Filter ('DriveLetter=''' + $env:SystemDrive + '''')\n"
    "if (-not $v) { throw ('the system drive ' + $env:SystemDrive + ' is not a BitLocker volume') }\n"
    "function Ids($t) { @((Invoke-CimMethod -InputObject $v -MethodName GetKeyProtectors -Arguments @{ "
    "KeyProtectorType = [uint32]$t }).VolumeKeyProtectorID | Where-Object { $_ }) }\n"
    "function Num($id) { (Invoke-CimMethod -InputObject $v -MethodName GetKeyProtectorNumericalPassword "
    "-Arguments "
    "@{ VolumeKeyProtectorID = $id }).NumericalPassword }\n"
    "function FindKey($n) { foreach ($id in (Ids 3)) { if ((Num $id) -eq $n) { return $id } }; return $null "
    "}\n"
    "function AddKey($n) { $r = Invoke-CimMethod -InputObject $v -MethodName ProtectKeyWithNumericalPassword "
    "-Arguments @{ FriendlyName = 'Selk'; NumericalPassword = $n }; if ($r.ReturnValue -ne 0) { throw "
    "('adding a "
    "recovery key failed: ' + $r.ReturnValue) }; $r.VolumeKeyProtectorID }\n"
    "function DelKey($id) { $r = Invoke-CimMethod -InputObject $v -MethodName DeleteKeyProtector -Arguments "
    "@{ "
    "VolumeKeyProtectorID = $id }; if ($r.ReturnValue -ne 0) { throw ('removing a key protector failed: ' + "
    "$r.ReturnValue) } }\n"
    "$mine = [Console]::In.ReadLine().Trim()\n";

constexpr std::string_view kCreateVantle =
    "$p = ConvertTo-SecureString ([Console]::In.ReadLine()) -AsPlainText -Force; New-LocalUser -Name "
    "SelkVantle "
    "-Password $p -PasswordNeverExpires -AccountNeverExpires -UserMayNotChangePassword -Description 'Selk "
    "Vantle: "
    "holds administrator rights for Selk' | Out-Null";
constexpr std::string_view kVantleExists = "Get-LocalUser -Name SelkVantle | Out-Null";
constexpr std::string_view kSetVantlePassword =
    "$p = ConvertTo-SecureString ([Console]::In.ReadLine()) -AsPlainText -Force; Set-LocalUser -Name "
    "SelkVantle "
    "-Password $p";
constexpr std::string_view kVantleGone =
    "if (Get-LocalUser -Name SelkVantle -ErrorAction SilentlyContinue) { 'vantle:present' } else { "
    "'vantle:gone' }";
// Break glass may be run again after a partial run: the account and its registry value may be gone.
constexpr std::string_view kRemoveVantleIfPresent =
    "if (Get-LocalUser -Name SelkVantle -ErrorAction SilentlyContinue) { Remove-LocalUser -Name SelkVantle }";
constexpr std::string_view kForgetHiddenEntry =
    "$k = 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\SpecialAccounts\\UserList'; if "
    "(Get-ItemProperty -LiteralPath $k -Name SelkVantle -ErrorAction SilentlyContinue) { Remove-ItemProperty "
    "-LiteralPath $k -Name SelkVantle -ErrorAction Stop }";

constexpr std::string_view kAddKey = "$id = FindKey $mine; if (-not $id) { $id = AddKey $mine }; 'id:' + $id";
constexpr std::string_view kHasKey = "if (FindKey $mine) { 'selk-key:yes' } else { 'selk-key:no' }";
constexpr std::string_view kRemoveKey = "$id = FindKey $mine; if ($id) { DelKey $id }; 'removed'";

constexpr std::string_view kBackupOthers =
    "foreach ($id in (Ids 3)) { $n = Num $id; if ($n -ne $mine) { 'num:' + $n } }";
// Key protector types 1, 4, 5 and 6 are the TPM's. Without one, a startup-key file may be what
// starts Windows, and deleting it would leave only the recovery key.
constexpr std::string_view kSeal =
    "if (-not (@(Ids 1) + @(Ids 4) + @(Ids 5) + @(Ids 6))) { throw 'the system drive has no TPM protector: "
    "removing "
    "its startup key would leave only the recovery key to start Windows' }; if (-not (FindKey $mine)) { "
    "throw "
    "'Selk''s recovery key is not on the disk' }; foreach ($id in (Ids 3)) { if ((Num $id) -ne $mine) { "
    "DelKey $id "
    "} }; foreach ($id in (Ids 2)) { DelKey $id }; 'sealed'";
constexpr std::string_view kSealHolds =
    "$others = @(Ids 3 | Where-Object { (Num $_) -ne $mine }).Count + @(Ids 2).Count; 'others:' + $others + "
    "' "
    "selk-key:' + [bool](FindKey $mine)";

PlanAction run(PlanCommand command) { return RunAction{std::move(command)}; }
PlanAction ps(std::string script) { return RunAction{powershell_command(std::move(script))}; }
PlanCheck contains(PlanCommand command, std::string expected) {
  return PlanCheck{CheckKind::kOutputContains, std::move(command), std::move(expected)};
}

PlanCommand reg_command(std::vector<std::string> args) {
  return PlanCommand{"reg.exe", std::move(args), std::nullopt};
}

std::string sid_word(std::string_view sid) { return ps_literal(sid); }

std::string lockdown_marker(const Facts& facts) {
  return R"({"active":true,"human":)" + json::to_compact_text(json::Value(facts.human)) + R"(,"sid":)" +
         json::to_compact_text(json::Value(facts.human_sid)) +
         R"(,"os":"windows"})"
         "\n";
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i > 0 ? ", " : "") + names[i];
  return out;
}

}  // namespace

bool is_valid_sid(std::string_view sid) {
  if (!sid.starts_with("S-1-")) return false;
  std::string_view rest = sid.substr(4);
  size_t groups = 0;
  while (true) {
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return false;
    ++groups;
    rest.remove_prefix(digits);
    if (rest.empty()) return groups >= 2;
    if (rest.front() != '-') return false;
    rest.remove_prefix(1);
  }
}

std::string ps_literal(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201a", "\u201b"};
  std::string out = "'";
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(i).starts_with(q)) {
        out += q;
        out += q;
        i += q.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out + "'";
}

PlanCommand validate_vantle_command(SecretKind password) {
  return powershell_command(
      "Add-Type -AssemblyName System.DirectoryServices.AccountManagement; $p = [Console]::In.ReadLine(); $c "
      "= "
      "New-Object System.DirectoryServices.AccountManagement.PrincipalContext('Machine'); if "
      "($c.ValidateCredentials('SelkVantle', $p)) { 'valid:yes' } else { 'valid:no' }",
      {password});
}

PlanCommand admin_test_command(std::string_view sid) {
  // A group that cannot be read prints neither word, so neither check passes on it.
  return powershell_command("$ErrorActionPreference = 'Stop'; " + std::string(kAdministratorSidsScript) +
                            "; if ($adminSids -contains " + sid_word(sid) +
                            ") { 'admin:yes' } else { 'admin:no' }");
}

PlanCommand bitlocker_command(std::string_view body) {
  return powershell_command(std::string(kBitlockerPreamble) + std::string(body), {SecretKind::kRecoveryKey});
}

base::Result<LockdownPlan> lockdown_plan(const Facts& facts, const LockdownFiles& files) {
  if (facts.human.empty() || facts.human_sid.empty())
    return base::Error("no signed-in person to transfer from");
  if (!is_valid_sid(facts.human_sid)) return base::Error(std::string(kBadSidRefusal));
  if (!facts.human_admin) {
    return base::Error(facts.human +
                       " is not an administrator: nothing to transfer (Lockdown may already be on)");
  }
  if (facts.vantle_exists)
    return base::Error("SelkVantle already exists: run break-glass first, or remove it");
  if (!facts.other_admins.empty()) {
    return base::Error("other enabled administrators exist (" + join_names(facts.other_admins) +
                       "): demote or disable them first");
  }
  const std::string sid = sid_word(facts.human_sid);
  LockdownPlan plan;
  plan.kind = PlanKind::kLockdown;
  plan.who = facts.human;
  plan.secrets = {SecretKind::kVantlePassword};
  if (facts.bitlocker_on) plan.secrets.push_back(SecretKind::kRecoveryKey);

  plan.steps.push_back({"key.write",
                        "generate the vantle password; only the service keeps it (SYSTEM-only file)",
                        {WriteSecretAction{files.vantle_key, SecretKind::kVantlePassword}},
                        {},
                        {RemoveAction{files.vantle_key}}});
  plan.steps.push_back(
      {"vantle.create",
       "create the vantle account",
       {run(powershell_command(std::string(kCreateVantle), {SecretKind::kVantlePassword}))},
       {PlanCheck{CheckKind::kMustSucceed, powershell_command(std::string(kVantleExists)), ""}},
       {ps("Remove-LocalUser -Name SelkVantle")}});
  plan.steps.push_back({"vantle.admin",
                        "make it an administrator",
                        {ps("Add-LocalGroupMember -SID S-1-5-32-544 -Member SelkVantle")},
                        {contains(validate_vantle_command(SecretKind::kVantlePassword), "valid:yes")},
                        {ps("Remove-LocalGroupMember -SID S-1-5-32-544 -Member SelkVantle")}});
  plan.steps.push_back({"vantle.hide",
                        "hide it from the sign-in screen",
                        {run(reg_command({"add", std::string(kUserListKey), "/v", "SelkVantle", "/t",
                                          "REG_DWORD", "/d", "0", "/f"}))},
                        {},
                        {run(reg_command({"delete", std::string(kUserListKey), "/v", "SelkVantle", "/f"}))}});
  if (facts.bitlocker_on) {
    plan.steps.push_back({"bitlocker.key",
                          "generate Selk's BitLocker recovery key (SYSTEM-only file)",
                          {WriteSecretAction{files.bitlocker_key, SecretKind::kRecoveryKey}},
                          {},
                          {RemoveAction{files.bitlocker_key}}});
    plan.steps.push_back({"bitlocker.add",
                          "add it to the system drive, beside the existing keys until the household holds it",
                          {CaptureAction{bitlocker_command(kAddKey), files.bitlocker_id}},
                          {contains(bitlocker_command(kHasKey), "selk-key:yes")},
                          {run(bitlocker_command(kRemoveKey)), RemoveAction{files.bitlocker_id}}});
  }
  plan.steps.push_back(
      {"human.users",
       "make sure the person stays in Users",
       {ps("try { Add-LocalGroupMember -SID S-1-5-32-545 -Member " + sid +
           " -ErrorAction Stop } catch [Microsoft.PowerShell.Commands.MemberExistsException] { }")},
       {},
       {}});
  plan.steps.push_back({"human.demote",
                        "make the person a standard user",
                        {ps("Remove-LocalGroupMember -SID S-1-5-32-544 -Member " + sid)},
                        {contains(admin_test_command(facts.human_sid), "admin:no")},
                        {ps("Add-LocalGroupMember -SID S-1-5-32-544 -Member " + sid)}});
  plan.steps.push_back({"final.audit",
                        "the end state holds before anything is declared",
                        {WriteFileAction{files.marker, lockdown_marker(facts)}},
                        {contains(validate_vantle_command(SecretKind::kVantlePassword), "valid:yes"),
                         contains(admin_test_command(facts.human_sid), "admin:no")},
                        {RemoveAction{files.marker}}});
  return plan;
}

std::vector<std::pair<std::string, PlanCheck>> audit_checks(std::string_view sid) {
  return {
      {"vantle password works", contains(validate_vantle_command(SecretKind::kVantlePassword), "valid:yes")},
      {"the person is a standard user", contains(admin_test_command(sid), "admin:no")}};
}

LockdownPlan rotation_plan(const LockdownFiles& files) {
  LockdownPlan plan;
  plan.kind = PlanKind::kRotate;
  plan.secrets = {SecretKind::kVantlePassword, SecretKind::kNewVantlePassword};
  plan.steps.push_back({"key.stage",
                        "stage the next vantle password",
                        {WriteSecretAction{files.vantle_key_new, SecretKind::kNewVantlePassword}},
                        {},
                        {RemoveAction{files.vantle_key_new}}});
  plan.steps.push_back(
      {"vantle.reset",
       "set it (SYSTEM needs no old password on Windows)",
       {run(powershell_command(std::string(kSetVantlePassword), {SecretKind::kNewVantlePassword}))},
       {contains(validate_vantle_command(SecretKind::kNewVantlePassword), "valid:yes")},
       {run(powershell_command(std::string(kSetVantlePassword), {SecretKind::kVantlePassword}))}});
  plan.steps.push_back({"key.commit",
                        "commit the new password",
                        {RenameAction{files.vantle_key_new, files.vantle_key}},
                        {},
                        {}});
  return plan;
}

base::Result<LockdownPlan> break_glass_plan(const Facts& facts, const LockdownFiles& files) {
  if (facts.human_sid.empty()) return base::Error("no signed-in person to give administrator rights back to");
  if (!is_valid_sid(facts.human_sid)) return base::Error(std::string(kBadSidRefusal));
  const std::string sid = sid_word(facts.human_sid);
  LockdownPlan plan;
  plan.kind = PlanKind::kBreakGlass;
  plan.who = facts.human;
  plan.steps.push_back(
      {"human.promote",
       "make the person an administrator again",
       {ps("try { Add-LocalGroupMember -SID S-1-5-32-544 -Member " + sid +
           " -ErrorAction Stop } catch [Microsoft.PowerShell.Commands.MemberExistsException] { }")},
       {contains(admin_test_command(facts.human_sid), "admin:yes")},
       // Once the hidden account is gone the person is the only administrator left: never demote then.
       {ps("if (Get-LocalUser -Name SelkVantle -ErrorAction SilentlyContinue) { Remove-LocalGroupMember -SID "
           "S-1-5-32-544 -Member " +
           sid + " }")}});
  plan.steps.push_back({"vantle.delete",
                        "remove the vantle account",
                        {ps(std::string(kRemoveVantleIfPresent)), ps(std::string(kForgetHiddenEntry))},
                        {contains(powershell_command(std::string(kVantleGone)), "vantle:gone")},
                        {}});
  plan.steps.push_back({"key.remove",
                        "forget the vantle password",
                        {RemoveAction{files.vantle_key}, RemoveAction{files.marker}},
                        {},
                        {}});
  plan.steps.push_back({"bitlocker.forget",
                        "forget Selk's BitLocker recovery key state",
                        {RemoveAction{files.bitlocker_key}, RemoveAction{files.bitlocker_id},
                         RemoveAction{files.bitlocker_escrowed}, RemoveAction{files.bitlocker_sealed},
                         RemoveAction{files.bitlocker_backup}},
                        {},
                        {}});
  return plan;
}

LockdownPlan bitlocker_seal_steps(const LockdownFiles& files) {
  LockdownPlan plan;
  plan.kind = PlanKind::kLockdown;
  plan.secrets = {SecretKind::kRecoveryKey};
  const std::string restore = "foreach ($l in @(Get-Content -LiteralPath " +
                              ps_literal(files.bitlocker_backup) +
                              " -ErrorAction SilentlyContinue)) { if ($l -like 'num:*') { $n = "
                              "$l.Substring(4).Trim(); if (-not (FindKey "
                              "$n)) { $null = AddKey $n } } }; 'restored'";
  plan.steps.push_back({"bitlocker.backup",
                        "keep the other recovery keys until the seal holds (SYSTEM-only)",
                        {CaptureAction{bitlocker_command(kBackupOthers), files.bitlocker_backup}},
                        {},
                        {RemoveAction{files.bitlocker_backup}}});
  plan.steps.push_back(
      {"bitlocker.seal",
       "remove every other recovery key and startup-key file, so only the household's key opens "
       "the disk outside Windows",
       {run(bitlocker_command(kSeal))},
       {contains(bitlocker_command(kSealHolds), "others:0 selk-key:True")},
       {run(bitlocker_command(restore))}});
  plan.steps.push_back(
      {"bitlocker.done",
       "record the seal and forget the old keys",
       {WriteFileAction{files.bitlocker_sealed, "{\"sealed\":true}\n"}, RemoveAction{files.bitlocker_backup}},
       {},
       {}});
  return plan;
}

}  // namespace selk::guardian

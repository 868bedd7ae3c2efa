// The Lockdown facts: the snapshot of the PC's accounts and disk encryption that every Lockdown
// plan is built from (who is signed in at the console and whether they are an administrator,
// the other administrators, the hidden account, the Guest account, BitLocker on the system drive).
//
// JSON (the `lockdown` command's --facts file): the field names below as keys, every key optional
// (a missing text empty, flag false, list empty, number 0), unknown keys skipped, a key given twice
// unreadable.
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/result.h"
#include "guardian/common/platform/tool_run.h"

namespace selk::guardian {

struct Facts {
  std::string human;      // the console user's account name, without computer or domain
  std::string human_sid;  // empty when it could not be found
  bool human_admin = false;
  bool human_token = false;  // always false on Windows
  bool vantle_exists = false;
  bool vantle_admin = false;
  bool vantle_token = false;              // always false on Windows
  std::vector<std::string> other_admins;  // enabled administrators besides the person and the hidden account
  bool filevault_on = false;              // always false on Windows
  bool bitlocker_on = false;
  bool guest_enabled = false;
  uint32_t vantle_uid = 0;  // always 0 on Windows

  friend bool operator==(const Facts&, const Facts&) = default;
};

constexpr auto json_record(base::json::Tag<Facts>) {
  namespace json = base::json;
  return json::record<Facts>("Facts", json::defaulted("human", &Facts::human),
                             json::defaulted("human_sid", &Facts::human_sid),
                             json::defaulted("human_admin", &Facts::human_admin),
                             json::defaulted("human_token", &Facts::human_token),
                             json::defaulted("vantle_exists", &Facts::vantle_exists),
                             json::defaulted("vantle_admin", &Facts::vantle_admin),
                             json::defaulted("vantle_token", &Facts::vantle_token),
                             json::defaulted("other_admins", &Facts::other_admins),
                             json::defaulted("filevault_on", &Facts::filevault_on),
                             json::defaulted("bitlocker_on", &Facts::bitlocker_on),
                             json::defaulted("guest_enabled", &Facts::guest_enabled),
                             json::defaulted("vantle_uid", &Facts::vantle_uid));
}

}  // namespace selk::guardian

namespace selk::guardian {

// Who is at the console as the session reports it: the user name and, when known, the domain.
struct ConsoleAccount {
  std::string user;
  std::string domain;  // empty when the session has none
};

// "{domain}\{user}" when both are given, else the user alone.
std::string console_account_name(const ConsoleAccount& account);

// The PowerShell script that prints the raw facts as one compact JSON object ({sid, admins, error,
// vantle, guest, bitlocker}) for `account`; the account goes in as a single-quoted literal.
std::string lockdown_facts_script(std::string_view account);

// The Facts of the script's output for `account`: the output trimmed and read as one JSON object
// ("lockdown facts: {reader's message}" otherwise, also for text after it); a reported error
// without both a SID and a list of administrators is "lockdown facts: {error}". SIDs and the
// hidden account's name are compared ignoring ASCII case; disabled members count only for the
// person and the hidden account; members that are not local users count as enabled.
base::Result<Facts> facts_from_script_output(const ConsoleAccount& account, std::string_view output);

// Who is signed in at the console, as the system's session records say (Windows: the active
// console session's user and domain names); none while nobody is (the sign-in screen), when a
// query fails or the name is empty. POSIX has no console session of that kind: always none.
std::optional<ConsoleAccount> console_account();

// The facts for `account`: "nobody is signed in at the console" without one, before anything runs;
// else the facts script through Windows PowerShell (system_tool_path under `system_root`, started
// with `launch` even in a dry run, never logged, the tool runner's time limit), its failure text
// unchanged, and its output read by facts_from_script_output.
base::Result<Facts> collect_lockdown_facts(const std::optional<ConsoleAccount>& account,
                                           const ProcessLauncher& launch,
                                           const std::optional<std::string>& system_root);
// The same on this machine: console_account(), base::run_process, the SystemRoot folder.
base::Result<Facts> collect_lockdown_facts();

}  // namespace selk::guardian

#include "guardian/common/lockdown/lockdown_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guardian/common/lockdown/lockdown_plans.h"

namespace selk::guardian {
namespace {

constexpr char kSid[] = "S-1-5-21-10-1001";

std::string output(const std::string& admins,
                   const std::string& rest = R"("error":"","vantle":false,"guest":false,"bitlocker":"Off")") {
  return std::string(R"({"sid":")") + kSid + R"(","admins":)" + admins + "," + rest + "}";
}

TEST(LockdownFactsTest, TheScriptsOutputBecomesTheFacts) {
  struct Case {
    const char* name;
    ConsoleAccount account;
    std::string output;
    std::string human;
    bool human_admin;
    bool vantle_admin;
    std::vector<std::string> others;
    bool bitlocker = false;
  };
  const Case cases[] = {
      {"a domain account", {"alice", "CORP"}, output("[]"), "alice", false, false, {}},
      {"one object, the person in other letter case",
       {"alice", ""},
       output(R"({"name":"PC\\alice","sid":"s-1-5-21-10-1001","enabled":true})"),
       "alice",
       true,
       false,
       {}},
      {"a disabled person and a disabled other",
       {"alice", ""},
       output(
           R"([{"name":"PC\\alice","sid":"S-1-5-21-10-1001","enabled":false},{"name":"PC\\old","sid":"S-1-5-21-10-1002","enabled":false}])"),
       "alice",
       true,
       false,
       {}},
      {"groups and domain users enabled, the hidden account never listed",
       {"alice", ""},
       output(
           R"([{"name":"CORP\\Domain Admins","sid":"S-1-5-21-9-512","enabled":true},{"name":"PC\\SELKVANTLE","sid":"S-1-5-21-10-1003","enabled":false},{"name":"AzureAD\\bob","sid":"S-1-12-1-2","enabled":true}])"),
       "alice",
       false,
       true,
       {"CORP\\Domain Admins", "AzureAD\\bob"}},
      {"an unreadable member is skipped",
       {"alice", ""},
       output(
           R"([{"name":5,"sid":"S-1-5-21-9-1","enabled":true},{"name":"PC\\carol","sid":"S-1-5-21-10-1004","enabled":true}])"),
       "alice",
       false,
       false,
       {"PC\\carol"}},
      {"BitLocker ON", {"alice", ""}, output("null", R"("bitlocker":"ON")"), "alice", false, false, {}, true},
      {"BitLocker on", {"alice", ""}, output("null", R"("bitlocker":"on")"), "alice", false, false, {}, true},
      {"an error that came with a SID and administrators",
       {"alice", ""},
       output("[]", R"("error":"sid: late")"),
       "alice",
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    auto facts = facts_from_script_output(c.account, c.output);
    ASSERT_TRUE(facts.ok()) << c.name << ": " << facts.error().message();
    EXPECT_EQ(facts->human, c.human) << c.name;
    EXPECT_EQ(facts->human_sid, kSid) << c.name;
    EXPECT_EQ(facts->human_admin, c.human_admin) << c.name;
    EXPECT_EQ(facts->vantle_admin, c.vantle_admin) << c.name;
    EXPECT_EQ(facts->other_admins, c.others) << c.name;
    EXPECT_EQ(facts->bitlocker_on, c.bitlocker) << c.name;
  }
}

TEST(LockdownFactsTest, UnreadableOutputAndReportedErrorsFail) {
  struct Case {
    std::string output;
    std::string error;
  };
  const Case cases[] = {
      {R"({"sid":"","admins":[],"error":"sid: no such account"})", "lockdown facts: sid: no such account"},
      {R"({"sid":"S-1-5-21-1","admins":null,"error":"administrators: access denied"})",
       "lockdown facts: administrators: access denied"},
      {R"({"sid":"S-1-5-21-1"} trailing)", "lockdown facts: "},
      {R"([])", "lockdown facts: "},
  };
  for (const Case& c : cases) {
    auto facts = facts_from_script_output({"alice", ""}, c.output);
    ASSERT_FALSE(facts.ok()) << c.output;
    EXPECT_TRUE(facts.error().message().starts_with(c.error)) << facts.error().message();
  }
  Facts off = facts_from_script_output({"alice", ""}, output("null", R"("bitlocker":"Off")")).value();
  EXPECT_FALSE(off.bitlocker_on);
}

TEST(LockdownFactsTest, TheAccountGoesIntoTheScriptAsALiteral) {
  EXPECT_EQ(console_account_name({"alice", "CORP"}), "CORP\\alice");
  EXPECT_EQ(console_account_name({"alice", ""}), "alice");
  const std::string script = lockdown_facts_script("PC\\o'brien\u2019s");
  EXPECT_NE(script.find("$u = 'PC\\o''brien\u2019\u2019s'\n"), std::string::npos) << script;
  EXPECT_NE(script.find("Get-LocalUser -Name 'SelkVantle'"), std::string::npos);
  EXPECT_TRUE(script.ends_with("$out | ConvertTo-Json -Compress -Depth 4\n"));
}

// PowerShell on a PC whose Administrators group holds a SID that no longer resolves (a cloud
// directory's account offline), besides the person and a local administrator: a script that asks
// Get-LocalGroupMember fails on the whole group, as Windows does; one that reads the members by SID
// through ADSI gets every member, the orphan named by its SID (the facts script's name fallback).
std::string powershell_with_an_orphaned_admin(const std::string& script) {
  constexpr char kCompareFailure[] = "Failed to compare two elements in the array.";
  const bool lists_by_sid = script.find(kAdministratorSidsScript) != std::string::npos;
  if (script.find("Get-LocalGroupMember") != std::string::npos || !lists_by_sid) {
    if (script.find("admin:yes") != std::string::npos) return std::string("error: ") + kCompareFailure;
    return R"({"sid":"S-1-5-21-10-1001","admins":null,"error":"administrators: )" +
           std::string(kCompareFailure) + R"(","vantle":false,"guest":false,"bitlocker":""})";
  }
  if (script.find("admin:yes") != std::string::npos) {
    return script.find("'S-1-5-21-10-1001'") != std::string::npos ? "admin:yes" : "admin:no";
  }
  return R"({"sid":"S-1-5-21-10-1001","admins":[{"name":"PC\\alice","sid":"S-1-5-21-10-1001","enabled":true},)"
         R"({"name":"S-1-12-1-3517-4412","sid":"S-1-12-1-3517-4412","enabled":true},)"
         R"({"name":"PC\\Administrator","sid":"S-1-5-21-10-500","enabled":false}],)"
         R"("error":"","vantle":false,"guest":false,"bitlocker":""})";
}

TEST(LockdownFactsTest, AnOrphanedAdministratorSidNeitherHidesTheGroupNorItself) {
  ProcessLauncher launch = [](const base::ProcessSpec& spec) -> base::Result<base::ProcessOutcome> {
    return base::ProcessOutcome{0, powershell_with_an_orphaned_admin(spec.args.back()) + "\r\n", ""};
  };
  base::Result<Facts> facts =
      collect_lockdown_facts(ConsoleAccount{"alice", "PC"}, launch, std::string("C:\\Windows"));
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  EXPECT_TRUE(facts->human_admin);
  EXPECT_EQ(facts->other_admins, (std::vector<std::string>{"S-1-12-1-3517-4412"}));

  // The plans' own test of membership reads the group the same way.
  struct Case {
    const char* sid;
    const char* answer;
  } cases[] = {{"S-1-5-21-10-1001", "admin:yes"}, {"S-1-5-21-10-1002", "admin:no"}};
  for (const Case& c : cases) {
    const PlanCommand test = admin_test_command(c.sid);
    EXPECT_EQ(powershell_with_an_orphaned_admin(test.args.back()), c.answer) << c.sid;
  }
}

TEST(LockdownFactsTest, CollectingRunsPowerShellOnlyForSomeoneAtTheConsole) {
  std::vector<base::ProcessSpec> started;
  base::Result<base::ProcessOutcome> answer = base::ProcessOutcome{0, "  " + output("[]") + "\r\n", ""};
  ProcessLauncher launch = [&](const base::ProcessSpec& spec) {
    started.push_back(spec);
    return answer;
  };
  struct Case {
    const char* name;
    std::optional<ConsoleAccount> account;
    base::Result<base::ProcessOutcome> answer;
    std::string error;  // empty: the facts of output("[]")
  };
  const std::string powershell = "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  const Case cases[] = {
      {"nobody", std::nullopt, answer, "nobody is signed in at the console"},
      {"the sign-in screen", ConsoleAccount{"", "PC"}, answer, "nobody is signed in at the console"},
      {"someone", ConsoleAccount{"o'neil", "PC"}, answer, ""},
      {"PowerShell cannot start", ConsoleAccount{"bob", ""}, base::Error(powershell + ": not found"),
       powershell + ": not found"},
      {"PowerShell fails", ConsoleAccount{"bob", ""}, base::ProcessOutcome{1, "", "Access denied.\r\n"},
       powershell + " exited exit code: 1: Access denied."},
  };
  for (const Case& c : cases) {
    started.clear();
    answer = c.answer;
    base::Result<Facts> facts = collect_lockdown_facts(c.account, launch, std::string("D:\\Win"));
    if (!c.error.empty()) {
      ASSERT_FALSE(facts.ok()) << c.name;
      EXPECT_EQ(facts.error().message(), c.error) << c.name;
      if (c.error.starts_with("nobody")) {
        EXPECT_TRUE(started.empty()) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(facts.ok()) << c.name << ": " << facts.error().message();
    EXPECT_EQ(facts->human, "o'neil");
    EXPECT_EQ(facts->human_sid, kSid);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, powershell);
    ASSERT_EQ(started[0].args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(started[0].args.begin(), started[0].args.begin() + 5),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                        "-Command"}));
    EXPECT_EQ(started[0].args[5], lockdown_facts_script("PC\\o'neil"));
    EXPECT_EQ(started[0].stdin_text, std::nullopt);
    EXPECT_EQ(started[0].time_limit_ms, kToolTimeLimitMs);
  }
}

}  // namespace
}  // namespace selk::guardian

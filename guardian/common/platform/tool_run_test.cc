#include "guardian/common/platform/tool_run.h"

#include <gtest/gtest.h>

#include "guardian/common/platform/reg_commands.h"
#include "guardian/testing/log_lines.h"

namespace selk::guardian {
namespace {

using testing::messages_logged_by;

// Answers every start with `outcome` and remembers what it was asked to start.
struct FakeLauncher {
  base::Result<base::ProcessOutcome> outcome = base::ProcessOutcome{};
  std::vector<base::ProcessSpec> started;
  ProcessLauncher launcher() {
    return [this](const base::ProcessSpec& spec) {
      started.push_back(spec);
      return outcome;
    };
  }
};

const std::vector<std::string> kNetshV4 = {"interface",         "ipv4",          "set",
                                           "dnsservers",        "name=7",        "source=static",
                                           "address=127.0.0.1", "register=none", "validate=no"};

TEST(ToolRunTest, ADryRunLogsTheLineAndStartsNothing) {
  auto runner = ToolRunner::new_dry_runner();
  FakeLauncher fake;
  base::Result<std::string> result = base::Error("");
  const std::string netsh = system_tool_path("netsh.exe", "C:\\Windows");
  const std::vector<std::string> lines =
      messages_logged_by([&] { result = run_tool(*runner, fake.launcher(), netsh, kNetshV4); });
  const std::string line =
      "'C:\\Windows\\System32\\netsh.exe' interface ipv4 set dnsservers name=7 source=static "
      "address=127.0.0.1 "
      "register=none validate=no";
  EXPECT_EQ(lines, std::vector<std::string>{"dry-run: " + line});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "");
  EXPECT_TRUE(fake.started.empty());
  EXPECT_EQ(runner->recorded_steps(), std::vector<std::string>{line});
}

TEST(ToolRunTest, ARealRunRecordsStartsWithTheLimitAndGivesTheText) {
  auto runner = ToolRunner::new_tool_runner();
  FakeLauncher fake;
  fake.outcome = base::ProcessOutcome{0, "ok", "warn"};
  const std::string reg = system_tool_path("reg.exe", std::nullopt);
  const std::vector<std::string> lines = messages_logged_by([&] {
    EXPECT_EQ(run_tool(*runner, fake.launcher(), reg, {}).value(), "okwarn");
    EXPECT_EQ(run_tool(*runner, fake.launcher(), reg, {}, kLongToolTimeLimitMs).value(), "okwarn");
  });
  EXPECT_EQ(lines, std::vector<std::string>{});
  ASSERT_EQ(fake.started.size(), 2u);
  EXPECT_EQ(fake.started[0].program, "C:\\Windows\\System32\\reg.exe");
  EXPECT_EQ(fake.started[0].stdin_text, std::nullopt);
  EXPECT_EQ(fake.started[0].time_limit_ms, 120'000);
  EXPECT_EQ(fake.started[1].time_limit_ms, 600'000);
  EXPECT_EQ(runner->recorded_steps().size(), 2u);

  fake.outcome = base::process_timed_out(reg, kToolTimeLimitMs);
  EXPECT_EQ(run_tool(*runner, fake.launcher(), reg, {}).error().message(),
            "C:\\Windows\\System32\\reg.exe: did not finish within 120 s; stopped");
}

TEST(ToolRunTest, OutcomeTexts) {
  struct Case {
    base::ProcessOutcome outcome;
    std::string text;  // success text, or the error
    bool ok;
  };
  const std::string thousand(1000, 'x');
  const Case cases[] = {
      {{0, "ok", "warn"}, "okwarn", true},
      {{0, "", ""}, "", true},
      {{0, "bad \xFF byte", ""}, "bad \xEF\xBF\xBD byte", true},
      {{1, "  " + thousand, "\n"}, "P exited exit code: 1: " + thousand.substr(0, 400), false},
      {{0xC0000005u, "", "crash"}, "P exited exit code: 0xc0000005: crash", false},
      {{2, "", ""}, "P exited exit code: 2: ", false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> r = tool_outcome_text("P", c.outcome);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.text);
  }
}

TEST(ToolRunTest, SystemToolPaths) {
  EXPECT_EQ(system_tool_path("netsh.exe", "D:\\Win"), "D:\\Win\\System32\\netsh.exe");
  EXPECT_EQ(system_tool_path("netsh.exe", ""), "C:\\Windows\\System32\\netsh.exe");
  EXPECT_EQ(system_tool_path("powershell.exe", std::nullopt),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(system_tool_path("PowerShell.exe", std::nullopt), "C:\\Windows\\System32\\PowerShell.exe");
}

TEST(QuotingTest, ShellQuoteAndPowerShellLiterals) {
  struct Case {
    std::string text, shell;
  } shell[] = {{"", "''"},       {"it's", "'it'\\''s'"}, {"name=7", "name=7"},
               {"a b", "'a b'"}, {"C:\\x", "'C:\\x'"},   {"%+,-./:=@_Az09", "%+,-./:=@_Az09"}};
  for (const Case& c : shell) EXPECT_EQ(shell_quote(c.text), c.shell) << c.text;

  const std::vector<std::string> items = {"plain", "it's", "a\xE2\x80\x99z",
                                          "\xE2\x80\x9B"
                                          "x\xE2\x80\x98",
                                          ""};
  EXPECT_EQ(ps_quote_all(items),
            (std::vector<std::string>{"'plain'", "'it''s'", "'a\xE2\x80\x99\xE2\x80\x99z'",
                                      "'\xE2\x80\x9B\xE2\x80\x9Bx\xE2\x80\x98\xE2\x80\x98'", "''"}));
  const std::string_view views[] = {"a", "b c"};
  EXPECT_EQ(args_from_strs(views), (std::vector<std::string>{"a", "b c"}));
}

TEST(RegCommandsTest, ArgumentListsAndNames) {
  EXPECT_EQ(reg_add_args({"SOFTWARE\\Policies\\Google\\Chrome", "IncognitoModeAvailability", uint32_t{1}}),
            (std::vector<std::string>{"add", "HKLM\\SOFTWARE\\Policies\\Google\\Chrome", "/v",
                                      "IncognitoModeAvailability", "/t", "REG_DWORD", "/d", "1", "/f"}));
  EXPECT_EQ(reg_add_args({"K", "DnsOverHttpsMode", std::string("off")}),
            (std::vector<std::string>{"add", "HKLM\\K", "/v", "DnsOverHttpsMode", "/t", "REG_SZ", "/d", "off",
                                      "/f"}));
  EXPECT_EQ(reg_add_args({"K", "Big", uint32_t{4294967295u}})[7], "4294967295");
  EXPECT_EQ(reg_delete_value_args({"K", "N", uint32_t{0}}),
            (std::vector<std::string>{"delete", "HKLM\\K", "/v", "N", "/f"}));
  const auto keys = safe_boot_keys();
  EXPECT_EQ(keys[0], "SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\SelkGuardian");
  EXPECT_EQ(keys[1], "SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\SelkGuardian");
  EXPECT_EQ(reg_add_safe_boot_args(keys[0]), (std::vector<std::string>{"add", "HKLM\\" + keys[0], "/ve", "/t",
                                                                       "REG_SZ", "/d", "Service", "/f"}));
  EXPECT_EQ(reg_delete_key_args(keys[1]), (std::vector<std::string>{"delete", "HKLM\\" + keys[1], "/f"}));

  struct Case {
    const char* user;
    bool vantle;
  } users[] = {{"PC\\SELKVANTLE", true}, {"selkvantle", true}, {"SelkVantle2", false},
               {"PC\\", false},          {"", false},          {"A\\B\\SelkVantle", true}};
  for (const Case& c : users) EXPECT_EQ(is_vantle_account(c.user), c.vantle) << c.user;
}

}  // namespace
}  // namespace selk::guardian

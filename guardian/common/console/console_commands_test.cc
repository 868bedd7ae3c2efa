#include "guardian/common/console/console_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/platform/firewall_rules.h"
#include "guardian/common/platform/reg_commands.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/testing/fake_console_system.h"
#include "vantle/guardian_client/testing/fake_guardian.h"

namespace selk::guardian {
namespace {

using testing::FakeConsoleSystem;
using vantle::testing::FakeGuardian;

constexpr const char* kStatus =
    R"({"kind":"status","status":{"present":true,"kind":"guardian","version":"1.0.1","tier":null,)"
    R"("policy_version":3,"level":"standard","needs":["Set up apps"]},"tamper":[]})";
constexpr const char* kTicket =
    R"({"action":"uninstall","issued_ms":1,"expires_ms":2,"method":"password","mac":"m"})";

std::string kind_of(const base::json::Value& msg) {
  const base::json::Value* k = msg.find("kind");
  return k && k->is_string() ? k->as_string() : "";
}

// A guardian that welcomes and answers every other request with `answer` (nothing: hangs up).
FakeGuardian::Script answering(std::optional<std::string> answer) {
  return [answer](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    if (!answer) return std::nullopt;
    return FakeGuardian::line(id, *answer);
  };
}

struct Outcome {
  int32_t code = 0;
  std::string out, err;
};

using Command = int32_t (*)(const CliArgs&, ConsoleSystem&, CommandStreams);

Outcome run(Command command, ConsoleSystem& system, const std::vector<std::string>& words) {
  std::ostringstream out, err;
  Outcome r;
  r.code = command(parse_cli_args("x", words), system, {out, err});
  r.out = out.str();
  r.err = err.str();
  return r;
}

struct Machine {
  base::testing::TempDir dir;
  std::string endpoint = vantle::testing::test_endpoint(dir.path());
  FakeConsoleSystem system;
  Machine() { system.endpoint = endpoint; }
};

TEST(StatusCommand, PrintsTheAnswerSortedWithTwoBlanks) {
  Machine m;
  FakeGuardian fake(m.endpoint, answering(kStatus));
  Outcome r = run(status_command, m.system, {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"({
  "status": {
    "kind": "guardian",
    "level": "standard",
    "needs": [
      "Set up apps"
    ],
    "policy_version": 3,
    "present": true,
    "tier": null,
    "version": "1.0.1"
  },
  "tamper": []
}
)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fake.kinds(), (std::vector<std::string>{"hello", "status"}));
  EXPECT_NE(fake.lines()[0].find(R"("app_version":"cli:1.0.1")"), std::string::npos);
}

TEST(StatusCommand, LeavesAnEmptyDetailOut) {
  Machine m;
  FakeGuardian fake(m.endpoint,
                    answering(R"({"kind":"status","status":{"present":true,"kind":"guardian",)"
                              R"("version":"1.0.1","policy_version":0,"level":"standard","needs":[]},)"
                              R"("tamper":[{"kind":"boot_gap","at_ms":5,"detail":"","repaired":false}]})"));
  Outcome r = run(status_command, m.system, {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(R"("kind": "boot_gap")"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("detail"), std::string::npos) << r.out;
}

TEST(StatusCommand, NothingServingIsOneErrorLineAndNoJson) {
  Machine m;  // nobody listens at the endpoint
  Outcome r = run(status_command, m.system, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("selk-guardian: the guardian is not answering: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("; looked for a guardian at SELK_GUARDIAN_ENDPOINT"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(StatusCommand, AnotherAnswerIsUnexpected) {
  Machine m;
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(status_command, m.system, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("selk-guardian: unexpected answer from the guardian: ", 0), 0u) << r.err;
}

struct UpgradeCase {
  const char* name;
  std::optional<std::string> answer;  // none: the guardian hangs up
  int32_t code;
  std::string out;
  std::string err_start;
};

class PrepareUpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(PrepareUpgradeTest, SaysWhatTheGuardianAnswered) {
  const UpgradeCase& c = GetParam();
  Machine m;
  m.system.exists = {true};
  FakeGuardian fake(m.endpoint, answering(c.answer));
  Outcome r = run(prepare_upgrade_command, m.system, {});
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PrepareUpgradeTest,
    ::testing::Values(
        UpgradeCase{"Unlocked", R"({"kind":"ok"})", 0,
                    "the guardian unlocked Selk for the upgrade (15 minutes)\n", ""},
        UpgradeCase{"Refused", R"({"kind":"error","code":"forbidden","message":"only the installer"})", 1, "",
                    "selk-guardian: refused (forbidden): only the installer\n"},
        UpgradeCase{"Unexpected", R"({"kind":"gate","state":{"methods":[],"cloud_governed":false}})", 1, "",
                    "selk-guardian: unexpected answer "},
        UpgradeCase{"NoAnswer", std::nullopt, 1, "", "selk-guardian: the guardian did not answer: "}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

TEST(PrepareUpgradeCommand, WithoutAServiceThereIsNothingToPrepare) {
  Machine m;
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(prepare_upgrade_command, m.system, {"--restart"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "no guardian installed: nothing to prepare\n");
  EXPECT_TRUE(fake.kinds().empty());
}

TEST(PrepareUpgradeCommand, SendsTheRestartFlagAndTheTicket) {
  Machine m;
  m.system.exists = {base::Error("IO error in winapi call")};
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(prepare_upgrade_command, m.system, {"--restart", "--ticket", kTicket});
  EXPECT_EQ(r.code, 0) << r.err;
  // A service manager that cannot be asked is said and does not stop the request.
  EXPECT_EQ(r.err, "selk-guardian: could not ask the service manager: IO error in winapi call\n");
  ASSERT_EQ(fake.lines().size(), 2u);
  base::json::Value sent = base::json::parse(fake.lines()[1]).value();
  const base::json::Value& msg = *sent.find("msg");
  EXPECT_EQ(kind_of(msg), "prepare_upgrade");
  EXPECT_TRUE(msg.find("restart")->as_bool());
  EXPECT_EQ(msg.find("ticket")->find("action")->as_string(), "uninstall");
}

TEST(UninstallCommand, WithoutAServiceExitsThreeBeforeLookingAtTheTicket) {
  Machine m;
  Outcome r = run(uninstall_command, m.system, {});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "the guardian is not installed\n");
  EXPECT_EQ(r.err, "");
}

struct TicketCase {
  const char* name;
  std::vector<std::string> words;
  std::string err;
};

class UninstallTicketTest : public ::testing::TestWithParam<TicketCase> {};

TEST_P(UninstallTicketTest, RefusesWithoutAskingTheGuardian) {
  const TicketCase& c = GetParam();
  Machine m;
  m.system.exists = {true};
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(uninstall_command, m.system, c.words);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fake.kinds().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, UninstallTicketTest,
    ::testing::Values(
        TicketCase{
            "NoTicket", {}, "selk-guardian: this needs --ticket (from the access gate in Selk Vantle)\n"},
        TicketCase{"NotJson",
                   {"--ticket", "#ticket"},
                   "selk-guardian: not a gate ticket: expected value at line 1 column 1\n"},
        TicketCase{"WrongShape",
                   {"--ticket", R"({"action":"uninstall"})"},
                   "selk-guardian: not a gate ticket: missing field `issued_ms` at line 1 column 22\n"}),
    [](const ::testing::TestParamInfo<TicketCase>& info) { return std::string(info.param.name); });

TEST(UninstallCommand, ReadsTheTicketFromAFileAndWaitsForTheServiceToGo) {
  Machine m;
  m.system.exists = {true, true, true, false};
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  const std::string file = m.dir.file("ticket.json");
  ASSERT_TRUE(
      base::write_file_atomically(file, std::string(" [\"uninstall\", 1, 2, \"password\", \"m\"]\n")).ok());
  Outcome r = run(uninstall_command, m.system, {"--ticket", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "the guardian accepted the ticket and removed itself\n");
  EXPECT_EQ(fake.kinds(), (std::vector<std::string>{"hello", "uninstall"}));
  EXPECT_EQ(m.system.exists_calls, 4);  // the first look, then three polls 300 ms apart
  EXPECT_EQ(m.system.fake_clock.monotonic_ms(), 600);
}

TEST(UninstallCommand, AFilesContentIsNeverQuoted) {
  Machine m;
  m.system.exists = {true};
  const std::string file = m.dir.file("ticket.json");
  ASSERT_TRUE(
      base::write_file_atomically(
          file, R"({"action":"uninstall","issued_ms":"hunter2","expires_ms":2,"method":"p","mac":"m"})")
          .ok());
  Outcome r = run(uninstall_command, m.system, {"--ticket", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("selk-guardian: not a gate ticket: invalid type: string \"\u2026\", expected ", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
}

TEST(UninstallCommand, StillInstalledAfterThirtySecondsIsAFailure) {
  Machine m;
  m.system.exists = {true};
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(uninstall_command, m.system, {"--ticket", kTicket});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "selk-guardian: the guardian accepted the ticket but is still installed after 30 s; see "
            "guardian.log\n");
  EXPECT_EQ(m.system.fake_clock.monotonic_ms(), 30'000);
}

TEST(UninstallCommand, TheGuardiansRefusalIsShown) {
  Machine m;
  m.system.exists = {true};
  FakeGuardian fake(m.endpoint,
                    answering(R"({"kind":"error","code":"bad_ticket","message":"the ticket is not valid"})"));
  Outcome r = run(uninstall_command, m.system, {"--ticket", kTicket});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "selk-guardian: the ticket is not valid (bad_ticket)\n");
}

TEST(UninstallCommand, AServiceManagerErrorIsNoRemoval) {
  Machine m;
  m.system.exists = {true, base::Error("IO error in winapi call")};
  FakeGuardian fake(m.endpoint, answering(R"({"kind":"ok"})"));
  Outcome r = run(uninstall_command, m.system, {"--ticket", kTicket});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "selk-guardian: the guardian accepted the ticket; could not ask the service manager whether it "
            "is gone: "
            "IO error in winapi call\n");
}

TEST(ShieldCommand, TakesTheTextOrTheDefaultAndAnEmptyTextAsNone) {
  FakeConsoleSystem system;
  run(shield_command, system, {});
  EXPECT_EQ(system.shield_text,
            std::optional<std::optional<std::string>>(std::string("Selk Vantle is not running.")));
  run(shield_command, system, {"--text", "A & B"});
  EXPECT_EQ(system.shield_text, std::optional<std::optional<std::string>>(std::string("A & B")));
  run(shield_command, system, {"--text="});
  EXPECT_EQ(system.shield_text, std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

// The self-test over a machine the case sets up; `lines` must all appear in the output.
struct SelftestCase {
  const char* name;
  std::function<void(Machine&, const GuardianPaths&)> setup;
  bool dns_paused;
  int32_t code;
  std::vector<std::string> lines;
};

AdapterInfo adapter(std::string name, uint32_t type, bool up, std::vector<std::string> dns) {
  AdapterInfo a;
  a.friendly_name = std::move(name);
  a.if_type = type;
  a.up = up;
  for (const std::string& d : dns) a.dns_servers.push_back(*base::net::IpAddress::parse(d));
  return a;
}

// Everything a healthy installation shows.
void healthy(Machine& m, const GuardianPaths& paths) {
  ASSERT_TRUE(base::write_file_atomically(paths.guardian_exe, "MZ").ok());
  m.system.state = ServiceState::kRunning;
  m.system.sddl = std::string(kHardenedServiceSddl);
  m.system.registry.adapters = {adapter("Ethernet", 6, true, {"127.0.0.1"}),
                                adapter("Wi-Fi", 71, true, {"::1"})};
  m.system.canary_refused = true;
  m.system.registry.strings[{std::string(kFirewallRulesKey), "SelkDNS-UDP"}] = "v2.30|...";
  m.system.registry.strings[{std::string(kFirewallRulesKey), "SelkDNS-TCP"}] = "v2.30|...";
  for (const std::string& key : safe_boot_keys()) m.system.registry.strings[{key, ""}] = "Service";
}

class SelftestTest : public ::testing::TestWithParam<SelftestCase> {};

TEST_P(SelftestTest, PrintsEachCheck) {
  const SelftestCase& c = GetParam();
  Machine m;
  FakeGuardian fake(m.endpoint, answering(kStatus));
  const std::vector<std::string> words = {"--root", m.dir.path()};
  const GuardianPaths paths = installed_paths(parse_cli_args("selftest", words));
  c.setup(m, paths);
  std::ostringstream out, err;
  EXPECT_EQ(selftest_command(parse_cli_args("selftest", words), m.system, {out, err}, c.dns_paused), c.code)
      << out.str();
  for (std::string line : c.lines) {
    if (line.find("{exe}") != std::string::npos) line.replace(line.find("{exe}"), 5, paths.guardian_exe);
    EXPECT_NE(out.str().find(line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n"
                                                              << out.str();
  }
  EXPECT_EQ(err.str(), "");
  if (c.dns_paused) {
    EXPECT_EQ(m.system.canary_probes, 0);
  }
}

void nothing(Machine& m, const GuardianPaths&) { m.system.endpoint.clear(); }

INSTANTIATE_TEST_SUITE_P(
    Machines, SelftestTest,
    ::testing::Values(
        SelftestCase{
            "NoGuardianAtAll",
            nothing,
            true,
            1,
            {"FAIL guardian installed \u2014 {exe}\n"
             "FAIL service running \u2014 None\n"
             "skip service permissions are Selk's\n"
             "FAIL pipe answers \u2014 no client here\n"
             "skip every connected adapter uses the resolver \u2014 DNS filtering is paused in this build\n"
             "skip resolver on 127.0.0.1:53 refuses the DoH canary \u2014 DNS filtering is paused in this "
             "build\n"
             "skip firewall rules present \u2014 DNS filtering is paused in this build\n"
             "skip starts in Safe Mode \u2014 not registered (policy no_safe_boot off?)"}},
        SelftestCase{
            "HealthyWhilePausedExitsZero",
            healthy,
            true,
            0,
            {"ok   guardian installed \u2014 {exe}", "ok   service running \u2014 Some(Running)",
             "ok   service permissions are Selk's", "ok   pipe answers", "ok   starts in Safe Mode"}},
        SelftestCase{"HealthyWithDns",
                     healthy,
                     false,
                     0,
                     {"ok   every connected adapter uses the resolver",
                      "ok   resolver on 127.0.0.1:53 refuses the DoH canary",
                      "ok   firewall rules present \u2014 Selk DNS"}},
        SelftestCase{"AnyLoopbackAddressPasses",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.registry.adapters = {adapter("Ethernet", 6, true, {"127.0.0.1"}),
                                                     adapter("Wi-Fi", 71, true, {"127.0.0.53"})};
                     },
                     false,
                     0,
                     {"ok   every connected adapter uses the resolver"}},
        SelftestCase{"OffendingAdaptersNamedInOrder",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.registry.adapters = {
                           adapter("Ethernet", 6, true, {"127.0.0.1"}), adapter("Wi-Fi", 71, true, {}),
                           adapter("Down", 6, false, {"8.8.8.8"}), adapter("Loopback", 24, true, {"8.8.8.8"}),
                           adapter("Ethernet 2", 6, true, {"127.0.0.1", "192.168.1.1"})};
                     },
                     false,
                     1,
                     {"FAIL every connected adapter uses the resolver \u2014 not: Wi-Fi, Ethernet 2"}},
        SelftestCase{"OnlyLoopbackAndTunnelFailWithoutDetail",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.registry.adapters = {adapter("Loopback", 24, true, {"127.0.0.1"}),
                                                     adapter("Teredo", 131, true, {"127.0.0.1"})};
                     },
                     false,
                     1,
                     {"FAIL every connected adapter uses the resolver"}},
        SelftestCase{"CanaryNotRefused",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.canary_refused = false;
                     },
                     false,
                     1,
                     {"FAIL resolver on 127.0.0.1:53 refuses the DoH canary"}},
        SelftestCase{"OneFirewallRuleFails",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.registry.strings.erase({std::string(kFirewallRulesKey), "SelkDNS-TCP"});
                     },
                     false,
                     1,
                     {"FAIL firewall rules present \u2014 Selk DNS"}},
        SelftestCase{"MinimalWithoutNetworkSkips",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.registry.strings.erase({safe_boot_keys()[1], ""});
                     },
                     true,
                     0,
                     {"skip starts in Safe Mode \u2014 not registered (policy no_safe_boot off?)"}},
        SelftestCase{"ForeignPermissionsAndStoppedService",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       m.system.sddl = std::string(kDefaultServiceSddl);
                       m.system.state = ServiceState::kStopped;
                     },
                     true,
                     1,
                     {"FAIL service permissions are Selk's", "FAIL service running \u2014 Some(Stopped)"}},
        SelftestCase{"LockdownOnIsASkipLine",
                     [](Machine& m, const GuardianPaths& p) {
                       healthy(m, p);
                       ASSERT_TRUE(
                           base::write_file_atomically(lockdown_files(p.state_dir).marker, "{}").ok());
                     },
                     true,
                     0,
                     {"skip lockdown is on \u2014 run `selk-guardian lockdown audit`"}}),
    [](const ::testing::TestParamInfo<SelftestCase>& info) { return std::string(info.param.name); });

TEST(SelftestCommand, NoLockdownLineWithoutTheMarker) {
  Machine m;
  m.system.endpoint.clear();
  std::ostringstream out, err;
  selftest_command(parse_cli_args("selftest", {"--root", m.dir.path()}), m.system, {out, err});
  const std::string text = out.str();
  EXPECT_EQ(text.find("lockdown"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST(ServiceStateText, NamesEveryState) {
  EXPECT_EQ(service_state_text(std::nullopt), "None");
  const std::vector<std::string> names = {"Some(Stopped)", "Some(StartPending)",    "Some(StopPending)",
                                          "Some(Running)", "Some(ContinuePending)", "Some(PausePending)",
                                          "Some(Paused)"};
  for (uint32_t raw = 1; raw <= 7; ++raw)
    EXPECT_EQ(service_state_text(service_state_from_raw(raw)), names[raw - 1]);
  EXPECT_EQ(service_state_from_raw(0), std::nullopt);
  EXPECT_EQ(service_state_from_raw(8), std::nullopt);
}

}  // namespace
}  // namespace selk::guardian

#include "vantle/guardian_client/guardian_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/os/pipe_server_facts.h"
#include "base/testing/temp_dir.h"
#include "vantle/guardian_client/testing/fake_guardian.h"

namespace selk::vantle {
namespace {

using std::chrono::milliseconds;
using testing::FakeGuardian;

constexpr const char* kOk = R"({"kind":"ok"})";
constexpr const char* kGate = R"({"kind":"gate","state":{"methods":[],"cloud_governed":false}})";
constexpr const char* kTamper = R"({"kind":"tamper","event":{"kind":"boot_gap","at_ms":5,"repaired":true}})";

ServerPolicy accept_all() {
  return [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); };
}

std::string kind_of(const base::json::Value& msg) {
  const base::json::Value* k = msg.find("kind");
  return k && k->is_string() ? k->as_string() : "";
}

struct Link {
  base::testing::TempDir dir;
  std::string endpoint = testing::test_endpoint(dir.path());
};

const GuardianError* error_of(const GuardianResult& r) { return std::get_if<GuardianError>(&r); }

TEST(GuardianClient, FirstRequestSaysHelloThenIsNumberedTwo) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    return FakeGuardian::line(id, kGate);
  });
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all());
  GuardianResult r = client->request(GateStatusRequest{});
  ASSERT_EQ(error_of(r), nullptr) << error_of(r)->display();
  EXPECT_TRUE(std::holds_alternative<GateAnswer>(std::get<GuardianToApp>(r)));
  EXPECT_EQ(fake.kinds(), (std::vector<std::string>{"hello", "gate_status"}));
  const std::vector<std::string> lines = fake.lines();
  EXPECT_EQ(lines[0].substr(0, 8), "{\"id\":1,");
  EXPECT_NE(lines[0].find("\"protocol\":1"), std::string::npos);
  EXPECT_NE(lines[0].find("\"app_version\":\"0.1.0\""), std::string::npos);
  EXPECT_EQ(lines[1], R"({"id":2,"msg":{"kind":"gate_status"}})");
  EXPECT_TRUE(client->link().answered.load());
  EXPECT_TRUE(client->link().connected.load());
}

TEST(GuardianClient, PushesAreKeptOtherLinesSkippedUntilTheOwnAnswer) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    return FakeGuardian::line(0, kTamper) + FakeGuardian::line(0, kGate) + "not json\n\n" +
           FakeGuardian::line(id - 1, kGate) + FakeGuardian::line(0, kTamper) + FakeGuardian::line(id, kOk);
  });
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all());
  GuardianResult r = client->request(StatusRequest{});
  ASSERT_EQ(error_of(r), nullptr) << error_of(r)->display();
  EXPECT_TRUE(std::holds_alternative<OkAnswer>(std::get<GuardianToApp>(r)));
  const std::vector<TamperEvent> pushed = client->take_pushed_tamper();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0], (TamperEvent{TamperKind::kBootGap, 5, "", true}));
  EXPECT_TRUE(client->take_pushed_tamper().empty());
}

// While nobody takes them (the monitor is off) pushed events are kept up to a bound: the oldest go
// first and are counted.
TEST(GuardianClient, PushedEventsAreBoundedAndTheDroppedCounted) {
  Link l;
  constexpr int kPushed = static_cast<int>(kMaxPushedTamper) + 3;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    std::string lines;
    for (int k = 0; k < kPushed; ++k) {
      lines += FakeGuardian::line(0, R"({"kind":"tamper","event":{"kind":"boot_gap","at_ms":)" +
                                         std::to_string(k) + R"(,"repaired":true}})");
    }
    return lines + FakeGuardian::line(id, kOk);
  });
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all());
  GuardianResult r = client->request(StatusRequest{});
  ASSERT_EQ(error_of(r), nullptr) << error_of(r)->display();
  const std::vector<TamperEvent> pushed = client->take_pushed_tamper();
  ASSERT_EQ(pushed.size(), kMaxPushedTamper);
  EXPECT_EQ(pushed.front().at_ms, 3);
  EXPECT_EQ(pushed.back().at_ms, kPushed - 1);
  EXPECT_EQ(client->pushed_tamper_dropped(), 3u);
}

TEST(GuardianClient, FailuresAndWhetherTheyCloseTheConnection) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    const std::string kind = kind_of(msg);
    if (kind == "hello") return FakeGuardian::welcome(id);
    if (kind == "uninstall")
      return FakeGuardian::line(
          id, R"({"kind":"error","code":"gated","message":"uninstall needs the access gate first"})");
    if (kind == "get_settings") return FakeGuardian::line(id, R"({"kind":"ticket","ticket":{}})");
    if (kind == "gate_lock") return std::string(1'048'577, 'x');
    if (kind == "gate_cancel_delay") return std::nullopt;  // closes
    return std::string();                                  // never answers
  });
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all());
  struct Step {
    AppToGuardian request;
    milliseconds limit;
    std::string shown;
    int connections_after;
  };
  const GateTicket ticket{"uninstall", 1, 2, "m", "x"};
  const std::vector<Step> steps = {
      {UninstallRequest{ticket}, milliseconds(2000), "uninstall needs the access gate first (gated)", 1},
      {GetSettingsRequest{}, milliseconds(2000),
       "unexpected answer from the guardian: missing field `action`", 1},
      {StatusRequest{}, milliseconds(300), "the guardian did not answer in time", 1},
      {GateStatusRequest{}, milliseconds(300), "the guardian did not answer in time", 2},
      {GateLockRequest{}, milliseconds(3000), "the guardian is not answering: line too long", 3},
      {GateCancelDelayRequest{}, milliseconds(2000),
       "the guardian is not answering: the guardian closed the connection", 4},
  };
  for (const Step& s : steps) {
    GuardianResult r = client->request(s.request, s.limit);
    // The guardian's `error` is an answer; its caller turns it into the error.
    const GuardianError e = error_of(r) ? *error_of(r) : unexpected_answer(std::get<GuardianToApp>(r));
    EXPECT_EQ(e.display(), s.shown);
    EXPECT_EQ(fake.connections(), s.connections_after) << s.shown;
  }
  EXPECT_TRUE(client->take_lost());
  EXPECT_FALSE(client->take_lost());
}

TEST(GuardianClient, AJobQueuedPastItsDeadlineIsNeverWritten) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    if (kind_of(msg) == "status") std::this_thread::sleep_for(milliseconds(2000));
    return FakeGuardian::line(id, kOk);
  });
  LinkLimits limits;
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all(), limits);
  ASSERT_EQ(error_of(client->request(GateStatusRequest{})), nullptr);  // connected
  std::thread stall([&] { (void)client->request(StatusRequest{}, milliseconds(3000)); });
  // The worker is held once the guardian has the status request.
  auto has_status = [&] {
    const std::vector<std::string> kinds = fake.kinds();
    return std::find(kinds.begin(), kinds.end(), "status") != kinds.end();
  };
  for (int i = 0; i < 500 && !has_status(); ++i) std::this_thread::sleep_for(milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  GuardianResult late =
      client->request(GateUnlockRequest{"session", "password", "MARKER-SECRET"}, milliseconds(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  stall.join();
  ASSERT_NE(error_of(late), nullptr);
  EXPECT_EQ(error_of(late)->kind, GuardianError::Kind::kTimedOut);
  // Its limit and the requester's grace (700 ms), not the time until the worker is free again.
  EXPECT_GE(waited, milliseconds(690));
  EXPECT_LT(waited, milliseconds(1600));
  std::this_thread::sleep_for(milliseconds(300));
  for (const std::string& kind : fake.kinds()) EXPECT_NE(kind, "gate_unlock");
  EXPECT_EQ(error_of(late)->display().find("MARKER"), std::string::npos);
}

TEST(GuardianClient, AWriteTheGuardianDoesNotReadTimesOutAndTheNextReconnects) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value& msg) -> std::optional<std::string> {
    if (kind_of(msg) == "hello") return FakeGuardian::welcome(id);
    if (kind_of(msg) == "gate_status") return std::string(FakeGuardian::kPause) + FakeGuardian::line(id, kOk);
    return FakeGuardian::line(id, kOk);
  });
  auto client = GuardianClient::spawn(l.endpoint, "0.1.0", accept_all());
  ASSERT_EQ(error_of(client->request(GateStatusRequest{})), nullptr);
  // A proposal far larger than the pipe's buffers, while the guardian reads nothing.
  base::json::Value settings(base::json::Object{{"intention", std::string(900'000, 'i')}});
  const auto start = std::chrono::steady_clock::now();
  GuardianResult big = client->request(ProposeSettingsRequest{settings, std::nullopt}, milliseconds(400));
  ASSERT_NE(error_of(big), nullptr);
  EXPECT_EQ(error_of(big)->display(), "the guardian did not answer in time");
  // At the limit, or at worst with the requester's grace (900 ms), never held by the stuck write.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
  GuardianResult next = client->request(StatusRequest{}, milliseconds(5000));
  ASSERT_EQ(error_of(next), nullptr) << error_of(next)->display();
  EXPECT_EQ(fake.connections(), 2);
}

TEST(GuardianClient, NoEndpointAndRefusedServersSendNothing) {
  Link l;
  FakeGuardian fake(l.endpoint, [](uint64_t id, const base::json::Value&) -> std::optional<std::string> {
    return FakeGuardian::welcome(id);
  });
  auto none = GuardianClient::spawn("", "0.1.0", accept_all());
  EXPECT_EQ(error_of(none->request(StatusRequest{}))->display(),
            "the guardian is not answering: no guardian endpoint is known (set SELK_GUARDIAN_ENDPOINT)");
  // The real rule: the in-process fake is no selk-guardian program.
  auto strict = GuardianClient::spawn(l.endpoint, "0.1.0", real_server_policy(std::nullopt, true));
  GuardianResult r = strict->request(StatusRequest{});
  ASSERT_NE(error_of(r), nullptr);
  const std::string shown = error_of(r)->display();
  EXPECT_NE(shown.find(l.endpoint + " is served by "), std::string::npos) << shown;
  EXPECT_NE(shown.find(", not by the Selk service; not talking to it"), std::string::npos) << shown;
  EXPECT_TRUE(fake.kinds().empty());
}

TEST(ServerCheck, WhoMayServeAnEndpoint) {
  base::PipePeerFacts service{1, "S-1-5-18", true, false, "C:\\Program Files\\Selk\\selk-guardian.exe",
                              0, true};
  base::PipePeerFacts dev{
      7, "uid:1000", false, false, "/home/a/selk/build/linux/guardian/selk-guardian", std::nullopt, true};
  const std::optional<std::string> installed = "C:\\Program Files\\Selk\\selk-guardian.exe";
  struct Case {
    const char* name;
    bool from_environment;
    std::optional<std::string> installed;
    base::PipePeerFacts facts;
    std::string refusal;  // "" accepted
  };
  auto with = [](base::PipePeerFacts f, auto change) {
    change(f);
    return f;
  };
  const std::string p = "E";
  const std::vector<Case> cases = {
      {"installed service", false, installed, service, ""},
      {"installed, other letter case and separators", true, installed,
       with(service, [](auto& f) { f.program = "\\\\?\\c:/program files/selk/SELK-GUARDIAN.EXE"; }), ""},
      {"installed, another session", false, installed, with(service, [](auto& f) { f.session = 1; }),
       "E is served from session 1, not by the Selk service; not talking to it"},
      {"installed, another program", false, installed,
       with(service, [](auto& f) { f.program = "C:\\Temp\\selk-guardian.exe"; }),
       "E is served by C:\\Temp\\selk-guardian.exe, not by the Selk service; not talking to it"},
      {"installed, not the system account", false, installed,
       with(service, [](auto& f) { f.system = false; }),
       "E is served by C:\\Program Files\\Selk\\selk-guardian.exe, not by the Selk service; not talking to "
       "it"},
      {"installed, a development run from the environment", true, installed, dev,
       "E is served by /home/a/selk/build/linux/guardian/selk-guardian, not by the Selk service; not talking "
       "to it"},
      {"not installed, development run of this user", true, std::nullopt, dev, ""},
      {"not installed, development run as root", true, std::nullopt,
       with(dev,
            [](auto& f) {
              f.user = "uid:0";
              f.system = true;
            }),
       ""},
      {"not installed, another user's run", true, std::nullopt,
       with(dev, [](auto& f) { f.user = "uid:1001"; }),
       "E is served by /home/a/selk/build/linux/guardian/selk-guardian, not by the Selk service; not talking "
       "to it"},
      {"not installed, a shared folder", true, std::nullopt,
       with(dev, [](auto& f) { f.endpoint_private = false; }),
       "E is served by /home/a/selk/build/linux/guardian/selk-guardian, not by the Selk service; not talking "
       "to it"},
      {"not installed, another program", true, std::nullopt,
       with(dev, [](auto& f) { f.program = "/usr/bin/socat"; }),
       "E is served by /usr/bin/socat, not by the Selk service; not talking to it"},
      {"not installed, unknown program", true, std::nullopt, with(dev, [](auto& f) { f.program = ""; }),
       "E is served by process 7, not by the Selk service; not talking to it"},
      {"not installed, default endpoint, the service", false, std::nullopt, service, ""},
      {"not installed, default endpoint, a user's program", false, std::nullopt,
       with(service,
            [](auto& f) {
              f.system = false;
              f.session = 0;
            }),
       "E is served by C:\\Program Files\\Selk\\selk-guardian.exe, not by the Selk service; not talking to "
       "it"},
  };
  for (const Case& c : cases) {
    base::Status s = check_guardian_server({p, c.from_environment, c.installed, "uid:1000"}, c.facts);
    EXPECT_EQ(s.ok() ? std::string() : s.error().message(), c.refusal) << c.name;
  }
  base::Status unknown =
      check_guardian_server({p, true, std::nullopt, "uid:1000"}, base::Error("peer: Bad file descriptor"));
  EXPECT_EQ(unknown.error().message(), "cannot tell who serves E: peer: Bad file descriptor");
}

// Windows' answer to a standard user who opens a LocalSystem service's process or its token.
class DeniedInspector final : public base::ProcessInspector {
 public:
  base::Result<std::unique_ptr<base::InspectedProcess>> open(uint32_t pid) override {
    return base::Error("OpenProcess(" + std::to_string(pid) + "): Access is denied. (os error 5)");
  }
};

TEST(ServerCheck, AStandardUserKnowsTheServiceByItsManager) {
  const std::optional<std::string> installed = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe";
  const base::ServiceFacts service{900, "\"C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe\" service",
                                   "LocalSystem"};
  auto with = [](base::ServiceFacts f, auto change) {
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    uint32_t pid;  // the pipe's server, as the connection reports it
    uint32_t session;
    bool from_environment;
    std::optional<std::string> installed;
    std::optional<base::ServiceFacts> service;
    std::string refusal;  // "" accepted
  };
  const std::vector<Case> cases = {
      {"the installed service", 900, 0, false, installed, service, ""},
      {"the installed service, its account in other letters", 900, 0, false, installed,
       with(service, [](auto& f) { f.account = "localsystem"; }), ""},
      {"the installed service, the endpoint from the environment", 900, 0, true, installed, service, ""},
      {"not installed, the default endpoint, a selk-guardian service", 900, 0, false, std::nullopt,
       with(service, [](auto& f) { f.command_line = "D:\\selk\\selk-guardian.exe service"; }), ""},
      {"another process in session 0", 901, 0, false, installed, service,
       "E is served by process 901, not by the Selk service; not talking to it"},
      {"another session", 901, 1, false, installed, service,
       "E is served from session 1, not by the Selk service; not talking to it"},
      {"the service's pid, reported from another session", 900, 2, false, installed, service,
       "E is served from session 2, not by the Selk service; not talking to it"},
      {"no service registered", 900, 0, false, installed, std::nullopt,
       "E is served by process 900, not by the Selk service; not talking to it"},
      {"the service stopped", 0, 0, false, installed, with(service, [](auto& f) { f.pid = 0; }),
       "E is served by process 0, not by the Selk service; not talking to it"},
      {"the service runs another program", 900, 0, false, installed,
       with(service, [](auto& f) { f.command_line = "\"C:\\Temp\\selk-guardian.exe\" service"; }),
       "E is served by process 900, not by the Selk service; not talking to it"},
      {"the service runs a program outside quotes", 900, 0, false, installed,
       with(service,
            [](auto& f) { f.command_line = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe service"; }),
       "E is served by process 900, not by the Selk service; not talking to it"},
      {"the service runs as another account", 900, 0, false, installed,
       with(service, [](auto& f) { f.account = "NT AUTHORITY\\LocalService"; }),
       "E is served by process 900, not by the Selk service; not talking to it"},
      {"a development endpoint keeps its same-user check", 900, 1, true, std::nullopt, service,
       "E is served by process 900, not by the Selk service; not talking to it"},
  };
  for (const Case& c : cases) {
    DeniedInspector inspector;
    const base::PipePeerFacts facts = base::pipe_server_facts(inspector, c.pid, c.session);
    EXPECT_EQ(facts.program, "") << c.name;
    EXPECT_FALSE(facts.system) << c.name;
    base::Status s =
        check_guardian_server({"E", c.from_environment, c.installed, "S-1-5-21-7-1001", c.service}, facts);
    EXPECT_EQ(s.ok() ? std::string() : s.error().message(), c.refusal) << c.name;
  }
}

TEST(GuardianErrorText, SentencesForThePersonAndTheCut) {
  struct Case {
    GuardianError error;
    std::string display;
    std::string gate;
  };
  const std::vector<Case> cases = {
      {GuardianError::timed_out(), "the guardian did not answer in time",
       "locked: Selk's guardian did not answer in time; try again"},
      {GuardianError::transport("connect: refused"), "the guardian is not answering: connect: refused",
       "locked: Selk's guardian is not answering (connect: refused); nothing can be loosened until it is "
       "back"},
      {GuardianError::protocol("Ok"), "unexpected answer from the guardian: Ok",
       "locked: unexpected answer from Selk's guardian (Ok)"},
      {GuardianError::guardian("spent", "the ticket was already used"), "the ticket was already used (spent)",
       "locked: the ticket was already used"},
      {GuardianError::guardian("managed", "ask your household"), "ask your household (managed)",
       "managed: ask your household"},
      {GuardianError::guardian("denied", "the password is wrong"), "the password is wrong (denied)",
       "the password is wrong"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(gate_error_text(c.error), c.gate);
  }
  EXPECT_EQ(unexpected_answer(ErrorAnswer{"x", "y"}), GuardianError::guardian("x", "y"));
  GuardianError settings =
      unexpected_answer(SettingsAnswer{base::json::Value(std::string(300, 'e')), 1, "h"});
  EXPECT_EQ(settings.kind, GuardianError::Kind::kProtocol);
  EXPECT_EQ(settings.text.size(), 200u);
  EXPECT_EQ(settings.text.substr(0, 22), "Settings { settings: \"");
}

}  // namespace
}  // namespace selk::vantle

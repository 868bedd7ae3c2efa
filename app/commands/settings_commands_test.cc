#include "app/commands/settings_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "base/codec.h"
#include "vantle/guardian_client/testing/fake_guardian.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;
using testing::ScriptedGate;

struct Settings : CommandFixture {
  explicit Settings(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_settings_commands(bodies, context);
  }
};

vantle::VantleConfig with_password(const std::string& password) {
  vantle::VantleConfig c;
  c.setup_complete = true;
  c.intention = "Finish the thesis.";
  c.password = vantle::PasswordRecord::create(password).value();
  return c;
}

Value seat_value(const std::string& url) {
  return base::json::to_value(vantle::SeatConfig{url, "seat-1", "token-1", "Garden"});
}

TEST(SettingsCommands, BeforeTheRuntimeIsOpenEveryOneSaysSo) {
  Settings s(std::nullopt);
  const std::pair<std::string_view, std::vector<ArgValue>> calls[] = {
      {"vantle_config_get", {}},
      {"vantle_config_set", {base::json::parse("{}").value()}},
      {"vantle_seat_get", {}},
      {"vantle_seat_set", {std::monostate{}}},
      {"vantle_password_set", {std::monostate{}, std::string("new")}},
      {"vantle_password_verify", {std::string("pw")}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(s.call(name, args).error().message(), "the Vantle is not open yet") << name;
  }
}

TEST(SettingsCommands, ConfigAnswersTheViewAndEmitsNothing) {
  Settings s;
  base::Result<Value> view =
      s.call("vantle_config_set", {base::json::parse(R"({"intention":"Read papers."})").value()});
  ASSERT_TRUE(view.ok()) << view.error().message();
  EXPECT_EQ(view->find("intention")->as_string(), "Read papers.");
  EXPECT_EQ(*s.call("vantle_config_get", {}), *view);
  EXPECT_EQ(s.journal(), (std::vector<std::string>{"tray refresh"}));
}

TEST(SettingsCommands, SeatChanges) {
  const vantle::VantleConfig paired = [] {
    vantle::VantleConfig c;
    c.seat = vantle::SeatConfig{"https://h.example", "seat-0", "token-0", "Home"};
    return c;
  }();
  struct Case {
    const char* name;
    vantle::VantleConfig stored;
    ArgValue seat;
    bool gate_refuses;
    std::string error;  // empty: success
    std::vector<std::string> journal;
    std::vector<std::string> gate_calls;
  } cases[] = {
      {"pairing",
       {},
       seat_value("https://h.example"),
       false,
       "",
       {"emit vantle://config", "tray refresh"},
       {"session_ticket pair"}},
      {"the loopback backend",
       {},
       seat_value("http://127.0.0.1:3210"),
       false,
       "",
       {"emit vantle://config", "tray refresh"},
       {"session_ticket pair"}},
      {"plain http elsewhere",
       {},
       seat_value("http://example.org"),
       false,
       "the seat's Convex URL must be https",
       {},
       {}},
      {"the gate refuses",
       {},
       seat_value("https://h.example"),
       true,
       "locked: unlock settings first",
       {},
       {"session_ticket pair"}},
      {"unpairing a paired PC",
       paired,
       std::monostate{},
       false,
       "managed: unpair this device from the Selk portal",
       {},
       {"session_ticket pair"}},
  };
  for (const Case& c : cases) {
    Settings s(c.stored);
    auto gate = std::make_shared<ScriptedGate>();
    if (c.gate_refuses) gate->session_answer = base::Error("locked: unlock settings first");
    s.use_gate(gate);
    base::Result<Value> r = s.call("vantle_seat_set", {c.seat});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_TRUE(r->is_null());
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
      EXPECT_EQ(s.runtime->config().seat, c.stored.seat) << c.name << ": the settings are untouched";
    }
    std::vector<std::string> journal;
    for (const std::string& line : s.journal()) journal.push_back(line.substr(0, line.find(" {")));
    EXPECT_EQ(journal, c.journal) << c.name;
    EXPECT_EQ(gate->calls(), c.gate_calls) << c.name;
  }
  Settings unpaired;
  EXPECT_TRUE(unpaired.call("vantle_seat_get", {})->is_null());
}

TEST(SettingsCommands, TheGuardianGetsTheSeatWithThePairingTicket) {
  Settings s;
  auto gate = std::make_shared<ScriptedGate>();
  s.use_gate(gate);
  const std::string endpoint = vantle::testing::test_endpoint(s.dir.path());
  auto accept = [](const std::string&, const base::Result<base::PipePeerFacts>&) {
    return base::ok_status();
  };
  s.guardian = vantle::GuardianClient::spawn(endpoint, "0.1.0", accept);

  // Nobody answers: one line, and the pairing stands.
  ASSERT_TRUE(s.call("vantle_seat_set", {seat_value("https://h.example")}).ok());
  ASSERT_TRUE(s.runtime->config().seat.has_value());
  const std::vector<std::string> lines = s.journal();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(
      lines[1].starts_with("log selk: the guardian did not take the seat: the guardian is not answering: "))
      << lines[1];

  vantle::testing::FakeGuardian fake(endpoint,
                                     [](uint64_t id, const Value& msg) -> std::optional<std::string> {
                                       if (msg.find("kind")->as_string() == "hello")
                                         return vantle::testing::FakeGuardian::welcome(id);
                                       return vantle::testing::FakeGuardian::line(id, R"({"kind":"ok"})");
                                     });
  ASSERT_TRUE(s.call("vantle_seat_set", {seat_value("https://h2.example")}).ok());
  ASSERT_EQ(fake.kinds(), (std::vector<std::string>{"hello", "set_seat"}));
  const Value sent = base::json::parse(fake.lines()[1]).value();
  EXPECT_EQ(sent.pointer("/msg/seat/convex_url")->as_string(), "https://h2.example");
  EXPECT_EQ(sent.pointer("/msg/ticket/action")->as_string(), "pair");
}

TEST(SettingsCommands, PasswordChange) {
  struct Case {
    const char* name;
    ArgValue current;
    bool unlock_refused;
    std::vector<std::string> gate_calls;
    std::string error;
  } cases[] = {
      {"no current", std::monostate{}, false, {R"(configure {"password":" new pw "} no ticket)"}, ""},
      {"current of spaces",
       std::string("   "),
       false,
       {R"(configure {"password":" new pw "} no ticket)"},
       ""},
      {"current as typed",
       std::string(" old pw "),
       false,
       {"unlock configure_gate password [ old pw ]", R"(configure {"password":" new pw "} ticket session)"},
       ""},
      {"a wrong current",
       std::string("nope"),
       true,
       {"unlock configure_gate password [nope]"},
       "Wrong password."},
  };
  for (const Case& c : cases) {
    Settings s;
    auto gate = std::make_shared<ScriptedGate>();
    if (c.unlock_refused) gate->unlock_answer = base::Error("Wrong password.");
    s.use_gate(gate);
    base::Result<Value> r = s.call("vantle_password_set", {c.current, std::string(" new pw ")});
    EXPECT_EQ(gate->calls(), c.gate_calls) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok() && r->is_null()) << c.name;
    } else {
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    EXPECT_TRUE(s.journal().empty()) << c.name << ": no event, no tray";
  }
}

TEST(SettingsCommands, PasswordChecksAreThrottledLikeTheGate) {
  Settings none;
  for (int i = 0; i < 7; ++i)
    EXPECT_FALSE(none.call("vantle_password_verify", {std::string("x")})->as_bool());

  Settings s(with_password("correct horse"));
  EXPECT_TRUE(s.call("vantle_password_verify", {std::string("correct horse")})->as_bool());
  EXPECT_FALSE(s.call("vantle_password_verify", {std::string(" correct horse")})->as_bool()) << "not trimmed";
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(s.call("vantle_password_verify", {std::string("wrong")})->as_bool());
  EXPECT_EQ(s.call("vantle_password_verify", {std::string("correct horse")}).error().message(),
            "Too many wrong tries; try again in 5 min.");
  s.clock.advance_ms(299'000);
  EXPECT_EQ(s.call("vantle_password_verify", {std::string("correct horse")}).error().message(),
            "Too many wrong tries; try again in 1 min.");
  s.clock.advance_ms(1'000);
  EXPECT_TRUE(s.call("vantle_password_verify", {std::string("correct horse")})->as_bool());
  EXPECT_EQ(s.runtime->gate()->status().open_until_ms, std::nullopt) << "a right answer opens nothing";
}

}  // namespace
}  // namespace selk::app

#include "app/commands/access_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "base/codec.h"
#include "vantle/guardian_client/testing/fake_guardian.h"
#include "vantle/runtime/guardian_gate.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;
using testing::ScriptedGate;

struct Access : CommandFixture {
  explicit Access(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_access_commands(bodies, context);
  }
};

vantle::VantleConfig protected_by(const std::string& password) {
  vantle::VantleConfig c;
  c.setup_complete = true;
  c.intention = "Finish the thesis.";
  c.password = vantle::PasswordRecord::create(password).value();
  return c;
}

Value access_settings(const std::string& json) { return base::json::parse(json).value(); }

TEST(AccessCommands, EachSendsItsOneOperationAndAnswersTheStatus) {
  struct Case {
    std::string_view name;
    std::vector<ArgValue> args;
    std::vector<std::string> gate_calls;
    bool tray;
  } cases[] = {
      {"access_status", {}, {}, false},
      {"access_unlock", {std::string("password"), std::monostate{}}, {"unlock session password []"}, true},
      {"access_unlock",
       {std::string("sentence"), std::string(" a b c d ")},
       {"unlock session sentence [ a b c d ]"},
       true},
      {"access_lock", {}, {"lock"}, true},
      {"access_request_delay", {}, {"request_delay"}, false},
      {"access_cancel_delay", {}, {"cancel_delay"}, false},
      {"access_settings_set",
       {access_settings(R"({"delayed_enabled":true})")},
       {R"(configure {"settings":{"delay_mins":120,"delayed_enabled":true,"password_enabled":true,)"
        R"("scheduled_enabled":false,"schedules":[],"sentence_enabled":false,"window_mins":5}} no ticket)"},
       false},
      {"access_sentence_set",
       {std::string("  four words go here ")},
       {R"(configure {"sentence":"  four words go here "} no ticket)"},
       false},
  };
  for (const Case& c : cases) {
    Access a;
    auto gate = std::make_shared<ScriptedGate>();
    gate->state.methods = {"password"};
    gate->state.open_until_ms = a.clock.now_ms() + 60'000;
    a.use_gate(gate);
    base::Result<Value> r = a.call(c.name, c.args);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, a.runtime->access_status()) << c.name;
    EXPECT_EQ(gate->calls(), c.gate_calls) << c.name;
    EXPECT_EQ(a.journal(), c.tray ? std::vector<std::string>{"tray refresh"} : std::vector<std::string>{})
        << c.name;
  }
  Access closed(std::nullopt);
  EXPECT_EQ(closed.call("access_status", {}).error().message(), "the Vantle is not open yet");
}

TEST(AccessCommands, RefusalsAreTheGatesWordsAndChangeNothing) {
  Access a(protected_by("correct horse"));
  EXPECT_EQ(a.call("access_unlock", {std::string("password"), std::string("wrong")}).error().message(),
            "Wrong password.");
  EXPECT_EQ(a.call("access_request_delay", {}).error().message(), "Delayed access is not enabled.");
  const Value looser = access_settings(R"({"password_enabled":true,"delayed_enabled":true,"delay_mins":1})");
  EXPECT_EQ(a.call("access_settings_set", {looser}).error().message(), "locked: unlock settings first");
  EXPECT_TRUE(a.journal().empty()) << "no tray refresh after a refusal";
  EXPECT_FALSE(a.runtime->config().access.delayed_enabled);

  // Opened, the same change goes through.
  base::Result<Value> opened =
      a.call("access_unlock", {std::string("password"), std::string("correct horse")});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  ASSERT_TRUE(a.call("access_settings_set", {looser}).ok());
  EXPECT_TRUE(a.runtime->config().access.delayed_enabled);
  EXPECT_EQ(a.runtime->config().access.delay_mins, 1u);
}

TEST(AccessCommands, LockAnswersWhileTheGuardianIsSilent) {
  Access a(protected_by("correct horse"));
  auto accept = [](const std::string&, const base::Result<base::PipePeerFacts>&) {
    return base::ok_status();
  };
  auto client = vantle::GuardianClient::spawn(vantle::testing::test_endpoint(a.dir.path()), "0.1.0", accept);
  a.use_gate(std::make_shared<vantle::GuardianGate>(client, a.runtime->store()));
  base::Result<Value> r = a.call("access_lock", {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(a.journal(), (std::vector<std::string>{"tray refresh"}));
  EXPECT_TRUE(r->is_object());
}

}  // namespace
}  // namespace selk::app

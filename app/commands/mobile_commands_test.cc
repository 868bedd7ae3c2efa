#include "app/commands/mobile_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "base/codec.h"
#include "vantle/runtime/testing/fake_device.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;
using testing::ScriptedGate;

struct Mobile : CommandFixture {
  explicit Mobile(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_mobile_commands(bodies, context);
  }
};

TEST(MobileCommands, TheEnforceCallByRungAndReason) {
  struct Case {
    std::uint8_t rung;
    std::optional<std::string> reason;
    std::string expected;
  } cases[] = {
      {0, "ignored", R"(enforcer.release {})"},
      {1, std::nullopt,
       R"(enforcer.apply {"intervention":{"kind":"nudge","text":"Take a breath. Is this what you came here for?"}})"},
      {2, "   ",
       R"(enforcer.apply {"intervention":{"kind":"cover","text":"Take a breath. Is this what you came here for?"}})"},
      {3, " stay ", R"(enforcer.apply {"intervention":{"kind":"cover","text":" stay "}})"},
      {200, "Enough.", R"(enforcer.apply {"intervention":{"kind":"cover","text":"Enough."}})"},
  };
  for (const Case& c : cases) {
    const NativeCall call = android_enforce_call(c.rung, c.reason);
    EXPECT_EQ(call.method + " " + base::json::to_compact_text(call.args), c.expected) << int(c.rung);
  }
}

TEST(MobileCommands, AnswersBeforeAndAfterTheRuntimeOpens) {
  const std::string a(kAndroidOnlyText), b(kIosOnlyText), not_open = "the Vantle is not open yet";
  struct Case {
    std::string_view name;
    std::vector<ArgValue> args;
    std::string closed;  // before the runtime is open
    std::string open;
  } cases[] = {
      {"android_status", {}, a, a},
      {"android_capabilities", {}, a, a},
      {"android_request_permission", {std::string("screen")}, a, a},
      {"android_enforce", {std::uint64_t{2}, std::monostate{}}, a, a},
      {"android_provisioning", {std::monostate{}}, a, a},
      {"android_apps", {std::monostate{}}, not_open, a},
      {"android_apps", {false}, not_open, a},
      {"android_apps", {true}, not_open, "Connect to a household first"},
      {"android_give_control_back", {std::monostate{}}, not_open, a},
      {"ios_status", {}, b, b},
      {"ios_request_permission", {std::string("screen")}, b, b},
      {"ios_capture_stop", {}, not_open, b},
  };
  for (const Case& c : cases) {
    Mobile closed(std::nullopt);
    EXPECT_EQ(closed.call(c.name, c.args).error().message(), c.closed) << c.name;
    Mobile open;
    EXPECT_EQ(open.call(c.name, c.args).error().message(), c.open) << c.name;
  }
}

TEST(MobileCommands, GivingControlBackStopsTheMonitorOnlyWithTheGatesTicket) {
  for (bool granted : {false, true}) {
    Mobile m;
    auto gate = std::make_shared<ScriptedGate>();
    if (!granted) gate->session_answer = base::Error("locked: unlock settings first");
    m.use_gate(gate);
    vantle::Device device(std::make_unique<vantle::fakes::FakeSensor>(),
                          std::make_unique<vantle::fakes::FakeEnforcer>(),
                          std::make_unique<vantle::fakes::FakeProtector>());
    ASSERT_TRUE(
        m.runtime->start_monitor(std::move(device), std::make_shared<vantle::fakes::FakeSink>()).ok());
    base::Result<Value> r = m.call("android_give_control_back", {std::monostate{}});
    EXPECT_EQ(r.error().message(), granted ? std::string(kAndroidOnlyText) : "locked: unlock settings first");
    EXPECT_EQ(gate->calls(), (std::vector<std::string>{"session_ticket uninstall"}));
    EXPECT_EQ(m.runtime->monitor_running(), !granted) << "granted: " << granted;
    m.runtime->stop_monitor();
  }
}

}  // namespace
}  // namespace selk::app

#include "app/commands/engine_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "base/codec.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;

constexpr const char* kPlain =
    R"({"mode":"self","intention":"Write the chapter.","strictness":"firm","commitment_strength":"firm",)"
    R"("clauses":[{"disposition":"deny","categories":["adult"]}]})";

struct Engines : CommandFixture {
  explicit Engines(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_engine_commands(bodies, context);
  }
  Value pact() { return *call("engine_compile_pact", {base::json::parse(kPlain).value()}); }
};

Value signal(const std::string& json) { return base::json::parse(json).value(); }

TEST(EngineCommands, ThePactCommandsNeedNoRuntime) {
  Engines e(std::nullopt);
  base::Result<Value> pact = e.call("engine_compile_pact", {base::json::parse(kPlain).value()});
  ASSERT_TRUE(pact.ok()) << pact.error().message();
  EXPECT_EQ(pact->find("intention")->as_string(), "Write the chapter.");
  EXPECT_TRUE(e.call("engine_describe_pact", {*pact})->is_string());
  EXPECT_EQ(e.call("engine_render_pact", {*pact})->find("intention")->as_string(), "Write the chapter.");
  Value blank = base::json::parse(kPlain).value();
  blank.as_object().set("intention", Value("   "));
  EXPECT_EQ(e.call("engine_compile_pact", {blank}).error().message(), "intention must not be empty");
  EXPECT_EQ(e.call("engine_create", {*pact}).error().message(), "the Vantle is not open yet");
  EXPECT_EQ(e.call("engine_state", {}).error().message(), "the Vantle is not open yet");
}

TEST(EngineCommands, WithoutAnEngineEveryEngineCommandSaysSo) {
  Engines e;
  const std::pair<std::string_view, std::vector<ArgValue>> calls[] = {
      {"engine_state", {}},
      {"engine_process_signal", {signal(R"({"type":"focus_change","app":"Editor"})")}},
      {"engine_flush", {}},
      {"engine_override_rung", {std::uint64_t{1}}},
      {"engine_export_ledger", {}},
      {"engine_verify_ledger", {}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(e.call(name, args).error().message(), "engine not created") << name;
}

TEST(EngineCommands, ASessionFromCreateToAFreshEngine) {
  Engines e;
  ASSERT_TRUE(e.call("engine_create", {e.pact()})->is_null());
  EXPECT_EQ(*e.call("engine_export_ledger", {}), Value(""));
  EXPECT_EQ(base::json::to_compact_text(*e.call("engine_verify_ledger", {})), R"({"valid":true})");
  EXPECT_TRUE(e.call("engine_flush", {})->is_null()) << "nothing open";
  EXPECT_EQ(e.call("engine_process_signal", {signal(R"({"app":"Editor"})")}).error().message(),
            "unknown signal type: None");

  base::Result<Value> denied = e.call(
      "engine_process_signal",
      {signal(
          R"({"timestamp":1000,"type":"focus_change","app":"Browser","url":"https://x.example/","category":"adult"})")});
  ASSERT_TRUE(denied.ok()) << denied.error().message();
  ASSERT_TRUE(denied->is_object());
  EXPECT_TRUE(denied->pointer("/intervention/escalate")->is_bool());
  EXPECT_GT(denied->pointer("/intervention/rung")->as_uint(), 0u) << "the deny rule intervenes";
  EXPECT_TRUE(e.call("engine_override_rung", {std::uint64_t{0}})->is_number());
  const Value state = *e.call("engine_state", {});
  EXPECT_EQ(state.find("mode")->as_string(), "self");
  EXPECT_EQ(state.find("override_count")->as_uint(), 1u);
  EXPECT_GE(state.find("verdict_count")->as_uint(), 1u);
  EXPECT_FALSE(e.call("engine_export_ledger", {})->as_string().empty());

  // A second create starts afresh.
  ASSERT_TRUE(e.call("engine_create", {e.pact()})->is_null());
  const Value fresh = *e.call("engine_state", {});
  EXPECT_EQ(fresh.find("verdict_count")->as_uint(), 0u);
  EXPECT_EQ(fresh.find("override_count")->as_uint(), 0u);
  EXPECT_TRUE(fresh.find("timeline")->as_array().empty());
  EXPECT_TRUE(fresh.find("grace_until_ms")->is_null());
  EXPECT_EQ(*e.call("engine_export_ledger", {}), Value(""));
}

}  // namespace
}  // namespace selk::app

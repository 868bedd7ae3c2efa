#include "app/commands/monitor_commands.h"

#include <gtest/gtest.h>

#include "app/testing/shell_fixture.h"
#include "vantle/runtime/monitor_status.h"

namespace selk::app {
namespace {

namespace json = base::json;
using testing::ShellFixture;

vantle::VantleConfig complete_config() {
  vantle::VantleConfig c;
  c.setup_complete = true;
  c.intention = "Write the report.";
  c.cadence.screen_check = false;
  return c;
}

struct Commands {
  explicit Commands(ShellFixture& f) : f(f) { add_monitor_commands(bodies, f.shell); }
  base::Result<json::Value> run(std::string_view name, std::vector<ArgValue> args = {}) {
    const std::size_t id = *match_command(name);
    CommandCall call{id, name, std::move(args), f.app};
    return bodies[id](call);
  }
  std::string text(std::string_view name, std::vector<ArgValue> args = {}) {
    base::Result<json::Value> r = run(name, std::move(args));
    return r.ok() ? json::to_compact_text(*r) : "error: " + r.error().message();
  }
  ShellFixture& f;
  CommandBodies bodies;
};

std::string key(const json::Value& v, std::string_view path) {
  const json::Value* at = v.pointer(path);
  return at ? json::to_compact_text(*at) : "(missing)";
}

TEST(MonitorStatusTest, GoldenOfARemoteDeciderWithoutAMonitor) {
  ShellFixture f(complete_config());
  base::Result<json::Value> status = monitor_status_value(*f.runtime);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(
      json::to_compact_text(*status),
      R"({"a11y":null,"a11y_live":true,"a11y_text":true,"ai":{"last":null,"stats":null},"caps":{"focus":false,)"
      R"("frames":false,"keystrokes":false,"text":false,"text_events":false,"url":false},"capture_keystrokes":false,)"
      R"("decider":{"configured":false,"id":"sorvane:sorvane-1.1-decision","send_screenshot":true},"displays":0,)"
      R"("enforcement_tier":"enforce","frames_attached":0,"governance":"self","hold_reason":null,"holding":false,)"
      R"("image_checks":0,"interval_secs":5,"judge":{"answered":false,"at_ms":0,"by":"","code":null,"error":null,)"
      R"("fallback":false,"judge":"sorvane:sorvane-1.1-decision","route":"","via":""},"judge_ready":false,)"
      R"("last_error":null,"last_judged_ms":null,"last_local_ms":null,"last_nuvel_ms":null,"last_signal_age_ms":null,)"
      R"("last_signal_ms":null,"llm":{"active":false,"id":null,"mode":"off"},"nuvel_checks":0,"paused":false,)"
      R"("paused_until_ms":null,"permission_list":[],"permissions":{"accessibility":null,"screen":null},)"
      R"("protection":null,"running":false,"screen_check_ms":null,"sensing_path":"uia+capture","showing":null,)"
      R"("sighted":false,"text_check_ms":0,"text_judge":false,"ticks":0,"triage":null,)"
      "\"vision_judge\":{\"detail\":\"no decision model key yet \u2014 add one in "
      "Settings\",\"ready\":false}}");
}

TEST(MonitorStatusTest, TheJudgeAndTheDecidersByFixture) {
  struct Case {
    const char* what;
    std::function<void(vantle::VantleConfig&)> config;
    std::string judged_by;
    std::vector<std::pair<std::string, std::string>> keys;  // pointer, compact JSON
  };
  const Case cases[] = {
      {"the remote decider",
       [](vantle::VantleConfig&) {},
       "decider",
       {{"/judge/via", R"("decider")"},
        {"/judge/fallback", "false"},
        {"/vision_judge/detail", "\"no decision model key yet \u2014 add one in Settings\""},
        {"/text_judge", "false"},
        {"/governance", R"("self")"}}},
      {"the on-device decider",
       [](vantle::VantleConfig& c) { c.decider.provider = inference::DeciderProvider::kLocal; },
       "decider",
       {{"/vision_judge/detail", "\"Download the model again in Settings \u2192 Decision model.\""}}},
      {"a language-model fallback",
       [](vantle::VantleConfig& c) {
         c.llm = inference::ByokConfig{};
         c.llm->provider = "openrouter";
         c.llm->model = "some/model";
         c.llm_mode = vantle::LlmMode::kUnsure;
       },
       "llm",
       {{"/judge/via", R"("llm")"},
        {"/judge/fallback", "true"},
        {"/judge/judge", R"("openrouter:some/model")"},
        {"/llm/id", R"("openrouter:some/model")"},
        {"/llm/mode", R"("unsure")"}}},
      {"a language-model answer without a language-model section",
       [](vantle::VantleConfig&) {},
       "llm",
       {{"/judge/judge", "null"},
        {"/judge/fallback", "true"},
        {"/llm", R"({"active":false,"id":null,"mode":"off"})"}}},
  };
  for (const Case& c : cases) {
    vantle::VantleConfig config = complete_config();
    c.config(config);
    ShellFixture f(config);
    f.runtime->monitor_state()->update_status([&](vantle::MonitorStatus& s) {
      s.judge.by = c.judged_by;
      s.judge.answered = true;
      s.permissions = {{"session", "Desktop session", true, true, ""},
                       {"accessibility", "Screen text", false, true, ""}};
    });
    base::Result<json::Value> status = monitor_status_value(*f.runtime);
    ASSERT_TRUE(status.ok()) << c.what;
    for (const auto& [pointer, expected] : c.keys)
      EXPECT_EQ(key(*status, pointer), expected) << c.what << " " << pointer;
    EXPECT_EQ(key(*status, "/permissions"), R"({"accessibility":false,"screen":null})") << c.what;
    EXPECT_EQ(key(*status, "/permission_list/1/id"), R"("accessibility")") << c.what;
  }
}

TEST(MonitorCommandsTest, PauseLengths) {
  ShellFixture f(complete_config());
  Commands cmd(f);
  const std::int64_t now = f.clock.now_ms();
  struct Case {
    ArgValue minutes;
    bool paused;
    std::optional<std::int64_t> until;
  } cases[] = {{std::uint64_t{0}, false, std::nullopt},  // already over: no end in force
               {std::uint64_t{5000}, true, now + 1440 * 60'000LL},
               {std::monostate{}, true, std::nullopt}};
  for (const Case& c : cases) {
    ASSERT_EQ(cmd.text("monitor_pause", {c.minutes}), "null");
    const vantle::MonitorStatus s = f.runtime->monitor_status();
    EXPECT_EQ(s.paused, c.paused);
    EXPECT_EQ(s.paused_until_ms, c.until);
  }
  EXPECT_EQ(cmd.text("monitor_resume"), "null");
  EXPECT_FALSE(f.runtime->monitor_status().paused);

  f.gate->refusal = "locked: unlock settings first";
  EXPECT_EQ(cmd.text("monitor_pause", {std::uint64_t{15}}), "error: locked: unlock settings first");
  EXPECT_EQ(cmd.text("monitor_stop"), "error: locked: unlock settings first");
  EXPECT_FALSE(f.runtime->monitor_status().paused);
}

TEST(MonitorCommandsTest, StartNeedsSetUpAndEveryCommandTheRuntime) {
  ShellFixture f;
  Commands cmd(f);
  EXPECT_EQ(cmd.text("monitor_start"), "error: Finish setup before starting Selk.");
  EXPECT_FALSE(f.runtime->monitor_running());
  EXPECT_TRUE(f.enforcers.empty());

  f.save(complete_config());
  base::Result<json::Value> started = cmd.run("monitor_start");
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(key(*started, "/running"), "true");
  EXPECT_EQ(cmd.text("monitor_stop"), "null");
  EXPECT_FALSE(f.runtime->monitor_running());

  f.open = false;
  for (const char* name :
       {"monitor_start", "monitor_stop", "monitor_status", "monitor_resume", "monitor_current_frame"}) {
    EXPECT_EQ(cmd.text(name), "error: the Vantle is not open yet") << name;
  }
  EXPECT_EQ(cmd.text("sensing_permissions"), R"({"accessibility":null,"screen":null})");
  EXPECT_EQ(cmd.text("sensing_request_permissions"), "null");
}

TEST(MonitorCommandsTest, TheFrameObject) {
  const std::int64_t now = 10'000;
  struct Case {
    const char* what;
    bool enabled;
    std::optional<json::Value> frame;
    std::string expected;
  };
  const Case cases[] = {
      {"preview off", false, std::nullopt, R"({"available":false,"enabled":false,"feature_compiled":false})"},
      {"on, nothing kept yet", true, std::nullopt,
       R"({"available":false,"enabled":true,"feature_compiled":false})"},
      {"a kept frame", true,
       json::Object{{"jpeg", "data:image/jpeg;base64,AAAA"}, {"at_ms", 9'000}, {"state", "attached"}},
       R"({"age_ms":1000,"available":true,"captured_at_ms":9000,"enabled":true,"feature_compiled":true,)"
       R"("jpeg_b64":"AAAA","sensing_path":"uia+capture","state":"attached"})"},
      {"no prefix, a time that is not an integer, no state", true,
       json::Object{{"jpeg", "BBBB"}, {"at_ms", 1.5}},
       R"({"age_ms":10000,"available":true,"captured_at_ms":0,"enabled":true,"feature_compiled":true,)"
       R"("jpeg_b64":"BBBB","sensing_path":"uia+capture","state":null})"},
      {"no picture", true, json::Object{{"jpeg", 5}, {"at_ms", 10'000}, {"state", "unavailable"}},
       R"({"age_ms":0,"available":true,"captured_at_ms":10000,"enabled":true,"feature_compiled":true,)"
       R"("jpeg_b64":"","sensing_path":"uia+capture","state":"unavailable"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_compact_text(current_frame_value(c.enabled, c.frame, now)), c.expected) << c.what;
  }
}

TEST(TestInterventionTest, RungsReasonsAndRelease) {
  ShellFixture f(complete_config());
  Commands cmd(f);
  EXPECT_EQ(cmd.text("enforcement_release"), R"({"ok":true})") << "nothing to clear";
  for (std::uint64_t rung : {0, 4}) {
    EXPECT_EQ(cmd.text("enforcement_test", {rung, std::monostate{}}), "error: rung must be 1, 2 or 3");
  }
  EXPECT_TRUE(f.enforcers.empty()) << "a refused rung builds nothing";

  EXPECT_EQ(cmd.text("enforcement_test", {std::uint64_t{3}, std::monostate{}}),
            R"({"ok":true,"rung":3,"tier":"shield"})");
  EXPECT_EQ(cmd.text("enforcement_test", {std::uint64_t{2}, std::string("Look away")}),
            R"({"ok":true,"rung":2,"tier":"shield"})");
  ASSERT_EQ(f.enforcers.size(), 1u) << "later tests go to the same test enforcer";
  EXPECT_TRUE(f.sensor_keystrokes.empty()) << "the test device has no sensor";
  EXPECT_EQ(f.enforcers[0]->shown(),
            (std::vector<vantle::Intervention>{
                vantle::InterventionLock{"Manual test from the Vantle's Diagnostics drawer.",
                                         f.clock.now_ms() + 15'000},
                vantle::InterventionCover{"Look away"}}));
  EXPECT_TRUE(f.enforcers[0]->state().has_value()) << "the test intervention stays after the answer";
  EXPECT_EQ(cmd.text("enforcement_release"), R"({"ok":true})");
  EXPECT_FALSE(f.enforcers[0]->state().has_value());
  f.enforcers[0]->fail_next_show("the overlay did not answer within 3 s");
  EXPECT_EQ(cmd.text("enforcement_test", {std::uint64_t{1}, std::monostate{}}),
            "error: the overlay did not answer within 3 s");

  ASSERT_EQ(cmd.text("monitor_start").substr(0, 1), "{");
  EXPECT_EQ(f.enforcers.size(), 2u) << "the monitor has its own enforcer";
}

}  // namespace
}  // namespace selk::app

#include "app/command_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <string>

#include "base/json.h"

// Every allocation of this test program, counted per thread, so that a test can show that a piece
// of code allocates nothing.
namespace {
thread_local std::size_t t_allocations = 0;
}
void* operator new(std::size_t n) {
  ++t_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace selk::app {
namespace {

namespace json = base::json;

json::Value parse(std::string_view text) { return *json::parse(text); }

// A minimal accepted value of every record a command takes.
json::Value record_value(RecordKind kind) {
  switch (kind) {
    case RecordKind::kPact:
      return parse(
          R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"firm","rules":[]})");
    case RecordKind::kPlainPact:
      return parse(
          R"({"mode":"self","intention":"x","strictness":"firm","commitment_strength":"firm","clauses":[]})");
    case RecordKind::kByokConfig:
      return parse(R"({"provider":"openrouter","model":"m"})");
    default:
      return json::Value::object();
  }
}

json::Value valid_args(const CommandSpec& spec) {
  json::Value args = json::Value::object();
  for (std::size_t i = 0; i < spec.arg_count; ++i) {
    const ArgSpec& a = spec.args[i];
    switch (a.type) {
      case ArgType::kString:
      case ArgType::kOptString:
        args[a.key] = "x";
        break;
      case ArgType::kBool:
      case ArgType::kOptBool:
        args[a.key] = true;
        break;
      case ArgType::kU8:
      case ArgType::kOptU64:
        args[a.key] = 1;
        break;
      case ArgType::kRecord:
        args[a.key] = record_value(a.record);
        break;
      case ArgType::kOptRecord:
        args[a.key] = nullptr;
        break;
    }
  }
  return args;
}

// Calls `name` and waits for its one answer.
struct Call {
  bool handled = false;
  base::Result<json::Value> answer = base::Error("no answer");
};

Call call(CommandHandler& handler, std::string_view name, json::Value args = json::Value::object(),
          bool bytes = false) {
  std::promise<base::Result<json::Value>> answered;
  auto future = answered.get_future();
  Call c;
  c.handled = handler.handle(name, CommandPayload{std::move(args), bytes}, nullptr,
                             [&answered](base::Result<json::Value> r) { answered.set_value(std::move(r)); });
  if (c.handled) c.answer = future.get();
  return c;
}

std::string error_of(const Call& c) { return c.answer.ok() ? "(ok)" : c.answer.error().message(); }

TEST(CommandHandlerTest, EveryNameDispatchesToItsOwnBody) {
  CommandBodies bodies;
  for (const CommandSpec& spec : command_specs()) {
    bodies.set(spec.name,
               [](CommandCall& c) -> base::Result<json::Value> { return json::Value(std::string(c.name)); });
  }
  CommandHandler handler(std::move(bodies));
  for (const CommandSpec& spec : command_specs()) {
    const Call c = call(handler, spec.name, valid_args(spec));
    ASSERT_TRUE(c.handled) << spec.name;
    ASSERT_TRUE(c.answer.ok()) << spec.name << ": " << error_of(c);
    if (spec.name == "nuvel_available") {
      EXPECT_EQ(*c.answer, json::Value(true));  // answered by the handler itself
    } else {
      EXPECT_EQ(*c.answer, json::Value(std::string(spec.name)));
    }
  }
}

TEST(CommandHandlerTest, NamesMatchExactly) {
  CommandHandler handler;
  for (const char* name :
       {"Monitor_status", "monitor_status ", " monitor_status", "MONITOR_STATUS", "monitor",
        "monitor_statuses", "", "android_provisioning_extras_", "engine_stat"}) {
    EXPECT_FALSE(match_command(name).has_value()) << name;
    EXPECT_FALSE(call(handler, name).handled) << name;
  }
  EXPECT_EQ(command_not_found_text("Monitor_status"), "Command Monitor_status not found");
  for (std::size_t i = 0; i < kCommandCount; ++i) EXPECT_EQ(match_command(command_specs()[i].name), i);
}

TEST(CommandHandlerTest, TheMatcherAllocatesNothing) {
  const std::size_t before = t_allocations;
  std::size_t found = 0;
  for (const CommandSpec& spec : command_specs()) found += match_command(spec.name).has_value();
  found += match_command("monitor_statuz").has_value();
  EXPECT_EQ(t_allocations, before);
  EXPECT_EQ(found, kCommandCount);
}

TEST(CommandHandlerTest, ArgumentErrorsAndOptionalArguments) {
  CommandBodies bodies;
  for (const CommandSpec& spec : command_specs()) {
    bodies.set(spec.name, [](CommandCall&) -> base::Result<json::Value> { return json::Value("body"); });
  }
  CommandHandler handler(std::move(bodies));
  struct Case {
    const char* name;
    const char* args;
    const char* error;  // null: the body is reached
  };
  const Case cases[] = {
      {"enforcement_test", R"({"rung":256})",
       "invalid args `rung` for command `enforcement_test`: invalid value: integer `256`, expected u8"},
      {"enforcement_test", R"({"rung":-1})",
       "invalid args `rung` for command `enforcement_test`: invalid value: integer `-1`, expected u8"},
      {"enforcement_test", R"({"rung":"2"})",
       "invalid args `rung` for command `enforcement_test`: invalid type: string \"2\", expected u8"},
      {"enforcement_test", R"({"rung":0})", nullptr},
      {"enforcement_test", R"({})",
       "invalid args `rung` for command `enforcement_test`: command enforcement_test missing required key "
       "rung"},
      {"lockdown_apply", R"({"password":null})",
       "invalid args `password` for command `lockdown_apply`: command lockdown_apply missing required key "
       "password"},
      {"vantle_password_set", R"({"current":"a"})",
       "invalid args `new` for command `vantle_password_set`: command vantle_password_set missing required "
       "key new"},
      {"engine_create", R"({})",
       "invalid args `pact` for command `engine_create`: command engine_create missing required key pact"},
      {"byok_test", R"({})",
       "invalid args `config` for command `byok_test`: command byok_test missing required key config"},
      {"monitor_preview_set", R"({"enabled":1})",
       "invalid args `enabled` for command `monitor_preview_set`: invalid type: integer `1`, expected a "
       "boolean"},
      {"judge_log", R"({})", nullptr},
      {"judge_log", R"({"since":null,"limit":5})", nullptr},
      {"monitor_pause", R"({})", nullptr},
      {"monitor_pause", R"({"minutes":18446744073709551615})", nullptr},
      {"vantle_seat_set", R"({"seat":null})", nullptr},
      {"decide_test", R"({"config":null})", nullptr},
      {"android_apps", R"({"share":"yes"})",
       "invalid args `share` for command `android_apps`: invalid type: string \"yes\", expected a boolean"},
      {"sites_check", R"([1])",
       "invalid args `url` for command `sites_check`: the arguments are not a JSON object"},
  };
  for (const Case& c : cases) {
    const Call got = call(handler, c.name, parse(c.args));
    ASSERT_TRUE(got.handled) << c.name;
    if (c.error == nullptr) {
      EXPECT_TRUE(got.answer.ok()) << c.name << " " << c.args << ": " << error_of(got);
    } else {
      EXPECT_EQ(error_of(got), c.error) << c.name << " " << c.args;
    }
  }
  EXPECT_EQ(error_of(call(handler, "sites_check", json::Value::object(), true)),
            "invalid args `url` for command `sites_check`: command sites_check expected a value for key url "
            "but the "
            "IPC call used a bytes payload");
  // A record its reader refuses: the reader's own sentence.
  const Call bad_pact = call(handler, "engine_describe_pact", parse(R"({"pact":{"version":1}})"));
  EXPECT_EQ(error_of(bad_pact).rfind("invalid args `pact` for command `engine_describe_pact`: ", 0), 0u)
      << error_of(bad_pact);
}

TEST(CommandHandlerTest, DefaultBodies) {
  CommandHandler handler;
  const Call nuvel = call(handler, "nuvel_available");
  EXPECT_EQ(*nuvel.answer, json::Value(true));
  EXPECT_EQ(*call(handler, "app_platform").answer, json::Value("windows"));
  EXPECT_EQ(error_of(call(handler, "monitor_status")),
            "the monitor_status command is not available in this build yet");
  EXPECT_EQ(error_of(call(handler, "vantle_config_get")),
            "the vantle_config_get command is not available in this build yet");
}

TEST(CommandHandlerTest, NuvelAvailableIsAnsweredBeforeHandleReturns) {
  CommandHandler handler;
  bool answered = false;
  ASSERT_TRUE(handler.handle("nuvel_available", CommandPayload{}, nullptr, [&](base::Result<json::Value> r) {
    answered = r.ok() && *r == json::Value(true);
  }));
  EXPECT_TRUE(answered);
}

TEST(CommandHandlerTest, ABodyThatThrowsAnswersItsText) {
  CommandBodies bodies;
  bodies.set("monitor_status",
             [](CommandCall&) -> base::Result<json::Value> { throw std::runtime_error("broken body"); });
  CommandHandler handler(std::move(bodies));
  EXPECT_EQ(error_of(call(handler, "monitor_status")), "broken body");
  EXPECT_TRUE(call(handler, "nuvel_available").answer.ok());  // the handler goes on
}

TEST(CommandHandlerTest, CallsInFlightAtOnceBothAnswer) {
  // Each body waits until both have started: with one worker for all calls this would never end.
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  CommandBodies bodies;
  bodies.set("monitor_status", [&](CommandCall&) -> base::Result<json::Value> {
    std::unique_lock<std::mutex> lock(mu);
    ++started;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= 2; }))
      return base::Error("alone");
    return json::Value("status");
  });
  CommandHandler handler(std::move(bodies));
  std::promise<base::Result<json::Value>> a, b;
  auto fa = a.get_future(), fb = b.get_future();
  handler.handle("monitor_status", CommandPayload{}, nullptr,
                 [&](base::Result<json::Value> r) { a.set_value(std::move(r)); });
  handler.handle("monitor_status", CommandPayload{}, nullptr,
                 [&](base::Result<json::Value> r) { b.set_value(std::move(r)); });
  const auto ra = fa.get();
  const auto rb = fb.get();
  EXPECT_TRUE(ra.ok() && *ra == json::Value("status"));
  EXPECT_TRUE(rb.ok() && *rb == json::Value("status"));
}

}  // namespace
}  // namespace selk::app

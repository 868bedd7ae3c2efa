#include "guardian/common/pipe/request_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;

struct Fixture {
  base::testing::TempDir dir;
  GuardianState state =
      load_guardian_state(guardian_paths(dir.path(), true), std::make_unique<testing::FakePlatform>(), {}, kNow);
};

std::string kind_of(const GuardianToApp& reply) { return std::string(vantle::answer_kind(reply)); }

TEST(HandleRequest, EveryKindGetsOneReply) {
  const vantle::GateTicket ticket{"uninstall", 1, 2, "m", "x"};
  struct Case {
    AppToGuardian request;
    std::string kind;     // the reply's kind
    std::string message;  // an error reply's message
  };
  const std::vector<Case> cases = {
      {vantle::HelloRequest{1, "cli:1.0.1", 9}, "welcome", ""},
      {vantle::StatusRequest{}, "status", ""},
      {vantle::GateStatusRequest{}, "gate", ""},
      {vantle::GateLockRequest{}, "gate", ""},
      {vantle::GateCancelDelayRequest{}, "gate", ""},
      {vantle::GateRequestDelayRequest{}, "error", "delayed access is not set up"},
      {vantle::GetSettingsRequest{}, "settings", ""},
      {vantle::GateUnlockRequest{"uninstall", "session", ""}, "ticket", ""},  // an unconfigured gate
      {vantle::UninstallRequest{ticket}, "error", "uninstall is not available in this build yet"},
      {vantle::LockdownRequest{"enable", "pw", std::nullopt}, "error", "not a lockdown step: \"enable\""},
      {vantle::ApplyProtectionRequest{}, "error", "apply_protection is not available in this build yet"},
  };
  for (const Case& c : cases) {
    Fixture f;
    GuardianToApp reply = handle_request(f.state, c.request, kNow);
    EXPECT_EQ(kind_of(reply), c.kind) << vantle::request_kind(c.request);
    if (!c.message.empty()) {
      ASSERT_TRUE(std::holds_alternative<vantle::ErrorAnswer>(reply));
      EXPECT_EQ(std::get<vantle::ErrorAnswer>(reply).message, c.message) << vantle::request_kind(c.request);
    }
  }
}

TEST(HandleRequest, HelloRecordsTheAppButNotAConsoleCommand) {
  Fixture f;
  (void)handle_request(f.state, vantle::HelloRequest{1, "cli:1.0.1", 9}, kNow);
  EXPECT_FALSE(f.state.app_version.has_value());
  (void)handle_request(f.state, vantle::HelloRequest{1, "0.1.0", 9}, kNow);
  EXPECT_EQ(f.state.app_version, "0.1.0");
  GuardianToApp welcome = handle_request(f.state, vantle::HelloRequest{1, "cli", 9}, kNow);
  EXPECT_EQ(std::get<vantle::WelcomeAnswer>(welcome).guardian_version, "1.0.1");
  EXPECT_EQ(f.state.app_version, "cli");
}

TEST(HandleRequest, AHeartbeatWithAnotherHashGetsTheApprovedCopy) {
  Fixture f;
  vantle::AppStatus status;
  status.settings_hash = "aa";
  EXPECT_EQ(kind_of(handle_request(f.state, vantle::HeartbeatRequest{status}, kNow)), "ok");
  f.state.approved.settings = base::json::Value(base::json::Object{{"intention", "x"}});
  f.state.approved.hash = "bb";
  f.state.approved.version = 2;
  EXPECT_EQ(kind_of(handle_request(f.state, vantle::HeartbeatRequest{status}, kNow)), "settings");
  status.settings_hash = "bb";
  EXPECT_EQ(kind_of(handle_request(f.state, vantle::HeartbeatRequest{status}, kNow)), "ok");
}

TEST(LogSafe, ControlCharactersCannotStartALine) {
  EXPECT_EQ(log_safe("0.1\nselk-guardian: forged\r\t\x01\x7f ok é"), "0.1\\nselk-guardian: forged\\r\\t\\u0001\\u007f ok é");
}

}  // namespace
}  // namespace selk::guardian

#include "guardian/common/platform/session_launches.h"

#include <gtest/gtest.h>

#include <map>

namespace selk::guardian {
namespace {

const std::string kApp = "C:\\Program Files\\Selk\\App\\selk-app.exe";
const std::string kGuardian = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe";

// A system of processes by id. Each process has an executable name, a session, an image path and
// an exit code; ending one sets its code. Tokens and process starts fail when told to.
class FakeSessions final : public SessionSystem {
 public:
  struct Proc {
    std::string exe_name;
    uint32_t session = 1;
    std::string image;
    uint32_t exit_code = kStillActive;
    bool cannot_open = false;
  };
  std::map<uint32_t, Proc> procs;
  uint32_t console_id = 1;
  std::optional<std::string> user = "alice";
  std::optional<base::Error> user_token_error, own_token_error, create_error, own_path_error;
  uint32_t next_pid = 1000;
  // Every started process: the token's kind ("user" or "own"), its session, program and arguments.
  std::vector<std::string> started;

  class Handle final : public SystemProcess {
   public:
    Handle(FakeSessions& fake, uint32_t pid) : fake_(fake), pid_(pid) {}
    base::Result<std::string> image_path() override { return fake_.procs.at(pid_).image; }
    bool terminate(uint32_t code) override {
      Proc& p = fake_.procs.at(pid_);
      if (p.exit_code != kStillActive) return false;
      p.exit_code = code;
      return true;
    }
    std::optional<uint32_t> exit_code() override { return fake_.procs.at(pid_).exit_code; }

   private:
    FakeSessions& fake_;
    uint32_t pid_;
  };
  struct Token final : SessionToken {
    Token(std::string kind, uint32_t session) : kind(std::move(kind)), session(session) {}
    std::string kind;
    uint32_t session;
  };

  uint32_t active_console_session_id() override { return console_id; }
  std::optional<std::string> session_user_name(uint32_t) override { return user; }
  std::vector<ListedProcess> list_processes() override {
    std::vector<ListedProcess> out;
    for (const auto& [pid, p] : procs) {
      if (p.exit_code == kStillActive) out.push_back({pid, p.exe_name});
    }
    return out;
  }
  std::optional<uint32_t> process_session(uint32_t pid) override { return procs.at(pid).session; }
  base::Result<std::unique_ptr<SystemProcess>> open_process(uint32_t pid) override {
    if (procs.at(pid).cannot_open) {
      return base::Error("OpenProcess(" + std::to_string(pid) + "): Access is denied. (os error 5)");
    }
    return std::unique_ptr<SystemProcess>(std::make_unique<Handle>(*this, pid));
  }
  base::Result<std::unique_ptr<SessionToken>> session_user_token(uint32_t session) override {
    if (user_token_error) return *user_token_error;
    return std::unique_ptr<SessionToken>(std::make_unique<Token>("user", session));
  }
  base::Result<std::unique_ptr<SessionToken>> own_token_for_session(uint32_t session) override {
    if (own_token_error) return *own_token_error;
    return std::unique_ptr<SessionToken>(std::make_unique<Token>("own", session));
  }
  base::Result<std::unique_ptr<SystemProcess>> create_process_as_user(
      SessionToken& token, const std::string& program, const std::vector<std::string>& args) override {
    if (create_error) return *create_error;
    const Token& t = static_cast<const Token&>(token);
    std::string line = t.kind + " " + std::to_string(t.session) + " " + program;
    for (const std::string& a : args) line += " [" + a + "]";
    started.push_back(line);
    const uint32_t pid = next_pid++;
    procs[pid] = Proc{base_name(program), t.session, program};
    return std::unique_ptr<SystemProcess>(std::make_unique<Handle>(*this, pid));
  }
  base::Result<std::string> own_program_path() override {
    if (own_path_error) return *own_path_error;
    return kGuardian;
  }

  static std::string base_name(const std::string& path) { return path.substr(path.rfind('\\') + 1); }
};

class SessionLaunchesTest : public testing::Test {
 protected:
  void use(bool dry) {
    runner_ = dry ? ToolRunner::new_dry_runner() : ToolRunner::new_tool_runner();
    launches_ = std::make_unique<SessionLaunches>(fake_, *runner_, kApp);
  }
  SessionLaunches& launches() {
    if (!launches_) use(false);
    return *launches_;
  }

  FakeSessions fake_;
  std::shared_ptr<ToolRunner> runner_;
  std::unique_ptr<SessionLaunches> launches_;
};

TEST_F(SessionLaunchesTest, TheConsoleSessionNeedsASessionAndASignedInUser) {
  struct Case {
    uint32_t id;
    std::optional<std::string> user;
    std::optional<ConsoleSession> expected;
  } cases[] = {
      {3, "alice", ConsoleSession{"alice", 3}},
      {3, "", std::nullopt},                       // the sign-in screen
      {3, std::nullopt, std::nullopt},             // the query failed
      {kNoConsoleSession, "alice", std::nullopt},  // no session attached
  };
  for (const Case& c : cases) {
    fake_.console_id = c.id;
    fake_.user = c.user;
    EXPECT_EQ(active_console_session(fake_), c.expected) << c.id << " " << c.user.value_or("(failed)");
  }
}

TEST_F(SessionLaunchesTest, LaunchingTheAppEndsOnlyItsStuckCopiesInThatSession) {
  fake_.procs[10] = {"selk-app.exe", 2, kApp};
  fake_.procs[11] = {"SELK-APP.EXE", 2, kApp};                          // the name in another case
  fake_.procs[12] = {"selk-app.exe", 1, kApp};                          // another session
  fake_.procs[13] = {"selk-app.exe", 2, "C:\\Users\\a\\selk-app.exe"};  // the same name elsewhere
  fake_.procs[14] = {"selk-app.exe", 2, kApp, kStillActive, true};      // cannot be opened
  fake_.procs[15] = {"notepad.exe", 2, "C:\\Windows\\notepad.exe"};

  base::Result<std::string> launched = launches().launch_app({"alice", 2});
  ASSERT_TRUE(launched.ok()) << launched.error().message();
  EXPECT_EQ(*launched, "ended 2 stuck copy, started again");
  EXPECT_EQ(fake_.procs[10].exit_code, 1u);
  EXPECT_EQ(fake_.procs[11].exit_code, 1u);
  for (uint32_t alive : {12u, 13u, 14u, 15u}) EXPECT_EQ(fake_.procs[alive].exit_code, kStillActive) << alive;
  EXPECT_EQ(fake_.started, (std::vector<std::string>{"user 2 " + kApp}));
  EXPECT_EQ(runner_->recorded_steps(),
            (std::vector<std::string>{"CreateProcessAsUser(session 2, " + kApp + ")"}));

  // With nothing stuck the detail names the call.
  EXPECT_EQ(launches().launch_app({"alice", 1}).value(), "ended 1 stuck copy, started again");
  EXPECT_EQ(launches().launch_app({"alice", 3}).value(), "CreateProcessAsUser");
}

TEST_F(SessionLaunchesTest, AnAppLaunchFailsWithTheFailingCallsText) {
  struct Case {
    std::optional<base::Error> FakeSessions::*which;
    std::string text;
  } cases[] = {
      {&FakeSessions::user_token_error,
       "WTSQueryUserToken: A required privilege is not held by the client. (os error 1314)"},
      {&FakeSessions::user_token_error, "DuplicateTokenEx: Access is denied. (os error 5)"},
      {&FakeSessions::create_error,
       "CreateProcessAsUser: The system cannot find the file specified. (os error 2)"},
  };
  for (const Case& c : cases) {
    FakeSessions fake;
    fake.procs[10] = {"selk-app.exe", 1, kApp};
    fake.*c.which = base::Error(c.text);
    auto runner = ToolRunner::new_tool_runner();
    SessionLaunches launches(fake, *runner, kApp);
    base::Result<std::string> launched = launches.launch_app({"alice", 1});
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().message(), c.text);
    EXPECT_EQ(fake.procs[10].exit_code, 1u) << "the sweep ran before the start";
    EXPECT_TRUE(fake.started.empty());
  }
}

TEST_F(SessionLaunchesTest, ADryRunOnlyLogsAndRecordsTheLaunches) {
  use(true);
  fake_.procs[10] = {"selk-app.exe", 1, kApp};
  testing::internal::CaptureStderr();
  base::Result<std::string> app = launches().launch_app({"alice", 1});
  base::Status shield = launches().launch_shield({"alice", 1}, "Selk Vantle is not running.");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(*app, "");
  EXPECT_TRUE(shield.ok());
  const std::string shield_text =
      "shield as SYSTEM in session 1: \"" + kGuardian + "\" shield --text \"Selk Vantle is not running.\"";
  EXPECT_EQ(runner_->recorded_steps(),
            (std::vector<std::string>{"CreateProcessAsUser(session 1, " + kApp + ")", shield_text}));
  EXPECT_NE(log.find("dry-run: CreateProcessAsUser(session 1, " + kApp + ")"), std::string::npos) << log;
  EXPECT_NE(log.find("dry-run: " + shield_text), std::string::npos) << log;
  EXPECT_EQ(fake_.procs[10].exit_code, kStillActive) << "nothing is ended in a dry run";
  EXPECT_TRUE(fake_.started.empty());

  // The watchdog's bookkeeping sees a shield until it is stopped.
  EXPECT_TRUE(launches().shield_running());
  EXPECT_TRUE(launches().stop_shield().ok());
  EXPECT_FALSE(launches().shield_running());
}

TEST_F(SessionLaunchesTest, TheShieldIsOurOwnProgramAsTheSystemAccountInTheSession) {
  EXPECT_FALSE(launches().shield_running()) << "nothing launched";
  ASSERT_TRUE(launches().launch_shield({"alice", 2}, "Ask your household").ok());
  EXPECT_EQ(fake_.started,
            (std::vector<std::string>{"own 2 " + kGuardian + " [shield] [--text] [Ask your household]"}));
  EXPECT_EQ(runner_->recorded_steps(),
            (std::vector<std::string>{"shield as SYSTEM in session 2: \"" + kGuardian +
                                      "\" shield --text \"Ask your household\""}));
  EXPECT_TRUE(launches().shield_running());
  const uint32_t first = fake_.next_pid - 1;

  // A second launch replaces the first, which ends with 0 before the new one starts.
  ASSERT_TRUE(launches().launch_shield({"alice", 2}, "again").ok());
  EXPECT_EQ(fake_.procs[first].exit_code, 0u);
  EXPECT_EQ(fake_.started.size(), 2u);
  const uint32_t second = fake_.next_pid - 1;
  EXPECT_TRUE(launches().shield_running());

  // Ended from outside with the code that reads as running, it still counts as up; any other
  // code means it is gone while the launch is remembered.
  fake_.procs[second].exit_code = kStillActive;
  EXPECT_TRUE(launches().shield_running());
  fake_.procs[second].exit_code = 1;
  EXPECT_FALSE(launches().shield_running());
  EXPECT_TRUE(launches().shield_started());

  EXPECT_TRUE(launches().stop_shield().ok());
  EXPECT_FALSE(launches().shield_started());
  EXPECT_FALSE(launches().shield_running());
  EXPECT_TRUE(launches().stop_shield().ok()) << "stopping twice never fails";
}

TEST_F(SessionLaunchesTest, AFailedShieldLaunchRemembersTheLaunchWithoutAProcess) {
  struct Case {
    std::optional<base::Error> FakeSessions::*which;
    std::string text;
  } cases[] = {
      {&FakeSessions::own_token_error, "OpenProcessToken: Access is denied. (os error 5)"},
      {&FakeSessions::own_token_error,
       "SetTokenInformation(TokenSessionId): A required privilege is not held "
       "by the client. (os error 1314)"},
      {&FakeSessions::create_error, "CreateProcessAsUser: Access is denied. (os error 5)"},
  };
  for (const Case& c : cases) {
    FakeSessions fake;
    auto runner = ToolRunner::new_tool_runner();
    SessionLaunches launches(fake, *runner, kApp);
    ASSERT_TRUE(launches.launch_shield({"alice", 1}, "first").ok());
    const uint32_t first = fake.next_pid - 1;
    fake.*c.which = base::Error(c.text);
    base::Status launched = launches.launch_shield({"alice", 1}, "second");
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.error().message(), c.text);
    EXPECT_EQ(fake.procs[first].exit_code, 0u) << "the old shield ended first";
    EXPECT_TRUE(launches.shield_started());
    EXPECT_FALSE(launches.holds_shield_process());
    EXPECT_FALSE(launches.shield_running()) << "the watchdog sees a shield that is gone";
  }
}

TEST_F(SessionLaunchesTest, NoOwnProgramPathStartsNothingAndRemembersNoLaunch) {
  fake_.own_path_error = base::Error("The specified module could not be found. (os error 126)");
  base::Status launched = launches().launch_shield({"alice", 1}, "x");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().message(), "The specified module could not be found. (os error 126)");
  EXPECT_FALSE(launches().shield_started());
  EXPECT_TRUE(runner_->recorded_steps().empty());
}

}  // namespace
}  // namespace selk::guardian

#include "guardian/common/install_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/platform/guardian_folders.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/testing/fake_windows_system.h"

namespace selk::guardian {
namespace {

// A service manager that answers as the test sets it and records what it was asked to do.
class FakeService final : public ServiceControl {
 public:
  bool has_manager = true;
  uint32_t current = kServiceStateNone;
  std::optional<uint32_t> pid;
  std::optional<std::string> dacl = std::string(kDefaultServiceSddl);
  base::Status start_result = base::ok_status();
  std::vector<std::string> calls;
  std::optional<GuardianServiceInfo> registered;

  bool available() override { return has_manager; }
  uint32_t state() override { return current; }
  std::optional<uint32_t> process_id() override { return pid; }
  std::optional<std::string> sddl() override { return dacl; }
  base::Status start() override {
    calls.push_back("start");
    if (start_result.ok() && current != kServiceRunning) {
      current = kServiceRunning;
      pid = pid.value_or(0) + 1;
    }
    return start_result;
  }
  base::Result<std::string> register_service(const GuardianServiceInfo& info) override {
    calls.push_back("register");
    const bool existed = current != kServiceStateNone;
    registered = info;
    if (!existed) current = kServiceStopped;
    return std::string(existed ? "updated" : "created");
  }
};

// The rest of the system: a token, the running program, clocks that move only when slept, and a
// guardian that restarts into a new process a few polls after it was asked to (never, when set).
class FakeInstall final : public InstallSystem {
 public:
  FakeService service_control;
  base::TokenIdentity token{"S-1-5-21-1", false, true};
  std::string program;
  base::FakeClock fake_clock;
  int64_t slept = 0;
  std::vector<std::string> messages;
  int restart_after_polls = 3;  // negative: the old guardian never goes
  int polls_since_restart = -1;

  ServiceControl& service() override { return service_control; }
  base::Status prepare_upgrade(bool restart, const std::optional<vantle::GateTicket>& ticket,
                               std::chrono::seconds limit) override {
    messages.push_back(std::string(restart ? "restart" : "open") + (ticket ? "+ticket" : "") + "/" +
                       std::to_string(limit.count()));
    if (restart) polls_since_restart = 0;
    return base::ok_status();
  }
  base::TokenIdentity own_token() override { return token; }
  std::string program_path() override { return program; }
  const base::Clock& clock() override { return fake_clock; }
  WindowsSystem* folder_system() override { return &folders; }
  testing::FakeWindowsSystem folders;
  FakeInstall() {
    fake_clock.on_sleep([this](int64_t ms) {
      slept += ms;
      if (polls_since_restart >= 0 && restart_after_polls >= 0 &&
          ++polls_since_restart == restart_after_polls) {
        service_control.pid = *service_control.pid + 100;
      }
    });
  }
};

class InstallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.program_files = base::join_path(dir_.path(), "pf");
    env_.program_data = base::join_path(dir_.path(), "pd");
    env_.program_files_x86 = base::join_path(dir_.path(), "pf86");
    env_.process_id = 7;
    system_.program = base::join_path(dir_.path(), "new-selk-guardian.exe");
    ASSERT_TRUE(base::write_file_atomically(system_.program, "new build").ok());
  }

  int32_t run(std::vector<std::string> words, std::optional<vantle::GateTicket> ticket = std::nullopt) {
    out_.str("");
    err_.str("");
    return install_command(parse_cli_args("install", words), ticket, system_, env_,
                           CommandStreams{out_, err_});
  }

  GuardianPaths installed() const { return guardian_paths("", false, env_); }

  std::vector<std::string> old_copies() const {
    std::vector<std::string> names;
    std::vector<std::string> old;
    const std::string folder = base::parent_path(installed().guardian_exe);
    if (base::os::list_directory(folder, &names) == 0) old = old_executables(names);
    return old;
  }

  base::testing::TempDir dir_;
  PathsEnvironment env_;
  FakeInstall system_;
  std::ostringstream out_, err_;
};

TEST_F(InstallCommandTest, FirstInstallCopiesCreatesAndStarts) {
  ASSERT_EQ(run({}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian created and started\n");
  EXPECT_EQ(base::read_file(installed().guardian_exe).value_or(""), "new build");
  EXPECT_TRUE(old_copies().empty());
  EXPECT_EQ(system_.service_control.calls, (std::vector<std::string>{"register", "start"}));
  ASSERT_TRUE(system_.service_control.registered.has_value());
  EXPECT_EQ(system_.service_control.registered->image_path,
            guardian_service_info(installed().guardian_exe).image_path);
  EXPECT_TRUE(system_.messages.empty());
  // The three folders, the state folder among them.
  EXPECT_TRUE(base::is_directory(installed().state_dir));
  EXPECT_TRUE(base::is_directory(installed().logs_dir));
}

TEST_F(InstallCommandTest, RepeatWhileStoppedUpdatesAndStartsAndKeepsTheOldCopy) {
  ASSERT_EQ(run({}), 0) << err_.str();
  system_.service_control.current = kServiceStopped;
  ASSERT_TRUE(base::write_file_atomically(system_.program, "newer build").ok());
  ASSERT_EQ(run({}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian updated and started\n");
  EXPECT_EQ(base::read_file(installed().guardian_exe).value_or(""), "newer build");
  EXPECT_EQ(old_copies(), (std::vector<std::string>{"selk-guardian.old-1700000000000.exe"}));
  EXPECT_TRUE(system_.messages.empty());
}

TEST_F(InstallCommandTest, UpgradeReportsTheRestartOnlyOnceAnotherProcessRuns) {
  system_.service_control.current = kServiceRunning;
  system_.service_control.pid = 40;
  ASSERT_EQ(run({}, vantle::GateTicket{}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian updated and restarted into 1.0.1\n");
  EXPECT_EQ(system_.messages, (std::vector<std::string>{"open+ticket/60", "restart+ticket/30"}));
  // The settling pause, then polls until the process changed: the old one kept saying RUNNING.
  EXPECT_EQ(system_.slept, kRestartSettleMs + 2 * kRestartPollMs);
  EXPECT_EQ(system_.service_control.pid, 140u);
  EXPECT_EQ(system_.service_control.calls, (std::vector<std::string>{"register"}));
}

TEST_F(InstallCommandTest, UpgradeWhoseOldGuardianStaysStartsTheServiceAfterTheWait) {
  system_.service_control.current = kServiceRunning;
  system_.service_control.pid = 40;
  system_.restart_after_polls = -1;
  ASSERT_EQ(run({}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian updated and restarted into 1.0.1\n");
  EXPECT_GE(system_.slept, kRestartSettleMs + kRestartWaitMs);
  EXPECT_EQ(system_.service_control.calls, (std::vector<std::string>{"register", "start"}));

  system_.service_control.start_result = base::Error("start SelkGuardian: IO error in winapi call");
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str(), "selk-guardian: start SelkGuardian: IO error in winapi call\n");
}

// A stopped guardian with its protected permissions cannot be reconfigured by an administrator:
// it is started first and then upgraded like a running one.
TEST_F(InstallCommandTest, StoppedHardenedServiceIsStartedFirst) {
  system_.service_control.current = kServiceStopped;
  system_.service_control.dacl = std::string(kHardenedServiceSddl);
  ASSERT_EQ(run({}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian updated and restarted into 1.0.1\n");
  EXPECT_EQ(system_.service_control.calls, (std::vector<std::string>{"start", "register"}));
  EXPECT_EQ(system_.messages, (std::vector<std::string>{"open/60", "restart/30"}));
}

TEST_F(InstallCommandTest, RunFromTheInstalledPathSkipsTheCopy) {
  ASSERT_EQ(run({}), 0) << err_.str();
  system_.program = installed().guardian_exe;
  system_.service_control.current = kServiceStopped;
  ASSERT_EQ(run({}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "SelkGuardian updated and started\n");
  EXPECT_TRUE(old_copies().empty());
}

TEST_F(InstallCommandTest, RefusesWithoutAdministratorOrServiceManager) {
  system_.token = base::TokenIdentity{"S-1-5-21-1", false, false};
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str(), "selk-guardian: install needs an administrator (the installer runs it elevated)\n");
  system_.token = base::TokenIdentity{"S-1-5-18", true, false};
  EXPECT_EQ(run({}), 0) << err_.str();

  system_.service_control.has_manager = false;
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str(), "selk-guardian: " + std::string(kNoServiceManager) + "\n");
}

TEST_F(InstallCommandTest, DryRunAsANormalUserListsTheSteps) {
  system_.token = base::TokenIdentity{"S-1-5-21-1", false, false};
  system_.service_control.has_manager = false;
  const std::string root = base::join_path(dir_.path(), "root");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--dry-run", "--root", root}, std::vector<std::string>{"--root", root}}) {
    ASSERT_EQ(run(words), 0) << err_.str();
    const GuardianPaths paths = guardian_paths(root, true, env_);
    const std::vector<std::string> commands = service_registration_commands(paths.guardian_exe);
    EXPECT_EQ(out_.str(), "SelkGuardian registered and started\ncopy " + system_.program + " -> " +
                              paths.guardian_exe + "\n" + commands[0] + "\n" + commands[1] + "\n" +
                              commands[2] + "\n" + commands[3] + "\nsc.exe start SelkGuardian\n");
    EXPECT_FALSE(base::path_exists(paths.guardian_exe));
    EXPECT_TRUE(base::is_directory(paths.install_dir));
    EXPECT_TRUE(base::is_directory(paths.state_dir));
  }
  EXPECT_TRUE(system_.service_control.calls.empty());
}

TEST_F(InstallCommandTest, AFolderThatCannotBeMadeEndsTheCommand) {
  // A file where the program folder should be.
  ASSERT_TRUE(base::write_file_atomically(installed().install_dir, "x").ok());
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str().rfind("selk-guardian: " + installed().install_dir + ": ", 0), 0u) << err_.str();
  EXPECT_TRUE(system_.service_control.calls.empty());
}

TEST_F(InstallCommandTest, TheDataFoldersAreMadeProtectedAndAJunctionEndsTheCommand) {
  const std::vector<GuardianDataFolder> folders = guardian_data_folders(installed());
  ASSERT_EQ(run({}), 0) << err_.str();
  std::vector<std::string> made;
  for (const GuardianDataFolder& f : folders) made.push_back("make " + f.path + " " + std::string(f.dacl));
  EXPECT_EQ(system_.folders.folder_calls, made);

  // Someone's junction where the Guardian folder is: nothing below it is made or registered.
  system_.folders.folder_calls.clear();
  system_.folders.folders[folders[1].path].reparse_point = true;
  system_.service_control.calls.clear();
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str(),
            "selk-guardian: " + folders[1].path +
                " is a link or junction; the guardian keeps its state only in folders of its own\n");
  EXPECT_TRUE(system_.folders.folder_calls.empty());
  EXPECT_TRUE(system_.service_control.calls.empty());
}

TEST_F(InstallCommandTest, ADryRunWithoutARootWhereTheInstalledPathsAreNotFullPathsMakesNothing) {
  env_.program_files = "relative-pf";
  env_.program_data = "relative-pd";
  system_.token = base::TokenIdentity{"S-1-5-21-1", false, false};
  EXPECT_EQ(run({"--dry-run"}), 1);
  EXPECT_EQ(err_.str(), "selk-guardian: install --dry-run needs --root DIR here: " + installed().install_dir +
                            " is not a full path on this system\n");
  const GuardianPaths paths = installed();
  for (const std::string& made : {paths.install_dir, paths.state_dir, paths.logs_dir}) {
    EXPECT_FALSE(base::path_exists(made)) << made;
  }
}

TEST(OldExecutables, FoundByTheirPrefix) {
  EXPECT_EQ(old_executables({"selk-guardian.exe", "selk-guardian.old-1.exe", "selk-guardian.old-",
                             "selk-guardian.old", "Selk-guardian.old-2.exe", "selk-guardian.old-whatever"}),
            (std::vector<std::string>{"selk-guardian.old-1.exe", "selk-guardian.old-",
                                      "selk-guardian.old-whatever"}));
  EXPECT_EQ(old_executable_name(-5), "selk-guardian.old-0.exe");
}

}  // namespace
}  // namespace selk::guardian

#include "guardian/common/platform/guardian_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/guardian_run.h"
#include "guardian/common/platform/dev_platform.h"
#include "guardian/testing/fake_windows_system.h"

namespace selk::guardian {
namespace {

using testing::FakeWindowsSystem;

constexpr std::string_view kUser = "S-1-5-21-1-2-3-1001";

// A machine's ProgramData in a folder of its own.
struct Scene {
  Scene() {
    PathsEnvironment env;
    env.program_files = base::join_path(dir.path(), "pf");
    env.program_data = base::join_path(dir.path(), "pd");
    env.program_files_x86 = base::join_path(dir.path(), "pf86");
    paths = guardian_paths("", false, env);
    folders = guardian_data_folders(paths);
  }
  const std::string& selk() const { return folders[0].path; }
  const std::string& guardian() const { return folders[1].path; }
  // A folder someone else made before the guardian, on disk and in the fake.
  void made_by(const std::string& folder, std::string_view owner) {
    ASSERT_TRUE(base::create_directories(folder).ok());
    system.folders[folder] = FolderSecurity{false, std::string(owner), false, true, {std::string(owner)}};
  }
  base::Status secure() {
    ::testing::internal::CaptureStderr();
    base::Status done = secure_guardian_folders(paths, &system, own);
    log = ::testing::internal::GetCapturedStderr();
    return done;
  }

  base::testing::TempDir dir;
  GuardianPaths paths;
  std::vector<GuardianDataFolder> folders;
  FakeWindowsSystem system;
  std::string own = std::string(kSystemAccountSid);  // the account the program runs as
  std::string log;
};

class GuardianFoldersTest : public ::testing::Test, public Scene {};

TEST_F(GuardianFoldersTest, TheChainAndItsPermissions) {
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(selk(), base::join_path(dir.path(), "pd") + "\\Selk");
  EXPECT_EQ(guardian(), selk() + "\\Guardian");
  EXPECT_EQ(paths.state_dir, guardian() + "\\state");
  EXPECT_EQ(paths.logs_dir, guardian() + "\\logs");
  EXPECT_EQ(folders[2].path, paths.state_dir);
  EXPECT_EQ(folders[3].path, paths.logs_dir);
  EXPECT_EQ(folders[0].dacl, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_EQ(folders[1].dacl, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_EQ(folders[2].dacl, "D:P(A;OICI;FA;;;SY)");
  EXPECT_EQ(folders[3].dacl, "D:P(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BA)");
}

// What the guardian finds before it reads anything, and what it does about it.
TEST_F(GuardianFoldersTest, FoldersMadeBySomeoneElseAreTakenOverOrRefused) {
  struct Case {
    std::string name;
    std::function<void(Scene&)> before;
    std::vector<std::string> calls;  // "make {n}" / "take over {n}" by the folder's index
    std::string error;               // empty: success
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"nothing there", [](Scene&) {}, {"make 0", "make 1", "make 2", "make 3"}, "", {}},
      {"everything the guardian's",
       [](Scene& t) {
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kSystemAccountSid);
         t.system.folders[t.selk()].owner = std::string(kAdministratorsGroupSid);
       },
       {},
       "",
       {}},
      {"made by the account the program runs as (a test system's one user)",
       [](Scene& t) {
         t.own = std::string(kUser);
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kUser);
       },
       {},
       "",
       {}},
      {"a user's Selk folder, made first",
       [](Scene& t) { t.made_by(t.selk(), kUser); },
       {"take over 0", "make 1", "make 2", "make 3"},
       "",
       {"{0} belonged to S-1-5-21-1-2-3-1001: taken over"}},
      {"a user's state folder with a gate of their own",
       [](Scene& t) {
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kSystemAccountSid);
         t.made_by(t.paths.state_dir, kUser);
         ASSERT_TRUE(base::write_file_atomically(base::join_path(t.paths.state_dir, "gate.json"), "{}").ok());
       },
       {"take over 2", "make 2"},
       "",
       {"{2} belonged to S-1-5-21-1-2-3-1001: taken over",
        "{2} was not the guardian's: set aside as {2}.untrusted"}},
      {"the guardian's state below a user's Guardian folder",
       [](Scene& t) {
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kSystemAccountSid);
         t.made_by(t.guardian(), kUser);
       },
       {"take over 1", "make 2", "make 3"},
       "",
       {"{1} belonged to S-1-5-21-1-2-3-1001: taken over",
        "{2} was not the guardian's: set aside as {2}.untrusted",
        "{3} was not the guardian's: set aside as {3}.untrusted"}},
      {"a junction in place of the state folder",
       [](Scene& t) {
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kSystemAccountSid);
         t.system.folders[t.paths.state_dir] = FolderSecurity{true, "", false, false, {}};
       },
       {},
       "{2} is a link or junction; the guardian keeps its state only in folders of its own",
       {}},
      {"a junction in place of Selk, owned by a user",
       [](Scene& t) {
         t.system.folders[t.selk()] = FolderSecurity{true, std::string(kUser), false, false, {}};
       },
       {},
       "{0} is a link or junction; the guardian keeps its state only in folders of its own",
       {}},
      {"a folder that cannot be taken over",
       [](Scene& t) {
         for (const GuardianDataFolder& f : t.folders) t.made_by(f.path, kSystemAccountSid);
         t.made_by(t.paths.logs_dir, kUser);
         t.system.refuse_folder = "logs";
       },
       {"take over 3"},
       "{3}: Access is denied. (os error 5)",
       {}},
      {"a folder whose descriptor cannot be read",
       [](Scene& t) { ASSERT_TRUE(base::create_directories(t.selk()).ok()); },
       {},
       "{0}: its owner and permissions cannot be read",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene t;
    c.before(t);
    if (::testing::Test::HasFatalFailure()) return;
    auto named = [&](std::string text) {
      for (size_t i = 0; i < t.folders.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, mark.size(), t.folders[i].path);
        }
      }
      return text;
    };
    base::Status done = t.secure();
    if (c.error.empty()) {
      EXPECT_TRUE(done.ok()) << done.error().message();
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().message(), named(c.error));
    }
    std::vector<std::string> calls;
    for (const std::string& call : c.calls) {
      const size_t index = static_cast<size_t>(call.back() - '0');
      calls.push_back(call.substr(0, call.size() - 1) + t.folders[index].path + " " +
                      std::string(t.folders[index].dacl));
    }
    EXPECT_EQ(t.system.folder_calls, calls);
    for (const std::string& line : c.logged) {
      EXPECT_NE(t.log.find(" selk-guardian: " + named(line) + "\n"), std::string::npos) << t.log;
    }
    if (c.logged.empty()) {
      EXPECT_TRUE(t.log.empty()) << t.log;
    }
  }
}

TEST_F(GuardianFoldersTest, TheUsersGateIsSetAsideAndTheGuardianStartsWithout) {
  for (const GuardianDataFolder& f : folders) made_by(f.path, kSystemAccountSid);
  made_by(paths.state_dir, kUser);
  const std::string gate = base::join_path(paths.state_dir, "gate.json");
  ASSERT_TRUE(base::write_file_atomically(gate, "{\"methods\":[]}").ok());
  ASSERT_TRUE(secure().ok());
  EXPECT_FALSE(base::path_exists(gate));
  EXPECT_TRUE(base::is_directory(paths.state_dir));
  EXPECT_EQ(base::read_file(base::join_path(paths.state_dir + ".untrusted", "gate.json")).value_or(""),
            "{\"methods\":[]}");
  // The next start finds the guardian's own folder and keeps it.
  system.folder_calls.clear();
  ASSERT_TRUE(secure().ok());
  EXPECT_TRUE(system.folder_calls.empty());
}

TEST_F(GuardianFoldersTest, WithoutDescriptorsALinkIsStillRefused) {
  ASSERT_TRUE(secure_guardian_folders(paths, nullptr).ok());
  EXPECT_FALSE(base::path_exists(paths.state_dir)) << "made by the caller";
  ASSERT_TRUE(base::create_directories(base::parent_path(paths.logs_dir)).ok());
  std::error_code linked;
  std::filesystem::create_directory_symlink(dir.path(), paths.logs_dir, linked);
  if (linked) GTEST_SKIP() << "no directory links here: " << linked.message();
  base::Status refused = secure_guardian_folders(paths, nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().message(),
      paths.logs_dir + " is a link or junction; the guardian keeps its state only in folders of its own");
}

TEST(ServiceStartTest, AJunctionInPlaceOfTheStateFolderIsRefusedBeforeAnythingIsBuilt) {
  base::testing::TempDir dir;
  ServiceRunSetup setup;
  setup.env.program_data = base::join_path(dir.path(), "pd");
  setup.open_log = false;
  const GuardianPaths paths = guardian_paths("", false, setup.env);
  setup.folder_system = [&] {
    auto system = std::make_unique<FakeWindowsSystem>();
    for (const GuardianDataFolder& f : guardian_data_folders(paths)) {
      system->folders[f.path] = FolderSecurity{false, "S-1-5-18", false, false, {"S-1-5-18"}};
    }
    system->folders[paths.state_dir].reparse_point = true;
    return std::unique_ptr<WindowsSystem>(std::move(system));
  };
  bool built = false;
  setup.make_platform = [&](const GuardianPaths&, std::shared_ptr<ToolRunner>) {
    built = true;
    return std::unique_ptr<Platform>(std::make_unique<DevPlatform>(dir.path(), "tester"));
  };
  base::Result<ServiceStart> start = prepare_service_run(setup);
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(
      start.error().message(),
      paths.state_dir + " is a link or junction; the guardian keeps its state only in folders of its own");
  EXPECT_FALSE(built);
  EXPECT_FALSE(base::path_exists(paths.state_dir));
}

}  // namespace
}  // namespace selk::guardian

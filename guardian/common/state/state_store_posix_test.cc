#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

// gate.json holds the key that seals every ticket and seat.json the device token: whatever the
// folder's own permissions, no other account may read them.
TEST(StateStorePosixTest, SecretFilesAndTheFolderAreOwnerOnly) {
  base::testing::TempDir dir;
  GuardianPaths paths;
  paths.state_dir = base::join_path(dir.path(), "state");
  GuardianState state = load_guardian_state(paths, std::make_unique<testing::FakePlatform>(), {}, 1000);
  ASSERT_TRUE(set_guardian_seat(state, vantle::SeatCredential{"https://h.example", "s", "t"}, 2000).ok());
  ASSERT_TRUE(save_approved_settings(state, base::json::Value(nullptr)).ok());
  ASSERT_TRUE(save_policy(paths.state_dir, state.policy).ok());
  struct stat st;
  for (const char* name : {"gate.json", "seat.json", "settings.json", "policy.json"}) {
    const std::string path = base::join_path(paths.state_dir, name);
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  ASSERT_EQ(::stat(paths.state_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A FIFO where a state file belongs would hang the start for ever: every one is set aside and
// the state starts from its defaults, the files written afresh.
TEST(StateStorePosixTest, FifosInPlaceOfTheStateFilesAreSetAside) {
  base::testing::TempDir dir;
  GuardianPaths paths;
  paths.state_dir = base::join_path(dir.path(), "state");
  ASSERT_TRUE(base::create_directories(paths.state_dir).ok());
  const char* names[] = {"gate.json", "seat.json", "settings.json", "policy.json", "tamper-queue.json"};
  for (const char* name : names) ASSERT_EQ(::mkfifo(base::join_path(paths.state_dir, name).c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  GuardianState state = load_guardian_state(paths, std::make_unique<testing::FakePlatform>(), {}, 1000);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(state.seat);
  EXPECT_FALSE(state.gate.configured);
  struct stat st;
  for (const char* name : names) {
    const std::string aside = base::replace_extension(base::join_path(paths.state_dir, name), "corrupt");
    ASSERT_EQ(::stat(aside.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name;
  }
  const std::string gate = base::join_path(paths.state_dir, "gate.json");
  ASSERT_EQ(::stat(gate.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace selk::guardian

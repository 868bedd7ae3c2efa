#include <gtest/gtest.h>
#include <sys/stat.h>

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
  set_guardian_seat(state, vantle::SeatCredential{"https://h.example", "s", "t"}, 2000);
  save_approved_settings(state, base::json::Value(nullptr));
  save_policy(paths.state_dir, state.policy);
  struct stat st;
  for (const char* name : {"gate.json", "seat.json", "settings.json", "policy.json"}) {
    const std::string path = base::join_path(paths.state_dir, name);
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  ASSERT_EQ(::stat(paths.state_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace selk::guardian

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {
namespace {

class PlainProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override { return std::string(plain); }
  base::Result<std::string> unprotect(std::string_view sealed) const override { return std::string(sealed); }
};

// A child process saves the settings over and over and is killed at a different moment each round;
// whatever moment the kill hits (while the temporary file is written, flushed or renamed), the file
// left behind reads whole as one of the two records.
TEST(StoreCrashTest, KillDuringSaveLeavesAReadableFile) {
  base::testing::TempDir dir;
  std::string path = dir.file("vantle.json");
  PlainProtection protection;
  VantleConfig a;
  a.intention = std::string(20000, 'a');  // long enough that a write takes a while
  VantleConfig b = a;
  b.intention = std::string(30000, 'b');
  b.sites.block_domains.assign(500, "blocked.example");
  ASSERT_TRUE(write_vantle_config(path, a, protection).ok());

  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VantleConfigStore store(path, protection);
      for (int i = 0;; ++i) (void)store.save(i % 2 == 0 ? b : a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 4 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    VantleConfigStore reader(path, protection);
    VantleConfig got = reader.load();
    EXPECT_FALSE(reader.load_error().has_value())
        << "round " << round << ": " << reader.load_error()->message();
    EXPECT_TRUE(got == a || got == b) << "round " << round;
  }
}

}  // namespace
}  // namespace selk::vantle

#include <gtest/gtest.h>

#include "guardian/common/cli.h"

namespace selk::guardian {
namespace {

TEST(CliPosixTest, ArgumentsThatAreNotUnicodeTextAreRefusedByNumber) {
  char prog[] = "selk-guardian", run[] = "run", bad[] = "--root=\xff\xfe", good[] = "--dev";
  char* argv[] = {prog, run, good, bad, nullptr};
  size_t bad_index = 0;
  EXPECT_EQ(process_argument_words(4, argv, bad_index), std::nullopt);
  EXPECT_EQ(bad_index, 3u);
  char* fine[] = {prog, run, good, nullptr};
  auto words = process_argument_words(3, fine, bad_index);
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<std::string>{"run", "--dev"}));
}

}  // namespace
}  // namespace selk::guardian

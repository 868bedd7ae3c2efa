#include "inference/stored_key.h"

#include <gtest/gtest.h>

namespace selk::inference {
namespace {

TEST(StoredKeyTest, FollowsOnlyWithinOneOriginAndNeverOverPlainHttpOffThisPc) {
  struct Case {
    const char* stored;
    const char* next;
    bool follows;
  } cases[] = {
      {"", "", true},
      {"  ", "", true},
      {"https://api.example.com/v1", "https://API.example.com:443/v2/other", true},
      {"https://api.example.com/v1", " https://api.example.com/v1 ", true},
      {"https://api.example.com/v1", "https://api.example.com:8443/v1", false},
      {"https://api.example.com/v1", "http://api.example.com/v1", false},
      {"https://api.example.com/v1", "https://evil.example/v1", false},
      {"https://api.example.com/v1", "", false},
      {"", "https://api.example.com/v1", false},
      {"http://localhost:11434", "http://127.0.0.1:11434", false},  // another origin, though this PC
      {"http://localhost:11434", "http://localhost:11434/v1", true},
      {"http://10.0.0.5:8000", "http://10.0.0.5:8000/v1", false},  // in the clear to another machine
      {"http://user@localhost", "http://user@localhost", false},
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_key_may_follow(c.stored, c.next), c.follows) << c.stored << " -> " << c.next;
}

}  // namespace
}  // namespace selk::inference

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
  for (const auto& c : cases)
    EXPECT_EQ(stored_key_may_follow(c.stored, c.next), c.follows) << c.stored << " -> " << c.next;
}

// A connection test with a blank key uses the stored one only where the settings patch would keep it.
TEST(StoredKeyTest, ConnectionTestsFillABlankKeyOnlyForTheSameProviderAndOrigin) {
  DeciderConfig stored{DeciderProvider::kCustom, "m", "https://d.example/v1", "sk-stored"};
  struct Case {
    DeciderProvider provider;
    const char* endpoint;
    const char* key;
    const char* used;
  } cases[] = {
      {DeciderProvider::kCustom, "https://d.example/v2", "", "sk-stored"},
      {DeciderProvider::kCustom, "https://typed.example/v1", "", ""},
      {DeciderProvider::kCustom, "http://d.example/v1", " ", " "},
      {DeciderProvider::kSorvane, "https://d.example/v1", "", ""},
      {DeciderProvider::kCustom, "https://typed.example/v1", "sk-typed", "sk-typed"},
  };
  for (const auto& c : cases) {
    DeciderConfig given{c.provider, "m", c.endpoint, c.key};
    EXPECT_EQ(decider_config_for_test(given, stored).api_key, c.used) << c.endpoint;
  }

  ByokConfig llm{.provider = "openai",
                 .model = "gpt",
                 .api_key = "sk-llm",
                 .endpoint = "",
                 .output = OutputStyle::kTools,
                 .memory = Memory::kChat};
  ByokConfig typed{.provider = "openai", .model = "gpt-x"};
  ByokConfig used = llm_config_for_test(typed, llm);
  EXPECT_EQ(used.api_key, "sk-llm");
  EXPECT_EQ(used.output, OutputStyle::kTools);
  EXPECT_EQ(used.memory, Memory::kChat);
  EXPECT_EQ(used.model, "gpt-x");
  typed.endpoint = "https://proxy.example/v1";
  EXPECT_EQ(llm_config_for_test(typed, llm).api_key, "");
  typed.endpoint = "";
  typed.provider = "OpenAI";
  EXPECT_EQ(llm_config_for_test(typed, llm).api_key, "") << "provider ids compare byte for byte";
  EXPECT_EQ(llm_config_for_test(typed, std::nullopt), typed);
}

}  // namespace
}  // namespace selk::inference

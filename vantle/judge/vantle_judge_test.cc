#include "vantle/judge/vantle_judge.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "vantle/judge/testing/judge_fakes.h"

namespace selk::vantle {
namespace {

using inference::DeciderProvider;

inference::ByokConfig usable_llm() {
  inference::ByokConfig llm;
  llm.provider = "openai";
  llm.model = "gpt-4o-mini";
  llm.api_key = "sk-person";
  llm.allow_message = true;
  return llm;
}

SeatConfig seat() { return SeatConfig{"https://house.example", "seat-1", "tok-1", "Garden"}; }

class BuildJudgeTest : public ::testing::Test {
 protected:
  JudgeServices services() {
    JudgeServices s;
    s.context = {&clock, &records};
    s.transport = transport;
    s.on_device.open_classifier = [this](const std::string&) -> base::Result<ImageClassifierRef> {
      if (!classifier_present) return base::Error(std::string(kImageRedownloadHint));
      return testing::fixed_classifier(0);
    };
    s.on_device.open_model = [this](const std::string&, const std::string&) { return model.open(); };
    s.new_llm =
        [this](const inference::ByokConfig& settings) -> base::Result<std::shared_ptr<LlmSecondOpinion>> {
      llm_settings.push_back(settings);
      return std::shared_ptr<LlmSecondOpinion>(std::make_shared<testing::ScriptedLlm>("byok:fake", records));
    };
    return s;
  }
  std::shared_ptr<VantleJudge> build(const VantleConfig& c) { return build_judge(c, "/data", services()); }

  base::FakeClock clock;
  inference::JudgeRecords records{clock};
  std::shared_ptr<base::http::FakeTransport> transport = std::make_shared<base::http::FakeTransport>();
  testing::InstantModel model;
  bool classifier_present = true;
  std::vector<inference::ByokConfig> llm_settings;
};

TEST_F(BuildJudgeTest, RoutingTable) {
  auto local = [](std::string model) {
    VantleConfig c;
    c.decider.provider = DeciderProvider::kLocal;
    c.decider.model = std::move(model);
    return c;
  };
  auto paired = [](VantleConfig c, bool delivered) {
    c.seat = seat();
    c.cloud_policy = CloudPolicyMeta{};
    c.cloud_policy->decider_delivered = delivered;
    return c;
  };
  VantleConfig openrouter;
  openrouter.decider = {DeciderProvider::kOpenrouter, "liquid/d1", "https://o.example/api", "sk-own", false};
  VantleConfig with_llm;
  with_llm.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", true};
  with_llm.llm = usable_llm();
  with_llm.llm_mode = LlmMode::kUnsure;
  VantleConfig llm_off = with_llm;
  llm_off.llm_mode = LlmMode::kOff;
  VantleConfig llm_no_key = with_llm;
  llm_no_key.decider.api_key = " ";
  VantleConfig llm_paired = paired(with_llm, false);

  struct Relay {
    DeciderProvider provider;
    std::string model, endpoint;
    bool screenshots;
  };
  struct Case {
    const char* name;
    VantleConfig config;
    JudgeKind kind;
    std::optional<Relay> relay;  // a household client with these settings
    bool direct;                 // a direct client
    bool llm;
    std::string label;
  } cases[] = {
      {"local without a seat", local("nuvel-1.5-2b"), JudgeKind::kOnDevice, std::nullopt, false, false,
       "local:adaptive"},
      {"local with a seat, decider not delivered", paired(local("nuvel-1.5-2b"), false), JudgeKind::kDecider,
       Relay{DeciderProvider::kSelk, "sorvane-1.1-decision", "", true}, false, false,
       "selk:sorvane-1.1-decision"},
      {"local with a seat, decider delivered", paired(local("swiftformer-xs-v1"), true), JudgeKind::kOnDevice,
       std::nullopt, false, false, "local:images"},
      {"openrouter paired, delivered: its own settings, no key", paired(openrouter, true),
       JudgeKind::kDecider, Relay{DeciderProvider::kOpenrouter, "liquid/d1", "https://o.example/api", false},
       false, false, "openrouter:liquid/d1"},
      {"openrouter paired, not delivered: the household's model", paired(openrouter, false),
       JudgeKind::kDecider, Relay{DeciderProvider::kSelk, "sorvane-1.1-decision", "", false}, false, false,
       "selk:sorvane-1.1-decision"},
      {"direct with a language model", with_llm, JudgeKind::kDecider, std::nullopt, true, true,
       "custom:m+byok:fake"},
      {"llm_mode off", llm_off, JudgeKind::kDecider, std::nullopt, true, false, "custom:m"},
      {"no direct client beside a language model", llm_no_key, JudgeKind::kDecider, std::nullopt, false, true,
       "byok:fake"},
      {"a paired PC never uses the person's language model", llm_paired, JudgeKind::kDecider,
       Relay{DeciderProvider::kSelk, "sorvane-1.1-decision", "", true}, false, false,
       "selk:sorvane-1.1-decision"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<VantleJudge> j = build(c.config);
    EXPECT_EQ(j->kind(), c.kind) << c.name;
    EXPECT_EQ(judge_label(*j).label, c.label) << c.name;
    EXPECT_EQ(judge_label(*j).on_device, c.kind != JudgeKind::kDecider) << c.name;
    EXPECT_EQ(j->llm() != nullptr, c.llm) << c.name;
    if (c.relay) {
      ASSERT_TRUE(j->decider() && j->decider()->household()) << c.name;
      const inference::DeciderConfig& d = j->decider()->config();
      EXPECT_EQ(d.provider, c.relay->provider) << c.name;
      EXPECT_EQ(d.model, c.relay->model) << c.name;
      EXPECT_EQ(d.endpoint, c.relay->endpoint) << c.name;
      EXPECT_EQ(d.send_screenshot, c.relay->screenshots) << c.name;
      EXPECT_EQ(d.api_key, "") << c.name << ": the person's key is never relayed";
      EXPECT_EQ(j->decider()->household()->seat_id, "seat-1") << c.name;
    } else {
      EXPECT_EQ(j->decider() != nullptr, c.direct) << c.name;
      if (c.direct) {
        EXPECT_FALSE(j->decider()->household()) << c.name;
      }
    }
  }
}

TEST_F(BuildJudgeTest, TheLanguageModelMayAnswerByMessageOnlyWhenBothSwitchesAllowIt) {
  struct Case {
    bool section, top, allowed;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    VantleConfig config;
    config.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", true};
    config.llm = usable_llm();
    config.llm->allow_message = c.section;
    config.allow_message = c.top;
    config.llm_mode = LlmMode::kUnsure;
    llm_settings.clear();
    (void)build(config);
    ASSERT_EQ(llm_settings.size(), 1u);
    EXPECT_EQ(llm_settings[0].allow_message, c.allowed) << c.section << c.top;
    EXPECT_EQ(llm_settings[0].api_key, "sk-person");
  }
}

TEST_F(BuildJudgeTest, FailuresToBuildBecomeReasons) {
  VantleConfig no_key;
  no_key.decider = {DeciderProvider::kSorvane, "sorvane-1.1-decision", "", "", true};
  std::shared_ptr<VantleJudge> keyless = build(no_key);
  EXPECT_EQ(keyless->decider(), nullptr);
  EXPECT_EQ(keyless->decider_unavailable(), "the decider is not configured: the decider has no API key");
  EXPECT_EQ(judge_label(*keyless).label, "none");
  EXPECT_FALSE(judge_ready(*keyless));

  VantleConfig local;
  local.decider.provider = DeciderProvider::kLocal;
  local.decider.model = "nuvel-1.5-2b";
  classifier_present = false;
  std::shared_ptr<VantleJudge> missing = build(local);
  EXPECT_EQ(missing->kind(), JudgeKind::kUnavailable);
  EXPECT_EQ(missing->unavailable_text(), kImageRedownloadHint);
  EXPECT_EQ(judge_label(*missing), (engine::JudgeCapabilities{"local:unavailable", true}));
  EXPECT_FALSE(judge_ready(*missing));

  // The placeholder: neither client.
  std::shared_ptr<VantleJudge> placeholder = judge_with_decider(nullptr, nullptr, {&clock, &records});
  EXPECT_EQ(placeholder->decider_unavailable(), kDeciderNotConfigured);
  EXPECT_EQ(judge_label(*placeholder).label, "none");
  EXPECT_EQ(judge_status_snapshot(*placeholder), ChainOutcome{});
}

TEST_F(BuildJudgeTest, TheRealLanguageModelJudgeIsBuiltFromTheActiveSettings) {
  VantleConfig config;
  config.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", true};
  config.llm = usable_llm();
  config.llm->output = inference::OutputStyle::kTools;
  config.llm->memory = inference::Memory::kChat;
  config.llm_mode = LlmMode::kUnsure;
  JudgeServices s = services();
  s.new_llm = nullptr;
  std::shared_ptr<VantleJudge> j = build_judge(config, "/data", s);
  ASSERT_NE(j->llm(), nullptr);
  EXPECT_EQ(judge_label(*j).label, "custom:m+byok:openai:gpt-4o-mini:tools:think-off:chat");
}

// The decider in doubt hands over to the person's own language model, both through the transport.
TEST_F(BuildJudgeTest, AnUnsureDeciderHandsOverToTheRealLanguageModel) {
  VantleConfig config;
  config.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", false};
  config.llm = usable_llm();
  config.llm->provider = "custom";
  config.llm->endpoint = "https://llm.example/v1";
  config.llm_mode = LlmMode::kUnsure;
  JudgeServices s = services();
  s.new_llm = nullptr;
  std::shared_ptr<VantleJudge> judge = build_judge(config, "/data", s);
  transport->push(200, R"({"answers":{"action":{"choice":"unsure","probabilities":{"unsure":0.9}}}})");
  transport->push(200,
                  R"({"choices":[{"message":{"content":"{\"action\":\"nudge\",\"message\":\"back\"}"}}]})");
  engine::JudgeRequest request;
  request.intention = "No gambling.";
  request.app = "Browser";
  request.now = 1'000;
  base::Result<engine::Judgment> got = judge->judge(request);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->action, engine::JudgeAction::kNudge);
  EXPECT_EQ(got->message, "back");
  const ChainOutcome outcome = judge_status_snapshot(*judge);
  EXPECT_EQ(outcome.by, "llm");
  const std::string reading = outcome.route.substr(4);
  EXPECT_EQ(outcome.route.substr(0, 4), "llm:");
  std::vector<inference::JudgeLogEntry> entries = records.since(0, 10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].layer, "decide");
  EXPECT_EQ(entries[0].next, "llm");
  EXPECT_EQ(entries[1].layer, "ai");
  EXPECT_EQ(entries[1].trigger, reading);
  ASSERT_EQ(transport->requests().size(), 2u);
  EXPECT_EQ(transport->requests()[1].url, "https://llm.example/v1/chat/completions");
  EXPECT_NE(transport->requests()[1].body.find("The decision model"), std::string::npos)
      << "the hand-over text";
}

}  // namespace
}  // namespace selk::vantle

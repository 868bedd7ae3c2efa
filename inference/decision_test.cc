#include "inference/decision.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace selk::inference {
namespace {

using base::json::to_compact_text;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct DecisionCase {
  const char* name;
  Decision decision;
  std::string value_text;
};
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class DecisionValues : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionValues, WrittenWithKeysInByteOrder) {
  EXPECT_EQ(to_compact_text(decision_to_value(GetParam().decision)), GetParam().value_text);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, DecisionValues,
    testing::Values(
        DecisionCase{
            "WithoutAnswerStillWritesAFullUsage", Decision{},
            R"({"action":null,"breach":null,"content":null,"content_confidence":null,)"
            R"("explanation":null,"served_model":null,"usage":{"cached_tokens":null,"cost_usd":null,)"
            R"("input_tokens":null,"output_tokens":null,"reasoning_tokens":null}})"},
        DecisionCase{
            "Full",
            Decision{DecisionAnswer{"nudge", {{"none", 0.25}, {"block", 0.5}, {"nudge", 0.25}}, 0.5}, 0.75,
                     "social", 0.9, "feeds", "sorvane-1.1-decision",
                     Usage{120, 4, std::nullopt, std::nullopt, 0.0015}},
            R"({"action":{"choice":"nudge","confidence":0.5,"probabilities":{"block":0.5,"none":0.25,)"
            R"("nudge":0.25}},"breach":0.75,"content":"social","content_confidence":0.9,)"
            R"("explanation":"feeds","served_model":"sorvane-1.1-decision","usage":{"cached_tokens":null,)"
            R"("cost_usd":0.0015,"input_tokens":120,"output_tokens":4,"reasoning_tokens":null}})"},
        DecisionCase{
            "NonFiniteNumbersAreNull",
            Decision{DecisionAnswer{"none", {{"none", kNan}, {"nudge", 0.5}}, kInf}, kNan, std::nullopt,
                     -kInf, std::nullopt, std::nullopt, Usage{1, 2, 3, 4, kNan}},
            R"({"action":{"choice":"none","confidence":null,"probabilities":{"none":null,"nudge":0.5}},)"
            R"("breach":null,"content":null,"content_confidence":null,"explanation":null,)"
            R"("served_model":null,"usage":{"cached_tokens":3,"cost_usd":null,"input_tokens":1,)"
            R"("output_tokens":2,"reasoning_tokens":4}})"}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST(UsageValue, EveryFigureAbsentIsStillAnObject) {
  EXPECT_EQ(to_compact_text(usage_to_value(Usage{})),
            R"({"cached_tokens":null,"cost_usd":null,"input_tokens":null,"output_tokens":null,)"
            R"("reasoning_tokens":null})");
  EXPECT_EQ(to_compact_text(usage_to_value(Usage{std::numeric_limits<uint64_t>::max()})),
            R"({"cached_tokens":null,"cost_usd":null,"input_tokens":18446744073709551615,)"
            R"("output_tokens":null,"reasoning_tokens":null})");
}

}  // namespace
}  // namespace selk::inference

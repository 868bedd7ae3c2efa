#include "vantle/records/intervention.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/codec.h"

namespace selk::vantle {
namespace {

using base::json::from_text;
using base::json::from_value;
using base::json::parse;
using base::json::to_compact_text;
using base::json::to_pretty_text;
using base::json::to_value;

struct ShapeCase {
  Intervention intervention;
  std::string value_text;   // the JSON value written compactly: keys in bytewise order
  std::string direct_text;  // the record written directly: `kind` first, then its fields in order
};

class InterventionShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(InterventionShapes, RoundTripThroughEveryShape) {
  const ShapeCase& c = GetParam();
  base::json::Value v = intervention_to_value(c.intervention);
  EXPECT_EQ(to_compact_text(v), c.value_text);
  EXPECT_EQ(to_compact_text(c.intervention), c.direct_text);

  auto from_v = from_value<Intervention>(v);
  ASSERT_TRUE(from_v.ok()) << from_v.error().message();
  EXPECT_EQ(*from_v, c.intervention);
  for (const std::string& text :
       {c.value_text, c.direct_text, to_pretty_text(c.intervention), to_pretty_text(v)}) {
    auto from_t = from_text<Intervention>(text);
    ASSERT_TRUE(from_t.ok()) << text << ": " << from_t.error().message();
    EXPECT_EQ(*from_t, c.intervention) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, InterventionShapes,
    testing::Values(
        ShapeCase{InterventionMessage{"Back to work?"}, R"({"kind":"message","text":"Back to work?"})",
                  R"({"kind":"message","text":"Back to work?"})"},
        ShapeCase{InterventionMessage{""}, R"({"kind":"message","text":""})",
                  R"({"kind":"message","text":""})"},
        ShapeCase{InterventionNudge{"n"}, R"({"kind":"nudge","text":"n"})", R"({"kind":"nudge","text":"n"})"},
        ShapeCase{InterventionCover{"c"}, R"({"kind":"cover","text":"c"})", R"({"kind":"cover","text":"c"})"},
        ShapeCase{InterventionLock{"l", 1700000000000},
                  R"({"kind":"lock","text":"l","until_ms":1700000000000})",
                  R"({"kind":"lock","text":"l","until_ms":1700000000000})"},
        ShapeCase{InterventionLock{"past", -5}, R"({"kind":"lock","text":"past","until_ms":-5})",
                  R"({"kind":"lock","text":"past","until_ms":-5})"},
        ShapeCase{InterventionHold{"no judge"}, R"({"kind":"hold","reason":"no judge"})",
                  R"({"kind":"hold","reason":"no judge"})"}));

TEST(InterventionShapes, PrettyTextPutsKindFirst) {
  EXPECT_EQ(to_pretty_text(Intervention{InterventionLock{"t", 9}}),
            "{\n  \"kind\": \"lock\",\n  \"text\": \"t\",\n  \"until_ms\": 9\n}");
}

struct RefusalCase {
  std::string text;
  std::string error;  // reading from the parsed value
};

class InterventionRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(InterventionRefusals, NameTheFault) {
  auto v = parse(GetParam().text);
  ASSERT_TRUE(v.ok());
  auto r = from_value<Intervention>(*v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    All, InterventionRefusals,
    testing::Values(
        RefusalCase{R"({"kind":"lock","text":"t"})", "missing field `until_ms`"},
        RefusalCase{R"({"kind":"Lock","text":"t","until_ms":1})",
                    "unknown variant `Lock`, expected one of `message`, `nudge`, `cover`, `lock`, `hold`"},
        RefusalCase{R"({"text":"t"})", "missing field `kind`"},
        RefusalCase{R"({"kind":"hold","text":"t"})", "missing field `reason`"},
        RefusalCase{R"({"kind":"lock","text":"t","until_ms":1.5})",
                    "invalid type: floating point `1.5`, expected i64"}));

TEST(InterventionReads, SkipKeysTheKindDoesNotHave) {
  auto r = from_text<Intervention>(R"({"until_ms":5,"text":"t","kind":"message","reason":[1]})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, Intervention{InterventionMessage{"t"}});
}

// A record holding an optional intervention writes an absent one as null.
struct Showing {
  std::optional<Intervention> showing;
};
constexpr auto json_record(base::json::Tag<Showing>) {
  return base::json::record<Showing>("Showing", base::json::optional_null("showing", &Showing::showing));
}

TEST(InterventionReads, AbsentOptionalInterventionIsNull) {
  EXPECT_EQ(to_compact_text(to_value(Showing{})), R"({"showing":null})");
  auto r = from_text<Showing>(R"({"showing":{"kind":"cover","text":"x"}})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->showing, Intervention{InterventionCover{"x"}});
}

}  // namespace
}  // namespace selk::vantle

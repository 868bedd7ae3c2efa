#include "base/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace selk::base::json {
namespace {

enum class Firmness { kGentle, kFirm, kStrict };
constexpr auto json_enum(Tag<Firmness>) {
  return enumeration<Firmness>(
      {{Firmness::kGentle, "gentle"}, {Firmness::kFirm, "firm"}, {Firmness::kStrict, "strict"}});
}

struct Inner {
  std::string name;
  std::map<std::string, double> weights;
};
constexpr auto json_record(Tag<Inner>) {
  return record<Inner>("Inner", required("name", &Inner::name), defaulted("weights", &Inner::weights));
}

struct Sample {
  uint8_t small = 0;
  bool flag = true;
  std::vector<std::string> list;
  std::optional<double> cost;
  std::optional<std::string> note;
  Firmness firmness = Firmness::kGentle;
  std::vector<Inner> inners;
  Value extra;
  int64_t when = 0;
};
constexpr auto json_record(Tag<Sample>) {
  return record<Sample>("Sample", required("small", &Sample::small), defaulted("flag", &Sample::flag),
                        omit_empty("list", &Sample::list), optional_null("cost", &Sample::cost),
                        optional_omitted("note", &Sample::note), defaulted("firmness", &Sample::firmness),
                        defaulted("inners", &Sample::inners), defaulted("extra", &Sample::extra),
                        defaulted("when", &Sample::when));
}

struct Ok {};
struct Lock {
  std::string text;
  int64_t until_ms = 0;
};
constexpr auto json_record(Tag<Lock>) {
  return record<Lock>("Lock", required("text", &Lock::text), required("until_ms", &Lock::until_ms));
}
using Answer = std::variant<Ok, Lock>;
constexpr auto json_tagged(Tag<Answer>) {
  return tagged<Answer>("Answer", kind<Ok>("ok"), kind<Lock>("lock"));
}

struct Holder {
  std::optional<Answer> answer;
  std::pair<std::string, int64_t> spent;
};
constexpr auto json_record(Tag<Holder>) {
  return record<Holder>("Holder", optional_null("answer", &Holder::answer),
                        defaulted("spent", &Holder::spent));
}

// One row: the text, the error reading from its parsed value ("" for success) and the error
// reading straight from the text.
struct ReadCase {
  std::string text;
  std::string value_error;
  std::string text_error;
};

template <typename T>
void check_read(const ReadCase& c) {
  auto parsed = parse(c.text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  auto from_v = from_value<T>(*parsed);
  EXPECT_EQ(from_v.ok() ? std::string() : from_v.error().message(), c.value_error) << c.text;
  auto from_t = from_text<T>(c.text);
  EXPECT_EQ(from_t.ok() ? std::string() : from_t.error().message(), c.text_error) << c.text;
  if (from_v.ok() && from_t.ok()) {
    EXPECT_EQ(to_value(*from_v), to_value(*from_t)) << c.text;
  }
}

class SampleReads : public testing::TestWithParam<ReadCase> {};
TEST_P(SampleReads, GiveTheRecordOrTheExactError) { check_read<Sample>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    All, SampleReads,
    testing::Values(
        // Unknown keys are skipped whatever their value.
        ReadCase{R"({"zzz":{"deep":[1,{"a":null}]},"small":1,"other":"x","Small":true})", "", ""},
        ReadCase{R"({"small":1,"firmness":{"firm":null}})", "", ""},
        ReadCase{R"({"small":1,"firmness":{"firm":1}})", "invalid type: integer `1`, expected null",
                 "invalid type: integer `1`, expected null at line 1 column 23"},
        ReadCase{R"({"small":1,"firmness":{}})", "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key at line 1 column 23"},
        ReadCase{R"({"small":1,"firmness":{"firm":null,"strict":null}})",
                 "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key at line 1 column 23"},
        ReadCase{R"({"small":1,"firmness":"Firm"})",
                 "unknown variant `Firm`, expected one of `gentle`, `firm`, `strict`",
                 "unknown variant `Firm`, expected one of `gentle`, `firm`, `strict` at line 1 column 23"},
        ReadCase{R"({"small":1,"firmness":5})", "invalid type: integer `5`, expected string or map",
                 "invalid type: integer `5`, expected string or map at line 1 column 23"},
        // A default serves an absent key, never a null.
        ReadCase{R"({"small":1,"flag":null})", "invalid type: null, expected a boolean",
                 "invalid type: null, expected a boolean at line 1 column 19"},
        ReadCase{R"({"small":1,"list":null})", "invalid type: null, expected a sequence",
                 "invalid type: null, expected a sequence at line 1 column 19"},
        ReadCase{R"({"small":1,"cost":null,"note":null})", "", ""},
        ReadCase{R"({"small":256})", "invalid value: integer `256`, expected u8",
                 "invalid value: integer `256`, expected u8 at line 1 column 10"},
        ReadCase{R"({"small":-1})", "invalid value: integer `-1`, expected u8",
                 "invalid value: integer `-1`, expected u8 at line 1 column 10"},
        ReadCase{R"({"small":3.0})", "invalid type: floating point `3.0`, expected u8",
                 "invalid type: floating point `3.0`, expected u8 at line 1 column 10"},
        ReadCase{R"({"small":"3"})", "invalid type: string \"3\", expected u8",
                 "invalid type: string \"3\", expected u8 at line 1 column 10"},
        ReadCase{R"({"small":255,"when":-9223372036854775808,"cost":3})", "", ""},
        ReadCase{R"({"small":1,"when":9223372036854775808})",
                 "invalid value: integer `9223372036854775808`, expected i64",
                 "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        ReadCase{R"({"flag":false})", "missing field `small`", "missing field `small` at line 1 column 14"},
        ReadCase{R"("x")", "invalid type: string \"x\", expected struct Sample",
                 "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
        ReadCase{R"({"small":1,"inners":[{"weights":{}}]})", "missing field `name`",
                 "missing field `name` at line 1 column 35"},
        ReadCase{R"({"small":1,"inners":[{"name":"a","weights":{"b":1,"a":0.5}}],"extra":{"z":[1]}})", "",
                 ""},
        ReadCase{R"({"small":1,"inners":[{"name":"a","weights":{"b":"x"}}]})",
                 "invalid type: string \"x\", expected f64",
                 "invalid type: string \"x\", expected f64 at line 1 column 49"},
        // The array form.
        ReadCase{R"([1])", "", ""}, ReadCase{R"([1,false,["a"],0.5,"n","strict",[],null,5])", "", ""},
        ReadCase{R"([1,false,["a"],0.5,"n","strict",[],null,5,6])",
                 "invalid length 10, expected fewer elements in array",
                 "invalid length 10, expected fewer elements in array at line 1 column 44"},
        ReadCase{R"([])", "invalid length 0, expected struct Sample with 9 elements",
                 "invalid length 0, expected struct Sample with 9 elements at line 1 column 2"},
        ReadCase{R"({"small":1,"inners":[["a"]]})", "", ""}));

TEST(SampleReads, RepeatedKeyTakesTheLaterValueFromAValueAndIsRefusedFromText) {
  auto v = parse_and_read<Sample>(R"({"small":1,"firmness":"firm","firmness":"strict"})");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->firmness, Firmness::kStrict);
  auto t = from_text<Sample>("{\"small\":1,\n  \"firmness\":\"firm\",\n  \"firmness\":\"strict\"}");
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "duplicate field `firmness` at line 3 column 3");
  // A map keeps the later value in both.
  auto m = from_text<Inner>(R"({"name":"a","weights":{"k":1,"k":2}})");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->weights.at("k"), 2.0);
}

TEST(SampleReads, LineReadingRefusesRepeatsInMapsAndHeldValuesWithoutPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"small":1,"small":2})", "duplicate field `small`"},
      {R"({"small":1,"inners":[{"name":"a","weights":{"k":1,"k":2}}]})", "duplicate field `k`"},
      {R"({"small":1,"extra":{"x":{"y":1,"y":2}}})", "duplicate field `y`"},
      {R"({"small":"1"})", "invalid type: string \"1\", expected u8"},
      {R"({"small":1,"extra":[{"x":1}],"inners":[{"name":"a","weights":{"k":1}}]})", ""},
  };
  for (const Case& c : cases) {
    auto read = from_text<Sample>(c.text, kLineReading);
    EXPECT_EQ(read.ok() ? std::string() : read.error().message(), c.error) << c.text;
  }
}

struct Said {
  std::optional<std::string> word;
  std::optional<std::string> why;
};
constexpr auto json_record(Tag<Said>) {
  return record<Said>("Said", optional_null("word", &Said::word).or_keys("term"),
                      optional_null("why", &Said::why).or_keys("reason", "because"));
}

TEST(OtherKeys, ReadUnderAnyKeyOnceAndWriteUnderTheFirst) {
  struct Case {
    std::string text;
    std::string error;  // from text; empty: read
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {R"({"reason":"r"})", "", "r"},
      {R"({"because":"b","term":"t"})", "", "b"},
      {R"({"why":null,"term":"t"})", "", std::nullopt},
      {R"({"why":"a","reason":"b"})", "duplicate field `reason`", std::nullopt},
      {R"({"reason":"a","because":null})", "duplicate field `because`", std::nullopt},
      {R"({"word":"a","term":"b"})", "duplicate field `term`", std::nullopt},
      {R"(["w","y"])", "", "y"},
  };
  for (const Case& c : cases) {
    auto text = from_text<Said>(c.text, kLineReading);
    auto value = parse_and_read<Said>(c.text);
    EXPECT_EQ(text.ok() ? std::string() : text.error().message(), c.error) << c.text;
    // A parsed value holds its keys in bytewise order, so the second key met may be the other one.
    EXPECT_EQ(value.ok(), c.error.empty()) << c.text;
    if (!value.ok()) {
      EXPECT_TRUE(value.error().message().starts_with("duplicate field `")) << c.text;
    }
    if (text.ok()) {
      EXPECT_EQ(text->why, c.why) << c.text;
    }
  }
  EXPECT_EQ(to_compact_text(Said{"w", "y"}), R"({"word":"w","why":"y"})");
}

TEST(SampleReads, TextErrorsIncludeSyntaxAndTrailingCharacters) {
  EXPECT_EQ(from_text<Sample>(R"({"small":1} x)").error().message(),
            "trailing characters at line 1 column 13");
  EXPECT_EQ(from_text<Sample>(R"({"small":1,)").error().message(),
            "EOF while parsing an object at line 1 column 11");
  EXPECT_EQ(from_text<Sample>("\xef\xbb\xbf{}").error().message(), "expected value at line 1 column 1");
  EXPECT_EQ(parse_and_read<Sample>(R"({"small":1} x)").error().message(),
            "trailing characters at line 1 column 13");
}

TEST(SampleReads, DepthIsBoundedInsideRecords) {
  std::string ok = R"({"small":1,"zzz":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(from_text<Sample>(ok).ok());
  std::string deep = R"({"small":1,"zzz":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(from_text<Sample>(deep).error().message(), "recursion limit exceeded at line 1 column 144");
  std::string huge = R"({"small":1,"extra":)" + std::string(1000000, '[');
  EXPECT_EQ(from_text<Sample>(huge).error().message(), "recursion limit exceeded at line 1 column 146");
}

TEST(SampleWrites, ThreeShapesWithTheirKeyOrders) {
  Sample s;
  s.small = 7;
  s.list = {"a", "b"};
  s.cost = std::nan("");
  s.inners = {Inner{"n", {{"b", 1.0}, {"a", 0.5}}}};
  s.extra = *parse(R"({"z":1,"a":[]})");
  EXPECT_EQ(to_compact_text(s),
            R"({"small":7,"flag":true,"list":["a","b"],"cost":null,"firmness":"gentle",)"
            R"("inners":[{"name":"n","weights":{"a":0.5,"b":1.0}}],"extra":{"a":[],"z":1},"when":0})");
  EXPECT_EQ(to_compact_text(to_value(s)),
            R"({"cost":null,"extra":{"a":[],"z":1},"firmness":"gentle","flag":true,)"
            R"("inners":[{"name":"n","weights":{"a":0.5,"b":1.0}}],"list":["a","b"],"small":7,"when":0})");
  s.list.clear();
  s.note = "x";
  s.cost = 38.0;
  s.inners.clear();
  s.extra = Value();
  EXPECT_EQ(to_pretty_text(s),
            "{\n"
            "  \"small\": 7,\n"
            "  \"flag\": true,\n"
            "  \"cost\": 38.0,\n"
            "  \"note\": \"x\",\n"
            "  \"firmness\": \"gentle\",\n"
            "  \"inners\": [],\n"
            "  \"extra\": null,\n"
            "  \"when\": 0\n"
            "}");
}

struct Nest {
  Value v;
  std::vector<int> xs;
  std::map<std::string, int> m;
};
constexpr auto json_record(Tag<Nest>) {
  return record<Nest>("Nest", defaulted("v", &Nest::v), defaulted("xs", &Nest::xs), defaulted("m", &Nest::m));
}

TEST(SampleWrites, PrettyTextIndentsHeldValuesListsAndMapsByTheirDepth) {
  Nest n{*parse(R"({"b":[1,{"c":2}],"a":{}})"), {1, 2}, {{"z", 1}}};
  EXPECT_EQ(to_pretty_text(n),
            "{\n"
            "  \"v\": {\n"
            "    \"a\": {},\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {\n"
            "        \"c\": 2\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"xs\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"m\": {\n"
            "    \"z\": 1\n"
            "  }\n"
            "}");
  auto back = from_text<Nest>(to_pretty_text(n));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(to_value(*back), to_value(n));
}

// The shape of the settings file: parsed first, then read from the value.
struct SettingsLike {
  uint32_t version = 1;
  Firmness strictness = Firmness::kFirm;
  std::vector<std::string> block_categories;
  std::vector<std::string> allow_hosts;
};
constexpr auto json_record(Tag<SettingsLike>) {
  return record<SettingsLike>("SettingsLike", defaulted("version", &SettingsLike::version),
                              defaulted("strictness", &SettingsLike::strictness),
                              defaulted("block_categories", &SettingsLike::block_categories),
                              defaulted("allow_hosts", &SettingsLike::allow_hosts));
}

TEST(SettingsShape, PrettyFileAndRepeatedKey) {
  SettingsLike s{1, Firmness::kStrict, {"adult", "gambling"}, {}};
  EXPECT_EQ(to_pretty_text(s),
            "{\n"
            "  \"version\": 1,\n"
            "  \"strictness\": \"strict\",\n"
            "  \"block_categories\": [\n"
            "    \"adult\",\n"
            "    \"gambling\"\n"
            "  ],\n"
            "  \"allow_hosts\": []\n"
            "}");
  auto r = parse_and_read<SettingsLike>("{\n  \"strictness\": \"gentle\",\n  \"strictness\": \"strict\"\n}");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->strictness, Firmness::kStrict);
  EXPECT_EQ(r->version, 1u);
}

class AnswerReads : public testing::TestWithParam<ReadCase> {};
TEST_P(AnswerReads, FindTheKindAnywhere) { check_read<Answer>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    All, AnswerReads,
    testing::Values(
        ReadCase{R"({"kind":"ok"})", "", ""}, ReadCase{R"({"x":1,"kind":"ok"})", "", ""},
        ReadCase{R"({"text":"a","until_ms":-5,"kind":"lock"})", "", ""},
        ReadCase{R"(["lock","a",5])", "", ""},
        ReadCase{R"({"text":"a"})", "missing field `kind`", "missing field `kind` at line 1 column 12"},
        ReadCase{R"({"kind":"lock","text":"a"})", "missing field `until_ms`",
                 "missing field `until_ms` at line 1 column 26"},
        ReadCase{R"({"kind":"Lock"})", "unknown variant `Lock`, expected `ok` or `lock`",
                 "unknown variant `Lock`, expected `ok` or `lock` at line 1 column 9"},
        ReadCase{R"({"kind":1})", "invalid type: integer `1`, expected variant identifier",
                 "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        ReadCase{R"(true)", "invalid type: boolean `true`, expected internally tagged enum Answer",
                 "invalid type: boolean `true`, expected internally tagged enum Answer at line 1 column 1"},
        ReadCase{R"({"kind":"lock","text":"a","until_ms":1,"text":"b"})", "",
                 "duplicate field `text` at line 1 column 40"}));

TEST(AnswerWrites, KindFirstInTextAndSortedInValues) {
  Answer a = Lock{"t", -5};
  EXPECT_EQ(to_compact_text(a), R"({"kind":"lock","text":"t","until_ms":-5})");
  EXPECT_EQ(to_compact_text(Answer{Ok{}}), R"({"kind":"ok"})");
  Holder h{Lock{"t", 1}, {"mac", 9}};
  EXPECT_EQ(to_compact_text(to_value(h)),
            R"({"answer":{"kind":"lock","text":"t","until_ms":1},"spent":["mac",9]})");
  auto back = from_text<Holder>(to_pretty_text(h));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(to_value(*back), to_value(h));
  EXPECT_EQ(to_compact_text(Holder{}), R"({"answer":null,"spent":["",0]})");
}

// A request of the pipe: written from its JSON value, so `kind` stands among the sorted keys.
struct Hello {
  uint32_t protocol = 1;
  std::string app_version;
  uint32_t pid = 0;
};
constexpr auto json_record(Tag<Hello>) {
  return record<Hello>("Hello", required("protocol", &Hello::protocol),
                       required("app_version", &Hello::app_version), required("pid", &Hello::pid));
}
struct Bye {};
using Request = std::variant<Hello, Bye>;
constexpr auto json_tagged(Tag<Request>) {
  return tagged<Request>("Request", kind<Hello>("hello"), kind<Bye>("bye"));
}

TEST(AnswerWrites, HelloLineHasItsKeysInBytewiseOrder) {
  std::string line = "{\"id\":7,\"msg\":";
  line += to_compact_text(to_value(Request{Hello{1, "0.1.0", 4242}}));
  line += "}\n";
  EXPECT_EQ(
      line,
      "{\"id\":7,\"msg\":{\"app_version\":\"0.1.0\",\"kind\":\"hello\",\"pid\":4242,\"protocol\":1}}\n");
  EXPECT_EQ(to_compact_text(Request{Bye{}}), R"({"kind":"bye"})");
}

// The words of an enumeration come from its one table, both ways; an unknown text is none and a
// value outside the table gets the first text, as the writer does.
TEST(CodecTest, EnumTextAndBackFromTheOneTable) {
  static_assert(enum_text(Firmness::kFirm) == "firm");
  static_assert(enum_from_text<Firmness>("strict") == Firmness::kStrict);
  for (Firmness f : {Firmness::kGentle, Firmness::kFirm, Firmness::kStrict}) {
    EXPECT_EQ(enum_from_text<Firmness>(enum_text(f)), f);
    EXPECT_EQ(to_compact_text(f), "\"" + std::string(enum_text(f)) + "\"");
  }
  for (std::string_view unknown : {"", "Firm", "firm ", "gentlest"}) {
    EXPECT_EQ(enum_from_text<Firmness>(unknown), std::nullopt) << unknown;
  }
  EXPECT_EQ(enum_text(static_cast<Firmness>(7)), "gentle");
  constexpr auto kShouted =
      enumeration<Firmness>({{Firmness::kGentle, "GENTLE"}, {Firmness::kStrict, "STRICT"}});
  EXPECT_EQ(enum_text(kShouted, Firmness::kStrict), "STRICT");
  EXPECT_EQ(enum_from_text(kShouted, "firm"), std::nullopt);
}

}  // namespace
}  // namespace selk::base::json

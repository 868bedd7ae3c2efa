#include "vantle/records/local_gate_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/codec.h"

namespace selk::vantle {
namespace {

using base::json::from_text;
using base::json::from_value;
using base::json::to_compact_text;
using base::json::to_pretty_text;
using base::json::to_value;

TEST(GateFile, WritesEveryKeyInOrderAndReadsBackFromEveryShape) {
  GateFile g{"a2V5", std::nullopt, 2, 1700000300000};
  const std::string pretty = to_pretty_text(g);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"key_b64\": \"a2V5\",\n"
            "  \"delayed_requested_at_ms\": null,\n"
            "  \"failures\": 2,\n"
            "  \"locked_out_until_ms\": 1700000300000\n"
            "}");
  EXPECT_EQ(
      to_compact_text(g),
      R"({"key_b64":"a2V5","delayed_requested_at_ms":null,"failures":2,"locked_out_until_ms":1700000300000})");
  EXPECT_EQ(
      to_compact_text(to_value(g)),
      R"({"delayed_requested_at_ms":null,"failures":2,"key_b64":"a2V5","locked_out_until_ms":1700000300000})");
  for (const std::string& text : {pretty, to_compact_text(g), to_compact_text(to_value(g))}) {
    auto back = from_text<GateFile>(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, g);
  }
  auto back = from_value<GateFile>(to_value(g));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, g);
}

struct ReadCase {
  std::string text;
  GateFile expected;
  std::string error;  // empty for success
};

class GateFileReads : public testing::TestWithParam<ReadCase> {};

TEST_P(GateFileReads, StraightFromText) {
  auto r = from_text<GateFile>(GetParam().text);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, GetParam().expected);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, GateFileReads,
    testing::Values(
        ReadCase{"{}", GateFile{}, ""},
        ReadCase{R"({"failures":3,"later":{"x":[null]},"delayed_requested_at_ms":-1})",
                 GateFile{"", -1, 3, std::nullopt}, ""},
        ReadCase{"{\n  \"key_b64\": \"k\",\n  \"failures\": 1,\n  \"failures\": 2\n}", GateFile{},
                 "duplicate field `failures` at line 4 column 3"},
        ReadCase{R"({"failures":-1})", GateFile{},
                 "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        ReadCase{R"({"failures":4294967296})", GateFile{},
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 13"},
        ReadCase{R"({"failures":null})", GateFile{}, "invalid type: null, expected u32 at line 1 column 13"},
        ReadCase{R"({"key_b64":null})", GateFile{},
                 "invalid type: null, expected a string at line 1 column 12"},
        ReadCase{R"({"locked_out_until_ms":"soon"})", GateFile{},
                 "invalid type: string \"soon\", expected i64 at line 1 column 24"},
        ReadCase{R"(["k"])", GateFile{"k", std::nullopt, 0, std::nullopt}, ""},
        ReadCase{R"(["k",1,2,3])", GateFile{"k", 1, 2, 3}, ""},
        ReadCase{R"(["k",1,2,3,4])", GateFile{},
                 "invalid length 5, expected fewer elements in array at line 1 column 13"},
        ReadCase{R"("gate")", GateFile{},
                 "invalid type: string \"gate\", expected struct GateFile at line 1 column 1"},
        ReadCase{"{\"failures\":1} {}", GateFile{}, "trailing characters at line 1 column 16"},
        ReadCase{"\xef\xbb\xbf{}", GateFile{}, "expected value at line 1 column 1"},
        ReadCase{"{\"failures\":1", GateFile{}, "EOF while parsing an object at line 1 column 13"}));

}  // namespace
}  // namespace selk::vantle

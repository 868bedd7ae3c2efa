#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace selk::base::json {
namespace {

TEST(JsonParse, KeysComeOutInBytewiseOrderAndTheLaterRepeatWins) {
  auto v = parse(R"({"protocol":1,"pid":2,"kind":"hello","a11y_text":0,"a11y_live":0,"_x":0,"Z":0,"pid":3})");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(to_compact_text(*v),
            R"({"Z":0,"_x":0,"a11y_live":0,"a11y_text":0,"kind":"hello","pid":3,"protocol":1})");
}

struct NumberCase {
  const char* text;
  Kind kind;
  const char* written;
};

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, AreClassifiedAndWrittenBack) {
  const NumberCase& c = GetParam();
  auto v = parse(c.text);
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->kind(), c.kind) << c.text;
  EXPECT_EQ(to_compact_text(*v), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    All, JsonNumbers,
    testing::Values(NumberCase{"0", Kind::kUint, "0"},
                    NumberCase{"18446744073709551615", Kind::kUint, "18446744073709551615"},
                    NumberCase{"18446744073709551616", Kind::kDouble, "1.8446744073709552e19"},
                    NumberCase{"-1", Kind::kInt, "-1"},
                    NumberCase{"-9223372036854775808", Kind::kInt, "-9223372036854775808"},
                    NumberCase{"-9223372036854775809", Kind::kDouble, "-9.223372036854776e18"},
                    NumberCase{"-0", Kind::kDouble, "-0.0"}, NumberCase{"3.0", Kind::kDouble, "3.0"},
                    NumberCase{"1e2", Kind::kDouble, "100.0"}, NumberCase{"0.5", Kind::kDouble, "0.5"},
                    NumberCase{"1e-400", Kind::kDouble, "0.0"}, NumberCase{" 7 ", Kind::kUint, "7"}));

struct DoubleCase {
  double value;
  const char* written;
};

class JsonDoubles : public testing::TestWithParam<DoubleCase> {};

TEST_P(JsonDoubles, UseTheShortestRoundTripNotation) {
  std::string out;
  append_double(out, GetParam().value);
  EXPECT_EQ(out, GetParam().written);
  if (std::isfinite(GetParam().value)) {
    auto back = parse(out);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_double(), GetParam().value);
  }
}

INSTANTIATE_TEST_SUITE_P(All, JsonDoubles,
                         testing::Values(DoubleCase{0.5, "0.5"}, DoubleCase{2.0, "2.0"},
                                         DoubleCase{38.0, "38.0"}, DoubleCase{1000000.0, "1000000.0"},
                                         DoubleCase{12.34, "12.34"}, DoubleCase{0.00012, "0.00012"},
                                         DoubleCase{0.0001, "0.0001"}, DoubleCase{0.00001, "0.00001"},
                                         DoubleCase{0.000001, "1e-6"}, DoubleCase{1.5e-7, "1.5e-7"},
                                         DoubleCase{1e15, "1000000000000000.0"}, DoubleCase{1e16, "1e16"},
                                         DoubleCase{9999999999999998.0, "9999999999999998.0"},
                                         DoubleCase{1.2345e20, "1.2345e20"},
                                         DoubleCase{123456.789, "123456.789"}, DoubleCase{0.0, "0.0"},
                                         DoubleCase{-0.0, "-0.0"}, DoubleCase{-2.5, "-2.5"},
                                         DoubleCase{5e-324, "5e-324"},
                                         DoubleCase{std::numeric_limits<double>::quiet_NaN(), "null"},
                                         DoubleCase{std::numeric_limits<double>::infinity(), "null"},
                                         DoubleCase{-std::numeric_limits<double>::infinity(), "null"}));

TEST(JsonValue, NonFiniteDoubleBecomesNull) {
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonWrite, EscapesOnlyQuotesBackslashesAndControls) {
  std::string out;
  append_string(out, "a\"b\\c\td\x01");
  EXPECT_EQ(out, R"("a\"b\\c\td\u0001")");
  out.clear();
  append_string(out, "/\x7f\xc3\xa9\b\f\n\r\x1f");
  EXPECT_EQ(out, "\"/\x7f\xc3\xa9\\b\\f\\n\\r\\u001f\"");
}

// Plain runs are scanned eight bytes at a time: an escaped byte at any place of a word, after
// bytes next to the escaped ones (0x1f/0x20, '!'/'#', '['/']', 0x80 and up), is still found.
TEST(JsonWrite, FindsAnEscapedByteAtEveryPlaceOfALongText) {
  const std::string filler = " !#[]\x7f\x80\xff";
  for (const char escaped : {'"', '\\', '\x00', '\x1f', '\n'}) {
    for (size_t at = 0; at < 24; ++at) {
      std::string text;
      for (size_t i = 0; i < 24; ++i) text += filler[i % filler.size()];
      text[at] = escaped;
      std::string out;
      append_string(out, text);
      std::string expected = "\"";
      for (char c : text) {
        if (c == '"')
          expected += "\\\"";
        else if (c == '\\')
          expected += "\\\\";
        else if (c == '\n')
          expected += "\\n";
        else if (c == '\x00')
          expected += "\\u0000";
        else if (c == '\x1f')
          expected += "\\u001f";
        else
          expected += c;
      }
      EXPECT_EQ(out, expected + "\"") << "byte " << int(escaped) << " at " << at;
    }
  }
}

TEST(JsonWrite, PrettyTextLaysOutOneMemberPerLine) {
  auto v = parse(R"({"version":1,"list":["a","b"],"empty":[],"obj":{},"nested":{"x":[{"y":null}]}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(to_pretty_text(*v),
            "{\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"x\": [\n"
            "      {\n"
            "        \"y\": null\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"obj\": {},\n"
            "  \"version\": 1\n"
            "}");
}

TEST(JsonParse, StringEscapesAndUnicode) {
  auto v = parse(R"(["\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\", "é"])");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->as_array()[0].as_string(), "\xc3\xa9\xf0\x9f\x98\x80/\b\f\n\r\t\"\\");
  EXPECT_EQ(v->as_array()[1].as_string(), "\xc3\xa9");
}

struct ErrorCase {
  std::string text;
  const char* error;
};

class JsonParseErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(JsonParseErrors, NameTheFaultAndItsPosition) {
  auto v = parse(GetParam().text);
  ASSERT_FALSE(v.ok()) << GetParam().text;
  EXPECT_EQ(v.error().message(), GetParam().error);
}

std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

INSTANTIATE_TEST_SUITE_P(
    All, JsonParseErrors,
    testing::Values(
        ErrorCase{"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        ErrorCase{"{} x", "trailing characters at line 1 column 4"},
        ErrorCase{"1\n 2", "trailing characters at line 2 column 2"},
        ErrorCase{nested(128), "recursion limit exceeded at line 1 column 128"},
        ErrorCase{std::string(1000000, '['), "recursion limit exceeded at line 1 column 128"},
        ErrorCase{"", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"[\n", "EOF while parsing a value at line 2 column 1"},
        ErrorCase{"[1,\n\n", "EOF while parsing a value at line 3 column 1"},
        ErrorCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        ErrorCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"tru", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"nul1", "expected ident at line 1 column 4"},
        ErrorCase{"01", "invalid number at line 1 column 2"},
        ErrorCase{"-", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"1.", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1.e5", "invalid number at line 1 column 3"},
        ErrorCase{"1e400", "number out of range at line 1 column 1"},
        ErrorCase{"+1", "expected value at line 1 column 1"},
        ErrorCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        ErrorCase{"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        ErrorCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"\"a\nb\"",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        ErrorCase{"\x0c"
                  "1",
                  "expected value at line 1 column 1"}));

// A peer's line: errors without a position, and a key given twice refused wherever it stands.
TEST(JsonParse, LineReadingRefusesRepeatedKeysAtEveryDepth) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", nullptr},
      {R"({"a":{"x":1,"y":2},"b":[{"x":1},{"x":2}]})", nullptr},
      {R"({"a":1,"a":1})", "duplicate field `a`"},
      {R"({"b":0,"a":1,"c":2,"a":3})", "duplicate field `a`"},
      {R"([{"k":[{"deep":1,"deep":2}]}])", "duplicate field `deep`"},
      {R"({"\u0061":1,"a":2})", "duplicate field `a`"},
      {R"({"a":1} x)", "trailing characters"},
      {"[1,", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text, kLineReading);
    if (!c.error) {
      EXPECT_TRUE(v.ok()) << c.text << ": " << v.error().message();
      continue;
    }
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().message(), c.error) << c.text;
  }
  // The files' reading keeps the later value, as before.
  auto later = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(to_compact_text(*later), R"({"a":2})");
}

TEST(JsonParse, AcceptsNestingUpTo127) {
  auto v = parse(nested(127));
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(to_compact_text(*v), nested(127));
}

// A few MiB of short numbers would otherwise build a value tree of gigabytes.
TEST(JsonParse, BoundsTheValuesOneDocumentBuilds) {
  ReadOptions four;
  four.max_values = 4;
  // Every array, object, member value and element counts: [0,[1]] is four values, [0,[1],2] five.
  EXPECT_TRUE(parse("[0,[1]]", four).ok());
  EXPECT_TRUE(parse(R"({"a":{"b":1}})", four).ok());
  auto five = parse("[0,[1],2]", four);
  ASSERT_FALSE(five.ok());
  EXPECT_EQ(five.error().message(), "more than 4 values in one document at line 1 column 8");
  // The default bound: a million values pass, one more is refused.
  std::string big = "[0";
  for (size_t i = 2; i < kMaxValues; ++i) big += ",0";
  EXPECT_TRUE(parse(big + "]").ok());
  auto over = parse(big + ",0]");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message().rfind("more than 1048576 values in one document at line 1 column ", 0), 0u)
      << over.error().message();
  // A pull reader's bound is per value read, so a long stream of small records is no one document.
  TextReader reader("[[0,0],[0,0],[0,0]]", four);
  ASSERT_TRUE(reader.begin_array().ok());
  for (bool first = true;; first = false) {
    Result<bool> more = reader.next_element(first);
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    Value item;
    ASSERT_TRUE(reader.read_value(item).ok());
  }
}

TEST(JsonValue, BuildsFindsAndPoints) {
  Value v;
  v["b"] = 1;
  v["a"]["x"] = "y";
  v["list"].push_back(true);
  v["list"].push_back(Value::object());
  EXPECT_EQ(to_compact_text(v), R"({"a":{"x":"y"},"b":1,"list":[true,{}]})");
  ASSERT_NE(v.pointer("/a/x"), nullptr);
  EXPECT_EQ(v.pointer("/a/x")->as_string(), "y");
  EXPECT_EQ(v.pointer("/list/0")->as_bool(), true);
  EXPECT_EQ(v.pointer("/list/2"), nullptr);
  EXPECT_EQ(v.pointer("/list/01"), nullptr);
  EXPECT_EQ(v.pointer(""), &v);
  EXPECT_EQ(Value(-5).kind(), Kind::kInt);
  EXPECT_EQ(Value(5).kind(), Kind::kUint);
  EXPECT_EQ(Value(int64_t{5}), Value(uint64_t{5}));
  EXPECT_EQ(to_compact_text(Value(Object{{"b", 1}, {"a", Array{"x", nullptr}}, {"b", 2}})),
            R"({"a":["x",null],"b":2})");
  EXPECT_TRUE(v.as_object().erase("b"));
  EXPECT_FALSE(v.as_object().contains("b"));
}

}  // namespace
}  // namespace selk::base::json

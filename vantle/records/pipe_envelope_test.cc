#include "vantle/records/pipe_envelope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "vantle/records/app_to_guardian.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

TEST(WriteEnvelope, HelloLineHasIdMsgThenMessageKeysInByteOrder) {
  AppToGuardian hello = HelloRequest{kPipeProtocol, "0.1.0", 4242};
  auto line = write_envelope(1, json::to_value(hello));
  ASSERT_TRUE(line.ok()) << line.error().message();
  EXPECT_EQ(
      *line,
      "{\"id\":1,\"msg\":{\"app_version\":\"0.1.0\",\"kind\":\"hello\",\"pid\":4242,\"protocol\":1}}\n");
}

TEST(WriteEnvelope, EscapesAndWritesNonAsciiRaw) {
  json::Object msg{{"kind", "error"}, {"message", "a\"b\\c\nd\te\x01 \xC3\xA9"}};
  auto line = write_envelope(7, json::Value(msg));
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line,
            "{\"id\":7,\"msg\":{\"kind\":\"error\",\"message\":\"a\\\"b\\\\c\\nd\\te\\u0001 \xC3\xA9\"}}\n");
  EXPECT_EQ(line->find('\r'), std::string::npos);
}

// A message string that makes an envelope text {"id":1,"msg":"…"} of `text_bytes` bytes.
std::string envelope_of_length(size_t text_bytes) { return std::string(text_bytes - 17, 'x'); }

TEST(WriteEnvelope, TheLimitCountsTheWholeEnvelopeText) {
  struct Case {
    size_t text_bytes;
    const char* error;  // nullptr: written
  };
  const Case cases[] = {
      {1'048'575, nullptr},
      {1'048'576, "message too large (1048576 bytes)"},
      {1'048'577, "message too large (1048577 bytes)"},
  };
  for (const Case& c : cases) {
    const std::string filler = envelope_of_length(c.text_bytes);
    const auto by_value = write_envelope(1, json::Value(filler));
    const auto by_text = write_envelope_text(1, "\"" + filler + "\"");
    const auto in_order = write_envelope_in_order(1, filler);
    for (const auto* line : {&by_value, &by_text, &in_order}) {
      if (c.error == nullptr) {
        ASSERT_TRUE(line->ok()) << c.text_bytes;
        EXPECT_EQ((*line)->size(), kMaxLineBytes);
        EXPECT_EQ((*line)->back(), '\n');
      } else {
        ASSERT_FALSE(line->ok()) << c.text_bytes;
        EXPECT_EQ(line->error().message(), c.error);
      }
    }
  }
}

TEST(ReadEnvelope, TakesIdAndMsgInAnyOrderAndRefusesTheRest) {
  struct Case {
    std::string line;
    uint64_t id;        // when read
    std::string msg;    // when read
    std::string error;  // "" when read
  };
  const std::vector<Case> cases = {
      {"{\"id\":3,\"msg\":{\"kind\":\"ok\"}}\n", 3, "{\"kind\":\"ok\"}", ""},
      {"{\"id\":3,\"msg\":{\"kind\":\"ok\"}}\r\n", 3, "{\"kind\":\"ok\"}", ""},
      {"{\"msg\":{\"kind\":\"ok\"},\"id\":18446744073709551615}", 18446744073709551615u, "{\"kind\":\"ok\"}",
       ""},
      {"{\"id\":0,\"note\":{\"a\":[1]},\"msg\":[\"ok\"]}", 0, "[\"ok\"]", ""},
      {" { \"id\" : 2 , \"msg\" : {\"kind\" : \"ok\"} } ", 2, "{\"kind\" : \"ok\"}", ""},
      // The message's own repeats are its reader's to refuse.
      {"{\"id\":4,\"msg\":{\"kind\":\"ok\",\"kind\":\"ok\"}}", 4, "{\"kind\":\"ok\",\"kind\":\"ok\"}", ""},
      {"{\"msg\":{}}", 0, "", "missing field `id`"},
      {"{\"id\":1}", 0, "", "missing field `msg`"},
      {"{\"id\":null,\"msg\":{}}", 0, "", "invalid type: null, expected u64"},
      {"{\"id\":-1,\"msg\":{}}", 0, "", "invalid value: integer `-1`, expected u64"},
      {"{\"id\":1.0,\"msg\":{}}", 0, "", "invalid type: floating point `1.0`, expected u64"},
      {"{\"id\":18446744073709551616,\"msg\":{}}", 0, "",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"{\"id\":\"1\",\"msg\":{}}", 0, "", "invalid type: string \"1\", expected u64"},
      {"{\"id\":1,\"id\":1,\"msg\":{}}", 0, "", "duplicate field `id`"},
      {"{\"id\":1,\"msg\":{},\"msg\":{}}", 0, "", "duplicate field `msg`"},
      {"{\"id\":1,\"msg\":{}} {}", 0, "", "trailing characters"},
      {"[1,{}]", 0, "", "expected value"},
      {"not json", 0, "", "expected value"},
      {"", 0, "", "EOF while parsing a value"},
      {"{\"id\":1,\"msg\":{\"kind\":", 0, "", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    auto read = read_envelope(c.line);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok()) << c.line;
      EXPECT_EQ(read.error().message(), c.error) << c.line;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.line << ": " << read.error().message();
    EXPECT_EQ(read->id, c.id) << c.line;
    EXPECT_EQ(read->msg, c.msg) << c.line;
  }
}

TEST(ReadEnvelope, NestingIsBounded) {
  std::string deep = "{\"id\":1,\"msg\":" + std::string(200, '[') + std::string(200, ']') + "}";
  auto read = read_envelope(deep);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "recursion limit exceeded");
}

// What each line means to request 5 while it waits.
TEST(LineForRequest, AnswersPushesAndLinesToDrop) {
  const std::string gate = R"({"kind":"gate","state":{"methods":[],"cloud_governed":false}})";
  const std::string tamper = R"({"kind":"tamper","event":{"kind":"boot_gap","at_ms":9,"repaired":true}})";
  const std::string odd_tamper = R"({"kind":"tamper","event":{"kind":"sunspots","at_ms":9}})";
  enum class Means { kNothing, kAnswer, kFailedAnswer, kPushed };
  struct Case {
    std::string line;
    Means means;
    std::string detail;  // the failure text, or the answer's kind
  };
  const std::vector<Case> cases = {
      {"{\"id\":5,\"msg\":" + gate + "}\n", Means::kAnswer, "gate"},
      {"{\"id\":5,\"msg\":" + gate + "}\r\n", Means::kAnswer, "gate"},
      {"{\"id\":5,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"m\"}}", Means::kAnswer,
       "error"},
      {"{\"id\":5,\"msg\":{\"kind\":\"hello\"}}", Means::kFailedAnswer,
       "unknown variant `hello`, expected one of `welcome`, `ok`, `report`, `status`, `tamper`, `gate`, "
       "`ticket`, "
       "`settings`, `error`"},
      {"{\"id\":5,\"msg\":{\"kind\":\"ok\",\"kind\":\"ok\"}}", Means::kFailedAnswer,
       "duplicate field `kind`"},
      {"{\"id\":5,\"msg\":" + tamper + "}", Means::kAnswer, "tamper"},
      {"{\"id\":0,\"msg\":" + tamper + "}", Means::kPushed, ""},
      {"{\"id\":0,\"msg\":" + odd_tamper + "}", Means::kNothing, ""},
      {"{\"id\":0,\"msg\":" + gate + "}", Means::kNothing, ""},
      {"{\"id\":0,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"not a message: x\"}}",
       Means::kNothing, ""},
      {"{\"id\":4,\"msg\":" + gate + "}", Means::kNothing, ""},
      {"{\"id\":null,\"msg\":" + gate + "}", Means::kNothing, ""},
      {"garbage", Means::kNothing, ""},
  };
  for (const Case& c : cases) {
    LineForRequest read = read_line_for_request(c.line, 5);
    switch (c.means) {
      case Means::kNothing:
        EXPECT_FALSE(read.answer.has_value()) << c.line;
        EXPECT_FALSE(read.pushed.has_value()) << c.line;
        break;
      case Means::kAnswer:
        ASSERT_TRUE(read.answer.has_value()) << c.line;
        ASSERT_TRUE(read.answer->ok()) << c.line << ": " << read.answer->error().message();
        EXPECT_EQ(answer_kind(**read.answer), c.detail);
        break;
      case Means::kFailedAnswer:
        ASSERT_TRUE(read.answer.has_value()) << c.line;
        ASSERT_FALSE(read.answer->ok()) << c.line;
        EXPECT_EQ(read.answer->error().message(), c.detail);
        break;
      case Means::kPushed:
        EXPECT_FALSE(read.answer.has_value()) << c.line;
        ASSERT_TRUE(read.pushed.has_value()) << c.line;
        EXPECT_EQ(*read.pushed, (TamperEvent{TamperKind::kBootGap, 9, "", true}));
        break;
    }
  }
}

}  // namespace
}  // namespace selk::vantle

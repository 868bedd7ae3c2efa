#include "app/platform/windows/web_bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace selk::app::platform {
namespace {

namespace json = base::json;

TEST(WebBridgeTest, OnlyTheAppsOwnOriginIsItsAddress) {
  struct Row {
    const char* uri;
    std::optional<std::string> path;  // none: not the app's
  };
  const Row rows[] = {
      {"https://app.selk.invalid/", "/"},
      {"https://app.selk.invalid/index.html", "/index.html"},
      {"https://app.selk.invalid/assets/app.js?v=3", "/assets/app.js"},
      {"https://app.selk.invalid/settings#access", "/settings"},
      {"https://app.selk.invalid/?q#f", "/"},
      {"https://app.selk.invalid", std::nullopt},
      {"https://app.selk.invalid.example/", std::nullopt},
      {"https://app.selk.invalid@example.com/", std::nullopt},
      {"https://app.selk.invalid:8443/", std::nullopt},
      {"http://app.selk.invalid/", std::nullopt},
      {"HTTPS://APP.SELK.INVALID/", std::nullopt},
      {"https://example.com/https://app.selk.invalid/", std::nullopt},
      {"file:///C:/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_app_address(row.uri), row.path.has_value()) << row.uri;
    EXPECT_EQ(app_path_of(row.uri), row.path) << row.uri;
  }
}

TEST(WebBridgeTest, ReadsACallWithItsIdCommandAndArguments) {
  struct Row {
    const char* text;
    std::uint64_t id;
    const char* command;
    const char* args;  // compact JSON
  };
  const Row rows[] = {
      {R"({"id":7,"command":"monitor_status","args":{"a":1}})", 7, "monitor_status", R"({"a":1})"},
      {R"({"id":0,"command":"nuvel_available"})", 0, "nuvel_available", "{}"},
      {R"({"id":18446744073709551615,"command":"x","args":null})", 18446744073709551615u, "x", "{}"},
      {R"({"command":"x","id":3,"args":[1,2],"extra":true})", 3, "x", "[1,2]"},
  };
  for (const Row& row : rows) {
    auto call = parse_bridge_call(row.text);
    ASSERT_TRUE(call.ok()) << row.text << ": " << call.error().message();
    EXPECT_EQ(call->id, row.id) << row.text;
    EXPECT_EQ(call->command, row.command) << row.text;
    EXPECT_EQ(json::to_compact_text(call->args), row.args) << row.text;
  }
}

TEST(WebBridgeTest, RefusesMessagesThatAreNoCall) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"", "a bridge message is no JSON object"},
      {"not json", "a bridge message is no JSON object"},
      {R"("a string")", "a bridge message is no JSON object"},
      {R"([{"id":1,"command":"x"}])", "a bridge message is no JSON object"},
      {R"({"id":1,"command":"x")", "a bridge message is no JSON object"},
      {R"({"command":"x"})", "a bridge message carries no call id"},
      {R"({"id":-1,"command":"x"})", "a bridge message carries no call id"},
      {R"({"id":1.5,"command":"x"})", "a bridge message carries no call id"},
      {R"({"id":"1","command":"x"})", "a bridge message carries no call id"},
      {R"({"id":1})", "a bridge message names no command"},
      {R"({"id":1,"command":""})", "a bridge message names no command"},
      {R"({"id":1,"command":5})", "a bridge message names no command"},
  };
  for (const Row& row : rows) {
    auto call = parse_bridge_call(row.text);
    ASSERT_FALSE(call.ok()) << row.text;
    EXPECT_EQ(call.error().message(), row.error) << row.text;
  }
  // A refusal is still answered when the message carries an id.
  EXPECT_EQ(bridge_call_id(R"({"id":9,"command":5})"), std::optional<std::uint64_t>(9));
  EXPECT_EQ(bridge_call_id(R"({"id":-9})"), std::nullopt);
  EXPECT_EQ(bridge_call_id("[9]"), std::nullopt);
}

TEST(WebBridgeTest, AnswersAndEventsAreTheTextsThePageReads) {
  json::Value value = json::Value::object();
  value["running"] = true;
  EXPECT_EQ(bridge_answer(4, value), R"({"id":4,"ok":true,"value":{"running":true}})");
  EXPECT_EQ(bridge_answer(5, base::Error("Command nope not found")),
            R"({"error":"Command nope not found","id":5,"ok":false})");
  EXPECT_EQ(bridge_event("vantle://navigate", json::Value("/settings")),
            R"({"event":"vantle://navigate","payload":"/settings"})");
  EXPECT_EQ(bridge_event("say \"hi\"", json::Value(nullptr)), R"({"event":"say \"hi\"","payload":null})");
}

}  // namespace
}  // namespace selk::app::platform

#include "inference/calls/decider_client.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "base/testing/loopback_server.h"

namespace selk::inference {
namespace {

namespace json = base::json;
namespace http = base::http;

const char* const kAnswer =
    R"({"answers":{"action":{"choice":"none","probabilities":{"none":0.95}},"breach":{"noul":0.02}},)"
    R"("model":"served-1","usage":{"input_tokens":120,"output_tokens":9,"cost":0.001}})";

class DeciderClientTest : public testing::Test {
 protected:
  std::shared_ptr<http::FakeTransport> fake = std::make_shared<http::FakeTransport>();
  base::FakeClock clock;
  JudgeRecords records{clock};

  DeciderClientOptions options() { return {fake, &clock, &records}; }
  std::shared_ptr<DeciderClient> direct(DeciderProvider provider = DeciderProvider::kCustom,
                                        std::string endpoint = "https://d.example/v1") {
    DeciderConfig c = default_decider_config();
    c.provider = provider;
    c.endpoint = std::move(endpoint);
    c.api_key = "  sk-secret ";
    return new_direct_decider_client(c, options()).value();
  }
  std::shared_ptr<DeciderClient> household(std::string url = "https://house.example///") {
    return new_household_decider_client(default_decider_config(), {std::move(url), "seat-1", "tok-1"},
                                        options())
        .value();
  }
  base::Result<json::Value> send(DeciderClient& c) { return c.send_decider_request(json::Object{{"q", 1}}); }
};

TEST(RateLimitPauseTest, Table) {
  struct Case {
    int status;
    std::optional<std::string> retry_after;
    std::optional<uint64_t> pause;
  } cases[] = {
      {429, "3", 5},
      {429, std::nullopt, 20},
      {429, "500", 120},
      {429, " +7 ", 7},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", 20},
      {429, "", 20},
      {429, "+", 20},
      {429, "99999999999999999999", 20},
      {503, "30", 30},
      {529, "-5", 20},
      {500, "30", std::nullopt},
      {200, "30", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rate_limit_pause(c.status, c.retry_after), c.pause)
        << c.status << " " << c.retry_after.value_or("(none)");
}

TEST_F(DeciderClientTest, DirectRequestCarriesTheKeyAndTheBody) {
  fake->push(200, "{}");
  auto c = direct(DeciderProvider::kOpenrouter, "https://o.example/api");
  ASSERT_TRUE(send(*c).ok());
  auto r = fake->requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://o.example/api");
  EXPECT_EQ(r.body, R"({"q":1})");
  EXPECT_EQ(r.headers, (std::vector<http::Header>{{"content-type", "application/json"},
                                                  {"authorization", "Bearer sk-secret"},
                                                  {"x-title", "Selk Vantle"}}));
  // The time left of the 8-second limit when the exchange began (not the client's 30-second default).
  EXPECT_GT(fake->limits().at(0).timeout_ms, kDeciderTimeoutMs - 1000);
  EXPECT_LE(fake->limits().at(0).timeout_ms, kDeciderTimeoutMs);
  fake->push(200, "{}");
  auto custom = direct();
  ASSERT_TRUE(send(*custom).ok());
  EXPECT_EQ(fake->requests().at(1).url, "https://d.example/v1/plinthone");
  EXPECT_EQ(fake->requests().at(1).headers.size(), 2u) << "x-title for openrouter only";
}

TEST_F(DeciderClientTest, StatusMappingAndPauses) {
  struct Case {
    int status;
    std::vector<http::Header> headers;
    std::string body;
    const char* code;
    const char* text;
    int64_t paused_s;  // 0: no pause
  } cases[] = {
      {401, {}, "", "invalid_api_key", "the decider rejected the API key (HTTP 401)", 60},
      {402, {}, "", "insufficient_quota", "the decider account is out of quota (HTTP 402)", 60},
      {403,
       {},
       "  \n Access   denied \n\n",
       "rejected",
       "the decider refused the request (HTTP 403): Access denied",
       60},
      {404, {}, "no such path", "rejected", "the decider refused the request (HTTP 404): no such path", 0},
      {429, {{"retry-after", "3"}}, "", "rate_limited", "the decider is rate-limiting; next check in 5s", 5},
      {503,
       {{"retry-after", "30"}},
       "",
       "unreachable",
       "the decider is unreachable: HTTP 503; retrying in 30s",
       30},
      {500, {}, "oops", "unreachable", "the decider is unreachable: HTTP 500", 0},
      {200, {}, "<html>", "malformed", nullptr, 0},
      // Read with the last key winning, this would lock the screen.
      {200,
       {},
       R"({"answers":{"action":{"choice":"none"},"action":{"choice":"lock"}}})",
       "malformed",
       "the decider's answer could not be read: not JSON: duplicate field `action` at line 1 column 66",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake = std::make_shared<http::FakeTransport>();
    auto client = direct();
    fake->push(c.status, c.body, c.headers);
    auto r = send(*client);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), c.code);
    if (c.text != nullptr) {
      EXPECT_EQ(r.error().message(), c.text);
    } else {
      EXPECT_TRUE(r.error().message().starts_with("the decider's answer could not be read: not JSON: "))
          << r.error().message();
    }
    fake->push(200, "{}");
    auto during = send(*client);
    if (c.paused_s == 0) {
      EXPECT_TRUE(during.ok()) << "no pause";
      continue;
    }
    ASSERT_FALSE(during.ok());
    EXPECT_EQ(fake->requests().size(), 1u) << "nothing sent while paused";
    if (c.status == 429) {
      EXPECT_EQ(during.error().message(), "the decider is rate-limiting; next check in 5s");
      clock.advance_ms(4'500);
      EXPECT_EQ(send(*client).error().message(), "the decider is rate-limiting; next check in 1s")
          << "at least 1";
      clock.advance_ms(-4'500);
    } else {
      EXPECT_EQ(during.error(), r.error()) << "the stored error again";
    }
    clock.advance_ms(c.paused_s * 1000);
    EXPECT_FALSE(send(*client).ok()) << "the end itself is still paused";
    clock.advance_ms(1);
    EXPECT_TRUE(send(*client).ok());
  }
}

TEST_F(DeciderClientTest, PlainHttpOffThisPcIsRefusedBeforeSending) {
  auto c = direct(DeciderProvider::kCustom, "http://10.0.0.5:8000/v1");
  auto r = send(*c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "the decider is unreachable: plain HTTP is refused: http://10.0.0.5:8000/v1/plinthone");
  auto h = household("http://house.example/");
  r = send(*h);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      r.error().message(),
      "the decider is unreachable: Selk's server: plain HTTP is refused: http://house.example/api/action");
  EXPECT_TRUE(fake->requests().empty());
  fake->push(200, "{}");
  EXPECT_TRUE(send(*direct(DeciderProvider::kCustom, "http://127.0.0.1:9/v1")).ok()) << "this PC is fine";
}

TEST_F(DeciderClientTest, ConstructionChecksTheSettings) {
  DeciderConfig selk = default_decider_config();
  selk.provider = DeciderProvider::kSelk;
  EXPECT_EQ(new_direct_decider_client(selk, options()).error().code(), "unconfigured");
  DeciderConfig no_key = default_decider_config();
  EXPECT_EQ(new_direct_decider_client(no_key, options()).error().message(),
            "the decider is not configured: the decider has no API key");
  struct Case {
    SeatCredential seat;
    const char* error;
  } cases[] = {
      {{"", "s", "t"}, "the decider is not configured: the device's Selk server address is missing"},
      {{"ftp://h.example", "s", "t"},
       "the decider is not configured: the device's Selk server address is missing"},
      {{"https://h.example", "s", "   "},
       "the decider is not configured: this device is not connected to a household"},
      {{"https://h.example", " ", "t"},
       "the decider is not configured: this device is not connected to a household"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(new_household_decider_client(default_decider_config(), c.seat, options()).error().message(),
              c.error);
  }
  DeciderConfig keyed = default_decider_config();
  keyed.api_key = "sk";
  EXPECT_EQ(new_household_decider_client(keyed, {"https://h", "s", "t"}, options()).value()->config().api_key,
            "")
      << "the person's key never goes to the relay";
}

TEST_F(DeciderClientTest, HouseholdRelayEnvelopeAndReplies) {
  fake->push(200, R"({"status":"success","value":{"status":200.0,"body":"{}"}})");
  auto c = household();
  ASSERT_TRUE(send(*c).ok());
  auto r = fake->requests().at(0);
  EXPECT_EQ(r.url, "https://house.example/api/action");
  EXPECT_EQ(r.headers, (std::vector<http::Header>{{"content-type", "application/json"}}));
  EXPECT_EQ(
      r.body,
      R"({"args":{"body":{"q":1},"deviceToken":"tok-1","seat":"seat-1"},"format":"json","path":"decide:relay"})");

  fake->push(200, R"({"status":"success","value":{"status":429,"retryAfter":"+7","body":""}})");
  EXPECT_EQ(send(*c).error().message(), "the decider is rate-limiting; next check in 7s");
}

TEST(ReadRelayReplyTest, Table) {
  struct Case {
    const char* text;
    const char* error;  // null: a reply with status 200
  } cases[] = {
      {R"({"status":"success","value":{"status":200,"body":"{}"}})", nullptr},
      {R"({"status":"success","value":{"status":200.0}})", nullptr},
      {R"({"status":"success","value":{"status":200.5,"body":"{}"}})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: body, "
       "status)"},
      {R"({"status":"success","value":{"status":-200,"body":"{}"}})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: body, "
       "status)"},
      {R"({"status":"success","value":{"ok":true}})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: ok)"},
      {R"({"status":"success","value":null})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: "
       "nothing)"},
      {R"({"status":"success"})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: "
       "nothing)"},
      {R"({"status":"success","value":"x"})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: a "
       "string)"},
      {R"({"status":"success","value":[1]})",
       "the decider's answer could not be read: Selk's server sent an answer without a status (it had: a "
       "non-object)"},
      {R"({"status":"error","errorMessage":"Uncaught: invalid or revoked device credential"})",
       "the decider is not configured: this device is no longer connected to a household"},
      {R"({"status":"error","errorMessage":"Invalid or revoked device credential"})",
       "the decider is unreachable: Selk's server: Invalid or revoked device credential"},
      {R"({"status":"error"})", "the decider is unreachable: Selk's server: unknown error"},
      {"<html>", nullptr},
  };
  for (const auto& c : cases) {
    auto r = read_relay_reply(c.text);
    if (std::string_view(c.text) == "<html>") {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(
          r.error().message().starts_with("the decider is unreachable: Selk's server sent no answer: "));
      continue;
    }
    ASSERT_EQ(r.ok(), c.error == nullptr) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      EXPECT_EQ(r->status, 200);
    }
  }
  auto long_message = read_relay_reply(R"({"errorMessage":")" + std::string(300, 'x') + R"("})");
  EXPECT_EQ(long_message.error().message(),
            "the decider is unreachable: Selk's server: " + std::string(200, 'x'));
}

TEST_F(DeciderClientTest, RelayFailuresPause) {
  struct Case {
    int status;
    const char* body;
    const char* error;
    int64_t paused_s;
  } cases[] = {
      {200, R"({"status":"error","errorMessage":"invalid or revoked device credential"})",
       "the decider is not configured: this device is no longer connected to a household", 60},
      {401, R"({"status":"error","errorMessage":"invalid or revoked device credential"})",
       "the decider is not configured: this device is no longer connected to a household", 60},
      {200, R"({"status":"error","errorMessage":"boom"})", "the decider is unreachable: Selk's server: boom",
       30},
      {502, "<html><body>Bad gateway</body></html>",
       "the decider is unreachable: Selk's server answered HTTP 502", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake = std::make_shared<http::FakeTransport>();
    auto h = household();
    fake->push(c.status, c.body);
    EXPECT_EQ(send(*h).error().message(), c.error);
    clock.advance_ms(c.paused_s * 1000);
    EXPECT_EQ(send(*h).error().message(), c.error) << "still paused, nothing sent";
    EXPECT_EQ(fake->requests().size(), 1u);
    clock.advance_ms(1);
    fake->push(200, R"({"status":"success","value":{"status":200,"body":"{}"}})");
    EXPECT_TRUE(send(*h).ok());
  }
}

std::vector<engine::RawCaptureRef> frames_with_a_bad_one() {
  std::vector<engine::RawCaptureRef> frames;
  frames.push_back(engine::RawCapture::create(std::vector<uint8_t>(64 * 4 * 4, 9), 64, 4, true).value());
  frames.push_back(engine::RawCapture::create({}, 0, 5, true).value());  // cannot be encoded
  frames.push_back(engine::RawCapture::create(std::vector<uint8_t>(64 * 4 * 4, 9), 64, 4, false).value());
  return frames;
}

TEST_F(DeciderClientTest, DecideSendsScreenshotsRecordsTheCallAndJudges) {
  engine::JudgeRequest request;
  request.frames = frames_with_a_bad_one();
  fake->push(200, kAnswer);
  auto c = direct();
  auto outcome = decide(*c, request, kNoneThreshold, kActThreshold);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  EXPECT_EQ(outcome->images, 2u);
  EXPECT_EQ(outcome->verdict, DeciderVerdict{engine::JudgeAction::kNone});
  ASSERT_TRUE(outcome->judgment.has_value());
  json::Value sent = json::parse(fake->requests().at(0).body).value();
  EXPECT_EQ(json::to_compact_text(*sent.pointer("/state/screenshots")), R"(["screen_1","screen_3"])");
  EXPECT_TRUE(
      sent.pointer("/x_sorvane/images/screen_3")->as_string().starts_with("data:image/jpeg;base64,/9j/"));
  auto call = records.model_stats_snapshot();
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->ok);
  EXPECT_EQ(call->judge, "custom:sorvane-1.1-decision");
  EXPECT_EQ(call->served_model, "served-1");
  EXPECT_EQ(call->served_provider, "custom");
  EXPECT_EQ(call->images, 2u);
  EXPECT_EQ(call->request_bytes, fake->requests().at(0).body.size());
  EXPECT_EQ(call->usage, (Usage{.input_tokens = 120, .output_tokens = 9, .cost_usd = 0.001}));

  // Only the text changed: no screenshots. A failed call is recorded too.
  request.change_flags = engine::ChangeFlags{.text_changed = true, .typed = true};
  fake->push(500, "");
  auto failed = decide(*c, request, kNoneThreshold, kActThreshold);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(
      json::to_compact_text(*json::parse(fake->requests().at(1).body).value().pointer("/state/screenshots")),
      "[]");
  EXPECT_EQ(records.usage_totals_snapshot()->calls, 2u);
  EXPECT_EQ(records.usage_totals_snapshot()->failures, 1u);
  EXPECT_EQ(records.model_stats_snapshot()->error, "the decider is unreachable: HTTP 500");
  EXPECT_EQ(records.model_stats_snapshot()->served_model, std::nullopt);

  // Screenshots switched off.
  fake->push(200, R"({"answers":{}})");
  auto no_shots = direct();
  DeciderConfig off = no_shots->config();
  off.send_screenshot = false;
  auto c2 = new_direct_decider_client(off, options()).value();
  request.change_flags.reset();
  auto unread = decide(*c2, request, kNoneThreshold, kActThreshold);
  ASSERT_TRUE(unread.ok());
  EXPECT_EQ(unread->images, 0u);
  EXPECT_EQ(unread->verdict, DeciderVerdict{DoubtKind::kUnread});
  EXPECT_FALSE(unread->judgment.has_value());
}

TEST_F(DeciderClientTest, ConnectionTest) {
  fake->push(200, R"({"data":[{"id":"m-1"},{"name":"x"},{"id":7},{"id":{"a":[1,2]}},{"id":"m-2"}]})");
  fake->push(200, kAnswer);
  auto c = direct();
  json::Value r = test_decider(*c);
  EXPECT_EQ(fake->requests().at(0).method, "GET");
  EXPECT_EQ(fake->requests().at(0).url, "https://d.example/v1/models");
  EXPECT_EQ(json::to_compact_text(*r.find("models")), R"(["m-1","m-2"])");
  EXPECT_EQ(r.find("ok")->as_bool(), true);
  EXPECT_EQ(r.find("via")->as_string(), "direct");
  EXPECT_EQ(r.find("url")->as_string(), "https://d.example/v1/plinthone");
  EXPECT_EQ(r.find("reading")->as_string(), "The decision model: answered none (none 95%); breach 2%");
  EXPECT_TRUE(r.find("answers")->is_object());

  fake->push(200, R"({"status":"success","value":{"status":401,"body":""}})");
  json::Value h = test_decider(*household());
  EXPECT_TRUE(h.find("url")->is_null());
  EXPECT_EQ(h.find("via")->as_string(), "selk");
  EXPECT_EQ(h.find("models"), nullptr);
  EXPECT_EQ(h.find("ok")->as_bool(), false);
  EXPECT_EQ(h.find("code")->as_string(), "invalid_api_key");
  EXPECT_EQ(h.find("error")->as_string(), "the decider rejected the API key (HTTP 401)");
}

// Through the real transport (libcurl, or WinHTTP under Wine): a keyed POST follows no redirect to
// another origin, and the server it names sees nothing.
TEST(DeciderClientLoopbackTest, AnswersAndRedirectsToAnotherOrigin) {
  auto other = http::LoopbackHttpServer::start([](const auto&) {
                 return http::LoopbackHttpServer::Reply{200, {}, kAnswer};
               }).value();
  const std::string elsewhere = other->url("/v1/plinthone");
  auto first = http::LoopbackHttpServer::start([&](const http::LoopbackHttpServer::Seen& seen) {
                 if (seen.target == "/v1/plinthone")
                   return http::LoopbackHttpServer::Reply{307, {{"location", elsewhere}}, ""};
                 return http::LoopbackHttpServer::Reply{200, {}, kAnswer};
               }).value();
  base::FakeClock clock;
  JudgeRecords records{clock};
  DeciderConfig c = default_decider_config();
  c.provider = DeciderProvider::kCustom;
  c.api_key = "sk";
  c.endpoint = first->url("/v1");
  auto client = new_direct_decider_client(c, {nullptr, &clock, &records}).value();
  auto r = client->send_decider_request(json::Object{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), "unreachable");
  EXPECT_NE(r.error().message().find("redirect to another origin refused"), std::string::npos)
      << r.error().message();
  EXPECT_TRUE(other->requests().empty());

  c.endpoint = first->url("/ok/decisions");
  auto direct_ok = new_direct_decider_client(c, {nullptr, &clock, &records}).value();
  auto answer = direct_ok->send_decider_request(json::Object{});
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(first->requests().back().headers.size() > 0, true);
}

}  // namespace
}  // namespace selk::inference

#include "vantle/seat/convex.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/fake_transport.h"
#include "base/utf8.h"
#include "vantle/seat/testing/fake_household.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using testing::FakeHousehold;

json::Value credential_args() { return seat_args(SeatCredential{"", "seat-1", "token-1"}); }

std::unique_ptr<FakeHousehold> household() {
  auto fake = FakeHousehold::start();
  EXPECT_TRUE(fake.ok()) << fake.error().message();
  return std::move(fake).value();
}

TEST(SeatCredentialTest, OnlyAPairedSeatGivesOneAndItIsCopiedAsStored) {
  VantleConfig config;
  EXPECT_EQ(seat_credential(config), std::nullopt);
  config.seat = SeatConfig{" https://x/ ", " seat ", "\ttoken", "Garden"};
  EXPECT_EQ(seat_credential(config), (SeatCredential{" https://x/ ", " seat ", "\ttoken"}));
  config.seat->device_token = "  ";
  EXPECT_EQ(seat_credential(config), std::nullopt);
}

TEST(SeatArgsTest, IdentifiesTheDeviceAndMergesFurtherArguments) {
  const json::Value args = seat_args(SeatCredential{"u", "s", "t"});
  EXPECT_EQ(json::to_compact_text(args), R"({"deviceToken":"t","seatId":"s"})");
  json::Object extra;
  extra.set("seatId", "other");
  extra.set("events", json::Value::array());
  EXPECT_EQ(json::to_compact_text(merge_args(args, json::Value(std::move(extra)))),
            R"({"deviceToken":"t","events":[],"seatId":"other"})");
  EXPECT_EQ(merge_args(args, json::Value("x")), args);
  EXPECT_EQ(merge_args(json::Value(3), args), json::Value(3));
}

// The phrase anywhere, in its exact case, marks the credential refused.
TEST(ConvexErrorTest, TheRevokedPhraseIsReadExactly) {
  struct Case {
    std::string message;
    bool revoked;
  };
  const Case cases[] = {
      {"invalid or revoked device credential", true},
      {"Uncaught Error: invalid or revoked device credential at handler", true},
      {"HTTP 401: {\"error\":\"invalid or revoked device credential\"}", true},
      {"Invalid or revoked device credential", false},
      {"invalid or revoked device", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const ConvexError app = convex_error(c.message);
    EXPECT_EQ(is_revoked(app), c.revoked) << c.message;
    EXPECT_EQ(app.message(), c.message);
    const ConvexError guardian = is_revoked_credential(c.message);
    EXPECT_EQ(is_revoked(guardian), c.revoked) << c.message;
    EXPECT_EQ(guardian.message(), c.revoked ? std::string(kRevokedPhrase) : c.message);
  }
  // The guardian keeps 300 characters of another text, counted as characters.
  std::string long_text;
  for (int i = 0; i < 500; ++i) long_text += "\u00e9";
  EXPECT_EQ(is_revoked_credential(long_text).message(), long_text.substr(0, 600));
}

TEST(ConvexCallTest, PostsTheCallToTheKindsAddressWithSlashesTrimmed) {
  auto fake = household();
  json::Object policy;
  policy.set("policyVersion", 4);
  fake->set_policy(json::Value(std::move(policy)));
  auto value = convex_call("  " + fake->url() + "///  ", "query", "seats:getPolicy", credential_args());
  ASSERT_TRUE(value.ok()) << value.error().message();
  EXPECT_EQ(json::to_compact_text(*value), R"({"policyVersion":4})");
  const auto calls = fake->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "query");
  EXPECT_EQ(calls[0].path, "seats:getPolicy");
  EXPECT_EQ(calls[0].args, credential_args());
}

// What the app's call gives for each kind of answer.
TEST(ConvexCallTest, ReadsEveryKindOfAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string value;  // the compact value, or empty when an error is expected
    std::string error;
    bool revoked;
  };
  const Case cases[] = {
      {"success without value", 200, R"({"status":"success"})", "null", "", false},
      {"success with value", 200, R"({"status":"success","value":[1,"a"]})", R"([1,"a"])", "", false},
      {"failure without errorMessage", 200, R"({"status":"error"})", "", "unknown Convex error", false},
      {"failure with a number as message", 200, R"({"status":"error","errorMessage":7})", "",
       "unknown Convex error", false},
      {"not an object", 200, R"([1,2])", "", "unknown Convex error", false},
      {"revoked in the message", 200,
       R"({"status":"error","errorMessage":"Server Error: invalid or revoked device credential!"})", "",
       "Server Error: invalid or revoked device credential!", true},
      {"500 with an empty body", 500, "", "", "HTTP 500: ", false},
      {"401 naming the phrase in plain text", 401, "denied: invalid or revoked device credential", "",
       "HTTP 401: denied: invalid or revoked device credential", false},
      {"error status body cut to 300 characters", 502, std::string(400, 'e'), "",
       "HTTP 502: " + std::string(300, 'e'), false},
      {"invalid UTF-8 in the body", 503,
       "a\xff"
       "b",
       "",
       "HTTP 503: a\xef\xbf\xbd"
       "b",
       false},
  };
  auto fake = household();
  for (const Case& c : cases) {
    fake->answer("seats:heartbeat", c.status, c.body);
    auto got = convex_call(fake->url(), "mutation", "seats:heartbeat", credential_args());
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(json::to_compact_text(*got), c.value) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
      EXPECT_EQ(is_revoked(got.error()), c.revoked) << c.name;
    }
  }
}

// The app's call reads a refusal as the guardian's does: a proxy or a broken server on the way may
// say anything, and a seat the app forgets on such a page stops reporting to its household.
TEST(ConvexCallTest, OnlyTheBackendsOwnAnswerReadsAsRevoked) {
  const std::string refusal = R"({"status":"error","errorMessage":"invalid or revoked device credential"})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool revoked;
    std::string error;
  };
  const Case cases[] = {
      {"a failure answer", 200, refusal, true, "invalid or revoked device credential"},
      {"a failure answer under 401", 401, refusal, true, "HTTP 401: " + refusal},
      {"a failure answer under 500", 500, refusal, false, "HTTP 500: " + refusal},
      {"a proxy's page naming the phrase", 502, "<html>invalid or revoked device credential</html>", false,
       "HTTP 502: <html>invalid or revoked device credential</html>"},
      {"plain text under 401", 401, "invalid or revoked device credential", false,
       "HTTP 401: invalid or revoked device credential"},
      {"a success answer under 401", 401,
       R"({"status":"success","errorMessage":"invalid or revoked device credential"})", false,
       R"(HTTP 401: {"status":"success","errorMessage":"invalid or revoked device credential"})"},
  };
  auto fake = household();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->answer("seats:heartbeat", c.status, c.body);
    auto got = convex_call(fake->url(), "mutation", "seats:heartbeat", credential_args());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(is_revoked(got.error()), c.revoked);
    EXPECT_EQ(got.error().message(), c.error);
  }
}

// A backend that echoes the device token: the app's seat status never shows it, whole or in part.
TEST(ConvexCallTest, TheDeviceTokenIsTakenOutBeforeTheTextIsCut) {
  const std::string token = "dt_" + std::string(48, 'k');  // 51 characters
  const json::Value args = seat_args(SeatCredential{"", "seat-1", token});
  const std::string before(270, 'x');  // the body's cut would fall inside the token
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"an error status", 500, before + token + " and more",
       "HTTP 500: " + before + "<device-token> and more"},
      {"a failure answer", 200,
       R"({"status":"error","errorMessage":"no seat for )" + token + " " + token + "\"}",
       "no seat for <device-token> <device-token>"},
  };
  auto fake = FakeHousehold::start("seat-1", token);
  ASSERT_TRUE(fake.ok()) << fake.error().message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (*fake)->answer("seats:heartbeat", c.status, c.body);
    auto got = convex_call((*fake)->url(), "mutation", "seats:heartbeat", args);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_EQ(got.error().message().find(token.substr(0, 8)), std::string::npos);
  }
}

TEST(ConvexCallTest, BadBodiesAreBadResponses) {
  auto fake = household();
  fake->answer("seats:getPolicy", 200, "{not json");
  auto bad = convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message().starts_with("bad response: ")) << bad.error().message();

  fake->oversize("seats:getPolicy", kConvexMaxBodyBytes + 1);
  auto big = convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "bad response: the answer body is larger than 10485760 bytes");

  fake->oversize("seats:getPolicy", kConvexMaxBodyBytes);
  auto full = convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(full->as_string().size(), kConvexMaxBodyBytes - 32);
}

TEST(ConvexCallTest, RefusesAnAddressItMustNotUse) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"", "no Convex URL on the seat"},
      {" / ", "no Convex URL on the seat"},
      {"http://backend.example", "plain HTTP is refused: http://backend.example/api/query"},
      {"ftp://backend.example", "not a usable http or https URL: ftp://backend.example/api/query"},
  };
  for (const Case& c : cases) {
    auto got = convex_call(c.url, "query", "seats:getPolicy", credential_args());
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_FALSE(is_revoked(got.error()));
  }
}

TEST(ConvexCallTest, ATransportFailureIsNeverReadForTheRevokedPhrase) {
  auto transport = std::make_shared<base::http::FakeTransport>();
  transport->push(base::Error("connect failed: invalid or revoked device credential"));
  auto got =
      convex_call("https://backend.example", "query", "seats:getPolicy", credential_args(), {transport});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "connect failed: invalid or revoked device credential");
  EXPECT_FALSE(is_revoked(got.error()));
}

TEST(SeatConvexCallTest, ASilentBackendTimesOutWithinFifteenSeconds) {
  auto transport = std::make_shared<base::http::FakeTransport>();
  transport->set_handler([](const base::http::Request&, const base::http::ExchangeLimits& limits) {
    return base::Result<base::http::Response>(
        base::Error(std::string(base::kTimedOutCode), base::http::timed_out_text(limits.timeout_ms)));
  });
  auto got =
      seat_convex_call("https://backend.example", "query", "seats:getPolicy", credential_args(), {transport});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), base::http::timed_out_text(15'000));
  EXPECT_FALSE(is_revoked(got.error()));
  ASSERT_EQ(transport->limits().size(), 1u);
  EXPECT_LE(transport->limits()[0].timeout_ms, 15'000);
  EXPECT_GT(transport->limits()[0].timeout_ms, 14'000);
}

TEST(SeatConvexCallTest, ChecksTheAddressAndKindBeforeAnyTraffic) {
  struct Case {
    std::string url;
    std::string kind;
    std::string error;  // empty: the call is made
  };
  auto fake = household();
  const std::string port = fake->url().substr(fake->url().rfind(':'));
  const Case cases[] = {
      {fake->url(), "query", ""},
      {" " + fake->url() + "// ", "query", ""},
      {"http://localhost" + port, "query", ""},
      {"http://127.0.0.1.example" + port, "query", "the seat's Convex URL must be https"},
      {"http://localhostile.example", "query", "the seat's Convex URL must be https"},
      {"http://127.0.0.10" + port, "query", "the seat's Convex URL must be https"},
      {"ftp://127.0.0.1", "query", "the seat's Convex URL must be https"},
      {"", "query", "the seat's Convex URL must be https"},
      {fake->url(), "action", "not a Convex call kind: action"},
  };
  size_t made = 0;
  for (const Case& c : cases) {
    auto got = seat_convex_call(c.url, c.kind, "seats:getPolicy", credential_args());
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.url << ": " << got.error().message();
      ++made;
    } else {
      ASSERT_FALSE(got.ok()) << c.url;
      EXPECT_EQ(got.error().message(), c.error) << c.url;
    }
  }
  EXPECT_EQ(fake->calls().size(), made);
}

TEST(SeatConvexCallTest, ReadsAnswersTheGuardiansWay) {
  auto fake = household();
  fake->answer("seats:getPolicy", 200,
               R"({"status":"error","errorMessage":")" + std::string(500, 'm') + "\"}");
  auto long_message = seat_convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(long_message.ok());
  EXPECT_EQ(long_message.error().message(), std::string(300, 'm'));

  fake->answer("seats:getPolicy", 401,
               R"({"status":"error","errorMessage":"no: invalid or revoked device credential"})");
  auto revoked = seat_convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(revoked.ok());
  EXPECT_TRUE(is_revoked(revoked.error()));
  EXPECT_EQ(revoked.error().message(), "invalid or revoked device credential");

  fake->answer("seats:getPolicy", 200, "[]");
  auto array = seat_convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error().message(), "unknown Convex error");

  fake->answer("seats:getPolicy", 200, "<html>");
  auto html = seat_convex_call(fake->url(), "query", "seats:getPolicy", credential_args());
  ASSERT_FALSE(html.ok());
  EXPECT_TRUE(html.error().message().starts_with("bad response: ")) << html.error().message();
}

// A seat ends only on the backend's own refusal; a proxy or a broken server may say anything.
TEST(SeatConvexCallTest, OnlyTheBackendsOwnAnswerEndsASeat) {
  const std::string refusal = R"({"status":"error","errorMessage":"invalid or revoked device credential"})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool revoked;
    std::string error;  // the whole sentence when not revoked
  };
  const Case cases[] = {
      {"a failure answer", 200, refusal, true, ""},
      {"a failure answer under 401", 401, refusal, true, ""},
      {"a failure answer under 400", 400, refusal, true, ""},
      {"a failure answer under 500", 500, refusal, false, "HTTP 500: " + refusal},
      {"a proxy's page naming the phrase", 502, "<html>invalid or revoked device credential</html>", false,
       "HTTP 502: <html>invalid or revoked device credential</html>"},
      {"plain text under 401", 401, "invalid or revoked device credential", false,
       "HTTP 401: invalid or revoked device credential"},
      {"another failure under 403", 403, R"({"status":"error","errorMessage":"forbidden"})", false,
       R"(HTTP 403: {"status":"error","errorMessage":"forbidden"})"},
      {"a success answer under 401", 401,
       R"({"status":"success","errorMessage":"invalid or revoked device credential"})", false,
       R"(HTTP 401: {"status":"success","errorMessage":"invalid or revoked device credential"})"},
  };
  auto fake = household();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->answer("seats:guardianHeartbeat", c.status, c.body);
    auto got = seat_convex_call(fake->url(), "mutation", "seats:guardianHeartbeat", credential_args());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(is_revoked(got.error()), c.revoked);
    EXPECT_EQ(got.error().message(), c.revoked ? std::string(kRevokedPhrase) : c.error);
  }
}

// A backend that echoes the device token: the sentence never holds it, whole or in part, however
// near the cut it stands.
TEST(SeatConvexCallTest, TheDeviceTokenIsTakenOutBeforeTheTextIsCut) {
  const std::string token = "dt_" + std::string(48, 'k');  // 51 characters
  const json::Value args = seat_args(SeatCredential{"", "seat-1", token});
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  const std::string before(266, 'x');
  const Case cases[] = {
      {"an error status", 500, before + token + " and more",
       "HTTP 500: " + before + "<device-token> and more"},
      {"a failure answer", 200,
       R"({"status":"error","errorMessage":")" + before + token + " " + token + "\"}",
       before + "<device-token> <device-token>"},
  };
  auto fake = FakeHousehold::start("seat-1", token);
  ASSERT_TRUE(fake.ok()) << fake.error().message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (*fake)->answer("seats:guardianHeartbeat", c.status, c.body);
    auto got = seat_convex_call((*fake)->url(), "mutation", "seats:guardianHeartbeat", args);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), std::string(base::first_chars(c.error, kConvexErrorChars)));
    EXPECT_EQ(got.error().message().find(token.substr(0, 8)), std::string::npos);
  }
}

// The guardian's rule for a seat's address is the transport's: what it accepts, a call reaches.
TEST(SeatUrlTest, AcceptsOnlyWhatTheTransportCanCall) {
  struct Case {
    std::string url;
    bool acceptable;
  };
  const Case cases[] = {
      {"https://h.example", true},
      {" https://h.example/ ", true},
      {"http://127.0.0.1:3210", true},
      {"http://localhost", true},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://localhost:abc", false},
      {"https://user@h.example", false},
      {"https://h.example:0", false},
      {"https://h.example:65536", false},
      {"https://h .example", false},
      {"https://", false},
      {"http://h.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(seat_url_acceptable(c.url), c.acceptable) << c.url;
}

TEST(ConvexCallTest, TheFakesRefusalOfAWrongCredentialReadsAsRevoked) {
  auto fake = household();
  auto wrong = convex_call(fake->url(), "mutation", "seats:heartbeat", seat_args({"", "seat-1", "other"}));
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(is_revoked(wrong.error()));
  fake->revoke();
  auto after = convex_call(fake->url(), "mutation", "seats:heartbeat", credential_args());
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(is_revoked(after.error()));
}

TEST(ConvexUploadTest, StoresTheBytesAndGivesTheStorageId) {
  auto fake = household();
  auto address = convex_call(fake->url(), "mutation", "timeline:uploadUrl", credential_args());
  ASSERT_TRUE(address.ok()) << address.error().message();
  auto id = convex_upload(address->as_string(), "image/jpeg", "\xff\xd8jpeg");
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(*id, "storage-1");
  const auto calls = fake->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, "upload");
  EXPECT_EQ(json::to_compact_text(calls[1].args), R"({"bytes":6,"contentType":"image/jpeg"})");

  fake->fail_uploads_from(2);
  auto refused = convex_upload(address->as_string(), "image/jpeg", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "HTTP 500");
  EXPECT_FALSE(is_revoked(refused.error()));
}

TEST(ConvexUploadTest, RefusesAnswersWithoutAStorageId) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"{}", "upload response carried no storageId"},
      {R"({"storageId":5})", "upload response carried no storageId"},
      {"invalid or revoked device credential", "bad upload response: "},
  };
  for (const Case& c : cases) {
    auto transport = std::make_shared<base::http::FakeTransport>();
    base::http::Response response;
    response.status = 200;
    response.body = c.body;
    transport->push(response);
    auto got = convex_upload("https://store.example/u", "image/jpeg", "x", {transport});
    ASSERT_FALSE(got.ok()) << c.body;
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
    EXPECT_FALSE(is_revoked(got.error()));
  }
}

}  // namespace
}  // namespace selk::vantle

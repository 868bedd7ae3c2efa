#include "inference/decider_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/http/url.h"
#include "inference/provider_hosts.h"

namespace selk::inference {
namespace {

DeciderConfig make(DeciderProvider provider, std::string model, std::string endpoint = "",
                   std::string key = "") {
  DeciderConfig c;
  c.provider = provider;
  c.model = std::move(model);
  c.endpoint = std::move(endpoint);
  c.api_key = std::move(key);
  return c;
}

const std::string kSelkText =
    "Selk's included decision model runs through a household's Selk account: connect this device to a "
    "household, or choose Sorvane and add a key";

TEST(DeciderProviderTest, LenientNameReading) {
  struct Case {
    const char* text;
    std::optional<DeciderProvider> want;
  } cases[] = {
      {" OpenRouter ", DeciderProvider::kOpenrouter},
      {"LOCAL", DeciderProvider::kLocal},
      {"\tselk\n", DeciderProvider::kSelk},
      {"custom", DeciderProvider::kCustom},
      {"sorvane", DeciderProvider::kSorvane},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"sorvane!", std::nullopt},
      {"sorvane x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decider_provider_from_str(c.text), c.want) << '"' << c.text << '"';
}

TEST(DeciderConfigTest, DefaultRecord) {
  DeciderConfig d = default_decider_config();
  EXPECT_EQ(d.provider, DeciderProvider::kSorvane);
  EXPECT_EQ(d.model, "sorvane-1.1-decision");
  EXPECT_EQ(d.endpoint, "");
  EXPECT_EQ(d.api_key, "");
  EXPECT_TRUE(d.send_screenshot);
  EXPECT_EQ(default_decider_model(), "sorvane-1.1-decision");
}

TEST(DeciderConfigTest, EffectiveModelAndLabel) {
  struct Case {
    DeciderProvider provider;
    const char* model;
    const char* effective;
    const char* label;
  } cases[] = {
      {DeciderProvider::kSorvane, "  sorvane-1.1-decide ", "sorvane-1.1-decision",
       "sorvane:sorvane-1.1-decision"},
      {DeciderProvider::kSorvane, "Sorvane-1.1-decide", "Sorvane-1.1-decide", "sorvane:Sorvane-1.1-decide"},
      {DeciderProvider::kOpenrouter, "", "liquid/d1-ultra", "openrouter:liquid/d1-ultra"},
      {DeciderProvider::kOpenrouter, " \u3000", "liquid/d1-ultra", "openrouter:liquid/d1-ultra"},
      {DeciderProvider::kLocal, "", "swiftformer-xs-v1", "local:images"},
      {DeciderProvider::kLocal, "nuvel-1.5-2b", "nuvel-1.5-2b", "local:adaptive"},
      {DeciderProvider::kCustom, "", "sorvane-1.1-decision", "custom:sorvane-1.1-decision"},
      {DeciderProvider::kSelk, " m1 ", "m1", "selk:m1"},
  };
  for (const Case& c : cases) {
    DeciderConfig d = make(c.provider, c.model);
    EXPECT_EQ(decider_effective_model(d), c.effective) << c.model;
    EXPECT_EQ(decider_model_label(d), c.label) << c.model;
  }
}

// The hosts are settings of the build; the schemes and paths are not.
const std::string kSorvaneBase = "https://" + std::string(kSorvaneDecisionHost) + "/sorvane-1-decision/v1";
const std::string kSorvanePlinth = kSorvaneBase + "/plinthone";
const std::string kSorvaneModels = kSorvaneBase + "/models";
const std::string kOpenRouter = "https://" + std::string(kOpenRouterDecisionsHost) + "/api/alpha/decisions";

TEST(DeciderConfigTest, EndpointKeyErrorAndModelsUrl) {
  struct Case {
    DeciderProvider provider;
    const char* endpoint;
    const char* key;
    const char* url_or_error;
    bool url_ok;
    std::optional<std::string> key_error;
    std::optional<std::string> models;
  } cases[] = {
      {DeciderProvider::kSorvane, "", "k", kSorvanePlinth.c_str(), true, std::nullopt, kSorvaneModels},
      {DeciderProvider::kSorvane, "", "", kSorvanePlinth.c_str(), true, "the decider has no API key",
       kSorvaneModels},
      {DeciderProvider::kCustom, " https://h.example/v2/// ", "k", "https://h.example/v2/plinthone", true,
       std::nullopt, "https://h.example/v2/models"},
      {DeciderProvider::kCustom, "https://h.example/x/decisions", "k", "https://h.example/x/decisions", true,
       std::nullopt, "https://h.example/x/decisions/models"},
      {DeciderProvider::kCustom, "http://h/plinthone/plinthone", "k", "http://h/plinthone/plinthone", true,
       std::nullopt, "http://h/models"},
      {DeciderProvider::kCustom, "", "k", "a custom decider needs an endpoint URL", false,
       "a custom decider needs an endpoint URL", std::nullopt},
      {DeciderProvider::kCustom, "  ftp://h.example ", "k",
       "the decider endpoint is not an http(s) URL: ftp://h.example", false,
       "the decider endpoint is not an http(s) URL: ftp://h.example", std::nullopt},
      {DeciderProvider::kSorvane, "HTTPS://h.example", "k",
       "the decider endpoint is not an http(s) URL: HTTPS://h.example", false,
       "the decider endpoint is not an http(s) URL: HTTPS://h.example", std::nullopt},
      {DeciderProvider::kCustom, "", "", "a custom decider needs an endpoint URL", false,
       "the decider has no API key", std::nullopt},
      {DeciderProvider::kOpenrouter, "", "k", kOpenRouter.c_str(), true, std::nullopt, std::nullopt},
      {DeciderProvider::kOpenrouter, " my-proxy/ ", "k", "my-proxy/", true, std::nullopt, std::nullopt},
      {DeciderProvider::kLocal, "", "", "the on-device model has no network endpoint", false,
       "the decider has no API key", std::nullopt},
      {DeciderProvider::kLocal, "", "k", "the on-device model has no network endpoint", false,
       "the on-device model has no network endpoint", std::nullopt},
      {DeciderProvider::kSelk, "", "k", kSelkText.c_str(), false, kSelkText, std::nullopt},
      {DeciderProvider::kSelk, "https://h", "", kSelkText.c_str(), false, kSelkText, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(decider_provider_name(c.provider)) + " endpoint=" + c.endpoint +
                 " key=" + c.key);
    DeciderConfig d = make(c.provider, "m", c.endpoint, c.key);
    auto url = decider_endpoint(d);
    ASSERT_EQ(url.ok(), c.url_ok);
    EXPECT_EQ(url.ok() ? *url : url.error().message(), c.url_or_error);
    EXPECT_EQ(decider_key_error(d), c.key_error);
    EXPECT_EQ(decider_has_key(d), !c.key_error.has_value());
    EXPECT_EQ(decider_models_url(d), c.models);
  }
}

TEST(DeciderConfigTest, DecisionUrl) {
  EXPECT_EQ(decider_decision_url(""), "/plinthone");
  EXPECT_EQ(decider_decision_url("///"), "/plinthone");
  EXPECT_EQ(decider_decision_url("https://h/v1/plinthone/"), "https://h/v1/plinthone");
}

// A key entered for a hosted decider goes to its default address: https, and a host that is a
// plain name the build chose.
TEST(DeciderConfigTest, DefaultAddressesAreHttpsUrls) {
  for (DeciderProvider p : {DeciderProvider::kSorvane, DeciderProvider::kOpenrouter}) {
    auto url = decider_endpoint(make(p, "m", "", "k"));
    ASSERT_TRUE(url.ok()) << decider_provider_name(p);
    std::optional<base::http::Url> parsed = base::http::parse_url(*url);
    ASSERT_TRUE(parsed.has_value()) << *url;
    EXPECT_EQ(parsed->scheme, "https") << *url;
  }
}

}  // namespace
}  // namespace selk::inference

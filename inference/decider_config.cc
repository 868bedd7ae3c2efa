#include "inference/decider_config.h"

#include "base/unicode.h"
#include "inference/provider_hosts.h"

namespace selk::inference {
namespace {

// Public addresses of the two hosted decision services; the paths are fixed by the wire, the hosts
// are settings of the build.
const std::string kSorvaneDecisionBase =
    "https://" + std::string(kSorvaneDecisionHost) + "/sorvane-1-decision/v1";
const std::string kOpenRouterDecisions =
    "https://" + std::string(kOpenRouterDecisionsHost) + "/api/alpha/decisions";

constexpr std::string_view kDefaultModel = "sorvane-1.1-decision";
constexpr std::string_view kRetiredModel = "sorvane-1.1-decide";
constexpr std::string_view kLocalImageModel = "swiftformer-xs-v1";

constexpr std::string_view kSelkNeedsHousehold =
    "Selk's included decision model runs through a household's Selk account: connect this device to a "
    "household, or choose Sorvane and add a key";

std::string_view provider_default_model(DeciderProvider provider) {
  switch (provider) {
    case DeciderProvider::kLocal:
      return kLocalImageModel;
    case DeciderProvider::kOpenrouter:
      return "liquid/d1-ultra";
    case DeciderProvider::kSorvane:
    case DeciderProvider::kSelk:
    case DeciderProvider::kCustom:
      break;
  }
  return kDefaultModel;
}

bool has_http_scheme(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<DeciderProvider> decider_provider_from_str(std::string_view text) {
  return base::json::enum_from_text<DeciderProvider>(base::to_ascii_lower(base::trim_white_space(text)));
}

std::string default_decider_model() { return std::string(kDefaultModel); }

DeciderConfig default_decider_config() { return DeciderConfig{}; }

std::string decider_effective_model(const DeciderConfig& config) {
  std::string_view model = base::trim_white_space(config.model);
  if (model == kRetiredModel) return std::string(kDefaultModel);
  if (model.empty()) return std::string(provider_default_model(config.provider));
  return std::string(model);
}

std::string decider_decision_url(std::string_view url) {
  std::string_view rest = strip_trailing_slashes(base::trim_white_space(url));
  if (rest.ends_with("/plinthone") || rest.ends_with("/decisions")) return std::string(rest);
  return std::string(rest) + "/plinthone";
}

base::Result<std::string> decider_endpoint(const DeciderConfig& config) {
  std::string_view endpoint = base::trim_white_space(config.endpoint);
  switch (config.provider) {
    case DeciderProvider::kLocal:
      return base::Error("the on-device model has no network endpoint");
    case DeciderProvider::kSelk:
      return base::Error(std::string(kSelkNeedsHousehold));
    case DeciderProvider::kOpenrouter:
      if (endpoint.empty()) return std::string(kOpenRouterDecisions);
      return std::string(endpoint);
    case DeciderProvider::kSorvane:
      if (endpoint.empty()) return decider_decision_url(kSorvaneDecisionBase);
      break;
    case DeciderProvider::kCustom:
      if (endpoint.empty()) return base::Error("a custom decider needs an endpoint URL");
      break;
  }
  if (!has_http_scheme(endpoint)) {
    return base::Error("the decider endpoint is not an http(s) URL: " + std::string(endpoint));
  }
  return decider_decision_url(endpoint);
}

std::optional<std::string> decider_key_error(const DeciderConfig& config) {
  if (config.provider == DeciderProvider::kSelk) return std::string(kSelkNeedsHousehold);
  if (base::trim_white_space(config.api_key).empty()) return std::string("the decider has no API key");
  auto endpoint = decider_endpoint(config);
  if (!endpoint.ok()) return endpoint.error().message();
  return std::nullopt;
}

bool decider_has_key(const DeciderConfig& config) { return !decider_key_error(config).has_value(); }

std::optional<std::string> decider_models_url(const DeciderConfig& config) {
  if (config.provider == DeciderProvider::kOpenrouter) return std::nullopt;
  auto endpoint = decider_endpoint(config);
  if (!endpoint.ok()) return std::nullopt;
  std::string_view url = *endpoint;
  while (url.ends_with("/plinthone")) url.remove_suffix(std::string_view("/plinthone").size());
  return std::string(url) + "/models";
}

std::string decider_model_label(const DeciderConfig& config) {
  std::string model = decider_effective_model(config);
  if (config.provider == DeciderProvider::kLocal) {
    return model == kLocalImageModel ? "local:images" : "local:adaptive";
  }
  return std::string(decider_provider_name(config.provider)) + ":" + model;
}

}  // namespace selk::inference

// The decision-model ("decider") settings and everything that follows from them alone: which
// provider is meant, the model id sent, the URL called, whether a direct call can be made, and the
// short label used in status reports and the judge log.
//
// Secret: `DeciderConfig::api_key`. It is plain in memory; nothing here logs it, and no text these
// functions return contains it.
//
// Every function is pure (no I/O, no shared state) and may be called from any thread. Texts taken
// from the settings are trimmed of Unicode White_Space first; "empty" means empty after trimming.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/result.h"

namespace selk::inference {

// Which decision service answers. The values are the stable ids 0 to 4.
enum class DeciderProvider : uint8_t {
  kLocal = 0,       // on-device models; nothing goes over the network
  kSorvane = 1,     // the hosted decision-model service, with the person's own key
  kSelk = 2,        // the product's own model, reached only through a paired household's relay
  kOpenrouter = 3,  // OpenRouter's Decisions API, with an OpenRouter key
  kCustom = 4,      // any host that speaks the decision wire, at the configured endpoint
};

inline constexpr DeciderProvider kDeciderProviders[] = {DeciderProvider::kLocal, DeciderProvider::kSorvane,
                                                        DeciderProvider::kSelk, DeciderProvider::kOpenrouter,
                                                        DeciderProvider::kCustom};

constexpr auto json_enum(base::json::Tag<DeciderProvider>) {
  return base::json::enumeration<DeciderProvider>({{DeciderProvider::kLocal, "local"},
                                                   {DeciderProvider::kSorvane, "sorvane"},
                                                   {DeciderProvider::kSelk, "selk"},
                                                   {DeciderProvider::kOpenrouter, "openrouter"},
                                                   {DeciderProvider::kCustom, "custom"}});
}

// The stored name: "local", "sorvane", "selk", "openrouter" or "custom".
constexpr std::string_view decider_provider_name(DeciderProvider provider) {
  return base::json::enum_text(provider);
}

// Lenient reading for household policy documents: trims, lower-cases ASCII letters, then matches a
// stored name exactly. Any other text, the empty one included, gives nullopt.
std::optional<DeciderProvider> decider_provider_from_str(std::string_view text);

// "sorvane-1.1-decision", the model a stored decider section without `model` takes.
std::string default_decider_model();

// The decider settings section. Secret: `api_key`.
struct DeciderConfig {
  DeciderProvider provider = DeciderProvider::kSorvane;
  std::string model = default_decider_model();  // empty: the provider's own default model
  std::string endpoint;                         // empty: the provider's default address, where it has one
  std::string api_key;                          // secret
  bool send_screenshot = true;

  friend bool operator==(const DeciderConfig&, const DeciderConfig&) = default;
};

// Provider sorvane, model "sorvane-1.1-decision", empty endpoint and key, screenshots sent.
DeciderConfig default_decider_config();

// The model id asked for: the trimmed model; the retired id "sorvane-1.1-decide" becomes
// "sorvane-1.1-decision"; an empty model becomes the provider's default ("swiftformer-xs-v1" for
// local, "liquid/d1-ultra" for openrouter, "sorvane-1.1-decision" for the others).
std::string decider_effective_model(const DeciderConfig& config);

// The URL a decision request is POSTed to, or the sentence saying why there is none (local,
// selk, a custom decider without endpoint, a sorvane or custom endpoint that is not http(s)).
base::Result<std::string> decider_endpoint(const DeciderConfig& config);

// A decision URL for the configured address: trailing "/" removed, then "/plinthone" appended
// unless the path already ends in "/plinthone" or "/decisions".
std::string decider_decision_url(std::string_view url);

// Why a direct decider client cannot be built, checked in this order: provider selk (the household
// sentence), a blank key ("the decider has no API key"), then the endpoint's error. nullopt when the
// settings are complete.
std::optional<std::string> decider_key_error(const DeciderConfig& config);

// True exactly when `decider_key_error` finds nothing.
bool decider_has_key(const DeciderConfig& config);

// Where the connection test lists the host's models, or nullopt (openrouter, or no endpoint).
std::optional<std::string> decider_models_url(const DeciderConfig& config);

// "sorvane:sorvane-1.1-decision" and the like; for local "local:images" when the effective model is
// the on-device image classifier, else "local:adaptive".
std::string decider_model_label(const DeciderConfig& config);

// ---- JSON forms --------------------------------------------------------------------------------
// Reading: keys matched exactly, unknown keys skipped, no key required; the provider takes its
// stored name exactly (a capitalised or padded one is refused with the unknown-value error naming
// the accepted names). Also read from an array of its values in field order. Writing: every field,
// always, in field order; the key as it is held (the settings file protects it at rest).

namespace json = base::json;

constexpr auto json_record(json::Tag<DeciderConfig>) {
  return json::record<DeciderConfig>("DeciderConfig", json::defaulted("provider", &DeciderConfig::provider),
                                     json::defaulted("model", &DeciderConfig::model),
                                     json::defaulted("endpoint", &DeciderConfig::endpoint),
                                     json::defaulted("api_key", &DeciderConfig::api_key),
                                     json::defaulted("send_screenshot", &DeciderConfig::send_screenshot));
}

}  // namespace selk::inference

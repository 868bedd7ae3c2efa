// When a stored API key may stay with changed settings. Every road that replaces a provider's
// settings while keeping its key asks this one rule: the front end's settings patch, adopting the
// household's governed settings, and the connection tests that fill in a blank key.
#pragma once

#include <optional>
#include <string_view>

#include "inference/byok_config.h"
#include "inference/decider_config.h"

namespace selk::inference {

// True when a key stored with `stored_endpoint` may be sent to `next_endpoint` of the same
// provider: the next endpoint is not plain http off this PC (base/http/url.h), and either both
// endpoints are blank (the provider's own address both times) or both are URLs of one origin
// (scheme, host and port). Texts are trimmed of Unicode white space; the caller compares the
// providers. Pure; any thread.
bool stored_key_may_follow(std::string_view stored_endpoint, std::string_view next_endpoint);

// The decider settings a connection test runs with: `given`, whose blank key takes the stored one
// only when the provider is unchanged and the stored key may follow the endpoint.
DeciderConfig decider_config_for_test(DeciderConfig given, const DeciderConfig& stored);

// The language-model settings a provider test runs with: `given` with the stored `output` and
// `memory`; a blank key takes the stored one only for the same provider id (byte for byte) when the
// stored key may follow the endpoint. Without stored settings, `given` as it is.
ByokConfig llm_config_for_test(ByokConfig given, const std::optional<ByokConfig>& stored);

}  // namespace selk::inference

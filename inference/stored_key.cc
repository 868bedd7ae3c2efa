#include "inference/stored_key.h"

#include <optional>
#include <string>

#include "base/http/url.h"
#include "base/unicode.h"

namespace selk::inference {

bool stored_key_may_follow(std::string_view stored_endpoint, std::string_view next_endpoint) {
  stored_endpoint = base::trim_white_space(stored_endpoint);
  next_endpoint = base::trim_white_space(next_endpoint);
  if (base::http::is_plain_http_off_this_pc(next_endpoint)) return false;
  if (stored_endpoint.empty() && next_endpoint.empty()) return true;
  std::optional<std::string> a = base::http::url_origin(stored_endpoint);
  std::optional<std::string> b = base::http::url_origin(next_endpoint);
  return a && b && *a == *b;
}

DeciderConfig decider_config_for_test(DeciderConfig given, const DeciderConfig& stored) {
  if (base::trim_white_space(given.api_key).empty() && given.provider == stored.provider &&
      stored_key_may_follow(stored.endpoint, given.endpoint)) {
    given.api_key = stored.api_key;
  }
  return given;
}

ByokConfig llm_config_for_test(ByokConfig given, const std::optional<ByokConfig>& stored) {
  if (!stored) return given;
  given.output = stored->output;
  given.memory = stored->memory;
  if (base::trim_white_space(given.api_key).empty() && given.provider == stored->provider &&
      stored_key_may_follow(stored->endpoint, given.endpoint)) {
    given.api_key = stored->api_key;
  }
  return given;
}

}  // namespace selk::inference

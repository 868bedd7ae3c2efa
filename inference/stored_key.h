// When a stored API key may stay with changed settings. Every road that replaces a provider's
// settings while keeping its key asks this one rule: the front end's settings patch, adopting the
// household's governed settings, and the connection tests that fill in a blank key.
#pragma once

#include <string_view>

namespace selk::inference {

// True when a key stored with `stored_endpoint` may be sent to `next_endpoint` of the same
// provider: the next endpoint is not plain http off this PC (base/http/url.h), and either both
// endpoints are blank (the provider's own address both times) or both are URLs of one origin
// (scheme, host and port). Texts are trimmed of Unicode white space; the caller compares the
// providers. Pure; any thread.
bool stored_key_may_follow(std::string_view stored_endpoint, std::string_view next_endpoint);

}  // namespace selk::inference

// How the Windows transport reaches a URL through the network's proxy. This PC is always reached
// directly (a proxy cannot reach the loopback services: the on-device language models, the tests'
// servers). Any other host goes through the system's proxy settings: the automatic proxy (the
// person's proxy settings with their configuration script and proxy discovery), and where this
// Windows has no automatic proxy (before Windows 8.1, and Wine), the machine's default proxy.
//
// Pure function; any thread.
#pragma once

#include <vector>

#include "base/http/url.h"

namespace selk::base::http {

enum class ProxyAccess { kDirect, kAutomatic, kDefault };

// The ways to open a session for `url`, to be tried in order: the next one only when the system
// refuses the one before as not supported.
std::vector<ProxyAccess> proxy_accesses(const Url& url);

}  // namespace selk::base::http

#include "base/http/proxy_access.h"

namespace selk::base::http {

std::vector<ProxyAccess> proxy_accesses(const Url& url) {
  if (url.host_is_loopback()) return {ProxyAccess::kDirect};
  return {ProxyAccess::kAutomatic, ProxyAccess::kDefault};
}

}  // namespace selk::base::http

// Host normalisation of arbitrary text: never crashes, and whatever it answers is a normal host
// (ASCII labels of 1 to 63 bytes of a-z, 0-9, "-", "_", not only "-", at most 253 bytes in all).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "domaindb/host.h"

namespace {

void check_normal(const std::optional<std::string>& host) {
  if (!host) return;
  const std::string& h = *host;
  if (h.empty() || h.size() > 253) std::abort();
  size_t label = 0;
  bool only_hyphens = true;
  for (size_t i = 0; i <= h.size(); ++i) {
    if (i == h.size() || h[i] == '.') {
      if (label == 0 || label > 63 || only_hyphens) std::abort();
      label = 0;
      only_hyphens = true;
      continue;
    }
    const char c = h[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) std::abort();
    if (c != '-') only_hyphens = false;
    ++label;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_normal(selk::domaindb::normalize_host(text));
  check_normal(selk::domaindb::normalize_host_pattern(text));
  if (auto url = selk::domaindb::normalize_url(text)) check_normal(url->host);
  return 0;
}

// The Windows platform's own state files read from arbitrary bytes (a planted dns-original.json or
// browser-policies.json drives SYSTEM tool runs): reading never crashes, whatever reads is written
// back to a text that reads as the same record, and the registry's server lists split into parts
// that hold no separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "guardian/common/platform/browser_policies.h"
#include "guardian/common/platform/system_dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace selk::guardian;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto originals = read_dns_originals(text); originals.ok()) {
    auto again = read_dns_originals(dns_originals_text(*originals));
    if (!again.ok() || !(*again == *originals)) std::abort();
  }
  if (auto entries = read_browser_policies(text); entries.ok()) {
    auto again = read_browser_policies(browser_policies_text(*entries));
    if (!again.ok() || !(*again == *entries)) std::abort();
  }
  for (const std::string& part : split_server_list(text)) {
    if (part.empty() || part.find_first_of(" ,;") != std::string::npos) std::abort();
  }
  return 0;
}

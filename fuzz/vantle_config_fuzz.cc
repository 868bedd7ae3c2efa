// The settings file is read from disk, where anything may stand. Any text either fails to read or
// reads as a record that survives its own pretty text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantle/config/vantle_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = selk::base::json;
  using selk::vantle::VantleConfig;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = json::parse_and_read<VantleConfig>(text);
  if (!config.ok()) return 0;
  auto again = json::parse_and_read<VantleConfig>(json::to_pretty_text(*config));
  if (!again.ok() || !(*again == *config)) std::abort();
  return 0;
}

// The settings file of either layout is read from disk, where anything may stand. Whatever parses
// as JSON gives a record; a migrated one, written in the current layout, reads back unchanged and
// is never migrated again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/settings_migration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json = selk::base::json;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value.ok()) return 0;
  selk::vantle::ParsedVantleConfig parsed = selk::vantle::parse_vantle_config(*value);
  if (parsed.migrated && parsed.error.has_value()) std::abort();
  if (!parsed.migrated) return 0;
  auto again = json::parse(json::to_pretty_text(parsed.config));
  if (!again.ok()) std::abort();
  selk::vantle::ParsedVantleConfig reread = selk::vantle::parse_vantle_config(*again);
  if (reread.migrated || reread.error.has_value() || !(reread.config == parsed.config)) std::abort();
  return 0;
}

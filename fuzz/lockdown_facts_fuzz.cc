// The Lockdown facts from arbitrary script output and --facts files: reading never crashes, a
// facts record that reads is written back to a text that reads as the same record, and the facts
// taken from script output always name the console's person.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "guardian/common/lockdown/lockdown_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto facts = selk::guardian::facts_from_script_output({"alice", "PC"}, text);
  if (facts.ok() && facts->human != "alice") std::abort();
  auto file = selk::base::json::from_text<selk::guardian::Facts>(text);
  if (file.ok()) {
    auto again = selk::base::json::from_text<selk::guardian::Facts>(selk::base::json::to_pretty_text(*file));
    if (!again.ok() || !(*again == *file)) std::abort();
  }
  return 0;
}

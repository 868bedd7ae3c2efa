// The reader of exported ledgers and the verification of what it accepts. Nothing may crash; an
// accepted text must be exactly the export of what was read, and re-appending the payloads must give
// a chain that verifies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ledger.h"

using namespace selk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = engine::read_jsonl(text);
  if (!entries.ok()) return 0;
  engine::ChainVerification v = engine::verify_chain(*entries);
  if (v.valid != v.problems.empty()) std::abort();

  engine::Ledger copy;
  std::string exported;
  for (size_t i = 0; i < entries->size(); ++i) {
    if (i > 0) exported += '\n';
    exported += engine::export_line((*entries)[i]);
    copy.append((*entries)[i].payload);
  }
  if (exported != text) std::abort();
  if (!copy.verify().valid) std::abort();
  auto again = engine::read_jsonl(copy.export_jsonl());
  if (!again.ok() || !(*again == copy.entries())) std::abort();
  return 0;
}

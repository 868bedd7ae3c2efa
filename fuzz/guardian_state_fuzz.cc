// The guardian's state-file records read from arbitrary bytes: reading never crashes, and whatever
// reads is written back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/state/tamper.h"

namespace {

template <typename T>
void round_trip(std::string_view text) {
  auto first = selk::base::json::from_text<T>(text);
  if (!first.ok()) return;
  std::string written = selk::base::json::to_pretty_text(*first);
  auto second = selk::base::json::from_text<T>(written);
  if (!second.ok() || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<selk::guardian::GateFile>(text);
  round_trip<selk::guardian::SeatQueue>(text);
  return 0;
}

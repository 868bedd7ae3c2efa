// The guardian's state-file records read from arbitrary bytes: reading never crashes, and whatever
// reads is written back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/codec.h"
#include "fuzz/json_round_trip.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/state/tamper.h"

using selk::fuzz::json_round_trip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json_round_trip<selk::guardian::GateFile>(text);
  json_round_trip<selk::guardian::SeatQueue>(text);
  return 0;
}

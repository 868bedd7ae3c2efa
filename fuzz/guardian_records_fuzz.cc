// The guardian's other state records read from arbitrary bytes as its start-up reads them
// (policy.json, settings.json, seat.json, upstreams.json): reading never crashes or builds without
// bound, and whatever reads is written back to a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "fuzz/json_round_trip.h"
#include "guardian/common/state/guardian_state.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"

using selk::fuzz::json_round_trip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json_round_trip<selk::vantle::ProtectionPolicy>(text);
  json_round_trip<selk::guardian::Approved>(text);
  json_round_trip<std::optional<selk::vantle::SeatCredential>>(text);
  json_round_trip<std::vector<std::string>>(text);
  return 0;
}

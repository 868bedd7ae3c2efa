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
#include "guardian/common/state/guardian_state.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"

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
  round_trip<selk::vantle::ProtectionPolicy>(text);
  round_trip<selk::guardian::Approved>(text);
  round_trip<std::optional<selk::vantle::SeatCredential>>(text);
  round_trip<std::vector<std::string>>(text);
  return 0;
}

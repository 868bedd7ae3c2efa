// The gate's requests from arbitrary text: a presented ticket and a configuration read as the pipe
// reads them. Reading never crashes and what reads writes back to the same record; no made-up
// ticket passes the seal of a gate that checks tickets; and a configuration that is accepted never
// leaves a stored secret without a way to unlock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/crypto/base64.h"
#include "guardian/common/gate/gate_config.h"
#include "guardian/common/gate/gate_ticket.h"
#include "vantle/config/pass_sentence.h"

namespace {

using selk::guardian::GateConfigInput;
using selk::guardian::GateFile;
using selk::guardian::GateTicket;

template <typename T>
void round_trip(std::string_view text) {
  auto first = selk::base::json::from_text<T>(text);
  if (!first.ok()) return;
  auto second = selk::base::json::from_text<T>(selk::base::json::to_pretty_text(*first));
  if (!second.ok() || !(*second == *first)) std::abort();
}

GateFile checking_gate() {
  GateFile gate;
  gate.key_b64 = selk::base::to_base64(std::vector<uint8_t>(32, 0x5a));
  gate.configured = true;
  gate.password = selk::vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
  gate.settings.delayed_enabled = true;
  return gate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<GateTicket>(text);
  round_trip<GateConfigInput>(text);

  if (auto ticket = selk::base::json::from_text<GateTicket>(text); ticket.ok()) {
    GateFile gate = checking_gate();
    if (selk::guardian::verify_gate_ticket(gate, *ticket, ticket->action, ticket->issued_ms).ok()) std::abort();
  }

  if (auto input = selk::base::json::from_text<GateConfigInput>(text); input.ok()) {
    // Secrets that would be hashed (slow by design) give way to records; weak and empty sentences,
    // which are refused or remove the stored one without hashing, stay.
    if (input->password && !input->password->empty()) {
      input->password.reset();
      input->password_record = selk::vantle::PasswordRecord{};
    }
    if (input->sentence &&
        selk::vantle::count_sentence_words(selk::vantle::normalize_sentence(*input->sentence)) >=
            selk::guardian::kMinSentenceWords) {
      input->sentence.reset();
      input->sentence_record = selk::vantle::PasswordRecord{};
    }
    GateFile gate = checking_gate();
    const GateTicket ticket =
        selk::guardian::mint_gate_ticket(gate.key_b64, "gate_configure", "password", 1000).value();
    if (selk::guardian::reconfigure_gate(gate, *input, ticket, 1000).ok()) {
      if ((gate.password || gate.sentence) && selk::guardian::gate_methods(gate).empty()) std::abort();
      if (gate.settings.schedules.size() > selk::vantle::kMaxSchedules) std::abort();
    }
  }
  return 0;
}

#include "engine/serialization.h"

namespace selk::engine {

base::Result<SignalDto> signal_dto_from_value(const json::Value& value) {
  return json::from_value<SignalDto>(value);
}
base::Result<Pact> pact_from_value(const json::Value& value) { return json::from_value<Pact>(value); }
base::Result<PlainPact> plain_pact_from_value(const json::Value& value) {
  return json::from_value<PlainPact>(value);
}

json::Value pact_to_value(const Pact& pact) { return json::to_value(pact); }
json::Value plain_pact_to_value(const PlainPact& plain) { return json::to_value(plain); }
json::Value mode_to_value(Mode mode) { return json::to_value(mode); }

json::Value verdict_to_value(const Verdict& verdict) { return json::to_value(verdict); }
json::Value episode_to_value(const Episode& episode) { return json::to_value(episode); }

json::Value timeline_entry_to_value(const TimelineEntry& entry) { return json::to_value(entry); }
json::Value ladder_step_to_value(const LadderStep& step) { return json::to_value(step); }
json::Value engine_event_to_value(const EngineEvent& event) { return json::to_value(event); }
json::Value ledger_payload_to_value(const LedgerPayload& payload) { return json::to_value(payload); }

}  // namespace selk::engine

#include "guardian/common/gate/gate_file.h"

#include "guardian/common/state/state_file.h"

namespace selk::guardian {

StateFileRead<GateFile> read_gate_file(const std::string& path) { return read_state_file<GateFile>(path); }

std::vector<std::string> gate_methods(const GateFile& gate) {
  if (gate.cloud_governed) return {"partner"};
  std::vector<std::string> methods;
  const vantle::AccessSettings& s = gate.settings;
  if (s.password_enabled && gate.password) methods.push_back("password");
  if (s.sentence_enabled && gate.sentence) methods.push_back("sentence");
  if (s.delayed_enabled) methods.push_back("delay");
  if (s.scheduled_enabled && !s.schedules.empty()) methods.push_back("schedule");
  return methods;
}

std::string gate_file_text(const GateFile& gate) { return base::json::to_pretty_text(gate); }

void save_gate_file(const GateFile& gate, const std::string& state_dir, int64_t now_ms,
                    int64_t& gate_saved_ms) {
  gate_saved_ms = now_ms;
  (void)save_state_file(state_dir, kGateFile, gate_file_text(gate));
}

}  // namespace selk::guardian

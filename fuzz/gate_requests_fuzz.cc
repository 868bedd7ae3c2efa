// The gate's requests from arbitrary text: a presented ticket and a configuration read as the pipe
// reads them. Reading never crashes and what reads writes back to the same record; no made-up
// ticket passes the seal of a gate that checks tickets; and a configuration that is accepted never
// leaves a stored secret without a way to unlock.
//
// Then the same bytes as a state and a run of requests: the first byte chooses the state (a gate
// that checks tickets, a household, an open window, a delay whose window is open, an approved
// copy, a fetched household document, a held seat), every further line is one pipe message
// carried out by handle_request. No request crashes, and no ticket comes out of a gate except by a
// method that was open to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/crypto/base64.h"
#include "base/saturating.h"
#include "fuzz/json_round_trip.h"
#include "guardian/common/gate/gate_config.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/testing/fake_platform.h"
#include "vantle/config/pass_sentence.h"

using selk::fuzz::json_round_trip;

namespace {

using selk::guardian::GateConfigInput;
using selk::guardian::GateFile;
using selk::guardian::GateTicket;

GateFile checking_gate() {
  GateFile gate;
  gate.key_b64 = selk::base::to_base64(std::vector<uint8_t>(32, 0x5a));
  gate.configured = true;
  gate.password = selk::vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
  gate.settings.delayed_enabled = true;
  return gate;
}

constexpr int64_t kNow = 1'700'000'000'000;

// A state folder of this process's own; the requests write their files there and nothing reads
// them back, so every run starts from the state its input describes.
const std::string& scratch_root() {
  static const std::string root = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "selk-gate-requests-fuzz";
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return root;
}

selk::guardian::GuardianState fuzzed_state(uint8_t flags) {
  using namespace selk::guardian;
  GuardianState state;
  state.paths = guardian_paths(scratch_root(), true);
  std::filesystem::create_directories(state.paths.state_dir);
  state.platform = std::make_unique<testing::FakePlatform>();
  state.watch = new_watch_state(WatchdogConfig{}, kNow);
  state.console = ConsoleSession{"alice", 1};
  // The report's database is not what these requests are about: an empty one, never loaded.
  state.domain_db = LoadedDomainDb{nullptr, "lists only"};
  state.gate.key_b64 = selk::base::to_base64(std::vector<uint8_t>(32, 0x5a));
  if (flags & 1) state.gate = checking_gate();
  state.gate.cloud_governed = (flags & 2) != 0;
  if (flags & 4) state.gate.open_until_ms = kNow + 60'000;
  if (flags & 8)
    state.gate.delay = DelayRequest{kNow - 1, static_cast<int64_t>(state.gate.settings.delay_mins) * 60'000};
  if (flags & 16) {
    state.approved.settings = selk::base::json::Value(selk::base::json::Object{{"firmness", 2}});
    state.approved.hash = "00";
    state.approved.version = 1;
  }
  if (flags & 32) {
    state.household_document =
        selk::base::json::parse(R"({"policyVersion": 3, "policy": {"strictness": "strict"}})").value();
  }
  if (flags & 64) state.seat = selk::vantle::SeatCredential{"https://h.example", "seat", "token"};
  return state;
}

bool delay_window_open(const GateFile& gate) {
  if (!gate.settings.delayed_enabled || !gate.delay) return false;
  const int64_t start = static_cast<int64_t>(gate.settings.delay_mins) * 60'000;
  const int64_t end =
      selk::base::saturating_add(start, static_cast<int64_t>(gate.settings.window_mins) * 60'000);
  return start <= gate.delay->elapsed_ms && gate.delay->elapsed_ms < end;
}

// Requests whose work is scrypt by design (a secret checked or hashed) are left out: the gate's
// own tests cover them, and here they would only slow the search.
bool slow(const selk::vantle::AppToGuardian& request) {
  if (const auto* unlock = std::get_if<selk::vantle::GateUnlockRequest>(&request)) {
    return unlock->method == "password" || unlock->method == "sentence";
  }
  return std::holds_alternative<selk::vantle::GateConfigureRequest>(request);
}

void run_requests(std::string_view text) {
  using namespace selk::guardian;
  if (text.empty()) return;
  GuardianState state = fuzzed_state(static_cast<uint8_t>(text[0]));
  text.remove_prefix(1);
  int64_t now = kNow;
  for (int line = 0; line < 8 && !text.empty(); ++line) {
    const size_t end = text.find('\n');
    const std::string_view message = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    now += 700;
    auto value = parse_message(message);
    if (!value.ok()) continue;
    auto request = deserialize_app_to_guardian(*value);
    if (!request.ok() || slow(*request)) continue;

    const GateFile before = state.gate;
    const bool is_unlock = std::holds_alternative<selk::vantle::GateUnlockRequest>(*request);
    GuardianToApp reply = handle_request(state, std::move(*request), now);
    const auto* ticket = std::get_if<selk::vantle::TicketAnswer>(&reply);
    if (!ticket) continue;
    if (!is_unlock || before.cloud_governed) std::abort();
    const std::string& method = ticket->ticket.method;
    if (!gate_requires_tickets(before)) {
      if (method != "open") std::abort();
    } else if (method == "session") {
      if (!before.open_until_ms || *before.open_until_ms <= now) std::abort();
    } else if (method == "delay") {
      if (!delay_window_open(before)) std::abort();
    } else {
      std::abort();  // no schedule is ever open here, and secrets were left out
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json_round_trip<GateTicket>(text);
  json_round_trip<GateConfigInput>(text);

  if (auto ticket = selk::base::json::from_text<GateTicket>(text); ticket.ok()) {
    GateFile gate = checking_gate();
    if (selk::guardian::verify_gate_ticket(gate, *ticket, ticket->action, ticket->issued_ms).ok())
      std::abort();
  }

  if (auto input = selk::base::json::from_text<GateConfigInput>(text); input.ok()) {
    // Secrets that would be hashed (slow by design) give way to records; weak and empty sentences,
    // which are refused or remove the stored one without hashing, stay.
    if (input->password && !input->password->empty()) {
      input->password.reset();
      input->password_record = selk::vantle::PasswordRecord{};
    }
    if (input->sentence && selk::vantle::count_sentence_words(selk::vantle::normalize_sentence(
                               *input->sentence)) >= selk::guardian::kMinSentenceWords) {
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
  run_requests(text);
  return 0;
}

// The engine driven by outside observations: the input is a JSON array whose elements are either
// observations (objects read as the front end's signals) or small step codes (numbers: static tick,
// override, flush, a note). A scripted judge answers in turn with each action and with a failure.
// Nothing may crash or overflow, and the engine's own ledger must always verify and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/json.h"
#include "engine/engine.h"
#include "engine/serialization.h"

using namespace selk;

namespace {

class TurnJudge : public engine::Judge {
 public:
  engine::JudgeCapabilities capabilities() const override { return {"fuzz", turn_ % 2 == 0}; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest&) override {
    ++turn_;
    if (turn_ % 6 == 5) return base::Error("judge failed");
    return engine::Judgment{static_cast<engine::JudgeAction>(turn_ % 5), turn_ % 3 ? "Message" : " ",
                            turn_ % 4 ? "" : "note"};
  }

 private:
  uint32_t turn_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value.ok() || !value->is_array()) return 0;

  engine::PlainPact plain;
  plain.intention = "Work";
  engine::PlainClause deny;
  deny.disposition = engine::Disposition::kDeny;
  deny.apps = std::vector<std::string>{"casino"};
  engine::PlainClause allow;
  allow.disposition = engine::Disposition::kAllow;
  allow.categories = std::vector<std::string>{"work"};
  plain.clauses = {deny, allow};
  auto pact = engine::compile_pact(plain);
  if (!pact.ok()) std::abort();

  engine::Engine engine(engine::EngineConfig{*pact, std::nullopt, std::nullopt},
                        std::make_shared<TurnJudge>());
  for (const base::json::Value& step : value->as_array()) {
    if (step.is_integer()) {
      uint64_t code = step.kind() == base::json::Kind::kUint ? step.as_uint() : 0;
      switch (code % 4) {
        case 0:
          (void)engine.static_tick(static_cast<int64_t>(code));
          break;
        case 1:
          (void)engine.override_rung(static_cast<uint8_t>(code >> 2));
          break;
        case 2:
          (void)engine.flush();
          break;
        default:
          engine.note(engine.clock_ms(), "note");
          break;
      }
      continue;
    }
    auto dto = engine::signal_dto_from_value(step);
    if (!dto.ok()) continue;
    engine.set_typed_text("typed");
    (void)engine.process_signal(*dto);
    (void)base::json::to_compact_text(engine.state());
  }
  if (!engine.ledger().verify().valid) std::abort();
  auto read = engine::read_jsonl(engine.ledger().export_jsonl());
  if (!read.ok() || !(*read == engine.ledger().entries())) std::abort();
  return 0;
}

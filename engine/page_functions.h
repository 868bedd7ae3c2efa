// The engine as the web page calls it (built for WebAssembly, engine/wasm/): JSON texts in, JSON
// texts out, failures as the engine's own sentences. The app's commands and the page thereby write
// the very same bytes for the same guidelines. Pure functions; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/engine.h"

namespace selk::engine {

// The editable guidelines {mode, intention, strictness, commitment_strength, clauses} as JSON text
// to the compiled `Pact` as compact JSON text (declaration order), the value `engine_create` takes.
// Fails with the reading error of malformed text, or with compile_pact's sentence ("intention must
// not be empty", "clause {i} ({disposition}) has no selectors").
[[nodiscard]] base::Result<std::string> compile_pact_text(std::string_view plain_json);

// A compiled `Pact` as JSON text to describe_pact's lines. Fails only with the reading error.
[[nodiscard]] base::Result<std::string> describe_pact_text(std::string_view pact_json);

// A ledger export (JSON lines, "" for none) to its chain problems as a JSON array of
// {"index", "seq", "kind"} with kind "sequence", "previous_hash" or "hash", in entry order; "[]"
// for an intact chain. Fails with read_jsonl's sentence ("ledger line {n}: …").
[[nodiscard]] base::Result<std::string> verify_ledger_text(std::string_view jsonl);

// The engine of the web preview: no judge (a check that needs one is concluded as the engine
// concludes a judge error), its ledger readable as an export.
class PreviewEngine {
 public:
  // Fails with the reading error of `pact_json`.
  [[nodiscard]] static base::Result<std::unique_ptr<PreviewEngine>> create(std::string_view pact_json);

  Engine& engine() { return *engine_; }
  // Ledger::export_jsonl: "" while nothing was recorded.
  std::string export_ledger() const { return engine_->ledger().export_jsonl(); }

 private:
  explicit PreviewEngine(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
  std::unique_ptr<Engine> engine_;
};

}  // namespace selk::engine

// The engine's readers of front-end JSON (observations and guidelines) and everything that then
// runs on what they accept: normalisation, the episode builder, compiling, rendering, describing and
// evaluating a pact. Nothing may crash, and an accepted pact must survive its own round trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "engine/episode.h"
#include "engine/pact.h"
#include "engine/serialization.h"

using namespace selk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value.ok()) return 0;

  if (auto dto = engine::signal_dto_from_value(*value); dto.ok()) {
    if (auto signal = engine::normalize_signal(*dto, 0); signal.ok()) {
      engine::EpisodeBuilder builder;
      builder.consume(*signal);
      builder.consume(*signal);
      (void)builder.finalize(std::nullopt);
    }
  }

  if (auto pact = engine::pact_from_value(*value); pact.ok()) {
    auto again = engine::pact_from_value(engine::pact_to_value(*pact));
    if (!again.ok() || !(*again == *pact)) std::abort();
    (void)engine::describe_pact(*pact);
    (void)engine::evaluate_policy(*pact, engine::EvalInput{"app", "url", "title", "category"});
    engine::PlainPact plain = engine::render_pact(*pact);
    if (auto compiled = engine::compile_pact(plain); compiled.ok()) {
      if (!(engine::render_pact(*compiled) == plain)) std::abort();
    }
  }

  if (auto plain = engine::plain_pact_from_value(*value); plain.ok()) {
    auto again = engine::plain_pact_from_value(engine::plain_pact_to_value(*plain));
    if (!again.ok() || !(*again == *plain)) std::abort();
    (void)engine::compile_pact(*plain);
  }
  return 0;
}

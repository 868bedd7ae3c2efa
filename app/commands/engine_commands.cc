#include "app/commands/engine_commands.h"

#include "engine/ledger.h"
#include "engine/pact.h"
#include "engine/serialization.h"

namespace selk::app {
namespace {

using base::json::Value;

// Runs `operation` on the runtime's engine with its lock held and gives what it copied out.
template <typename T>
base::Result<T> on_engine(const CommandContext& context, const std::function<T(engine::Engine&)>& operation) {
  std::shared_ptr<vantle::Vantle> v = context.runtime();
  if (!v) return base::Error(std::string(vantle::kNotOpenText));
  std::optional<T> out;
  // A broken lock reads as an empty slot.
  (void)v->with_engine([&](std::unique_ptr<engine::Engine>& slot) {
    if (slot) out.emplace(operation(*slot));
  });
  if (!out) return base::Error(std::string(kNoEngineText));
  return std::move(*out);
}

Value optional_outcome(const std::optional<engine::EngineEvent>& event) {
  return event ? outcome_record_json(*event) : Value();
}

}  // namespace

Value outcome_record_json(const engine::EngineEvent& event) {
  const engine::LadderStep& step = event.intervention;
  return Value(base::json::Object{
      {"episode", engine::episode_to_value(event.episode)},
      {"verdict", engine::verdict_to_value(event.verdict)},
      {"intervention", base::json::Object{{"rung", step.rung},
                                          {"escalate", step.escalated},
                                          {"applied", step.applied},
                                          {"reason", step.reason},
                                          {"safe_close", step.safe_close},
                                          {"blind_close", step.blind_close},
                                          {"held_by_grace", step.held_by_grace}}},
      {"timeline_seq", event.timeline_seq ? Value(*event.timeline_seq) : Value()},
  });
}

Value engine_state_json(const engine::EngineState& state) {
  base::json::Array timeline;
  for (const engine::TimelineEntry& entry : state.timeline)
    timeline.push_back(engine::timeline_entry_to_value(entry));
  return Value(base::json::Object{
      {"mode", engine::mode_to_value(state.mode)},
      {"current_rung", state.current_rung},
      {"consecutive_off_task", state.consecutive_off_task},
      {"override_count", state.override_count},
      {"verdict_count", state.verdict_count},
      {"grace_until_ms", state.grace_until_ms ? Value(*state.grace_until_ms) : Value()},
      {"timeline", Value(std::move(timeline))},
  });
}

void add_engine_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("engine_compile_pact", [](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(engine::PlainPact plain,
                          engine::plain_pact_from_value(std::get<Value>(call.args[0])));
    SELK_ASSIGN_OR_RETURN(engine::Pact pact, engine::compile_pact(plain));
    return engine::pact_to_value(pact);
  });
  bodies.set("engine_describe_pact", [](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(engine::Pact pact, engine::pact_from_value(std::get<Value>(call.args[0])));
    return Value(engine::describe_pact(pact));
  });
  bodies.set("engine_render_pact", [](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(engine::Pact pact, engine::pact_from_value(std::get<Value>(call.args[0])));
    return engine::plain_pact_to_value(engine::render_pact(pact));
  });
  bodies.set("engine_create", [context](CommandCall& call) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    SELK_ASSIGN_OR_RETURN(engine::Pact pact, engine::pact_from_value(std::get<Value>(call.args[0])));
    SELK_TRY(v->create_engine(pact));
    return Value();
  });
  bodies.set("engine_state", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(
        engine::EngineState state,
        on_engine<engine::EngineState>(context, [](engine::Engine& e) { return e.state(); }));
    return engine_state_json(state);
  });
  bodies.set("engine_process_signal", [context](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(engine::SignalDto signal,
                          engine::signal_dto_from_value(std::get<Value>(call.args[0])));
    SELK_ASSIGN_OR_RETURN(engine::SignalOutcome outcome,
                          on_engine<engine::SignalOutcome>(
                              context, [&signal](engine::Engine& e) { return e.process_signal(signal); }));
    if (const auto* invalid = std::get_if<engine::Invalid>(&outcome)) return invalid->error;
    if (const auto* concluded = std::get_if<engine::Concluded>(&outcome))
      return outcome_record_json(concluded->event);
    return Value();
  });
  bodies.set("engine_flush", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(
        std::optional<engine::EngineEvent> event,
        on_engine<std::optional<engine::EngineEvent>>(context, [](engine::Engine& e) { return e.flush(); }));
    return optional_outcome(event);
  });
  bodies.set("engine_override_rung", [context](CommandCall& call) -> base::Result<Value> {
    const auto rung = static_cast<std::uint8_t>(std::get<std::uint64_t>(call.args[0]));
    SELK_ASSIGN_OR_RETURN(
        double cost, on_engine<double>(context, [rung](engine::Engine& e) { return e.override_rung(rung); }));
    return Value(cost);
  });
  bodies.set("engine_export_ledger", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(std::string lines, on_engine<std::string>(context, [](engine::Engine& e) {
                            return e.ledger().export_jsonl();
                          }));
    return Value(std::move(lines));
  });
  bodies.set("engine_verify_ledger", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(
        bool valid, on_engine<bool>(context, [](engine::Engine& e) { return e.ledger().verify().valid; }));
    return Value(base::json::Object{{"valid", valid}});
  });
}

}  // namespace selk::app

// The bodies of the ten engine session commands. Six work on the runtime's one engine (the one the
// monitor feeds too): engine_state, engine_process_signal, engine_flush, engine_override_rung,
// engine_export_ledger, engine_verify_ledger; each holds the engine slot's lock for its one engine
// operation and builds its answer after letting go. An empty slot, or one whose lock a failed
// holder broke, answers "engine not created". engine_create replaces the engine with one for the
// page's pact: the previous engine's ledger and timeline go with it, without a ticket, because the
// engine lives in memory by design and the page makes one only when its probe fails or new
// guidelines were compiled. The three pact commands (compile, describe, render) need no runtime.
//
// The bodies run on the command tasks; any thread.
#pragma once

#include "app/command_context.h"
#include "app/command_handler.h"
#include "engine/engine.h"

namespace selk::app {

inline constexpr std::string_view kNoEngineText = "engine not created";

// A decided step for the page: {episode, verdict, intervention {rung, escalate, applied, reason,
// safe_close, blind_close, held_by_grace}, timeline_seq (null when no row was written)}.
base::json::Value outcome_record_json(const engine::EngineEvent& event);

// engine_state's answer: {mode, current_rung, consecutive_off_task, override_count, verdict_count,
// grace_until_ms (null when none), timeline}.
base::json::Value engine_state_json(const engine::EngineState& state);

void add_engine_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app

#include "app/commands/monitor_commands.h"

#include <climits>
#include <variant>

#include "app/monitoring.h"
#include "app/tray.h"
#include "inference/calls/judge_log.h"
#include "inference/decider_config.h"
#include "vantle/records/protection_report.h"
#include "vantle/runtime/monitor_status.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

namespace json = base::json;
using vantle::Vantle;

constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
constexpr std::int64_t kTestLockMs = 15'000;

json::Value granted_of(const std::vector<vantle::PermissionItem>& rows, std::string_view id) {
  for (const auto& row : rows) {
    if (row.id == id) return row.granted;
  }
  return nullptr;
}

// The on-device decider decides when the settings choose it and no household delivered another.
bool on_device_decider(const vantle::VantleConfig& c) {
  if (c.decider.provider != inference::DeciderProvider::kLocal) return false;
  return !c.seat || (c.cloud_policy && c.cloud_policy->decider_delivered);
}

std::optional<std::int64_t> int64_of(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::kInt) return v->as_int();
  if (v->kind() == json::Kind::kUint && v->as_uint() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->as_uint());
  }
  return std::nullopt;
}

base::Result<std::shared_ptr<Vantle>> require(Shell& shell) {
  std::shared_ptr<Vantle> v = shell.vantle();
  if (!v) return base::Error(std::string(vantle::kNotOpenText));
  return v;
}

template <typename T>
std::optional<T> arg_as(const CommandCall& call, std::size_t i) {
  if (i >= call.args.size()) return std::nullopt;
  if (const T* v = std::get_if<T>(&call.args[i])) return *v;
  return std::nullopt;
}

}  // namespace

base::Result<json::Value> monitor_status_value(Vantle& v) {
  const vantle::MonitorStatus status = v.monitor_status();
  const vantle::VantleConfig config = v.config();
  const std::int64_t now = v.clock().now_ms();

  json::Value out = vantle::monitor_status_to_value(status);
  if (!out.is_object()) return base::Error("the monitor status could not be written");
  json::Object& o = out.as_object();

  o.set("permission_list", vantle::permission_list_to_value(status.permissions));
  o.set("permissions", json::Object{{"accessibility", granted_of(status.permissions, "accessibility")},
                                    {"screen", granted_of(status.permissions, "screen_recording")}});

  const std::string decider_label = inference::decider_model_label(config.decider);
  json::Value llm_label = nullptr;
  if (config.llm) llm_label = config.llm->provider + ":" + config.llm->model;

  json::Value judge = vantle::chain_outcome_to_value(status.judge);
  const bool by_llm = status.judge.by == "llm";
  judge.as_object().set("via", status.judge.by);
  judge.as_object().set("judge", by_llm ? llm_label : json::Value(decider_label));
  judge.as_object().set("fallback", by_llm);
  o.set("judge", std::move(judge));

  o.set("decider", json::Object{{"id", decider_label},
                                {"configured", config.decider_ready()},
                                {"send_screenshot", config.decider.send_screenshot}});
  o.set("llm", json::Object{{"id", llm_label},
                            {"mode", config.llm_mode == vantle::LlmMode::kUnsure ? "unsure" : "off"},
                            {"active", config.active_llm() != nullptr}});
  const auto triage = inference::decider_calls_snapshot();
  o.set("triage", triage ? inference::decider_log_entry_to_value(*triage) : json::Value(nullptr));
  const auto last_call = inference::model_stats_snapshot();
  const auto totals = inference::usage_totals_snapshot();
  o.set("ai",
        json::Object{{"last", last_call ? inference::model_call_to_value(*last_call) : json::Value(nullptr)},
                     {"stats", totals ? inference::usage_summary_to_value(*totals) : json::Value(nullptr)}});

  const bool on_device = on_device_decider(config);
  std::string_view detail;
  if (on_device) {
    detail = status.judge_ready ? "On-device image checks are ready."
                                : "Download the model again in Settings \u2192 Decision model.";
  } else {
    detail = status.judge_ready ? "the decision model is configured"
                                : "no decision model key yet \u2014 add one in Settings";
  }
  o.set("vision_judge", json::Object{{"ready", status.judge_ready}, {"detail", detail}});
  o.set("interval_secs", config.cadence.screen_check_secs);
  o.set("sensing_path", "uia+capture");
  o.set("frames_attached", status.frames_attached);
  o.set("last_signal_age_ms",
        status.last_signal_ms ? json::Value(now - *status.last_signal_ms) : json::Value(nullptr));
  o.set("a11y_text", config.a11y_text);
  o.set("a11y_live", config.a11y_live);
  o.set("text_judge", status.judge_ready && config.a11y_text && (!on_device || config.uses_nuvel_model()));
  o.set("governance", config.is_paired() ? "cloud" : "self");
  const auto report = v.protection_report();
  o.set("protection", report ? vantle::protection_report_to_value(*report) : json::Value(nullptr));
  return out;
}

json::Value current_frame_value(bool enabled, const std::optional<json::Value>& frame, std::int64_t now_ms) {
  if (!enabled || !frame || !frame->is_object()) {
    return json::Object{{"enabled", enabled}, {"available", false}, {"feature_compiled", false}};
  }
  const std::int64_t at = int64_of(frame->find("at_ms")).value_or(0);
  json::Value state = nullptr;
  if (const json::Value* s = frame->find("state")) state = *s;
  std::string jpeg;
  if (const json::Value* j = frame->find("jpeg"); j && j->is_string()) {
    jpeg = j->as_string();
    if (jpeg.compare(0, kJpegPrefix.size(), kJpegPrefix) == 0) jpeg.erase(0, kJpegPrefix.size());
  }
  return json::Object{{"enabled", true},
                      {"available", true},
                      {"feature_compiled", true},
                      {"captured_at_ms", at},
                      {"age_ms", now_ms - at},
                      {"state", std::move(state)},
                      {"sensing_path", "uia+capture"},
                      {"jpeg_b64", std::move(jpeg)}};
}

base::Result<vantle::Intervention> test_intervention(std::uint64_t rung,
                                                     const std::optional<std::string>& reason,
                                                     std::int64_t now_ms) {
  std::string text = reason ? *reason : std::string(kManualTestReason);
  switch (rung) {
    case 1:
      return vantle::Intervention(vantle::InterventionNudge{std::move(text)});
    case 2:
      return vantle::Intervention(vantle::InterventionCover{std::move(text)});
    case 3:
      return vantle::Intervention(vantle::InterventionLock{std::move(text), now_ms + kTestLockMs});
    default:
      return base::Error(std::string(kRungText));
  }
}

void add_monitor_commands(CommandBodies& bodies, std::shared_ptr<Shell> shell) {
  using R = base::Result<json::Value>;
  bodies.set("monitor_start", [shell](CommandCall& call) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    if (!v->config().setup_complete) return base::Error(std::string(kFinishSetupText));
    SELK_TRY(start_monitoring(call.app, shell));
    return monitor_status_value(*v);
  });
  bodies.set("monitor_stop", [shell](CommandCall& call) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    SELK_TRY(v->gate_ticket("stop_monitor"));
    v->stop_monitor();
    refresh_tray(*call.app, *shell);
    return json::Value(nullptr);
  });
  bodies.set("monitor_pause", [shell](CommandCall& call) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    SELK_TRY(v->authorize_pause());
    v->pause_monitor(arg_as<std::uint64_t>(call, 0));
    refresh_tray(*call.app, *shell);
    return json::Value(nullptr);
  });
  bodies.set("monitor_resume", [shell](CommandCall& call) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    v->resume_monitor();
    refresh_tray(*call.app, *shell);
    return json::Value(nullptr);
  });
  bodies.set("monitor_preview_set", [shell](CommandCall& call) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    v->set_preview(arg_as<bool>(call, 0).value_or(false));
    return json::Value(nullptr);
  });
  bodies.set("monitor_current_frame", [shell](CommandCall&) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    return current_frame_value(v->preview_enabled(), v->current_frame(), v->clock().now_ms());
  });
  bodies.set("monitor_status", [shell](CommandCall&) -> R {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<Vantle> v, require(*shell));
    return monitor_status_value(*v);
  });
  // Windows asks no permission for either.
  bodies.set("sensing_permissions", [](CommandCall&) -> R {
    return json::Value(json::Object{{"accessibility", nullptr}, {"screen", nullptr}});
  });
  bodies.set("sensing_request_permissions", [](CommandCall&) -> R { return json::Value(nullptr); });

  bodies.set("enforcement_test", [shell](CommandCall& call) -> R {
    const std::uint64_t rung = arg_as<std::uint64_t>(call, 0).value_or(0);
    std::shared_ptr<Vantle> v = shell->vantle();
    const std::int64_t now = v ? v->clock().now_ms() : base::SystemClock::instance().now_ms();
    SELK_ASSIGN_OR_RETURN(vantle::Intervention shown,
                          test_intervention(rung, arg_as<std::string>(call, 1), now));
    std::lock_guard<std::mutex> lock(shell->test_mu);
    // Only the overlay: a sensor here would start readers (the accessibility text walk's thread)
    // that nothing reads.
    if (!shell->test_device) shell->test_device = vantle::Device(nullptr, shell->device.enforcer(), nullptr);
    vantle::Enforcer& enforcer = *shell->test_device->enforcer;
    SELK_TRY(enforcer.show(shown));
    return json::Value(
        json::Object{{"ok", true}, {"rung", rung}, {"tier", json::enum_text(enforcer.tier())}});
  });
  bodies.set("enforcement_release", [shell](CommandCall&) -> R {
    std::lock_guard<std::mutex> lock(shell->test_mu);
    if (shell->test_device) SELK_TRY(shell->test_device->enforcer->clear());
    return json::Value(json::Object{{"ok", true}});
  });
}

}  // namespace selk::app

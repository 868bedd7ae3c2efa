// The runtime's household link: the sync step, the seat thread, pairing, the cloud status, the
// recording of failures, and the incident and timeline reporters.
#include <thread>
#include <utility>

#include "base/codec.h"
#include "base/os/thread.h"
#include "vantle/runtime/household_reports.h"
#include "vantle/runtime/household_sync.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/household_policy.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

json::Value not_paired(bool revoked) {
  json::Object o;
  o.set("paired", false);
  if (revoked) o.set("revoked", true);
  return json::Value(std::move(o));
}

// The settings compared without the applied-policy stamp, which every apply renews.
VantleConfig without_stamp(VantleConfig config) {
  if (config.cloud_policy) config.cloud_policy->applied_at_ms.reset();
  return config;
}

// Starts a named thread that runs on its own; one that cannot start drops its work.
void start_detached(std::string name, std::function<void()> body) {
  base::Result<std::thread> thread = base::start_named_thread(std::move(name), std::move(body));
  if (thread.ok()) thread->detach();
}

}  // namespace

std::string Vantle::note_sync_outcome(std::string_view step, const ConvexError& error) {
  if (!is_revoked(error)) {
    std::string sentence = std::string(step) + ": " + error.message();
    seat_status_.set_error(sentence);
    return sentence;
  }
  // The household removed this device. Free text can carry the phrase (an echoed title, an error
  // page on the way), so one "seats:getPolicy" query, whose arguments are the credential alone,
  // confirms it first; a failing policy fetch is its own confirmation.
  const VantleConfig config = store_->load();
  if (step != "policy fetch") {
    if (std::optional<SeatCredential> credential = seat_credential(config)) {
      auto confirm = convex_call(credential->convex_url, "query", "seats:getPolicy", seat_args(*credential),
                                 options_.convex);
      if (confirm.ok() || !is_revoked(confirm.error())) {
        std::string sentence = std::string(step) + ": " + error.message();
        seat_status_.set_error(sentence);
        return sentence;
      }
    }
  }
  (void)store_->update([](VantleConfig& stored) {
    stored.forget_household();
    return base::ok_status();
  });
  seat_status_.revoked();
  (void)reload();
  return "revoked";
}

base::Result<json::Value> Vantle::sync_household(bool fetch_policy) {
  std::optional<SeatCredential> credential = seat_credential(store_->load());
  if (!credential) return not_paired(false);
  const json::Value id = seat_args(*credential);
  std::optional<std::string> protection_error;
  if (fetch_policy) {
    auto document = convex_call(credential->convex_url, "query", "seats:getPolicy", id, options_.convex);
    if (!document.ok()) {
      std::string outcome = note_sync_outcome("policy fetch", document.error());
      if (outcome == "revoked") return not_paired(true);
      return base::Error(std::move(outcome));
    }
    const VantleConfig before = store_->load();
    if (household_policy_due(before, household_policy_version(*document))) {
      SELK_ASSIGN_OR_RETURN(SeatPolicyResult applied, apply_seat_policy(*store_, *document, clock()));
      if (applied.protection_error) protection_error = "policy apply: " + applied.protection_error->message();
      // Every reload replaces the engine with its ledger, ladder and episodes: only for a change.
      if (without_stamp(applied.config) != without_stamp(before)) (void)reload();
    }
  }
  const VantleConfig config = store_->load();
  const MonitorStatus monitor = monitor_status();
  HeartbeatFacts facts;
  facts.running = monitor.running;
  facts.paused = monitor.paused;
  facts.judge_ready = monitor.judge_ready;
  facts.sighted = monitor.sighted;
  facts.holding = monitor.holding;
  facts.tamper_resistance = tamper_resistance(protection_report());
  facts.permissions = json::to_value(monitor.permissions);
  facts.app_version = app_version();
  auto beat = convex_call(credential->convex_url, "mutation", "seats:heartbeat",
                          heartbeat_args(*credential, config, facts), options_.convex);
  if (!beat.ok()) {
    std::string outcome = note_sync_outcome("heartbeat", beat.error());
    if (outcome == "revoked") return not_paired(true);
    return base::Error(std::move(outcome));
  }
  seat_status_.synced();
  if (protection_error) seat_status_.set_error(*protection_error);
  json::Object done;
  done.set("paired", true);
  done.set("policy_version", config.cloud_policy ? json::Value(config.cloud_policy->version) : json::Value());
  done.set("synced_at_ms", clock().now_ms());
  return json::Value(std::move(done));
}

void Vantle::run_seat_sync(const std::function<bool(int64_t ms)>& sleep) {
  if (!sleep(3'000)) return;
  int64_t last_fetch = clock().monotonic_ms();
  (void)sync_household(true);
  while (sleep(60'000)) {
    const VantleConfig config = store_->load();
    const bool fresh_pairing =
        config.is_paired() && (!config.cloud_policy || config.cloud_policy->version == 0);
    const bool fetch = fresh_pairing || clock().monotonic_ms() - last_fetch >= 60'000;
    if (fetch) last_fetch = clock().monotonic_ms();
    (void)sync_household(fetch);
  }
}

void Vantle::start_seat_sync() {
  if (seat_sync_started_.exchange(true)) return;
  std::shared_ptr<Vantle> self = shared_from_this();
  start_detached("selk-seat", [self] {
    self->run_seat_sync([&](int64_t ms) {
      self->options_.clock->sleep_ms(ms);
      return true;
    });
  });
}

base::Result<VantleConfig> Vantle::set_seat(const std::optional<SeatConfig>& seat) {
  if (!seat && store_->load().is_paired()) {
    return base::Error("managed: unpair this device from the Selk portal");
  }
  SELK_ASSIGN_OR_RETURN(VantleConfig saved, vantle::set_seat(*store_, seat));
  if (saved.is_paired()) {
    std::shared_ptr<Vantle> self = shared_from_this();
    start_detached("selk-seat-pair", [self] { (void)self->sync_household(true); });
  }
  return saved;
}

json::Value Vantle::cloud_status() { return cloud_status_value(store_->load(), seat_status_.snapshot()); }

void Vantle::report_tamper_async(std::vector<TamperEvent> events) {
  if (options_.household.tamper) return options_.household.tamper(std::move(events));
  if (events.empty()) return;
  const int64_t now = base::clamp_epoch_ms(clock().now_ms());
  for (const TamperEvent& event : events) {
    (void)with_engine([&](std::unique_ptr<engine::Engine>& e) {
      if (!e) return;
      e->raise_clock_ms(now);
      e->note(now, "Tamper: " + std::string(base::json::enum_text(event.kind)));
    });
  }
  std::optional<SeatCredential> credential = seat_credential(store_->load());
  if (!credential) return;
  std::shared_ptr<Vantle> self = shared_from_this();
  start_detached("selk-seat-tamper", [self, credential = *credential, events = std::move(events)] {
    if (std::optional<ConvexError> failed = report_tamper(credential, events, self->options_.convex)) {
      (void)self->note_sync_outcome("tamper report", *failed);
    }
  });
}

void Vantle::report_incident_async(std::string summary, uint8_t level, int64_t timestamp_ms) {
  if (options_.household.incident)
    return options_.household.incident(std::move(summary), level, timestamp_ms);
  std::optional<SeatCredential> credential = seat_credential(store_->load());
  if (!credential) return;
  std::shared_ptr<Vantle> self = shared_from_this();
  start_detached("selk-seat-incident", [self, credential = *credential, summary = std::move(summary), level,
                                        timestamp_ms] {
    send_incident_report(
        credential, summary, level, timestamp_ms,
        [&](std::string_view step, const ConvexError& e) { (void)self->note_sync_outcome(step, e); },
        self->options_.convex);
  });
}

void Vantle::sync_timeline_async(uint64_t session, std::vector<engine::TimelineEntry> entries,
                                 std::optional<TimelineScreenshots> screenshots) {
  if (options_.household.timeline) {
    return options_.household.timeline(session, std::move(entries), std::move(screenshots));
  }
  const VantleConfig config = store_->load();
  if (config.data_collection == DataCollection::kInterventions) return;
  if (config.data_collection == DataCollection::kObservations) screenshots.reset();
  std::optional<SeatCredential> credential = seat_credential(config);
  if (!credential) return;
  if (entries.empty() && !screenshots) return;
  std::string session_text = timeline_session_text(session, clock().now_ms());
  std::shared_ptr<Vantle> self = shared_from_this();
  start_detached(
      "selk-seat-timeline", [self, credential = *credential, session_text = std::move(session_text),
                             entries = std::move(entries), screenshots = std::move(screenshots)] {
        send_timeline_report(
            credential, session_text, entries, screenshots, self->options_.encode_frame,
            [&](std::string_view step, const ConvexError& e) { (void)self->note_sync_outcome(step, e); },
            self->options_.convex);
      });
}

}  // namespace selk::vantle

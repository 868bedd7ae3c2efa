#include "vantle/runtime/guardian_protector.h"

#include <algorithm>

#include "base/clock.h"

namespace selk::vantle {
namespace {

std::string tamper_key(const TamperEvent& event) {
  return std::string(base::json::enum_text(event.kind)) + '\n' + event.detail + '\n' +
         std::to_string(event.at_ms);
}

}  // namespace

ProtectionReport GuardianProtector::apply(const ProtectionPolicy& policy) {
  GuardianResult result = client_->request(ApplyProtectionRequest{policy, std::nullopt});
  if (auto* answer = std::get_if<GuardianToApp>(&result)) {
    if (auto* report = std::get_if<ReportAnswer>(answer)) return std::move(report->report);
  }
  const GuardianError error = std::holds_alternative<GuardianError>(result)
                                  ? std::get<GuardianError>(result)
                                  : unexpected_answer(std::get<GuardianToApp>(result));
  ProtectionReport report;
  report.version = policy.version;
  const Applied state =
      error.kind == GuardianError::Kind::kTransport ? Applied::kNeedsSetup : Applied::kFailed;
  report.items.push_back({"guardian", state, error.display()});
  return report;
}

std::vector<TamperEvent> GuardianProtector::tamper_events() {
  std::vector<TamperEvent> events = client_->take_pushed_tamper();
  bool poll_due = false;
  {
    std::lock_guard lock(client_->tamper_poll_mutex());
    TamperPoll& poll = client_->tamper_poll();
    const auto now = std::chrono::steady_clock::now();
    if (now - poll.last_poll >= poll_interval_) {
      poll.last_poll = now;
      poll_due = true;
    }
  }
  if (poll_due && client_->link().connected.load()) {
    GuardianResult result = client_->request(StatusRequest{});
    if (auto* answer = std::get_if<GuardianToApp>(&result)) {
      if (auto* status = std::get_if<StatusAnswer>(answer)) {
        std::move(status->tamper.begin(), status->tamper.end(), std::back_inserter(events));
      }
    }
  }
  {
    std::lock_guard lock(client_->tamper_poll_mutex());
    TamperPoll& poll = client_->tamper_poll();
    std::erase_if(events, [&poll](const TamperEvent& event) {
      if (event.at_ms < poll.since_ms) return true;
      std::string key = tamper_key(event);
      if (std::find(poll.seen.begin(), poll.seen.end(), key) != poll.seen.end()) return true;
      poll.seen.push_back(std::move(key));
      if (poll.seen.size() > kTamperSeenKeys) poll.seen.pop_front();
      return false;
    });
  }
  if (client_->link().answered.load() && client_->take_lost()) {
    events.push_back(TamperEvent{TamperKind::kGuardianStopped, base::SystemClock::instance().now_ms(),
                                 "the guardian stopped answering", false});
  }
  return events;
}

ProtectorStatus GuardianProtector::status() {
  GuardianResult result = client_->request(StatusRequest{});
  if (auto* answer = std::get_if<GuardianToApp>(&result)) {
    if (auto* status = std::get_if<StatusAnswer>(answer)) return std::move(status->status);
  }
  const GuardianError error = std::holds_alternative<GuardianError>(result)
                                  ? std::get<GuardianError>(result)
                                  : unexpected_answer(std::get<GuardianToApp>(result));
  ProtectorStatus status;
  status.present = false;
  status.kind = "not installed";
  status.needs.push_back("Install Selk's guardian service (" + error.display() + ")");
  return status;
}

}  // namespace selk::vantle

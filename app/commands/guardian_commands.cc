#include "app/commands/guardian_commands.h"

#include <optional>
#include <utility>

#include "vantle/runtime/guardian_link.h"

namespace selk::app {
namespace {

namespace json = base::json;
using vantle::Applied;
using vantle::AppliedItem;
using vantle::ProtectionReport;

const AppliedItem* first_item(const ProtectionReport& report, std::string_view id) {
  for (const AppliedItem& item : report.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The lockdown request's report, or the link's sentence.
base::Result<ProtectionReport> send_lockdown(vantle::GuardianClient& client,
                                             vantle::LockdownRequest request) {
  vantle::GuardianResult result = client.request(vantle::AppToGuardian(std::move(request)));
  if (const auto* error = std::get_if<vantle::GuardianError>(&result)) return base::Error(error->display());
  const vantle::GuardianToApp& answer = std::get<vantle::GuardianToApp>(result);
  if (const auto* report = std::get_if<vantle::ReportAnswer>(&answer)) return report->report;
  return base::Error(vantle::unexpected_answer(answer).display());
}

const std::string* string_arg(const CommandCall& call) { return std::get_if<std::string>(&call.args.at(0)); }

json::Value watchdog_status_value(bool linked) {
  if (!linked) return json::Object{{"feature_compiled", false}, {"running", false}};
  return json::Object{{"feature_compiled", true}, {"running", true}, {"guardian", true}};
}

}  // namespace

base::Result<json::Value> lockdown_result(const ProtectionReport& report) {
  for (const AppliedItem& item : report.items) {
    if (item.state != Applied::kFailed) continue;
    std::string text = item.detail;
    if (first_item(report, "lockdown.rolled_back") != nullptr) text += kStepsUndone;
    return base::Error(std::move(text));
  }
  json::Array steps;
  for (const AppliedItem& item : report.items) steps.emplace_back(item.id);
  return json::Value(json::Object{{"ok", true}, {"steps", json::Value(std::move(steps))}});
}

json::Value lockdown_status_value(const ProtectionReport& report) {
  const AppliedItem* on = first_item(report, "lockdown.admin_transfer");
  const AppliedItem* ready = first_item(report, "lockdown.ready");
  const bool is_ready = ready != nullptr && ready->state == Applied::kOn;
  return json::Object{{"available", true},
                      {"on", on != nullptr && on->state == Applied::kOn},
                      {"ready", is_ready},
                      {"reason", ready != nullptr && !is_ready ? json::Value(ready->detail) : json::Value()},
                      {"needs_password", false}};
}

void add_guardian_commands(CommandBodies& bodies, const CommandContext& context) {
  auto o = std::make_shared<const CommandContext>(context);

  bodies.set("lockdown_status", [o](CommandCall&) -> base::Result<json::Value> {
    std::shared_ptr<vantle::GuardianClient> client = o->guardian();
    if (!client) {
      return json::Value(json::Object{{"available", false},
                                      {"on", false},
                                      {"ready", false},
                                      {"reason", kLockdownNeedsGuardian},
                                      {"needs_password", false}});
    }
    SELK_ASSIGN_OR_RETURN(ProtectionReport report, send_lockdown(*client, {"status", "", std::nullopt}));
    return lockdown_status_value(report);
  });

  bodies.set("lockdown_apply", [o](CommandCall& call) -> base::Result<json::Value> {
    std::shared_ptr<vantle::GuardianClient> client = o->guardian();
    if (!client) return base::Error(std::string(kLockdownNeedsGuardian));
    const std::string* password = string_arg(call);
    SELK_ASSIGN_OR_RETURN(ProtectionReport report,
                          send_lockdown(*client, {"apply", password ? *password : "", std::nullopt}));
    return lockdown_result(report);
  });

  bodies.set("lockdown_off", [o](CommandCall& call) -> base::Result<json::Value> {
    std::shared_ptr<vantle::Vantle> v = o->runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    // The gate speaks first: a closed gate is the answer even where no guardian is installed.
    SELK_ASSIGN_OR_RETURN(vantle::GateTicket ticket, v->gate_ticket("break_glass"));
    std::shared_ptr<vantle::GuardianClient> client = o->guardian();
    if (!client) return base::Error(std::string(kLockdownNeedsGuardian));
    const std::string* password = string_arg(call);
    SELK_ASSIGN_OR_RETURN(
        ProtectionReport report,
        send_lockdown(*client, {"break_glass", password ? *password : "", std::move(ticket)}));
    return lockdown_result(report);
  });

  bodies.set("watchdog_status", [o](CommandCall&) -> base::Result<json::Value> {
    return watchdog_status_value(o->guardian() != nullptr);
  });

  bodies.set("watchdog_install", [o](CommandCall&) -> base::Result<json::Value> {
    if (!o->guardian()) return base::Error(std::string(kRelaunchAgentMacOnly));
    return watchdog_status_value(true);
  });

  bodies.set("vantle_uninstall", [o](CommandCall&) -> base::Result<json::Value> {
    std::shared_ptr<vantle::Vantle> v = o->runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    SELK_ASSIGN_OR_RETURN(vantle::GateTicket ticket, v->gate_ticket("uninstall"));
    auto removed = [&v](bool guardian, std::string_view next) {
      v->stop_monitor();
      return json::Value(
          json::Object{{"removed", true}, {"guardian", guardian}, {"next", std::string(next)}});
    };
    std::shared_ptr<vantle::GuardianClient> client = o->guardian();
    if (!client) return removed(false, kUninstallStoppedNext);
    SELK_ASSIGN_OR_RETURN(UninstallerStart start,
                          start_uninstaller(o->uninstall_launcher(), o->code_signing(), ticket, o->now_ms()));
    if (start == UninstallerStart::kStarted) return removed(true, kUninstallerStartedNext);
    SELK_TRY(client->uninstall(ticket));
    return removed(true, kGuardianRemovedNext);
  });

  bodies.set("watchdog_uninstall", [o](CommandCall&) -> base::Result<json::Value> {
    std::shared_ptr<vantle::Vantle> v = o->runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    SELK_TRY(v->gate_ticket("watchdog_uninstall"));
    return json::Value();
  });
}

}  // namespace selk::app

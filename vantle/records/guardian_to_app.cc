#include "vantle/records/guardian_to_app.h"

#include "vantle/records/debug_text.h"

namespace selk::vantle {
namespace {

std::string tamper_list(const std::vector<TamperEvent>& events) {
  std::string out = "[";
  for (size_t i = 0; i < events.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(events[i]);
  }
  out += ']';
  return out;
}

struct Render {
  std::string operator()(const WelcomeAnswer& a) const {
    std::string out = "Welcome { protocol: " + std::to_string(a.protocol) + ", guardian_version: ";
    append_debug_quoted(out, a.guardian_version);
    out += ", status: " + debug_text(a.status) + " }";
    return out;
  }
  std::string operator()(const OkAnswer&) const { return "Ok"; }
  std::string operator()(const ReportAnswer& a) const {
    return "Report { report: " + debug_text(a.report) + " }";
  }
  std::string operator()(const StatusAnswer& a) const {
    return "Status { status: " + debug_text(a.status) + ", tamper: " + tamper_list(a.tamper) + " }";
  }
  std::string operator()(const TamperAnswer& a) const {
    return "Tamper { event: " + debug_text(a.event) + " }";
  }
  std::string operator()(const GateAnswer& a) const { return "Gate { state: " + debug_text(a.state) + " }"; }
  std::string operator()(const TicketAnswer& a) const {
    return "Ticket { ticket: " + debug_text(a.ticket) + ", state: " + debug_text(a.state) + " }";
  }
  std::string operator()(const SettingsAnswer& a) const {
    std::string out = "Settings { settings: " + base::json::to_compact_text(a.settings);
    out += ", version: " + std::to_string(a.version) + ", hash: ";
    append_debug_quoted(out, a.hash);
    out += " }";
    return out;
  }
  std::string operator()(const ErrorAnswer& a) const {
    std::string out = "Error { code: ";
    append_debug_quoted(out, a.code);
    out += ", message: ";
    append_debug_quoted(out, a.message);
    out += " }";
    return out;
  }
};

}  // namespace

base::Result<GuardianToApp> read_guardian_to_app(const base::json::Value& msg) {
  return base::json::from_value<GuardianToApp>(msg);
}

base::Result<GuardianToApp> read_guardian_to_app_text(std::string_view msg) {
  return base::json::from_text<GuardianToApp>(msg, base::json::kLineReading);
}

std::string_view answer_kind(const GuardianToApp& answer) {
  return base::json::Codec<GuardianToApp>::kind_name(answer);
}

std::string debug_text(const GuardianToApp& answer) { return std::visit(Render{}, answer); }

}  // namespace selk::vantle

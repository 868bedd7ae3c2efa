#include "vantle/access/access_status.h"

#include "base/codec.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vantle/access/local_gate.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/config/schedule_window.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

namespace {

base::json::Value optional_ms(const std::optional<std::int64_t>& ms) {
  return ms ? base::json::Value(*ms) : base::json::Value();
}

// The words of the sentence as written, less those that are only punctuation.
base::json::Value sentence_words(const std::string& text) {
  base::json::Array words;
  std::size_t i = 0, start = std::string::npos;
  auto flush = [&](std::size_t end) {
    if (start == std::string::npos) return;
    std::string_view word = std::string_view(text).substr(start, end - start);
    if (!normalize_sentence(word).empty()) words.emplace_back(word);
    start = std::string::npos;
  };
  while (i < text.size()) {
    const base::DecodedChar d = base::decode_utf8_at(text, i);
    if (d.valid && base::is_white_space(d.value)) {
      flush(i);
    } else if (start == std::string::npos) {
      start = i;
    }
    i += d.length;
  }
  flush(text.size());
  return words;
}

}  // namespace

base::json::Value access_status_json(const VantleConfig& config, const GateState& state,
                                     std::optional<std::int64_t> requested_at_ms, std::int64_t now_ms,
                                     const base::UtcOffsetFn& utc_offset) {
  using base::json::Object;
  using base::json::Value;
  const AccessSettings& access = config.access;
  const bool paired = config.is_paired();

  Object delayed{{"enabled", access.delayed_enabled},
                 {"delay_mins", access.delay_mins},
                 {"window_mins", access.window_mins},
                 {"requested_at_ms", Value()},
                 {"opens_at_ms", Value()},
                 {"expires_at_ms", Value()},
                 {"window_open", false}};
  if (requested_at_ms) {
    const std::int64_t opens = *requested_at_ms + static_cast<std::int64_t>(access.delay_mins) * 60'000;
    const std::int64_t expires = opens + static_cast<std::int64_t>(access.window_mins) * 60'000;
    if (now_ms < expires) {
      delayed.set("requested_at_ms", *requested_at_ms);
      delayed.set("opens_at_ms", opens);
      delayed.set("expires_at_ms", expires);
      delayed.set("window_open", now_ms >= opens);
    }
  }

  Object scheduled{{"enabled", access.scheduled_enabled},
                   {"open", false},
                   {"next_start_ms", Value()},
                   {"next_end_ms", Value()}};
  if (access.scheduled_enabled) {
    const ScheduleStatus s = schedule_window_open(utc_offset, access.schedules, now_ms);
    scheduled.set("open", s.open);
    scheduled.set("next_start_ms", optional_ms(s.next_start_ms));
    scheduled.set("next_end_ms", optional_ms(s.next_end_ms));
  }

  Value cloud;
  if (paired) {
    const std::optional<CloudPolicyMeta>& policy = config.cloud_policy;
    cloud = Object{{"garden_name", config.seat->garden_name},
                   {"seat_id", config.seat->seat_id},
                   {"allow_local_pause", policy && policy->allow_local_pause},
                   {"policy_version", policy ? Value(policy->version) : Value()},
                   {"policy_applied_at_ms", policy ? optional_ms(policy->applied_at_ms) : Value()}};
  }

  base::json::Array methods;
  for (const std::string& m : state.methods) methods.emplace_back(m);

  return Object{
      {"governance", paired ? "cloud" : "self"},
      {"protected", !paired && gate_protected(config)},
      {"unlocked", state.open_until_ms.has_value()},
      {"unlocked_until_ms", optional_ms(state.open_until_ms)},
      {"locked_out_until_ms", optional_ms(state.locked_out_until_ms)},
      {"session_ms", kGateOpenMs},
      {"settings", base::json::to_value(access)},
      {"methods", std::move(methods)},
      {"has_password", config.password.has_value()},
      {"has_sentence", config.sentence.has_value()},
      {"sentence_words",
       config.sentence && config.sentence_text ? sentence_words(*config.sentence_text) : Value()},
      {"delayed", std::move(delayed)},
      {"scheduled", std::move(scheduled)},
      {"cloud", std::move(cloud)},
  };
}

}  // namespace selk::vantle

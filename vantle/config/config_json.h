// The JSON forms of the settings record and of the records it holds (protection policy, access,
// pass records, seat and household policy state), for the record codec (base/codec.h). Include this
// wherever these records are read or written.
//
// Reading follows the codec's rules: keys matched exactly, unknown keys skipped, a null only for an
// optional field, integers refused outside their width, enumerations by their exact texts, and the
// array form by field order. What differs per record:
// - VantleConfig, Cadence, LadderSettings, SiteRules, ProtectionPolicy and its sections,
//   AccessSettings: no key is required. An absent `version` of VantleConfig reads as 0 (the older
//   layout), although a new record carries 1.
// - AccessSchedule and PasswordRecord: every key is required. SeatConfig: `convex_url` and
//   `seat_id`. CloudPolicyMeta: `version`. SeatCredential: all three.
// Writing: every field in declaration order, except that VantleConfig leaves out `llm`, `password`,
// `sentence`, `sentence_text`, `seat` and `cloud_policy` when absent and SiteRules leaves out
// `db_path` and `db_public_key` when absent; CloudPolicyMeta writes null for its absent options.
//
// Secrets pass through as they are held: the keys and the device token in plain, the pass records
// as their Base64 hashes. The settings store, not this codec, protects them in the file.
#pragma once

#include "base/codec.h"
#include "engine/serialization.h"
#include "inference/config_json.h"
#include "vantle/config/access_settings.h"
#include "vantle/config/password_record.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

namespace json = base::json;

// ---- Protection policy --------------------------------------------------------------------------

constexpr auto json_record(json::Tag<DnsFilter>) {
  return json::record<DnsFilter>("DnsFilter", json::defaulted("enabled", &DnsFilter::enabled),
                                 json::defaulted("block_categories", &DnsFilter::block_categories),
                                 json::defaulted("block_domains", &DnsFilter::block_domains),
                                 json::defaulted("allow_domains", &DnsFilter::allow_domains),
                                 json::defaulted("safe_search", &DnsFilter::safe_search),
                                 json::defaulted("block_encrypted_dns", &DnsFilter::block_encrypted_dns));
}

constexpr auto json_record(json::Tag<BrowserPolicy>) {
  return json::record<BrowserPolicy>(
      "BrowserPolicy", json::defaulted("block_private", &BrowserPolicy::block_private),
      json::defaulted("safe_search", &BrowserPolicy::safe_search),
      json::defaulted("disable_browser_dns", &BrowserPolicy::disable_browser_dns),
      json::defaulted("block_unmanaged_browsers", &BrowserPolicy::block_unmanaged_browsers));
}

constexpr auto json_record(json::Tag<Hardening>) {
  return json::record<Hardening>("Hardening", json::defaulted("block_uninstall", &Hardening::block_uninstall),
                                 json::defaulted("no_safe_boot", &Hardening::no_safe_boot),
                                 json::defaulted("no_factory_reset", &Hardening::no_factory_reset),
                                 json::defaulted("no_debugging", &Hardening::no_debugging),
                                 json::defaulted("no_add_user", &Hardening::no_add_user),
                                 json::defaulted("no_unknown_sources", &Hardening::no_unknown_sources),
                                 json::defaulted("no_config_vpn", &Hardening::no_config_vpn),
                                 json::defaulted("no_config_date_time", &Hardening::no_config_date_time),
                                 json::defaulted("no_usb_file_transfer", &Hardening::no_usb_file_transfer),
                                 json::defaulted("no_tethering", &Hardening::no_tethering));
}

constexpr auto json_record(json::Tag<AppRules>) {
  return json::record<AppRules>("AppRules", json::defaulted("blocked", &AppRules::blocked),
                                json::defaulted("hold_new", &AppRules::hold_new),
                                json::defaulted("approved", &AppRules::approved),
                                json::defaulted("protected", &AppRules::protected_));
}

constexpr auto json_record(json::Tag<ProtectionPolicy>) {
  return json::record<ProtectionPolicy>(
      "ProtectionPolicy", json::defaulted("version", &ProtectionPolicy::version),
      json::defaulted("level", &ProtectionPolicy::level), json::defaulted("dns", &ProtectionPolicy::dns),
      json::defaulted("browsers", &ProtectionPolicy::browsers),
      json::defaulted("hardening", &ProtectionPolicy::hardening),
      json::defaulted("apps", &ProtectionPolicy::apps),
      json::defaulted("hold_when_blind", &ProtectionPolicy::hold_when_blind),
      json::defaulted("blind_grace_secs", &ProtectionPolicy::blind_grace_secs));
}

// ---- Access records -----------------------------------------------------------------------------

constexpr auto json_record(json::Tag<AccessSchedule>) {
  return json::record<AccessSchedule>("AccessSchedule", json::required("weekday", &AccessSchedule::weekday),
                                      json::required("hour", &AccessSchedule::hour),
                                      json::required("minute", &AccessSchedule::minute),
                                      json::required("duration_mins", &AccessSchedule::duration_mins));
}

constexpr auto json_record(json::Tag<AccessSettings>) {
  return json::record<AccessSettings>(
      "AccessSettings", json::defaulted("password_enabled", &AccessSettings::password_enabled),
      json::defaulted("sentence_enabled", &AccessSettings::sentence_enabled),
      json::defaulted("delayed_enabled", &AccessSettings::delayed_enabled),
      json::defaulted("delay_mins", &AccessSettings::delay_mins),
      json::defaulted("window_mins", &AccessSettings::window_mins),
      json::defaulted("scheduled_enabled", &AccessSettings::scheduled_enabled),
      json::defaulted("schedules", &AccessSettings::schedules));
}

constexpr auto json_record(json::Tag<PasswordRecord>) {
  return json::record<PasswordRecord>("PasswordRecord", json::required("salt_b64", &PasswordRecord::salt_b64),
                                      json::required("hash_b64", &PasswordRecord::hash_b64));
}

// ---- Seat and household policy state ------------------------------------------------------------

constexpr auto json_record(json::Tag<SeatConfig>) {
  return json::record<SeatConfig>("SeatConfig", json::required("convex_url", &SeatConfig::convex_url),
                                  json::required("seat_id", &SeatConfig::seat_id),
                                  json::defaulted("device_token", &SeatConfig::device_token),
                                  json::defaulted("garden_name", &SeatConfig::garden_name));
}

constexpr auto json_record(json::Tag<SeatCredential>) {
  return json::record<SeatCredential>("SeatCredential",
                                      json::required("convex_url", &SeatCredential::convex_url),
                                      json::required("seat_id", &SeatCredential::seat_id),
                                      json::required("device_token", &SeatCredential::device_token));
}

constexpr auto json_record(json::Tag<CloudPolicyMeta>) {
  return json::record<CloudPolicyMeta>(
      "CloudPolicyMeta", json::required("version", &CloudPolicyMeta::version),
      json::optional_null("applied_at_ms", &CloudPolicyMeta::applied_at_ms),
      json::defaulted("allow_local_pause", &CloudPolicyMeta::allow_local_pause),
      json::optional_null("profile_name", &CloudPolicyMeta::profile_name),
      json::defaulted("decider_key_from_cloud", &CloudPolicyMeta::decider_key_from_cloud),
      json::defaulted("llm_key_from_cloud", &CloudPolicyMeta::llm_key_from_cloud),
      json::defaulted("decider_delivered", &CloudPolicyMeta::decider_delivered),
      json::defaulted("llm_delivered", &CloudPolicyMeta::llm_delivered));
}

// ---- The settings record ------------------------------------------------------------------------

constexpr auto json_record(json::Tag<Cadence>) {
  return json::record<Cadence>("Cadence", json::defaulted("text_check_ms", &Cadence::text_check_ms),
                               json::defaulted("screen_check", &Cadence::screen_check),
                               json::defaulted("screen_check_secs", &Cadence::screen_check_secs));
}

constexpr auto json_record(json::Tag<LadderSettings>) {
  return json::record<LadderSettings>("LadderSettings",
                                      json::defaulted("lock_base_secs", &LadderSettings::lock_base_secs),
                                      json::defaulted("cooldown_secs", &LadderSettings::cooldown_secs));
}

constexpr auto json_record(json::Tag<SiteRules>) {
  return json::record<SiteRules>("SiteRules", json::defaulted("enabled", &SiteRules::enabled),
                                 json::defaulted("block_categories", &SiteRules::block_categories),
                                 json::defaulted("block_domains", &SiteRules::block_domains),
                                 json::defaulted("allow_domains", &SiteRules::allow_domains),
                                 json::optional_omitted("db_path", &SiteRules::db_path),
                                 json::optional_omitted("db_public_key", &SiteRules::db_public_key));
}

// The fields of VantleConfig; the record's codec below adds the absent `version` of 0.
constexpr auto vantle_config_fields() {
  return json::record<VantleConfig>(
      "VantleConfig", json::defaulted("version", &VantleConfig::version),
      json::defaulted("setup_complete", &VantleConfig::setup_complete),
      json::defaulted("intention", &VantleConfig::intention),
      json::defaulted("strictness", &VantleConfig::strictness),
      json::defaulted("decider", &VantleConfig::decider), json::optional_omitted("llm", &VantleConfig::llm),
      json::defaulted("llm_mode", &VantleConfig::llm_mode),
      json::defaulted("cadence", &VantleConfig::cadence), json::defaulted("ladder", &VantleConfig::ladder),
      json::defaulted("allow_message", &VantleConfig::allow_message),
      json::defaulted("capture_keystrokes", &VantleConfig::capture_keystrokes),
      json::defaulted("sites", &VantleConfig::sites),
      json::defaulted("protection", &VantleConfig::protection),
      json::defaulted("data_collection", &VantleConfig::data_collection),
      json::defaulted("a11y_text", &VantleConfig::a11y_text),
      json::defaulted("a11y_live", &VantleConfig::a11y_live),
      json::defaulted("battery_saver", &VantleConfig::battery_saver),
      json::defaulted("access", &VantleConfig::access),
      json::optional_omitted("password", &VantleConfig::password),
      json::optional_omitted("sentence", &VantleConfig::sentence),
      json::optional_omitted("sentence_text", &VantleConfig::sentence_text),
      json::optional_omitted("seat", &VantleConfig::seat),
      json::optional_omitted("cloud_policy", &VantleConfig::cloud_policy));
}

}  // namespace selk::vantle

namespace selk::base::json {

// VantleConfig is read like any record, except that a record without `version` is version 0 while
// a new record (what reading starts from) is version 1.
template <>
struct Codec<vantle::VantleConfig> {
  static std::string expected() { return "struct VantleConfig"; }
  static Status read(const Value& v, vantle::VantleConfig& out) {
    constexpr auto spec = vantle::vantle_config_fields();
    vantle::VantleConfig record;
    record.version = 0;
    Status st;
    if (const Object* o = v.object_if()) {
      st = codec_detail::read_members<vantle::VantleConfig>(spec, *o, record);
    } else if (const Array* a = v.array_if()) {
      st = codec_detail::read_elements<vantle::VantleConfig>(spec, a->data(), a->size(), record);
    } else {
      return codec_detail::invalid_type(v, expected());
    }
    SELK_TRY(st);
    out = std::move(record);
    return ok_status();
  }
  static Status read(TextReader& r, vantle::VantleConfig& out) {
    constexpr auto spec = vantle::vantle_config_fields();
    vantle::VantleConfig record;
    record.version = 0;
    char c = r.peek();
    if (c == '{') {
      SELK_TRY(codec_detail::read_members_text<vantle::VantleConfig>(spec, r, record));
    } else if (c == '[') {
      SELK_TRY(r.begin_array());
      SELK_TRY(codec_detail::read_elements_text<vantle::VantleConfig>(spec, r, 0, record));
    } else {
      size_t at = r.offset();
      Value v;
      SELK_TRY(r.read_value(v));
      return r.error_at(at, codec_detail::invalid_type(v, expected()).message());
    }
    out = std::move(record);
    return ok_status();
  }
  template <typename Sink>
  static void write(Sink& s, const vantle::VantleConfig& v) {
    s.begin_object();
    codec_detail::write_fields(s, vantle::vantle_config_fields(), v);
    s.end_object();
  }
};

}  // namespace selk::base::json

// The app's settings record, kept in `vantle.json`, with its own sections (cadence, ladder timing,
// site rules), its ordered enumerations and the derived answers that other parts of the app ask.
//
// Secrets: `decider.api_key` and `llm->api_key` (the models' keys), `seat->device_token` (the
// household credential), and the salted hashes in `password` and `sentence`. Never log or show them;
// the settings view hides them.
//
// A plain value, copied often (the monitor loop takes a copy on every pass): it holds only texts,
// short lists and small records, never a large or shared buffer. Any thread may use its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "engine/pact.h"
#include "engine/serialization.h"
#include "inference/byok_config.h"
#include "inference/decider_config.h"
#include "vantle/config/access_settings.h"
#include "vantle/config/password_record.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"

namespace selk::vantle {

using inference::ByokConfig;
using inference::DeciderConfig;
using inference::DeciderProvider;

// The settings' strictness is the engine's own, ordered lowest first: gentle < firm < strict. Its
// name and JSON text are the engine's (engine::label, engine/serialization.h).
using Firmness = engine::Strictness;
// When the language-model judge is asked: never, or when the decision is uncertain.
enum class LlmMode : uint8_t { kOff = 0, kUnsure = 1 };
// What the paired household receives, ordered lowest first: no timeline entries, entries without
// screenshots, entries with screenshots.
enum class DataCollection : uint8_t { kInterventions = 0, kObservations = 1, kScreenshots = 2 };

constexpr auto json_enum(base::json::Tag<LlmMode>) {
  return base::json::enumeration<LlmMode>({{LlmMode::kOff, "off"}, {LlmMode::kUnsure, "unsure"}});
}
constexpr auto json_enum(base::json::Tag<DataCollection>) {
  return base::json::enumeration<DataCollection>({{DataCollection::kInterventions, "interventions"},
                                                  {DataCollection::kObservations, "observations"},
                                                  {DataCollection::kScreenshots, "screenshots"}});
}
constexpr std::string_view llm_mode_name(LlmMode value) { return base::json::enum_text(value); }
constexpr std::string_view data_collection_name(DataCollection value) { return base::json::enum_text(value); }

// Lenient reading for the older settings layout and household policies: trims Unicode White_Space,
// lower-cases ASCII letters, then matches one of the three names; anything else gives nullopt.
std::optional<DataCollection> parse_data_collection(std::string_view text);

// How often the monitor loop checks. The runtime clamps the values when it uses them; the record
// keeps them as stored.
struct Cadence {
  uint64_t text_check_ms = 1000;
  bool screen_check = true;
  uint64_t screen_check_secs = 5;

  friend bool operator==(const Cadence&, const Cadence&) = default;
};

struct LadderSettings {
  uint64_t lock_base_secs = 30;
  uint64_t cooldown_secs = 5;

  friend bool operator==(const LadderSettings&, const LadderSettings&) = default;
};

// The list that a new record and a site-rules section without `block_categories` block: "adult".
std::vector<std::string> default_block_categories();

struct SiteRules {
  bool enabled = true;
  std::vector<std::string> block_categories = default_block_categories();
  std::vector<std::string> block_domains;
  std::vector<std::string> allow_domains;
  std::optional<std::string> db_path;        // a domain-database file to open instead of the default
  std::optional<std::string> db_public_key;  // its pinned Ed25519 key, Base64 of 32 bytes

  friend bool operator==(const SiteRules&, const SiteRules&) = default;
};

// A default-constructed record is a new record (`version` 1). A stored record without `version`
// reads as version 0, which the settings store takes for the older layout.
struct VantleConfig {
  uint32_t version = 1;
  bool setup_complete = false;
  std::string intention;  // stored as entered
  Firmness strictness = Firmness::kFirm;
  DeciderConfig decider;
  std::optional<ByokConfig> llm;
  LlmMode llm_mode = LlmMode::kOff;
  Cadence cadence;
  LadderSettings ladder;
  bool allow_message = true;  // with the judge's own allow_message: may it answer by message
  bool capture_keystrokes = false;
  SiteRules sites;
  ProtectionPolicy protection;
  DataCollection data_collection = DataCollection::kInterventions;
  bool a11y_text = true;
  bool a11y_live = true;
  bool battery_saver = false;
  AccessSettings access;
  std::optional<PasswordRecord> password;
  std::optional<PasswordRecord> sentence;
  std::optional<std::string> sentence_text;  // the pass-sentence as entered, blanks collapsed
  std::optional<SeatConfig> seat;
  std::optional<CloudPolicyMeta> cloud_policy;

  // The language-model settings in force, or nullptr: only while unpaired, with a decider that is
  // not on-device, `llm_mode` unsure and `llm` free of faults. Points into this record.
  const ByokConfig* active_llm() const;

  // A seat is present whose `seat_id` and `device_token` are not blank.
  bool is_paired() const;

  // What the household leaves behind when it revokes this PC's credential: `cloud_policy` and
  // `seat` go; the decider's key goes when the household delivered it, a `selk` decider (reached
  // only through the household) becomes the default decider keeping its `send_screenshot`, and the
  // language-model key goes when the household delivered it. Every other setting, the governed
  // ones included, stays as the household last set it.
  void forget_household();

  // Paired, or the on-device decider, or a decider whose direct settings are complete.
  bool decider_ready() const;

  // The on-device decider with one of the nuvel models (exact names), and when paired only while the
  // last household policy delivered the decider choice.
  bool uses_nuvel_model() const;

  friend bool operator==(const VantleConfig&, const VantleConfig&) = default;
};

// ---- JSON forms ----------------------------------------------------------------------------------
// Reading: no key is required; keys matched exactly, unknown keys skipped, a null only for an
// optional field, integers refused outside their width, enumerations by their exact texts, the
// array form by field order. An absent `version` reads as 0 (the older layout), although a new
// record carries 1. Writing: every field in declaration order, except that VantleConfig leaves out
// `llm`, `password`, `sentence`, `sentence_text`, `seat` and `cloud_policy` when absent, and
// SiteRules `db_path` and `db_public_key`. Secrets pass through as held; the settings store, not
// this codec, protects them in the file.

namespace json = base::json;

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

// The guardian's gate file: everything its access gate knows (the key that seals tickets, the
// access settings with the password and pass-sentence records, the pending delayed-access request,
// the open window, wrong attempts and lock-outs, the spent single-use tickets, household
// governance), kept in memory in the guardian's state and persisted as gate.json in its state
// folder. The app's own gate.json is a different record; nothing here touches it.
//
// Secret: `key_b64` seals every ticket, and the password records allow offline guessing. Neither
// is ever logged or shown; gate.json is a private state file.
//
// Thread: the record is read and changed only under the guardian state's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/codec.h"
#include "guardian/common/state/state_file_read.h"
#include "vantle/config/access_settings.h"
#include "vantle/config/password_record.h"

namespace selk::guardian {

inline constexpr std::string_view kGateFile = "gate.json";

// A pending delayed-access request.
struct DelayRequest {
  int64_t requested_ms = 0;  // when it was made, wall clock, Unix epoch milliseconds
  int64_t elapsed_ms = 0;    // guardian run time counted since then

  friend bool operator==(const DelayRequest&, const DelayRequest&) = default;
};

constexpr auto json_record(base::json::Tag<DelayRequest>) {
  namespace json = base::json;
  return json::record<DelayRequest>("DelayRequest",
                                    json::required("requested_ms", &DelayRequest::requested_ms),
                                    json::required("elapsed_ms", &DelayRequest::elapsed_ms));
}

// A redeemed single-use ticket that has not expired yet; in JSON the two-element array
// [mac, expires_ms].
struct SpentTicket {
  std::string mac;  // exactly as it was presented
  int64_t expires_ms = 0;

  friend bool operator==(const SpentTicket&, const SpentTicket&) = default;
};

struct GateFile {
  std::string key_b64;      // Base64 of the 32-byte gate key; empty until the state store makes one
  bool configured = false;  // set by the first accepted configuration, never cleared
  vantle::AccessSettings settings;
  std::optional<vantle::PasswordRecord> password;
  std::optional<vantle::PasswordRecord> sentence;
  std::optional<std::string> sentence_text;  // the pass-sentence as written; not a secret
  std::optional<DelayRequest> delay;
  std::optional<int64_t> open_until_ms;
  uint32_t failures = 0;
  uint32_t lockouts = 0;
  std::optional<int64_t> locked_out_until_ms;
  std::vector<SpentTicket> spent;
  bool cloud_governed = false;  // a household seat is held: the household alone decides

  friend bool operator==(const GateFile&, const GateFile&) = default;
};

}  // namespace selk::guardian

namespace selk::base::json {

template <>
struct Codec<guardian::SpentTicket> {
  using Pair = std::pair<std::string, int64_t>;
  static std::string expected() { return Codec<Pair>::expected(); }
  static Status read(const Value& v, guardian::SpentTicket& out) {
    Pair pair;
    SELK_TRY(Codec<Pair>::read(v, pair));
    out = {std::move(pair.first), pair.second};
    return ok_status();
  }
  static Status read(TextReader& r, guardian::SpentTicket& out) {
    Pair pair;
    SELK_TRY(Codec<Pair>::read(r, pair));
    out = {std::move(pair.first), pair.second};
    return ok_status();
  }
  template <typename Sink>
  static void write(Sink& s, const guardian::SpentTicket& ticket) {
    Codec<Pair>::write(s, Pair(ticket.mac, ticket.expires_ms));
  }
};

}  // namespace selk::base::json

namespace selk::guardian {

constexpr auto json_record(base::json::Tag<GateFile>) {
  namespace json = base::json;
  return json::record<GateFile>(
      "GateFile", json::defaulted("key_b64", &GateFile::key_b64),
      json::defaulted("configured", &GateFile::configured), json::defaulted("settings", &GateFile::settings),
      json::optional_null("password", &GateFile::password),
      json::optional_null("sentence", &GateFile::sentence),
      json::optional_null("sentence_text", &GateFile::sentence_text),
      json::optional_null("delay", &GateFile::delay),
      json::optional_null("open_until_ms", &GateFile::open_until_ms),
      json::defaulted("failures", &GateFile::failures), json::defaulted("lockouts", &GateFile::lockouts),
      json::optional_null("locked_out_until_ms", &GateFile::locked_out_until_ms),
      json::defaulted("spent", &GateFile::spent),
      json::defaulted("cloud_governed", &GateFile::cloud_governed));
}

// Reads gate.json at `path` (read_state_file: absent, the record, or unreadable; an undecodable file
// is set aside as gate.corrupt). Nothing is range-checked here; missing keys take the defaults.
StateFileRead<GateFile> read_gate_file(const std::string& path);

// The unlock methods the gate offers: "partner" alone when the household governs; otherwise, in
// this order, "password" (enabled and a record set), "sentence" (enabled and a record set),
// "delay" (enabled), "schedule" (enabled and at least one schedule).
std::vector<std::string> gate_methods(const GateFile& gate);

// gate.json as written: pretty JSON, two blanks per level, all 13 keys in order, null for what is
// absent, spent tickets as two-element arrays, nothing after the closing brace.
std::string gate_file_text(const GateFile& gate);

// Sets `gate_saved_ms` to `now_ms` (also when the write then fails) and writes gate.json into
// `state_dir`. A failure is logged as "could not save gate.json: {error}" and otherwise ignored.
void save_gate_file(const GateFile& gate, const std::string& state_dir, int64_t now_ms,
                    int64_t& gate_saved_ms);

}  // namespace selk::guardian

// The decider client: carries one decision-wire request to a remote decision model, directly with
// the person's key or through the household backend's relay, and brings back its answer; with the
// per-client pause that refuses calls locally after answers asking to hold off, `decide` (one whole
// call with its statistics and verdict) and `test_decider` (the connection test).
//
// Errors are `DeciderError`s: a base::Error whose code word is one of the seven kinds below and
// whose sentence is what the person reads (`decider_error_text`).
//
// Transport: every request has an overall limit of 8 seconds; TLS is always verified; redirects
// are followed only within one origin. The key and the device token go only over https, or plain
// http to this PC: anything else is refused before a byte is sent ("plain HTTP is refused: {url}",
// reported as Unreachable, the relay's as "Selk's server: ...").
//
// Texts from outside (excerpts of bodies, the relay's messages) are cut by characters and kept
// valid UTF-8. A client may be shared by threads: the pause is its only shared state, under its
// own lock, never held during network activity; when that lock is poisoned the pause is neither
// checked nor stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/calls/decider_answer.h"
#include "inference/calls/decider_request.h"
#include "inference/calls/judge_log.h"
#include "inference/decider_config.h"
#include "inference/seat_credential.h"

namespace selk::inference {

// Why a decider call gave no answer, in this order.
enum class DeciderErrorKind : uint8_t {
  kNotConfigured,
  kInvalidKey,
  kOutOfQuota,
  kRateLimited,
  kRejected,
  kUnreachable,
  kMalformed,
};

inline constexpr std::string_view kDeciderUnconfigured = "unconfigured";
inline constexpr std::string_view kDeciderInvalidApiKey = "invalid_api_key";
inline constexpr std::string_view kDeciderInsufficientQuota = "insufficient_quota";
inline constexpr std::string_view kDeciderRateLimited = "rate_limited";
inline constexpr std::string_view kDeciderRejected = "rejected";
inline constexpr std::string_view kDeciderUnreachable = "unreachable";
inline constexpr std::string_view kDeciderMalformed = "malformed";

using DeciderError = base::Error;

// "the decider is not configured: {text}", "the decider rejected the API key (HTTP 401)", "the
// decider account is out of quota (HTTP 402)", "the decider is rate-limiting; next check in
// {secs}s", "the decider refused the request (HTTP {status}): {body}", "the decider is
// unreachable: {text}", "the decider's answer could not be read: {text}".
DeciderError decider_not_configured(std::string_view text);
DeciderError decider_invalid_key();
DeciderError decider_out_of_quota();
DeciderError decider_rate_limited(uint64_t seconds);
DeciderError decider_rejected(int status, std::string_view excerpt);
DeciderError decider_unreachable(std::string_view text);
DeciderError decider_malformed(std::string_view text);

std::string_view decider_error_code(DeciderErrorKind kind);
// The kind of an error made above; none for any other error.
std::optional<DeciderErrorKind> decider_error_kind(const DeciderError& error);
inline const std::string& decider_error_text(const DeciderError& error) { return error.message(); }

// The pause, in whole seconds, that an answer asks for: only 429, 503 and 529 pause; a retry-after
// of plain decimal seconds (an optional "+", within 64 bits) counts clamped to 5..120, anything else
// (absent, empty, a date, too large) 20.
std::optional<uint64_t> rate_limit_pause(int status, const std::optional<std::string>& retry_after);

// A body as one line: white-space runs become single blanks, then the first `max_chars`
// characters, valid UTF-8.
std::string body_excerpt(std::string_view body, size_t max_chars);

// What the household relay returned about the upstream call.
struct RelayReply {
  uint16_t status = 0;  // 100..599
  std::optional<std::string> retry_after;
  std::string body;

  friend bool operator==(const RelayReply&, const RelayReply&) = default;
};

// The relay's URL: `convex_url` without its trailing "/" followed by "/api/action"; NotConfigured
// ("the device's Selk server address is missing") unless it begins with "https://" or "http://".
[[nodiscard]] base::Result<std::string> relay_action_url(std::string_view convex_url);

// {"args":{"body":request,"deviceToken":...,"seat":...},"format":"json","path":"decide:relay"}.
base::json::Value relay_envelope(const SeatCredential& seat, const base::json::Value& request);

// Reads the relay action's answer text into a RelayReply, or the error it stands for.
[[nodiscard]] base::Result<RelayReply> read_relay_reply(std::string_view text);

// The first 8 frames as JPEGs 1280 wide, named "screen_{n}" by their position; a frame that fails
// to encode is skipped and the others keep their numbers.
std::vector<DeciderScreenshot> decider_screenshots(const std::vector<engine::RawCaptureRef>& frames);

inline constexpr int64_t kDeciderTimeoutMs = 8'000;

// What a client is built on; tests hand in fakes.
struct DeciderClientOptions {
  std::shared_ptr<base::http::Transport> transport;  // null: the system's
  const base::Clock* clock = nullptr;                // null: the system clock
  JudgeRecords* records = nullptr;                   // null: the process's records
};

class DeciderClient {
 public:
  DeciderClient(DeciderConfig config, std::optional<SeatCredential> household,
                const DeciderClientOptions& options);
  DeciderClient(const DeciderClient&) = delete;
  DeciderClient& operator=(const DeciderClient&) = delete;

  const DeciderConfig& config() const { return config_; }
  const std::optional<SeatCredential>& household() const { return household_; }

  // Refuses calls for `seconds` from now; while it lasts calls give `error`, or without one
  // RateLimited with the seconds left (at least 1).
  void pause_decider(uint64_t seconds, std::optional<DeciderError> error);

  // The exchange: the pause check, then the direct POST or the relay's, and the status mapping.
  [[nodiscard]] base::Result<base::json::Value> send_decider_request(const base::json::Value& body);

  // GET with the decision request's authorization (the connection test's model list).
  [[nodiscard]] base::Result<base::http::Response> get_with_key(const std::string& url) const;

  const base::Clock& clock() const { return clock_; }
  JudgeRecords& records() const { return records_; }

 private:
  struct Pause {
    int64_t until_ms = 0;  // monotonic
    std::optional<DeciderError> error;
  };

  std::optional<DeciderError> paused();
  base::Result<base::json::Value> direct_exchange(const std::string& body);
  base::Result<base::json::Value> household_exchange(const base::json::Value& body);
  base::Result<base::json::Value> map_status(int status, const std::optional<std::string>& retry_after,
                                             const std::string& body);
  base::Result<base::json::Value> relay_failure(DeciderError error);

  const DeciderConfig config_;
  const std::optional<SeatCredential> household_;
  const base::Clock& clock_;
  JudgeRecords& records_;
  base::http::Client http_;

  base::PoisonableCell<std::optional<Pause>> pause_;
};

// A direct client, or NotConfigured with `decider_key_error`'s reason.
[[nodiscard]] base::Result<std::shared_ptr<DeciderClient>> new_direct_decider_client(
    DeciderConfig config, const DeciderClientOptions& options = {});

// A client that relays through the household backend; its config's key is emptied. Fails as
// `relay_action_url` does, then with NotConfigured("this device is not connected to a household")
// when the seat id or device token is blank.
[[nodiscard]] base::Result<std::shared_ptr<DeciderClient>> new_household_decider_client(
    DeciderConfig config, SeatCredential seat, const DeciderClientOptions& options = {});

struct DeciderOutcome {
  Decision decision;
  DeciderVerdict verdict;
  std::optional<engine::Judgment> judgment;  // for an act verdict
  uint64_t latency_ms = 0;
  uint64_t images = 0;
};

// One whole call: screenshots (none when they are switched off or only the text changed), the
// request, the exchange, the reading, one ModelCall recorded (failures too), the verdict.
[[nodiscard]] base::Result<DeciderOutcome> decide(DeciderClient& client, const engine::JudgeRequest& request,
                                                  double none_threshold, double act_threshold);

// The connection test's object: provider, model, url, via, models (direct clients with a models
// URL), ok, and latency_ms, answers, reading or error, code.
base::json::Value test_decider(DeciderClient& client);

}  // namespace selk::inference

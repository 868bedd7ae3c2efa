// The wire to the household's cloud backend (a Convex deployment), shared by the app's household
// link and the guardian's seat client: one call of a named backend function with JSON arguments,
// the upload of a file to the backend's storage, and the reading of the backend's errors.
//
// A call POSTs {"path": "module:function", "args": ..., "format": "json"} as compact JSON to
// "{convex_url}/api/{kind}" with "Content-Type: application/json" and reads {"status": "success",
// "value": ...} or {"status": ..., "errorMessage": ...}. Every call makes its own HTTP client with
// a 15 s limit for the whole exchange and a body limit of 10,485,760 bytes; nothing is shared or
// kept between calls, nothing is retried, nothing is logged.
//
// Errors are `ConvexError`s: a base::Error whose code word is kRevokedCode when the backend refused
// the device credential (ask `is_revoked`), else a plain sentence.
//
// Secret: the device token travels inside `args`; no sentence made here contains the arguments.
// Every function blocks its calling thread; any thread may call any of them, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/http/http.h"
#include "base/json.h"
#include "base/result.h"
#include "vantle/config/seat_config.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

// The backend's words for a device it no longer accepts, and the code word of that error.
inline constexpr std::string_view kRevokedPhrase = "invalid or revoked device credential";
inline constexpr std::string_view kRevokedCode = "revoked";

// A failed backend call: Revoked (code word kRevokedCode) or Other (no code word).
using ConvexError = base::Error;
inline bool is_revoked(const ConvexError& error) { return error.code() == kRevokedCode; }

inline constexpr int64_t kConvexTimeoutMs = 15'000;
inline constexpr size_t kConvexMaxBodyBytes = 10'485'760;
// Backend texts kept in errors are cut to this many characters.
inline constexpr size_t kConvexErrorChars = 300;

// What the tests hand in: the HTTP transport (null: the system's).
struct ConvexOptions {
  std::shared_ptr<base::http::Transport> transport;
};

// The credential of the settings' seat, when both `seat_id` and `device_token` are non-blank after
// trimming (VantleConfig::is_paired); the three values copied as stored. `convex_url` is not
// looked at (an empty one fails at the call).
std::optional<SeatCredential> seat_credential(const VantleConfig& config);

// {"seatId": seat_id, "deviceToken": device_token}: the device's identification in every seat call.
base::json::Value seat_args(const SeatCredential& credential);

// `base` with every member of `extra` set into it, when both are objects; else `base` unchanged.
base::json::Value merge_args(base::json::Value base, const base::json::Value& extra);

// Revoked when `message` contains kRevokedPhrase exactly (letter case as written, anywhere), with
// `message` as its sentence; else Other with `message`.
ConvexError convex_error(std::string_view message);

// The guardian's reading of a failure text: Revoked (its sentence the phrase alone) when the text
// contains the phrase; else Other with the text cut to its first 300 characters.
ConvexError is_revoked_credential(std::string_view text);

// The app's call. `kind` is "query", "mutation" or "action". The address is `convex_url` with white
// space trimmed and every trailing "/" removed; empty: "no Convex URL on the seat". It must be https,
// or plain http to this PC's loopback; anything else fails with the HTTP client's sentence. Results:
// - a request not carried out: the HTTP client's sentence (never Revoked);
// - status 400 or more: "HTTP {status}: {first 300 characters of the body}", Revoked only when it
//   is the backend's own refusal as the guardian's call reads it (a 4xx whose body is a failure
//   answer whose `errorMessage` names the phrase); a 5xx, a plain-text body or a proxy's page is
//   Other whatever it says;
// - a body over 10,485,760 bytes, or not JSON: "bad response: {reason}";
// - `status` "success": `value`, or null without one;
// - otherwise convex_error(`errorMessage`, or "unknown Convex error" when it is not a string).
// Body bytes that are not UTF-8 read as U+FFFD. Every copy of the arguments' `deviceToken` in a
// kept backend text becomes kDeviceTokenMark before the text is cut.
[[nodiscard]] base::Result<base::json::Value> convex_call(std::string_view convex_url, std::string_view kind,
                                                          std::string_view path,
                                                          const base::json::Value& args,
                                                          const ConvexOptions& options = {});

inline constexpr std::string_view kSeatUrlNotHttpsText = "the seat's Convex URL must be https";
// What stands for the device token in a backend text kept in an error.
inline constexpr std::string_view kDeviceTokenMark = "<device-token>";
// The one rule for a seat's backend address, the guardian's: after trimming white space and
// trailing "/", it begins "https://", or "http://" with the host exactly 127.0.0.1 or localhost (a
// port allowed), and its endpoints are URLs the HTTP client takes (base/http/url.h: no user
// information, a port of 1..65535, no blanks, ...).
bool seat_url_acceptable(std::string_view convex_url);

// The guardian's call, on the same wire, with its own checks before any traffic: the address must
// begin "https://", or "http://" with the host exactly 127.0.0.1 or localhost (a port allowed),
// else "the seat's Convex URL must be https"; `kind` must be "query" or "mutation", else "not a
// Convex call kind: {kind}". Revoked only from the backend's own answer: a failure answer (any
// status below 400) whose `errorMessage` names the phrase, or a 4xx whose body is such an answer.
// Any other status of 400 or more is Other "HTTP {status}: {body}" (a body over the limit counts as
// empty), cut to 300 characters, whatever the body says; another failure answer is
// is_revoked_credential of its `errorMessage` or of "unknown Convex error"; "bad response:
// {reason}" for a body that is not JSON. Every copy of the arguments' `deviceToken` in a kept
// backend text becomes kDeviceTokenMark before the text is cut.
[[nodiscard]] base::Result<base::json::Value> seat_convex_call(std::string_view convex_url,
                                                               std::string_view kind, std::string_view path,
                                                               const base::json::Value& args,
                                                               const ConvexOptions& options = {});

// Stores `bytes` at an upload address the backend handed out (POST with the given content type);
// gives the storage identifier. Failures are plain sentences, never Revoked: the HTTP client's
// sentence for a request not carried out or a status of 400 or more ("HTTP {status}"), the body's
// limit as in convex_call, "bad upload response: {reason}" for a body that is not JSON, "upload
// response carried no storageId" without a string `storageId`.
[[nodiscard]] base::Result<std::string> convex_upload(const std::string& upload_url,
                                                      const std::string& content_type, std::string bytes,
                                                      const ConvexOptions& options = {});

}  // namespace selk::vantle

// An HTTP client with TLS: libcurl on POSIX, WinHTTP on Windows, behind one interface.
//
// What every request through a `Client` gets:
// - one overall deadline (`ClientOptions::timeout_ms`) from the start of the request to the end of
//   reading the answer, redirects included; when it passes the request fails with
//   "timed out after {timeout_ms} ms" (code word `timed_out`, base/timed_out.h);
// - the status, headers and body of any answer, an error status (400 and above) included: a status
//   is never turned into an error here, callers decide;
// - at most `max_body_bytes` of body: a longer body fails with "the answer body is larger than {n}
//   bytes", or, with `cut_long_body`, is cut there and the answer returned;
// - TLS with the certificate always verified against the system's trust store and the URL's host
//   (an https URL whose host is an IP address needs a certificate for that IP address);
// - redirects (301, 302, 303, 307, 308) followed only within the same origin (scheme, host, port),
//   at most 5; a redirect to another origin fails with "redirect to another origin refused: {url}"
//   and one too many with "too many redirects";
// - plain http only when `allow_loopback_http` is set and the host is 127.0.0.0/8, ::1 or
//   "localhost"; otherwise "plain HTTP is refused: {url}". A URL the client cannot use fails with
//   "not a usable http or https URL: {url}". No proxy is used.
// - a header whose name is not a plain token or whose value holds a line break or a zero byte is
//   refused with "header refused: {name}" before anything is sent.
// Transport failures (name lookup, connection, TLS) come back as the system library's wording.
//
// Streamed GETs (`Client::get_streamed`, for downloads) hand the body to a `BodyReceiver` piece by
// piece, never holding it whole, under the same deadline; only the final answer's body reaches the
// receiver. With `StreamOptions::allow_other_origin` a redirect may go to another origin when it
// stays on https (or on plain http to loopback where `allow_loopback_http` allows it); such a hop
// carries only the `Range` header of the caller's headers. The refusals carry code words
// (`plain_http_refused`, `other_origin_refused`, `too_many_redirects`) for callers that map them.
// A streamed GET may also be watched (`StreamOptions`): one whose body moves slower than a least
// speed over a whole window fails with "the transfer stalled: fewer than {n} bytes a second for
// {s} s" (code word `stalled`), and one whose cancel flag is seen set fails with "the transfer was
// cancelled" (code word `cancelled`); both transports look about once a second or more often, also
// while no byte arrives.
//
// Threads: a Client may be used from several threads at once; each request is independent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/timed_out.h"

namespace selk::base::http {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // bytes; sent when not empty (and always for POST and PUT)
};

struct Response {
  int status = 0;
  // In the order received; names in lower case.
  std::vector<Header> headers;
  std::string body;  // bytes
  // The address that gave this answer, after redirects (set by the Client).
  std::string url;

  // The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct ClientOptions {
  int64_t timeout_ms = 30'000;
  size_t max_body_bytes = 16u << 20;
  bool cut_long_body = false;
  bool allow_loopback_http = false;
};

// A streamed transfer's watch: the least speed and the cancel flag (see the top of this file).
struct TransferWatchOptions {
  uint64_t min_bytes_per_second = 0;          // 0: no least speed
  int64_t window_ms = 60'000;                 // the speed is the average over windows this long
  const std::atomic<bool>* cancel = nullptr;  // set by another thread to end the transfer
};

// What one exchange may use: the time left and the body limit, and for a streamed one its watch.
struct ExchangeLimits {
  int64_t timeout_ms = 0;
  size_t max_body_bytes = 0;
  bool cut_long_body = false;
  TransferWatchOptions watch;
};

// The watch of one exchange, run by the transports: its first window starts when it is made.
class TransferWatch {
 public:
  explicit TransferWatch(const TransferWatchOptions& options);
  // With the body bytes received so far: the stalled or cancelled error, or nothing.
  [[nodiscard]] Status check(uint64_t received);

 private:
  TransferWatchOptions options_;
  std::chrono::steady_clock::time_point window_start_;
  uint64_t window_bytes_ = 0;  // `received` when the window started
};

inline constexpr std::string_view kStalledCode = "stalled";
inline constexpr std::string_view kCancelledCode = "cancelled";
inline bool is_stalled(const Error& error) { return error.code() == kStalledCode; }
inline bool is_cancelled(const Error& error) { return error.code() == kCancelledCode; }

// The most a streamed body is handed over in one piece.
inline constexpr size_t kStreamChunkBytes = 131072;

// Takes a streamed answer: its head once, then its body piece by piece, on the requesting thread.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // The status and headers (body empty) before any body byte: true to take the body, false to end
  // the exchange with this answer unread, or an error, which stops the transfer and is returned.
  virtual Result<bool> begin(const Response& head) = 0;
  // At most kStreamChunkBytes of the body. An error stops the transfer and is returned as it is.
  virtual Status chunk(std::string_view bytes) = 0;
};

struct StreamOptions {
  bool allow_other_origin = false;
  TransferWatchOptions watch;  // for each hop
};

// One request and its answer, no redirect followed. The client has checked the URL already.
// Errors: the time limit as Error(kTimedOutCode, timed_out_text(limits.timeout_ms)), the body limit as
// body_too_large_text, the system library's wording for everything else. Called from any thread.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> exchange(const Request& request, const ExchangeLimits& limits) = 0;
  // The same exchange with the body handed to `receiver` (see BodyReceiver); the answer comes back
  // without its body. A body longer than limits.max_body_bytes fails with body_too_large_text
  // (cut_long_body is not used). This default runs `exchange` and hands over the whole body.
  virtual Result<Response> exchange_streamed(const Request& request, const ExchangeLimits& limits,
                                             BodyReceiver& receiver);
};

// Hands a whole answer to `receiver` in pieces of kStreamChunkBytes, as a streamed exchange would,
// and returns it without its body (or the receiver's error).
Result<Response> deliver_whole(Result<Response> answer, BodyReceiver& receiver);

// The system's transport (libcurl or WinHTTP); shared, stateless between exchanges.
std::shared_ptr<Transport> system_transport();

class Client {
 public:
  // `transport` null: the system's.
  explicit Client(ClientOptions options, std::shared_ptr<Transport> transport = nullptr);

  Result<Response> send(const Request& request) const;
  Result<Response> get(const std::string& url, std::vector<Header> headers = {}) const;
  Result<Response> post(const std::string& url, std::vector<Header> headers, std::string body) const;
  // A GET whose body goes to `receiver` (see the top of this file); the final answer comes back
  // without its body. max_body_bytes of the options bounds the body; cut_long_body is not used.
  Result<Response> get_streamed(const std::string& url, std::vector<Header> headers, BodyReceiver& receiver,
                                const StreamOptions& stream = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  ClientOptions options_;
  std::shared_ptr<Transport> transport_;
};

// The code words of the client's refusals, and their tests.
inline constexpr std::string_view kPlainHttpRefusedCode = "plain_http_refused";
inline constexpr std::string_view kOtherOriginRefusedCode = "other_origin_refused";
inline constexpr std::string_view kTooManyRedirectsCode = "too_many_redirects";
inline bool is_plain_http_refused(const Error& error) { return error.code() == kPlainHttpRefusedCode; }
inline bool is_other_origin_refused(const Error& error) { return error.code() == kOtherOriginRefusedCode; }
inline bool is_too_many_redirects(const Error& error) { return error.code() == kTooManyRedirectsCode; }

// The error sentences shared by both transports.
std::string timed_out_text(int64_t timeout_ms);
std::string body_too_large_text(size_t max_body_bytes);

// One header line of an answer as both transports read it, "Name: value" without its line break:
// the name in ASCII lower case, the value without the blanks and tabs around it. Nothing for a
// line without a colon.
std::optional<Header> parse_header_line(std::string_view line);

}  // namespace selk::base::http

#include "base/http/http.h"

#include <chrono>

#include "base/http/url.h"
#include "base/unicode.h"

namespace selk::base::http {
namespace {

constexpr int kMaxRedirects = 5;

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A header that would end its line early could add headers or a second request of its own.
bool header_allowed(const Header& h) {
  if (h.name.empty()) return false;
  for (char c : h.name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == ':') return false;
  }
  for (char c : h.value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string timed_out_text(int64_t timeout_ms) {
  return "timed out after " + std::to_string(timeout_ms) + " ms";
}

TransferWatch::TransferWatch(const TransferWatchOptions& options)
    : options_(options), window_start_(std::chrono::steady_clock::now()) {}

Status TransferWatch::check(uint64_t received) {
  if (options_.cancel != nullptr && options_.cancel->load()) {
    return Error(std::string(kCancelledCode), "the transfer was cancelled");
  }
  if (options_.min_bytes_per_second == 0 || options_.window_ms <= 0) return ok_status();
  const auto now = std::chrono::steady_clock::now();
  if (now - window_start_ < std::chrono::milliseconds(options_.window_ms)) return ok_status();
  const uint64_t wanted = options_.min_bytes_per_second * static_cast<uint64_t>(options_.window_ms) / 1000;
  if (received - window_bytes_ < wanted) {
    return Error(std::string(kStalledCode),
                 "the transfer stalled: fewer than " + std::to_string(options_.min_bytes_per_second) +
                     " bytes a second for " + std::to_string(options_.window_ms / 1000) + " s");
  }
  window_start_ = now;
  window_bytes_ = received;
  return ok_status();
}

std::string body_too_large_text(size_t max_body_bytes) {
  return "the answer body is larger than " + std::to_string(max_body_bytes) + " bytes";
}

Client::Client(ClientOptions options, std::shared_ptr<Transport> transport)
    : options_(options), transport_(transport ? std::move(transport) : system_transport()) {}

Result<Response> Client::get(const std::string& url, std::vector<Header> headers) const {
  Request r;
  r.url = url;
  r.headers = std::move(headers);
  return send(r);
}

Result<Response> Client::post(const std::string& url, std::vector<Header> headers, std::string body) const {
  Request r;
  r.method = "POST";
  r.url = url;
  r.headers = std::move(headers);
  r.body = std::move(body);
  return send(r);
}

Result<Response> Client::send(const Request& first) const {
  using Steady = std::chrono::steady_clock;
  auto deadline = Steady::now() + std::chrono::milliseconds(options_.timeout_ms);
  Request request = first;
  std::optional<Url> url = parse_url(request.url);
  if (!url) return Error("not a usable http or https URL: " + request.url);
  for (const auto& h : request.headers) {
    if (!header_allowed(h)) return Error("header refused: " + h.name);
  }
  const std::string origin = url->origin();
  for (int hop = 0;; ++hop) {
    if (url->scheme == "http" && !(options_.allow_loopback_http && url->host_is_loopback())) {
      return Error(std::string(kPlainHttpRefusedCode), "plain HTTP is refused: " + request.url);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return Error(std::string(kTimedOutCode), timed_out_text(options_.timeout_ms));
    ExchangeLimits limits{left, options_.max_body_bytes, options_.cut_long_body};
    auto answer = transport_->exchange(request, limits);
    if (!answer.ok()) {
      // Each exchange only knows the time it was given; the caller knows the whole limit.
      if (is_timed_out(answer.error()))
        return Error(std::string(kTimedOutCode), timed_out_text(options_.timeout_ms));
      return answer.error();
    }
    auto location = answer->header("location");
    if (!is_redirect(answer->status) || !location) {
      answer->url = request.url;
      return answer;
    }
    if (hop == kMaxRedirects) return Error(std::string(kTooManyRedirectsCode), "too many redirects");
    std::optional<Url> next = resolve_location(*url, *location);
    if (!next) return Error("not a usable http or https URL: " + *location);
    if (next->origin() != origin) {
      return Error(std::string(kOtherOriginRefusedCode), "redirect to another origin refused: " + *location);
    }
    request.url =
        next->scheme + "://" + next->host_for_url() + ":" + std::to_string(next->port) + next->target;
    if (answer->status == 303 ||
        ((answer->status == 301 || answer->status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
      std::erase_if(request.headers, [](const Header& h) {
        return same_name(h.name, "content-type") || same_name(h.name, "content-length");
      });
    }
    url = next;
  }
}

Result<Response> Transport::exchange_streamed(const Request& request, const ExchangeLimits& limits,
                                              BodyReceiver& receiver) {
  Result<Response> answer = exchange(request, limits);
  if (answer.ok() && answer->body.size() > limits.max_body_bytes)
    return Error(body_too_large_text(limits.max_body_bytes));
  return deliver_whole(std::move(answer), receiver);
}

Result<Response> deliver_whole(Result<Response> answer, BodyReceiver& receiver) {
  if (!answer.ok()) return answer;
  std::string body = std::move(answer->body);
  answer->body.clear();
  SELK_ASSIGN_OR_RETURN(bool wanted, receiver.begin(*answer));
  if (!wanted) return answer;
  for (size_t at = 0; at < body.size(); at += kStreamChunkBytes) {
    SELK_TRY(receiver.chunk(std::string_view(body).substr(at, kStreamChunkBytes)));
  }
  return answer;
}

namespace {

// Passes the final answer on to the caller's receiver and stops at a redirect, whose body nobody
// wants.
class HopReceiver final : public BodyReceiver {
 public:
  HopReceiver(BodyReceiver& caller, std::string url) : caller_(caller), url_(std::move(url)) {}
  Result<bool> begin(const Response& head) override {
    if (is_redirect(head.status) && head.header("location")) {
      redirect_ = true;
      return false;
    }
    Response named = head;
    named.url = url_;
    return caller_.begin(named);
  }
  Status chunk(std::string_view bytes) override { return caller_.chunk(bytes); }
  bool redirect() const { return redirect_; }

 private:
  BodyReceiver& caller_;
  std::string url_;
  bool redirect_ = false;
};

}  // namespace

Result<Response> Client::get_streamed(const std::string& first_url, std::vector<Header> headers,
                                      BodyReceiver& receiver, const StreamOptions& stream) const {
  using Steady = std::chrono::steady_clock;
  auto deadline = Steady::now() + std::chrono::milliseconds(options_.timeout_ms);
  Request request;
  request.url = first_url;
  request.headers = std::move(headers);
  std::optional<Url> url = parse_url(request.url);
  if (!url) return Error("not a usable http or https URL: " + request.url);
  for (const auto& h : request.headers) {
    if (!header_allowed(h)) return Error("header refused: " + h.name);
  }
  std::string origin = url->origin();
  for (int hop = 0;; ++hop) {
    if (url->scheme == "http" && !(options_.allow_loopback_http && url->host_is_loopback())) {
      return Error(std::string(kPlainHttpRefusedCode), "plain HTTP is refused: " + request.url);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return Error(std::string(kTimedOutCode), timed_out_text(options_.timeout_ms));
    ExchangeLimits limits{left, options_.max_body_bytes, false, stream.watch};
    HopReceiver hop_receiver(receiver, request.url);
    auto answer = transport_->exchange_streamed(request, limits, hop_receiver);
    if (!answer.ok()) {
      if (is_timed_out(answer.error()))
        return Error(std::string(kTimedOutCode), timed_out_text(options_.timeout_ms));
      return answer.error();
    }
    if (!hop_receiver.redirect()) {
      answer->url = request.url;
      return answer;
    }
    if (hop == kMaxRedirects) return Error(std::string(kTooManyRedirectsCode), "too many redirects");
    const std::string location = *answer->header("location");
    std::optional<Url> next = resolve_location(*url, location);
    if (!next) return Error("not a usable http or https URL: " + location);
    if (next->origin() != origin) {
      if (!stream.allow_other_origin) {
        return Error(std::string(kOtherOriginRefusedCode), "redirect to another origin refused: " + location);
      }
      // Another host gets nothing of the caller's but the range it asks for.
      std::erase_if(request.headers, [](const Header& h) { return !same_name(h.name, "range"); });
      origin = next->origin();
    }
    request.url =
        next->scheme + "://" + next->host_for_url() + ":" + std::to_string(next->port) + next->target;
    url = next;
  }
}

std::optional<Header> parse_header_line(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return Header{to_ascii_lower(line.substr(0, colon)), std::string(value)};
}

}  // namespace selk::base::http

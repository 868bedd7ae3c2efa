#include "vantle/seat/convex.h"

#include <utility>

#include "base/http/url.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
namespace http = base::http;

// The address with white space trimmed and every trailing "/" removed.
std::string_view base_address(std::string_view convex_url) {
  std::string_view url = base::trim_white_space(convex_url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

// The answer as the calls read it: status, the body as UTF-8 text, and whether the body went
// beyond the limit (it is then cut, one byte past it).
struct Answer {
  int status = 0;
  std::string text;
  bool too_large = false;
};

// One POST with a fresh client. The client reads one byte past the limit so that a body over it is
// told apart from one that fills it exactly, whatever the status.
base::Result<Answer> post(const std::string& url, const std::string& content_type, std::string body,
                          bool allow_loopback_http, const ConvexOptions& options) {
  http::ClientOptions client_options;
  client_options.timeout_ms = kConvexTimeoutMs;
  client_options.max_body_bytes = kConvexMaxBodyBytes + 1;
  client_options.cut_long_body = true;
  client_options.allow_loopback_http = allow_loopback_http;
  http::Client client(client_options, options.transport);
  SELK_ASSIGN_OR_RETURN(http::Response response,
                        client.post(url, {{"Content-Type", content_type}}, std::move(body)));
  Answer answer;
  answer.status = response.status;
  answer.too_large = response.body.size() > kConvexMaxBodyBytes;
  if (answer.too_large) response.body.clear();
  answer.text = base::to_valid_utf8(response.body);
  return answer;
}

std::string request_body(std::string_view path, const json::Value& args) {
  json::Object request;
  request.set("path", std::string(path));
  request.set("args", args);
  request.set("format", "json");
  return json::to_compact_text(json::Value(std::move(request)));
}

std::string too_large_reason() { return http::body_too_large_text(kConvexMaxBodyBytes); }

// Steps after the exchange that both calls share: the reply read as JSON, then its status.
// `failure` turns a backend failure text into the caller's ConvexError.
template <typename Failure>
base::Result<json::Value> read_reply(const Answer& answer, Failure failure) {
  if (answer.too_large) return base::Error("bad response: " + too_large_reason());
  base::Result<json::Value> reply = json::parse(answer.text);
  if (!reply.ok()) return base::Error("bad response: " + reply.error().message());
  const json::Value* status = reply->find("status");
  if (status != nullptr && status->is_string() && status->as_string() == "success") {
    const json::Value* value = reply->find("value");
    return value != nullptr ? *value : json::Value();
  }
  const json::Value* message = reply->find("errorMessage");
  if (message != nullptr && message->is_string()) return failure(message->as_string());
  return failure("unknown Convex error");
}

std::string http_status_text(int status, std::string_view body) {
  return "HTTP " + std::to_string(status) + ": " + std::string(body);
}

// The guardian's loopback exception: the host exactly 127.0.0.1 or localhost, a port allowed.
bool guardian_accepts(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  std::string_view rest = url.substr(7);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view host = authority;
  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    if (port.empty()) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
  }
  return host == "127.0.0.1" || host == "localhost";
}

// `text` with every copy of the arguments' device token replaced by kDeviceTokenMark: a backend
// may echo what it was sent, and its texts end up in the guardian's log and the app's seat status.
std::string without_device_token(std::string_view text, const json::Value& args) {
  std::string out(text);
  const json::Value* token = args.find("deviceToken");
  if (token == nullptr || !token->is_string() || token->as_string().empty()) return out;
  const std::string& secret = token->as_string();
  for (size_t at = out.find(secret); at != std::string::npos;
       at = out.find(secret, at + kDeviceTokenMark.size())) {
    out.replace(at, secret.size(), kDeviceTokenMark);
  }
  return out;
}

// The backend's own refusal of a device under an error status: a 4xx whose body is its failure
// answer, a JSON object whose `errorMessage` names the phrase. A 5xx, or a body of any other form
// (a proxy's or a server's error page), never reads as one, whatever words it holds.
bool is_backend_revocation(int status, std::string_view body) {
  if (status < 400 || status >= 500) return false;
  base::Result<json::Value> reply = json::parse(body);
  if (!reply.ok() || !reply->is_object()) return false;
  const json::Value* state = reply->find("status");
  if (state != nullptr && state->is_string() && state->as_string() == "success") return false;
  const json::Value* message = reply->find("errorMessage");
  return message != nullptr && message->is_string() &&
         message->as_string().find(kRevokedPhrase) != std::string::npos;
}

}  // namespace

bool seat_url_acceptable(std::string_view convex_url) {
  const std::string_view url = base_address(convex_url);
  // The transport's own reading too: an address its HTTP client refuses would fail every call
  // before the network, a seat that no household answer could ever end.
  return guardian_accepts(url) && http::parse_url(std::string(url) + "/api/query").has_value();
}

std::optional<SeatCredential> seat_credential(const VantleConfig& config) {
  if (!config.is_paired() || !config.seat) return std::nullopt;
  return SeatCredential{config.seat->convex_url, config.seat->seat_id, config.seat->device_token};
}

json::Value seat_args(const SeatCredential& credential) {
  json::Object args;
  args.set("seatId", credential.seat_id);
  args.set("deviceToken", credential.device_token);
  return json::Value(std::move(args));
}

json::Value merge_args(json::Value base, const json::Value& extra) {
  const json::Object* more = extra.object_if();
  if (!base.is_object() || more == nullptr) return base;
  for (const json::Member& m : *more) base.as_object().set(m.key, m.value);
  return base;
}

ConvexError convex_error(std::string_view message) {
  if (message.find(kRevokedPhrase) != std::string_view::npos) {
    return ConvexError(std::string(kRevokedCode), std::string(message));
  }
  return ConvexError(std::string(message));
}

ConvexError is_revoked_credential(std::string_view text) {
  if (text.find(kRevokedPhrase) != std::string_view::npos) {
    return ConvexError(std::string(kRevokedCode), std::string(kRevokedPhrase));
  }
  return ConvexError(std::string(base::first_chars(text, kConvexErrorChars)));
}

base::Result<json::Value> convex_call(std::string_view convex_url, std::string_view kind,
                                      std::string_view path, const json::Value& args,
                                      const ConvexOptions& options) {
  const std::string_view url = base_address(convex_url);
  if (url.empty()) return base::Error("no Convex URL on the seat");
  const std::string endpoint = std::string(url) + "/api/" + std::string(kind);
  SELK_ASSIGN_OR_RETURN(Answer answer,
                        post(endpoint, "application/json", request_body(path, args), true, options));
  if (answer.status >= 400) {
    const std::string body = without_device_token(answer.text, args);
    std::string text = http_status_text(answer.status, base::first_chars(body, kConvexErrorChars));
    if (is_backend_revocation(answer.status, answer.text)) {
      return ConvexError(std::string(kRevokedCode), std::move(text));
    }
    return ConvexError(std::move(text));
  }
  return read_reply(answer, [&args](std::string_view message) {
    return convex_error(without_device_token(message, args));
  });
}

base::Result<json::Value> seat_convex_call(std::string_view convex_url, std::string_view kind,
                                           std::string_view path, const json::Value& args,
                                           const ConvexOptions& options) {
  const std::string_view url = base_address(convex_url);
  if (!guardian_accepts(url)) return base::Error(std::string(kSeatUrlNotHttpsText));
  if (kind != "query" && kind != "mutation")
    return base::Error("not a Convex call kind: " + std::string(kind));
  const std::string endpoint = std::string(url) + "/api/" + std::string(kind);
  SELK_ASSIGN_OR_RETURN(Answer answer,
                        post(endpoint, "application/json", request_body(path, args), true, options));
  if (answer.status >= 400) {
    if (is_backend_revocation(answer.status, answer.text)) return is_revoked_credential(kRevokedPhrase);
    const std::string text = http_status_text(answer.status, without_device_token(answer.text, args));
    return ConvexError(std::string(base::first_chars(text, kConvexErrorChars)));
  }
  return read_reply(answer, [&args](std::string_view message) {
    return is_revoked_credential(without_device_token(message, args));
  });
}

base::Result<std::string> convex_upload(const std::string& upload_url, const std::string& content_type,
                                        std::string bytes, const ConvexOptions& options) {
  SELK_ASSIGN_OR_RETURN(Answer answer, post(upload_url, content_type, std::move(bytes), true, options));
  if (answer.status >= 400) return base::Error("HTTP " + std::to_string(answer.status));
  if (answer.too_large) return base::Error(too_large_reason());
  base::Result<json::Value> reply = json::parse(answer.text);
  if (!reply.ok()) return base::Error("bad upload response: " + reply.error().message());
  const json::Value* id = reply->find("storageId");
  if (id == nullptr || !id->is_string()) return base::Error("upload response carried no storageId");
  return id->as_string();
}

}  // namespace selk::vantle

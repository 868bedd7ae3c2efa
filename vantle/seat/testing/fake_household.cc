#include "vantle/seat/testing/fake_household.h"

#include <set>
#include <utility>

namespace selk::vantle::testing {
namespace {

namespace json = base::json;
using Reply = base::http::LoopbackHttpServer::Reply;
using Seen = base::http::LoopbackHttpServer::Seen;

const std::set<std::string, std::less<>> kQueries = {"seats:getPolicy"};
const std::set<std::string, std::less<>> kMutations = {
    "seats:heartbeat",    "seats:reportTamper",         "seats:reportIncident",    "timeline:report",
    "timeline:uploadUrl", "timeline:attachScreenshots", "seats:guardianHeartbeat", "seats:escrowRecoveryKey"};

Reply json_reply(const json::Value& body, int status = 200) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json::to_compact_text(body);
  return r;
}

Reply success(json::Value value) {
  json::Object o;
  o.set("status", "success");
  o.set("value", std::move(value));
  return json_reply(json::Value(std::move(o)));
}

Reply failure(const std::string& message) {
  json::Object o;
  o.set("status", "error");
  o.set("errorMessage", message);
  return json_reply(json::Value(std::move(o)));
}

}  // namespace

FakeHousehold::FakeHousehold(std::string seat_id, std::string device_token)
    : seat_id_(std::move(seat_id)), device_token_(std::move(device_token)) {}

base::Result<std::unique_ptr<FakeHousehold>> FakeHousehold::start(std::string seat_id,
                                                                  std::string device_token) {
  std::unique_ptr<FakeHousehold> fake(new FakeHousehold(std::move(seat_id), std::move(device_token)));
  FakeHousehold* self = fake.get();
  SELK_ASSIGN_OR_RETURN(fake->server_, base::http::LoopbackHttpServer::start(
                                           [self](const Seen& seen) { return self->serve(seen); }));
  return fake;
}

std::string FakeHousehold::url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeHousehold::set_policy(json::Value document) {
  base::MutexLock lock(mu_);
  policy_ = std::move(document);
}

void FakeHousehold::revoke() {
  base::MutexLock lock(mu_);
  revoked_ = true;
}

void FakeHousehold::fail(const std::string& path, int times, const std::string& message) {
  base::MutexLock lock(mu_);
  for (int i = 0; i < times; ++i) scripts_[path].push_back({Scripted::Kind::kFail, message});
}

void FakeHousehold::answer(const std::string& path, int status, std::string body) {
  base::MutexLock lock(mu_);
  scripts_[path].push_back({Scripted::Kind::kAnswer, "", status, std::move(body)});
}

void FakeHousehold::delay(const std::string& path, int ms) {
  base::MutexLock lock(mu_);
  Scripted s{Scripted::Kind::kDelay};
  s.delay_ms = ms;
  scripts_[path].push_back(std::move(s));
}

void FakeHousehold::oversize(const std::string& path, size_t bytes) {
  base::MutexLock lock(mu_);
  Scripted s{Scripted::Kind::kOversize};
  s.bytes = bytes;
  scripts_[path].push_back(std::move(s));
}

void FakeHousehold::fail_uploads_from(int n) {
  base::MutexLock lock(mu_);
  fail_uploads_from_ = n;
}

std::vector<FakeHousehold::Call> FakeHousehold::calls() const {
  base::MutexLock lock(mu_);
  return calls_;
}

std::vector<FakeHousehold::Call> FakeHousehold::calls_of(const std::string& path) const {
  std::vector<Call> out;
  for (Call& c : calls()) {
    if (c.path == path) out.push_back(std::move(c));
  }
  return out;
}

Reply FakeHousehold::serve_upload(const Seen& request) {
  std::string content_type;
  for (const auto& h : request.headers) {
    if (h.name == "content-type") content_type = h.value;
  }
  json::Object args;
  args.set("contentType", content_type);
  args.set("bytes", static_cast<uint64_t>(request.body.size()));
  base::MutexLock lock(mu_);
  calls_.push_back({"upload", request.target, json::Value(std::move(args))});
  const int n = ++uploads_received_;
  if (fail_uploads_from_ > 0 && n >= fail_uploads_from_) {
    Reply r;
    r.status = 500;
    r.body = "upload refused";
    return r;
  }
  json::Object o;
  o.set("storageId", "storage-" + request.target.substr(request.target.rfind('/') + 1));
  return json_reply(json::Value(std::move(o)));
}

Reply FakeHousehold::serve(const Seen& request) {
  if (request.method == "POST" && request.target.starts_with("/upload/")) return serve_upload(request);
  std::string kind;
  if (request.target == "/api/query") kind = "query";
  if (request.target == "/api/mutation") kind = "mutation";
  if (request.method != "POST" || kind.empty()) {
    Reply r;
    r.status = 404;
    r.body = "fake household: no route " + request.method + " " + request.target;
    return r;
  }
  base::Result<json::Value> body = json::parse(request.body);
  if (!body.ok() || !body->is_object()) return failure("fake household: the request is not a JSON object");
  const json::Value* path_value = body->find("path");
  const json::Value* args = body->find("args");
  const json::Value* format = body->find("format");
  if (path_value == nullptr || !path_value->is_string() || args == nullptr || format == nullptr ||
      !format->is_string() || format->as_string() != "json") {
    return failure("fake household: the request lacks path, args or format \"json\"");
  }
  const std::string path = path_value->as_string();

  base::MutexLock lock(mu_);
  calls_.push_back({kind, path, *args});
  std::optional<Scripted> script;
  if (auto it = scripts_.find(path); it != scripts_.end() && !it->second.empty()) {
    script = std::move(it->second.front());
    it->second.pop_front();
  }
  int delay_ms = 0;
  if (script) {
    switch (script->kind) {
      case Scripted::Kind::kFail:
        return failure(script->message);
      case Scripted::Kind::kAnswer: {
        Reply r;
        r.status = script->status;
        r.body = std::move(script->body);
        return r;
      }
      case Scripted::Kind::kOversize: {
        Reply r;
        r.body = "{\"status\":\"success\",\"value\":\"" + std::string(script->bytes - 32, 'x') + "\"}";
        r.body.resize(script->bytes, ' ');
        return r;
      }
      case Scripted::Kind::kDelay:
        delay_ms = script->delay_ms;
        break;
    }
  }
  const auto& known = kind == "query" ? kQueries : kMutations;
  if (!known.contains(path)) return failure("fake household: no " + kind + " " + path);
  const json::Value* seat = args->find("seatId");
  const json::Value* token = args->find("deviceToken");
  const bool credential_ok = seat != nullptr && token != nullptr && seat->is_string() && token->is_string() &&
                             seat->as_string() == seat_id_ && token->as_string() == device_token_;
  Reply reply;
  if (revoked_ || !credential_ok) {
    reply = failure("invalid or revoked device credential");
  } else if (path == "seats:getPolicy") {
    reply = success(policy_);
  } else if (path == "timeline:uploadUrl") {
    reply = success(url() + "/upload/" + std::to_string(++uploads_handed_out_));
  } else {
    reply = success(json::Value());
  }
  reply.delay_ms = delay_ms;
  return reply;
}

}  // namespace selk::vantle::testing

#include "vantle/guardian_client/testing/fake_guardian.h"

#include <cstdlib>

namespace selk::vantle::testing {

FakeGuardian::FakeGuardian(std::string endpoint, Script script)
    : endpoint_(std::move(endpoint)), script_(std::move(script)) {
  auto server = base::LocalPipeServer::listen(endpoint_);
  if (!server.ok()) std::abort();
  server_ = std::move(*server);
  thread_ = std::thread([this] { run(); });
}

FakeGuardian::~FakeGuardian() {
  stop_.store(true);
  thread_.join();
}

std::vector<std::string> FakeGuardian::kinds() const {
  base::MutexLock lock(mutex_);
  return kinds_;
}

std::vector<std::string> FakeGuardian::lines() const {
  base::MutexLock lock(mutex_);
  return lines_;
}

std::string FakeGuardian::line(uint64_t id, const std::string& msg_json) {
  return "{\"id\":" + std::to_string(id) + ",\"msg\":" + msg_json + "}\n";
}

std::string FakeGuardian::welcome(uint64_t id) {
  return line(
      id,
      R"({"kind":"welcome","protocol":1,"guardian_version":"1.0.1","status":{"present":true,"kind":"fake",)"
      R"("version":"1","tier":null,"policy_version":0,"level":"standard","needs":[]}})");
}

void FakeGuardian::run() {
  while (!stop_.load()) {
    auto pipe = server_.accept(std::chrono::milliseconds(50));
    if (!pipe.ok()) continue;
    connections_.fetch_add(1);
    serve(*pipe);
  }
}

void FakeGuardian::serve(base::LocalPipe& pipe) {
  std::string pending;
  uint8_t chunk[4096];
  while (!stop_.load()) {
    const size_t nl = pending.find('\n');
    if (nl == std::string::npos) {
      auto n = pipe.read(chunk, std::chrono::milliseconds(50));
      if (!n.ok()) {
        if (base::is_timed_out(n.error())) continue;
        return;
      }
      if (*n == 0) return;
      pending.append(reinterpret_cast<const char*>(chunk), *n);
      continue;
    }
    const std::string one = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    auto value = base::json::parse(one);
    if (!value.ok() || !value->is_object()) continue;
    const base::json::Value* id = value->find("id");
    const base::json::Value* msg = value->find("msg");
    if (id == nullptr || !id->is_integer() || msg == nullptr) continue;
    {
      base::MutexLock lock(mutex_);
      const base::json::Value* kind = msg->find("kind");
      kinds_.push_back(kind && kind->is_string() ? kind->as_string() : "");
      lines_.push_back(one);
    }
    std::optional<std::string> out = script_(id->as_uint(), *msg);
    if (!out) return;
    const bool pause = out->rfind(kPause, 0) == 0;
    if (pause) out->erase(0, kPause.size());
    if (!out->empty() &&
        !pipe.write_all(base::ByteView(reinterpret_cast<const uint8_t*>(out->data()), out->size()),
                        std::chrono::milliseconds(5000))
             .ok()) {
      return;
    }
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
}

}  // namespace selk::vantle::testing

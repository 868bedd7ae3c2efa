// A fake household backend for tests of the app's and the guardian's household links: the backend
// call wire on a LoopbackHttpServer of 127.0.0.1 (a port the system chooses), serving
//   POST /api/query     seats:getPolicy
//   POST /api/mutation  seats:heartbeat, seats:reportTamper, seats:reportIncident, timeline:report,
//                       timeline:uploadUrl, timeline:attachScreenshots, seats:guardianHeartbeat,
//                       seats:escrowRecoveryKey
//   POST /upload/{n}    the upload addresses timeline:uploadUrl hands out; answers {"storageId":
//                       "storage-{n}"}
// Every call is recorded. A call whose `args` do not carry the seat's id and token, or any call
// after revoke(), is answered with the backend's refusal of the credential. A function of another
// kind or path answers a failure naming it, as does any other address. Scripted answers (fail,
// answer, delay, oversize) apply to the next calls of one path, in the order given.
//
// Threads: the server answers on its own thread; every member may be called from the test's thread
// while it runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/testing/loopback_server.h"

namespace selk::vantle::testing {

class FakeHousehold {
 public:
  struct Call {
    std::string kind;        // "query", "mutation", or "upload" for a POST to an upload address
    std::string path;        // the function, or the upload address's path
    base::json::Value args;  // the call's arguments (an upload: {"contentType", "bytes"})
  };

  static base::Result<std::unique_ptr<FakeHousehold>> start(std::string seat_id = "seat-1",
                                                            std::string device_token = "token-1");
  // The server's thread records calls under mu_, so it stops before the members declared after it go.
  ~FakeHousehold() { server_.reset(); }

  // "http://127.0.0.1:{port}", the seat's convex_url.
  std::string url() const;

  // The value seats:getPolicy answers (an empty object until set).
  void set_policy(base::json::Value document);
  // From now on every call is refused as an invalid or revoked credential.
  void revoke();
  // The next `times` calls of `path` fail with {"status": "error", "errorMessage": message}.
  void fail(const std::string& path, int times, const std::string& message = "fake failure");
  // The next call of `path` is answered with this HTTP status and body, as they stand.
  void answer(const std::string& path, int status, std::string body);
  // The next call of `path` is answered after `ms` milliseconds.
  void delay(const std::string& path, int ms);
  // The next call of `path` gets a success answer whose body is `bytes` long.
  void oversize(const std::string& path, size_t bytes);
  // Uploads from the n-th on (counted from 1, over the fake's life) fail with status 500.
  void fail_uploads_from(int n);

  // The calls so far, in order; those of one function path.
  std::vector<Call> calls() const;
  std::vector<Call> calls_of(const std::string& path) const;

 private:
  struct Scripted {
    enum class Kind { kFail, kAnswer, kDelay, kOversize } kind;
    std::string message;
    int status = 0;
    std::string body;
    int delay_ms = 0;
    size_t bytes = 0;
  };

  FakeHousehold(std::string seat_id, std::string device_token);
  base::http::LoopbackHttpServer::Reply serve(const base::http::LoopbackHttpServer::Seen& request);
  base::http::LoopbackHttpServer::Reply serve_upload(const base::http::LoopbackHttpServer::Seen& request);

  const std::string seat_id_;
  const std::string device_token_;
  std::unique_ptr<base::http::LoopbackHttpServer> server_;

  mutable std::mutex mu_;  // guards everything below (std::mutex)
  base::json::Value policy_ = base::json::Value::object();
  bool revoked_ = false;
  std::map<std::string, std::deque<Scripted>> scripts_;
  std::vector<Call> calls_;
  int uploads_handed_out_ = 0;
  int uploads_received_ = 0;
  int fail_uploads_from_ = 0;  // 0: none fail
};

}  // namespace selk::vantle::testing

// A scripted guardian on the real local pipe, for the link's tests: it accepts connections one at
// a time and hands each request line to the test's script, which says what to write back.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/bytes.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/os/local_pipe.h"

namespace selk::vantle::testing {

// An endpoint no one else uses, for this test run: a socket in `folder` (POSIX), a pipe name with
// this process's id (Windows).
std::string test_endpoint(const std::string& folder);

class FakeGuardian {
 public:
  // What to do with one request: the bytes to write (possibly several lines, possibly none), or
  // nothing to close the connection. `id` is the envelope's number, `msg` its message.
  // Bytes that begin with kPause are written without it, and then the guardian reads nothing for
  // 1.5 s (a guardian that stops reading).
  using Script = std::function<std::optional<std::string>(uint64_t id, const base::json::Value& msg)>;
  static constexpr std::string_view kPause = "\x01pause";

  FakeGuardian(std::string endpoint, Script script);
  ~FakeGuardian();

  // The message kinds received so far, in order ("hello", "status", ...), and the lines raw.
  std::vector<std::string> kinds() const;
  std::vector<std::string> lines() const;
  int connections() const { return connections_.load(); }

  // The answer line for `id` holding `msg_json`.
  static std::string line(uint64_t id, const std::string& msg_json);
  static std::string welcome(uint64_t id);

 private:
  void run();
  void serve(base::LocalPipe& pipe);

  std::string endpoint_;
  Script script_;
  base::LocalPipeServer server_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable base::Mutex mutex_;
  std::vector<std::string> kinds_ GUARDED_BY(mutex_);
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace selk::vantle::testing

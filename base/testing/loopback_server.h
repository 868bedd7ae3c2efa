// A small HTTP/1.1 server on 127.0.0.1 for integration tests of HTTP callers, on both platforms.
//
// It listens on a port the system chooses, serves one connection at a time on its own thread, reads
// one request per connection (headers up to 64 KiB, a body by Content-Length up to 16 MiB), asks the
// handler for the reply, waits the reply's delay, writes the reply with Content-Length and
// "Connection: close", and closes. A malformed request gets a 400. A reply may instead stream its body
// from a source (a generated or file-backed body of any length, for downloads), optionally
// declaring a longer Content-Length than it sends, so that the client sees a cut transfer. Dropping the
// server stops the thread within about 100 ms (a pending delay is cut short). For tests only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/http/http.h"
#include "base/mutex.h"
#include "base/net/socket.h"
#include "base/result.h"

namespace selk::base::http {

class LoopbackHttpServer {
 public:
  struct Seen {
    std::string method;
    std::string target;
    std::vector<Header> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    int delay_ms = 0;  // before anything is written
    // When set, the body is `stream_length` bytes taken from the source in pieces (its offset in
    // the body and the piece to fill; false stops the body there) instead of `body`.
    std::function<bool(uint64_t offset, char* out, size_t size)> stream;
    uint64_t stream_length = 0;
    // The Content-Length announced for a streamed body; stream_length when not set.
    std::optional<uint64_t> declared_length;
  };
  using Handler = std::function<Reply(const Seen&)>;

  // Listens on `port` of 127.0.0.1 (0: one the system chooses).
  static Result<std::unique_ptr<LoopbackHttpServer>> start(Handler handler, uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by `path`.
  std::string url(const std::string& path = "/") const;
  // The requests served so far.
  std::vector<Seen> requests() const;

 private:
  LoopbackHttpServer(net::TcpListener listener, uint16_t port, Handler handler);
  void run();
  void serve(net::TcpStream& conn);

  net::TcpListener listener_;
  uint16_t port_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  mutable Mutex mu_;
  std::vector<Seen> seen_ GUARDED_BY(mu_);
  std::thread thread_;
};

}  // namespace selk::base::http

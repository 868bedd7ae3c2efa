#include "base/testing/loopback_server.h"

#include <algorithm>
#include <chrono>

#include "base/unicode.h"

namespace selk::base::http {
namespace {

constexpr size_t kMaxHead = 64 << 10;
constexpr size_t kMaxBody = 16 << 20;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 416:
      return "Range Not Satisfiable";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses the head (request line and headers, without the blank line); false when malformed.
bool parse_head(std::string_view head, LoopbackHttpServer::Seen& seen) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  seen.method = std::string(line.substr(0, sp1));
  seen.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return false;
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) return false;
    seen.headers.push_back({to_ascii_lower(h.substr(0, colon)), std::string(trim(h.substr(colon + 1)))});
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(Handler handler, uint16_t port) {
  SELK_ASSIGN_OR_RETURN(net::TcpListener listener,
                        net::TcpListener::bind({net::IpAddress::v4_loopback(), port}));
  SELK_ASSIGN_OR_RETURN(net::SocketAddress local, listener.local_address());
  return std::unique_ptr<LoopbackHttpServer>(
      new LoopbackHttpServer(std::move(listener), local.port, std::move(handler)));
}

LoopbackHttpServer::LoopbackHttpServer(net::TcpListener listener, uint16_t port, Handler handler)
    : listener_(std::move(listener)), port_(port), handler_(std::move(handler)) {
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  thread_.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Seen> LoopbackHttpServer::requests() const {
  MutexLock lock(mu_);
  return seen_;
}

void LoopbackHttpServer::run() {
  while (!stop_) {
    auto conn = listener_.accept(100);
    if (!conn.ok()) continue;
    serve(*conn);
  }
}

void LoopbackHttpServer::serve(net::TcpStream& conn) {
  if (!conn.set_read_timeout(2000).ok() || !conn.set_write_timeout(2000).ok()) return;
  std::string data;
  size_t head_end = std::string::npos;
  uint8_t buf[4096];
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return;
    auto n = conn.read(buf);
    if (!n.ok() || *n == 0) return;
    data.append(reinterpret_cast<char*>(buf), *n);
  }
  Seen seen;
  Reply reply;
  bool ok = parse_head(std::string_view(data).substr(0, head_end), seen);
  size_t length = 0;
  for (const auto& h : seen.headers) {
    if (h.name == "content-length") {
      if (h.value.empty() || h.value.size() > 9) ok = false;
      length = 0;
      for (char c : h.value) {
        if (c < '0' || c > '9') ok = false;
        length = length * 10 + static_cast<size_t>(c - '0');
      }
    }
    if (h.name == "transfer-encoding") ok = false;
  }
  if (length > kMaxBody) ok = false;
  if (ok) {
    seen.body = data.substr(head_end + 4);
    while (seen.body.size() < length) {
      auto n = conn.read(buf);
      if (!n.ok() || *n == 0) return;
      seen.body.append(reinterpret_cast<char*>(buf), *n);
    }
    seen.body.resize(length);
    {
      MutexLock lock(mu_);
      seen_.push_back(seen);
    }
    reply = handler_(seen);
  } else {
    reply.status = 400;
    reply.body = "bad request";
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
  while (!stop_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (stop_) return;
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& h : reply.headers) out += h.name + ": " + h.value + "\r\n";
  const uint64_t announced =
      reply.stream ? reply.declared_length.value_or(reply.stream_length) : reply.body.size();
  out += "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
  if (seen.method != "HEAD" && !reply.stream) out += reply.body;
  bool sent = net::write_all(conn, {reinterpret_cast<const uint8_t*>(out.data()), out.size()}).ok();
  if (sent && reply.stream && seen.method != "HEAD") {
    std::vector<char> piece(64 << 10);
    for (uint64_t at = 0; sent && at < reply.stream_length && !stop_;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), reply.stream_length - at));
      if (!reply.stream(at, piece.data(), n)) break;
      sent = net::write_all(conn, {reinterpret_cast<const uint8_t*>(piece.data()), n}).ok();
      at += n;
    }
  }
  conn.shutdown_write();
  // Let the client read everything before the socket closes (a close with unread data resets).
  while (true) {
    auto n = conn.read(buf);
    if (!n.ok() || *n == 0) break;
  }
}

}  // namespace selk::base::http

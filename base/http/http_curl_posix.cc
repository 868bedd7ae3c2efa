// The HTTP transport on POSIX: one libcurl easy handle per exchange.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "base/http/http.h"

namespace selk::base::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  Response response;
  size_t max_body = 0;
  bool cut = false;
  bool too_large = false;
  bool was_cut = false;
  // Streamed exchanges: where the body goes, what it has had, and why the transfer stopped.
  BodyReceiver* receiver = nullptr;
  uint64_t received = 0;
  int status_seen = 0;
  std::optional<TransferWatch> watch;
  bool skipped = false;
  std::optional<Error> failure;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->receiver != nullptr) {
    if (n > sink->max_body - sink->received) {
      sink->too_large = true;
      return 0;
    }
    sink->received += n;
    Status s = sink->receiver->chunk(std::string_view(data, n));
    if (!s.ok()) {
      sink->failure = s.error();
      return 0;
    }
    return n;
  }
  size_t room = sink->max_body - sink->response.body.size();
  if (n > room) {
    if (!sink->cut) {
      sink->too_large = true;
      return 0;  // aborts the transfer
    }
    sink->response.body.append(data, room);
    sink->was_cut = true;
    return 0;
  }
  sink->response.body.append(data, n);
  return n;
}

// libcurl calls this about once a second even while nothing arrives, and after every piece.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (!sink->watch) return 0;
  Status s = sink->watch->check(sink->received);
  if (s.ok()) return 0;
  sink->failure = s.error();
  return 1;  // aborts the transfer
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (after a 100 Continue, say): the headers so far belonged to another answer.
    sink->response.headers.clear();
    const size_t space = line.find(' ');
    sink->status_seen = 0;
    for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      sink->status_seen = sink->status_seen * 10 + (line[i] - '0');
    }
    return n;
  }
  if (line.empty()) {
    // The end of a head: the receiver of a streamed exchange decides before any body byte.
    if (sink->receiver != nullptr && sink->status_seen >= 200) {
      sink->response.status = sink->status_seen;
      Result<bool> wanted = sink->receiver->begin(sink->response);
      if (!wanted.ok()) {
        sink->failure = wanted.error();
        return 0;
      }
      if (!*wanted) {
        sink->skipped = true;
        return 0;
      }
    }
    return n;
  }
  std::optional<Header> h = parse_header_line(line);
  if (h) sink->response.headers.push_back(std::move(*h));
  return n;
}

class CurlTransport final : public Transport {
 public:
  CurlTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<Response> exchange(const Request& request, const ExchangeLimits& limits) override {
    return run(request, limits, nullptr);
  }
  Result<Response> exchange_streamed(const Request& request, const ExchangeLimits& limits,
                                     BodyReceiver& receiver) override {
    return run(request, limits, &receiver);
  }

 private:
  Result<Response> run(const Request& request, const ExchangeLimits& limits, BodyReceiver* receiver) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return Error("could not start an HTTP request");
    CURL* c = easy.get();
    Sink sink;
    sink.receiver = receiver;
    sink.max_body = limits.max_body_bytes;
    sink.cut = limits.cut_long_body;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_slist* raw = nullptr;
    for (const auto& h : request.headers) raw = curl_slist_append(raw, (h.name + ": " + h.value).c_str());
    // No "Expect: 100-continue" round trip before a body.
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, ListDeleter> headers(raw);

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout_ms));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.timeout_ms));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "selk/0.1");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kStreamChunkBytes));
    if (receiver != nullptr && (limits.watch.cancel != nullptr || limits.watch.min_bytes_per_second > 0)) {
      sink.watch.emplace(limits.watch);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.method == "GET" && request.body.empty()) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = curl_easy_perform(c);
    if (sink.failure) return *sink.failure;
    if (receiver != nullptr && sink.skipped) return std::move(sink.response);
    if (code == CURLE_WRITE_ERROR && sink.too_large) return Error(body_too_large_text(limits.max_body_bytes));
    if (code == CURLE_OPERATION_TIMEDOUT)
      return Error(std::string(kTimedOutCode), timed_out_text(limits.timeout_ms));
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.was_cut)) {
      return Error(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    sink.response.status = static_cast<int>(status);
    return std::move(sink.response);
  }
};

}  // namespace

std::shared_ptr<Transport> system_transport() {
  static const std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>();
  return transport;
}

}  // namespace selk::base::http

// The HTTP transport on Windows: WinHTTP in asynchronous mode, one session per exchange.
//
// WinHTTP has time-outs per step, not per request (and Wine does not apply them to every step), so
// each step is started asynchronously and waited for until the exchange's one deadline; an
// exchange that gives up closes its handles, which cancels what is still pending.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/http/http.h"
#include "base/http/proxy_access.h"
#include "base/http/url.h"
#include "base/os/wide_win.h"

namespace selk::base::http {
namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

DWORD access_type(ProxyAccess access) {
  switch (access) {
    case ProxyAccess::kDirect:
      return WINHTTP_ACCESS_TYPE_NO_PROXY;
    case ProxyAccess::kAutomatic:
      return WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
    case ProxyAccess::kDefault:
      return WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  }
  return WINHTTP_ACCESS_TYPE_NO_PROXY;
}

// A session that reaches `url` the way proxy_accesses says; null with `error` set when none opens.
HINTERNET open_session(const Url& url, DWORD& error) {
  for (ProxyAccess access : proxy_accesses(url)) {
    HINTERNET session = WinHttpOpen(L"selk/0.1", access_type(access), WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session != nullptr) return session;
    error = GetLastError();
    // A Windows without the automatic proxy refuses its access type as an invalid parameter.
    if (error != ERROR_INVALID_PARAMETER) return nullptr;
  }
  return nullptr;
}

std::string system_text(DWORD code) {
  wchar_t* buf = nullptr;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = win::from_wide(std::wstring_view(buf, n)).value_or("");
  if (buf) LocalFree(buf);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

// What the status callback shares with the exchange. It lives on the heap until WinHTTP reports
// the request handle closed, because a cancelled operation may still write into `buffer` after
// the exchange has given up and returned.
struct Pending {
  std::mutex mu;  // guards the fields below (std::mutex)
  std::condition_variable cv;
  bool done = false;
  DWORD error = 0;
  DWORD value = 0;     // bytes available or read
  std::string body;    // the request body, kept until the send completes
  std::string buffer;  // the target of WinHttpReadData
};

// Owns the heap reference handed to WinHTTP as the request's context.
using PendingRef = std::shared_ptr<Pending>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto* ref = reinterpret_cast<PendingRef*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  Pending& p = **ref;
  std::lock_guard lock(p.mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      p.value = info ? *static_cast<DWORD*>(info) : 0;
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      p.value = length;
      p.done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p.error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      p.done = true;
      break;
    default:
      return;
  }
  p.cv.notify_all();
}

class WinHttpTransport final : public Transport {
 public:
  Result<Response> exchange(const Request& request, const ExchangeLimits& limits) override {
    return run(request, limits, nullptr);
  }
  Result<Response> exchange_streamed(const Request& request, const ExchangeLimits& limits,
                                     BodyReceiver& receiver) override {
    return run(request, limits, &receiver);
  }

 private:
  Result<Response> run(const Request& request, const ExchangeLimits& limits, BodyReceiver* receiver) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(limits.timeout_ms);
    auto timed_out = [&] { return Error(std::string(kTimedOutCode), timed_out_text(limits.timeout_ms)); };
    auto os_fail = [&](const char* what, DWORD code) -> Error {
      if (code == ERROR_WINHTTP_TIMEOUT) return timed_out();
      return Error(std::string(what) + ": " + system_text(code));
    };

    std::optional<Url> url = parse_url(request.url);
    if (!url) return Error("not a usable http or https URL: " + request.url);
    auto host = win::to_wide(url->host);
    auto target = win::to_wide(url->target);
    auto method = win::to_wide(request.method);
    std::string header_text;
    for (const auto& h : request.headers) header_text += h.name + ": " + h.value + "\r\n";
    auto headers = win::to_wide(header_text);
    if (!host || !target || !method || !headers) return Error("the request is not valid UTF-8");

    DWORD open_error = 0;
    InternetHandle session(open_session(*url, open_error));
    if (!session) return os_fail("WinHttpOpen", open_error);
    if (WinHttpSetStatusCallback(session.get(), on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return os_fail("WinHttpSetStatusCallback", GetLastError());
    }
    InternetHandle connection(WinHttpConnect(session.get(), host->c_str(), url->port, 0));
    if (!connection) return os_fail("WinHttpConnect", GetLastError());
    InternetHandle req(WinHttpOpenRequest(connection.get(), method->c_str(), target->c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return os_fail("WinHttpOpenRequest", GetLastError());
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    int ms = static_cast<int>(limits.timeout_ms > 0x7fffffff ? 0x7fffffff : limits.timeout_ms);
    WinHttpSetTimeouts(req.get(), ms, ms, ms, ms);

    auto pending = std::make_shared<Pending>();
    pending->body = request.body;
    auto* ref = new PendingRef(pending);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
    if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      DWORD code = GetLastError();
      delete ref;
      return os_fail("WinHttpSetOption", code);
    }
    // From here WinHTTP owns `ref` and frees it when the request handle closes.

    // A streamed exchange's watch looks in at least every quarter second while a step waits.
    std::optional<TransferWatch> watch;
    if (receiver != nullptr && (limits.watch.cancel != nullptr || limits.watch.min_bytes_per_second > 0)) {
      watch.emplace(limits.watch);
    }
    uint64_t received = 0;

    // Starts one asynchronous step and waits for its completion until the deadline.
    auto step = [&](const char* what, auto&& start) -> Status {
      {
        std::lock_guard lock(pending->mu);
        pending->done = false;
        pending->error = 0;
      }
      if (!start()) return os_fail(what, GetLastError());
      std::unique_lock lock(pending->mu);
      while (!pending->done) {
        const auto now = Steady::now();
        if (now >= deadline) return timed_out();
        auto until = deadline;
        if (watch) {
          until = std::min(deadline, now + std::chrono::milliseconds(250));
          lock.unlock();
          Status watched = watch->check(received);
          lock.lock();
          if (!watched.ok()) return watched.error();  // returning closes the handles, which cancels the step
          if (pending->done) break;
        }
        pending->cv.wait_until(lock, until, [&] { return pending->done; });
      }
      if (pending->error != 0) return os_fail(what, pending->error);
      return ok_status();
    };

    DWORD body_size = static_cast<DWORD>(pending->body.size());
    SELK_TRY(step("WinHttpSendRequest", [&] {
      return WinHttpSendRequest(
          req.get(), headers->empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers->c_str(),
          headers->empty() ? 0 : static_cast<DWORD>(-1L),
          body_size ? pending->body.data() : WINHTTP_NO_REQUEST_DATA, body_size, body_size, context);
    }));
    SELK_TRY(step("WinHttpReceiveResponse", [&] { return WinHttpReceiveResponse(req.get(), nullptr); }));

    Response response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return os_fail("WinHttpQueryHeaders", GetLastError());
    }
    response.status = static_cast<int>(status);
    read_headers(req.get(), response);
    if (receiver != nullptr) {
      SELK_ASSIGN_OR_RETURN(bool wanted, receiver->begin(response));
      if (!wanted) return response;
    }

    const size_t max = limits.max_body_bytes;
    while (true) {
      SELK_TRY(
          step("WinHttpQueryDataAvailable", [&] { return WinHttpQueryDataAvailable(req.get(), nullptr); }));
      DWORD available;
      {
        std::lock_guard lock(pending->mu);
        available = pending->value;
      }
      if (available == 0) break;
      size_t room = max - (receiver != nullptr ? received : response.body.size());
      // One byte past the limit is enough to know the body is too long.
      size_t want_bytes = available <= room ? available : room + 1;
      if (receiver != nullptr && want_bytes > kStreamChunkBytes) want_bytes = kStreamChunkBytes;
      DWORD want = static_cast<DWORD>(want_bytes);
      {
        std::lock_guard lock(pending->mu);
        pending->buffer.resize(want);
      }
      SELK_TRY(step("WinHttpReadData",
                    [&] { return WinHttpReadData(req.get(), pending->buffer.data(), want, nullptr); }));
      std::lock_guard lock(pending->mu);
      DWORD got = pending->value;
      if (got == 0) break;
      if (got > room) {
        if (!limits.cut_long_body || receiver != nullptr) return Error(body_too_large_text(max));
        response.body.append(pending->buffer.data(), room);
        break;
      }
      if (receiver != nullptr) {
        received += got;
        SELK_TRY(receiver->chunk(std::string_view(pending->buffer.data(), got)));
        continue;
      }
      response.body.append(pending->buffer.data(), got);
    }
    // WinHTTP (Wine's at least) ends a body cut by the server as if it were complete; a streamed
    // download must not take a cut file for a whole one.
    if (receiver != nullptr && request.method != "HEAD") {
      if (auto length = response.header("content-length")) {
        if (length->find_first_not_of("0123456789") == std::string::npos && !length->empty() &&
            length->size() <= 19 && std::stoull(*length) != received) {
          return Error("the connection closed before the end of the answer body");
        }
      }
    }
    return response;
  }

  static void read_headers(HINTERNET req, Response& response) {
    DWORD size = 0;
    WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &size, WINHTTP_NO_HEADER_INDEX)) {
      return;
    }
    raw.resize(size / sizeof(wchar_t));
    std::string text = win::from_wide(raw).value_or("");
    std::string_view rest(text);
    bool status_line = true;
    while (!rest.empty()) {
      size_t eol = rest.find("\r\n");
      std::string_view line = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
      if (status_line) {
        status_line = false;
        continue;
      }
      std::optional<Header> h = parse_header_line(line);
      if (h) response.headers.push_back(std::move(*h));
    }
  }
};

}  // namespace

std::shared_ptr<Transport> system_transport() {
  static const std::shared_ptr<Transport> transport = std::make_shared<WinHttpTransport>();
  return transport;
}

}  // namespace selk::base::http

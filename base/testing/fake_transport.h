// A scripted HTTP transport for unit tests: no network. Each exchange is recorded and answered by the
// next scripted answer, or by the handler when one is set; with neither it fails with
// "no answer scripted". A streamed exchange goes to the stream handler when one is set (it feeds
// the receiver itself: a generated body, a cut transfer), else its scripted or handled answer is
// handed over in pieces. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/http/http.h"

namespace selk::base::http {

class FakeTransport final : public Transport {
 public:
  using Handler = std::function<Result<Response>(const Request&, const ExchangeLimits&)>;
  using StreamHandler = std::function<Result<Response>(const Request&, const ExchangeLimits&, BodyReceiver&)>;

  // Queues one answer (or error) for a later exchange.
  void push(Result<Response> answer) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(answer));
  }
  // A status and body with optional headers, as a convenience.
  void push(int status, std::string body, std::vector<Header> headers = {}) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    push(Result<Response>(std::move(r)));
  }
  // Answers every exchange once the script is used up.
  void set_handler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

  void set_stream_handler(StreamHandler handler) {
    std::lock_guard lock(mu_);
    stream_handler_ = std::move(handler);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<ExchangeLimits> limits() const {
    std::lock_guard lock(mu_);
    return limits_;
  }

  Result<Response> exchange(const Request& request, const ExchangeLimits& limits) override {
    Handler handler;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      limits_.push_back(limits);
      if (!answers_.empty()) {
        Result<Response> next = std::move(answers_.front());
        answers_.pop_front();
        return next;
      }
      handler = handler_;
    }
    if (handler) return handler(request, limits);
    return Error("no answer scripted");
  }

  Result<Response> exchange_streamed(const Request& request, const ExchangeLimits& limits,
                                     BodyReceiver& receiver) override {
    StreamHandler handler;
    {
      std::lock_guard lock(mu_);
      handler = stream_handler_;
    }
    if (!handler) return Transport::exchange_streamed(request, limits, receiver);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      limits_.push_back(limits);
    }
    return handler(request, limits, receiver);
  }

 private:
  mutable std::mutex mu_;  // guards everything below (std::mutex)
  std::deque<Result<Response>> answers_;
  Handler handler_;
  StreamHandler stream_handler_;
  std::vector<Request> requests_;
  std::vector<ExchangeLimits> limits_;
};

}  // namespace selk::base::http

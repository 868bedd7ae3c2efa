#include "guardian/common/seat/convex_transport.h"

#include <utility>

namespace selk::guardian {
namespace {

class SeatConvexTransport final : public ConvexTransport {
 public:
  explicit SeatConvexTransport(vantle::ConvexOptions options) : options_(std::move(options)) {}
  base::Result<base::json::Value> call(std::string_view convex_url, std::string_view kind,
                                       std::string_view path, const base::json::Value& args) override {
    return vantle::seat_convex_call(convex_url, kind, path, args, options_);
  }

 private:
  const vantle::ConvexOptions options_;
};

}  // namespace

std::shared_ptr<ConvexTransport> seat_convex_transport(vantle::ConvexOptions options) {
  return std::make_shared<SeatConvexTransport>(std::move(options));
}

}  // namespace selk::guardian

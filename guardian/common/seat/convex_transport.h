// The guardian's one way to the household backend: `ConvexTransport::call`, one backend function
// call with JSON arguments. The seat round makes every call through it, so tests hand a fake; the
// guardian's own transport is the household wire's `seat_convex_call` (https, or plain http to this
// PC's loopback; "query" or "mutation"; 15 s for the whole exchange; a fresh client per call).
//
// Thread: `call` blocks its caller for up to 15 s and touches no guardian state; the seat thread
// calls it with the state lock released. Implementations keep nothing between calls.
#pragma once

#include <memory>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "vantle/seat/convex.h"

namespace selk::guardian {

using vantle::ConvexError;
using vantle::is_revoked;

class ConvexTransport {
 public:
  virtual ~ConvexTransport() = default;
  // The function's value (null for one that returns nothing), or a ConvexError: Revoked when the
  // backend refused the device credential, else Other with its sentence.
  [[nodiscard]] virtual base::Result<base::json::Value> call(std::string_view convex_url,
                                                             std::string_view kind, std::string_view path,
                                                             const base::json::Value& args) = 0;
};

// The guardian's transport over seat_convex_call; `options` carries a test's HTTP transport.
std::shared_ptr<ConvexTransport> seat_convex_transport(vantle::ConvexOptions options = {});

}  // namespace selk::guardian

// The household pairing's credential as it leaves the app: the household backend deployment of
// the seat, the seat and the device token. Sent with every backend call (the decider's household
// relay among them) and handed to the guardian.
//
// Secret: `device_token`. Plain in memory and towards the backend and the guardian; never log it or
// show it. Plain value; any thread.
#pragma once

#include <string>

#include "base/codec.h"

namespace selk::inference {

struct SeatCredential {
  std::string convex_url;
  std::string seat_id;
  std::string device_token;  // secret

  friend bool operator==(const SeatCredential&, const SeatCredential&) = default;
};

// Every key required; unknown keys skipped; the array form by field order. Written as held.
constexpr auto json_record(base::json::Tag<SeatCredential>) {
  namespace json = base::json;
  return json::record<SeatCredential>("SeatCredential",
                                      json::required("convex_url", &SeatCredential::convex_url),
                                      json::required("seat_id", &SeatCredential::seat_id),
                                      json::required("device_token", &SeatCredential::device_token));
}

}  // namespace selk::inference

// The code words of the access gate's refusals, as the pipe carries them from the guardian's gate
// to the app (and as the app's local gate gives them): one name per word for both programs, and the
// predicates the app asks instead of comparing words by hand.
#pragma once

#include <string_view>

#include "base/result.h"

namespace selk::vantle {

// A ticket that does not permit the request; the app shows these as "locked: {sentence}".
inline constexpr std::string_view kGatedCode = "gated";
inline constexpr std::string_view kWrongTicketCode = "wrong_ticket";
inline constexpr std::string_view kBadTicketCode = "bad_ticket";
inline constexpr std::string_view kExpiredCode = "expired";
inline constexpr std::string_view kSpentCode = "spent";

// Opening the gate or changing it was refused.
inline constexpr std::string_view kManagedCode = "managed";         // the household governs the gate
inline constexpr std::string_view kLockedOutCode = "locked_out";    // too many wrong attempts
inline constexpr std::string_view kDeniedCode = "denied";           // wrong secret, or no window open
inline constexpr std::string_view kNotEnabledCode = "not_enabled";  // the method is not set up
inline constexpr std::string_view kBadMethodCode = "bad_method";
inline constexpr std::string_view kBadActionCode = "bad_action";
inline constexpr std::string_view kWeakSentenceCode = "weak_sentence";
inline constexpr std::string_view kBadConfigCode = "bad_config";
inline constexpr std::string_view kGateInternalCode = "internal";  // the gate's own state is damaged

// True for the five ticket refusals above.
inline bool is_ticket_refusal(const base::Error& error) {
  const std::string& c = error.code();
  return c == kGatedCode || c == kWrongTicketCode || c == kBadTicketCode || c == kExpiredCode ||
         c == kSpentCode;
}
inline bool is_managed(const base::Error& error) { return error.code() == kManagedCode; }
inline bool is_locked_out(const base::Error& error) { return error.code() == kLockedOutCode; }

}  // namespace selk::vantle

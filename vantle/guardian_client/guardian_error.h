// `GuardianError`: how a request to the guardian failed, and the sentences the person sees.
//
//   kTransport  "the guardian is not answering: {text}"
//   kTimedOut   "the guardian did not answer in time"
//   kGuardian   "{message} ({code})": the guardian's own `error` answer
//   kProtocol   "unexpected answer from the guardian: {text}"
//
// Plain value; any thread.
#pragma once

#include <string>
#include <variant>

#include "vantle/records/guardian_to_app.h"

namespace selk::vantle {

struct GuardianError {
  enum class Kind { kTransport, kTimedOut, kGuardian, kProtocol };
  Kind kind = Kind::kTransport;
  std::string text;     // kTransport, kProtocol: the cause
  std::string code;     // kGuardian
  std::string message;  // kGuardian

  static GuardianError transport(std::string text) { return {Kind::kTransport, std::move(text), {}, {}}; }
  static GuardianError timed_out() { return {Kind::kTimedOut, {}, {}, {}}; }
  static GuardianError guardian(std::string code, std::string message) {
    return {Kind::kGuardian, {}, std::move(code), std::move(message)};
  }
  static GuardianError protocol(std::string text) { return {Kind::kProtocol, std::move(text), {}, {}}; }

  // The sentence above.
  std::string display() const;

  friend bool operator==(const GuardianError&, const GuardianError&) = default;
};

// An answer, or how the request failed.
using GuardianResult = std::variant<GuardianToApp, GuardianError>;

// An answer the caller did not expect: an `error` answer becomes kGuardian with its code and
// message; any other becomes kProtocol with the answer's rendering cut to 200 characters.
GuardianError unexpected_answer(const GuardianToApp& answer);

// The sentence of a failed gate or settings operation:
//   kTimedOut   "locked: Selk's guardian did not answer in time; try again"
//   kTransport  "locked: Selk's guardian is not answering ({text}); nothing can be loosened until it is back"
//   kProtocol   "locked: unexpected answer from Selk's guardian ({text})"
//   kGuardian   "locked: {message}" for gated, spent, expired, bad_ticket, wrong_ticket;
//               "managed: {message}" for managed; the message alone for any other code
std::string gate_error_text(const GuardianError& error);

}  // namespace selk::vantle

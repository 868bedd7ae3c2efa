#include "vantle/guardian_client/guardian_error.h"

#include "base/utf8.h"

namespace selk::vantle {
namespace {

constexpr size_t kRenderingChars = 200;

// The first `count` characters of `text` (a character is a code point).
std::string first_chars(const std::string& text, size_t count) {
  size_t chars = 0;
  for (auto it = base::Utf8Chars(text).begin(); it.offset() < text.size(); ++it) {
    if (chars++ == count) return text.substr(0, it.offset());
  }
  return text;
}

}  // namespace

std::string GuardianError::display() const {
  switch (kind) {
    case Kind::kTransport:
      return "the guardian is not answering: " + text;
    case Kind::kTimedOut:
      return "the guardian did not answer in time";
    case Kind::kGuardian:
      return message + " (" + code + ")";
    case Kind::kProtocol:
      return "unexpected answer from the guardian: " + text;
  }
  return text;
}

GuardianError unexpected_answer(const GuardianToApp& answer) {
  if (const auto* error = std::get_if<ErrorAnswer>(&answer))
    return GuardianError::guardian(error->code, error->message);
  return GuardianError::protocol(first_chars(debug_text(answer), kRenderingChars));
}

std::string gate_error_text(const GuardianError& error) {
  switch (error.kind) {
    case GuardianError::Kind::kTimedOut:
      return "locked: Selk's guardian did not answer in time; try again";
    case GuardianError::Kind::kTransport:
      return "locked: Selk's guardian is not answering (" + error.text +
             "); nothing can be loosened until it is back";
    case GuardianError::Kind::kProtocol:
      return "locked: unexpected answer from Selk's guardian (" + error.text + ")";
    case GuardianError::Kind::kGuardian:
      break;
  }
  const std::string& c = error.code;
  if (c == "gated" || c == "spent" || c == "expired" || c == "bad_ticket" || c == "wrong_ticket") {
    return "locked: " + error.message;
  }
  if (c == "managed") return "managed: " + error.message;
  return error.message;
}

}  // namespace selk::vantle

// Redaction of collected screen text: personal data and secrets are replaced with fixed markers
// before the text is used anywhere.
//
// Seven patterns, applied one replacement pass after another, each pass over the output of the one
// before, every non-overlapping match replaced, scanning from the start and resuming after each match:
//
//   EMAIL        [A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}                              "[email]"
//   SSN          \b\d{3}-\d{2}-\d{4}\b                                                       "[ssn]"
//   CREDIT_CARD  \b(?:\d[ -]?){13,19}\b                                                      "[card]"
//   PHONE        \b\+?\d{1,3}[ .-]?\(?\d{3}\)?[ .-]?\d{3}[ .-]?\d{4}\b                       "[phone]"
//   PASSWORD     (?i)\b(?:password|passwd|pwd|secret|token|api[_-]?key|auth)\b\s*[:=]\s*\S+
//                the match up to and including its first ":" or "=", one blank, "[redacted]"
//   BEARER       (?i)\bBearer\s+[A-Za-z0-9._-]{8,}\b                                         "Bearer
//   [redacted]" LONG_SECRET  \b[A-Za-z0-9_-]{32,}\b "[redacted]"
//
// They match exactly as a backtracking (Perl-style) engine with Unicode classes would: \d is any
// decimal digit (Nd) of any script, \s any White_Space character and \S any other character, \b a
// boundary between a word character (letter, mark, decimal digit, connector punctuation) and a
// non-word character or the start or end of the text; (?i) compares by simple case folding (so the
// Kelvin sign counts as "k" and the long s as "s", also inside the bearer token's class); alternatives
// are tried left to right and quantifiers are greedy. The matchers are written for these seven
// patterns, not by a general engine: each pass runs in time linear in the length of its text, and they
// keep no state, so there is nothing to build or share.
//
// Ill-formed UTF-8: each maximal ill-formed subpart (see base/utf8.h) is read as U+FFFD, which is no
// word character, digit or white space, and comes out as U+FFFD; no byte outside the text is read.
// The results are always well-formed UTF-8.
//
// All functions are pure and may be called from any thread at the same time.
#pragma once

#include <string>
#include <string_view>

namespace selk::engine {

// redact_pii, then redact_passwords, then redact_sensitive_patterns.
std::string redact(std::string_view text);

// EMAIL, SSN, CREDIT_CARD, PHONE, in this order.
std::string redact_pii(std::string_view text);

// PASSWORD, then BEARER.
std::string redact_passwords(std::string_view text);

// LONG_SECRET.
std::string redact_sensitive_patterns(std::string_view text);

}  // namespace selk::engine

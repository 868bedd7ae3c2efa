// The pact: the person's guidelines in machine form.
//
// The front end edits a `PlainPact`; `compile_pact` checks it and numbers its clauses into the rules
// of a `Pact`; `render_pact` turns a `Pact` back into an editable `PlainPact`; `describe_pact` writes
// it as a few lines for the person. `evaluate_policy` tells whether the pact alone settles what is on
// screen. Every operation here is a pure function of its arguments; any thread may call any of them.
// All but `compile_pact` accept any `Pact`, also one read from JSON that `compile_pact` would refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/result.h"
#include "engine/types.h"

namespace selk::engine {

// Ordered allow < review < deny by value; the policy relies on that order.
enum class Disposition : uint8_t { kAllow = 0, kReview = 1, kDeny = 2 };
enum class Mode : uint8_t { kSelf = 0, kFamily = 1, kPartner = 2 };
// Also a table index of the escalation ladder.
enum class Strictness : uint8_t { kGentle = 0, kFirm = 1, kStrict = 2 };
enum class CommitmentStrength : uint8_t { kSoft = 0, kFirm = 1, kBonded = 2 };

constexpr auto json_enum(base::json::Tag<Disposition>) {
  return base::json::enumeration<Disposition>(
      {{Disposition::kAllow, "allow"}, {Disposition::kReview, "review"}, {Disposition::kDeny, "deny"}});
}
constexpr auto json_enum(base::json::Tag<Mode>) {
  return base::json::enumeration<Mode>(
      {{Mode::kSelf, "self"}, {Mode::kFamily, "family"}, {Mode::kPartner, "partner"}});
}
constexpr auto json_enum(base::json::Tag<Strictness>) {
  return base::json::enumeration<Strictness>(
      {{Strictness::kGentle, "gentle"}, {Strictness::kFirm, "firm"}, {Strictness::kStrict, "strict"}});
}
constexpr auto json_enum(base::json::Tag<CommitmentStrength>) {
  return base::json::enumeration<CommitmentStrength>({{CommitmentStrength::kSoft, "soft"},
                                                      {CommitmentStrength::kFirm, "firm"},
                                                      {CommitmentStrength::kBonded, "bonded"}});
}

// The JSON texts: "allow", "self", "gentle", "soft", ...
constexpr std::string_view label(Disposition value) { return base::json::enum_text(value); }
constexpr std::string_view label(Mode value) { return base::json::enum_text(value); }
constexpr std::string_view label(Strictness value) { return base::json::enum_text(value); }
constexpr std::string_view label(CommitmentStrength value) { return base::json::enum_text(value); }

// The names shown to the person (a word table of their own): "Allow", "SelfMode", "Gentle", "Soft", ...
std::string_view display_name(Disposition value);
std::string_view display_name(Mode value);
std::string_view display_name(Strictness value);
std::string_view display_name(CommitmentStrength value);

// What a rule looks for. An absent or empty list imposes nothing.
struct PactMatcher {
  std::optional<std::vector<std::string>> categories;      // compared exactly
  std::optional<std::vector<std::string>> apps;            // pieces of the application name
  std::optional<std::vector<std::string>> url_contains;    // pieces of the address
  std::optional<std::vector<std::string>> title_contains;  // pieces of the window title

  friend bool operator==(const PactMatcher&, const PactMatcher&) = default;
};

struct PactRule {
  std::string id;  // "r" and the clause index
  Disposition disposition = Disposition::kAllow;
  PactMatcher matcher;
  std::optional<std::string> note;

  friend bool operator==(const PactRule&, const PactRule&) = default;
};

struct Pact {
  uint32_t version = 1;
  Mode mode = Mode::kSelf;
  std::string intention;  // as the person wrote it, untrimmed
  Strictness strictness = Strictness::kGentle;
  CommitmentStrength commitment_strength = CommitmentStrength::kSoft;
  std::vector<PactRule> rules;  // in clause order

  friend bool operator==(const Pact&, const Pact&) = default;
};

struct PlainClause {
  Disposition disposition = Disposition::kAllow;
  std::optional<std::vector<std::string>> categories;
  std::optional<std::vector<std::string>> apps;
  std::optional<std::vector<std::string>> url_contains;
  std::optional<std::vector<std::string>> title_contains;
  std::optional<std::string> note;

  friend bool operator==(const PlainClause&, const PlainClause&) = default;
};

struct PlainPact {
  Mode mode = Mode::kSelf;
  std::string intention;
  Strictness strictness = Strictness::kGentle;
  CommitmentStrength commitment_strength = CommitmentStrength::kSoft;
  std::vector<PlainClause> clauses;

  friend bool operator==(const PlainPact&, const PlainPact&) = default;
};

// The result of `evaluate_policy`; never written as JSON.
struct PolicyDecision {
  std::optional<Disposition> disposition;     // absent: no rule matched
  std::vector<std::string> matched_rule_ids;  // every matching rule, in rule order
  std::optional<PactRule> deciding_rule;

  friend bool operator==(const PolicyDecision&, const PolicyDecision&) = default;
};

// The failure of `compile_pact`: the goal is empty (code word kEmptyIntentionCode), or a clause has
// no selectors (kNoSelectorsCode); its sentence is the one shown.
using PactCompileError = base::Error;
inline constexpr std::string_view kEmptyIntentionCode = "empty_intention";
inline constexpr std::string_view kNoSelectorsCode = "no_selectors";

// Checks `plain` and numbers its clauses into rules r0, r1, ... Fails with "intention must not be
// empty" when the intention is only white space (checked before any clause), or with "clause {i}
// ({Disposition}) has no selectors" for the first clause whose four lists are all absent or empty.
// List entries, the intention and notes are kept verbatim; empty lists are dropped.
[[nodiscard]] base::Result<Pact> compile_pact(const PlainPact& plain);

// The editable form of `pact`; rule ids and the version are dropped, empty lists become absent.
PlainPact render_pact(const Pact& pact);

// A few lines for the person, joined by "\n" with none after the last: the goal, the settings, one
// line per rule.
std::string describe_pact(const Pact& pact);

// Which rules match `input` and which of them decides: the first matching rule of the highest
// disposition present.
PolicyDecision evaluate_policy(const Pact& pact, const EvalInput& input);

// True when every non-empty list of `matcher` holds for `input` (so an empty matcher matches all).
bool matcher_matches(const PactMatcher& matcher, const EvalInput& input);

// True when `needle` occurs in `haystack`, both lower-cased by the full mapping; an empty needle
// occurs in every present haystack; an absent haystack holds nothing.
bool includes_ci(const std::optional<std::string>& haystack, std::string_view needle);

// A copy of `list` when it is present and has an entry, else absent.
std::optional<std::vector<std::string>> clone_nonempty(const std::optional<std::vector<std::string>>& list);

// The clause a rule came from.
PlainClause from_rule(const PactRule& rule);

// The verdict of a deny decision: reason "Blocked by Pact rule: {note}" when the deciding rule has a
// note, else "Blocked by Pact deny rule {id}" trimmed; `action` as given.
Verdict deny_verdict(const PolicyDecision& decision, int64_t timestamp, std::string verdict_id,
                     std::vector<std::string> signals_used, JudgeAction action);

// The verdict of an allow decision: as `deny_verdict` with "Allowed by Pact rule: {note}" and
// "Allowed by Pact allow rule {id}", and action none.
Verdict allow_verdict(const PolicyDecision& decision, int64_t timestamp, std::string verdict_id,
                      std::vector<std::string> signals_used);

}  // namespace selk::engine

#include "engine/pact.h"

#include "base/unicode.h"

namespace selk::engine {

namespace json = base::json;

constexpr auto kDispositionShown = json::enumeration<Disposition>(
    {{Disposition::kAllow, "Allow"}, {Disposition::kReview, "Review"}, {Disposition::kDeny, "Deny"}});
constexpr auto kModeShown = json::enumeration<Mode>(
    {{Mode::kSelf, "SelfMode"}, {Mode::kFamily, "Family"}, {Mode::kPartner, "Partner"}});
constexpr auto kStrictnessShown = json::enumeration<Strictness>(
    {{Strictness::kGentle, "Gentle"}, {Strictness::kFirm, "Firm"}, {Strictness::kStrict, "Strict"}});
constexpr auto kCommitmentStrengthShown =
    json::enumeration<CommitmentStrength>({{CommitmentStrength::kSoft, "Soft"},
                                           {CommitmentStrength::kFirm, "Firm"},
                                           {CommitmentStrength::kBonded, "Bonded"}});

std::string_view display_name(Disposition value) { return json::enum_text(kDispositionShown, value); }
std::string_view display_name(Mode value) { return json::enum_text(kModeShown, value); }
std::string_view display_name(Strictness value) { return json::enum_text(kStrictnessShown, value); }
std::string_view display_name(CommitmentStrength value) {
  return json::enum_text(kCommitmentStrengthShown, value);
}

std::optional<std::vector<std::string>> clone_nonempty(const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) return std::nullopt;
  return list;
}

base::Result<Pact> compile_pact(const PlainPact& plain) {
  if (base::trim_white_space(plain.intention).empty()) {
    return base::Error(std::string(kEmptyIntentionCode), "intention must not be empty");
  }
  Pact pact;
  pact.version = 1;
  pact.mode = plain.mode;
  pact.intention = plain.intention;
  pact.strictness = plain.strictness;
  pact.commitment_strength = plain.commitment_strength;
  pact.rules.reserve(plain.clauses.size());
  for (size_t i = 0; i < plain.clauses.size(); ++i) {
    const PlainClause& clause = plain.clauses[i];
    PactRule rule;
    rule.id = "r";
    rule.id += std::to_string(i);
    rule.disposition = clause.disposition;
    rule.matcher.categories = clone_nonempty(clause.categories);
    rule.matcher.apps = clone_nonempty(clause.apps);
    rule.matcher.url_contains = clone_nonempty(clause.url_contains);
    rule.matcher.title_contains = clone_nonempty(clause.title_contains);
    if (!rule.matcher.categories && !rule.matcher.apps && !rule.matcher.url_contains &&
        !rule.matcher.title_contains) {
      std::string message = "clause ";
      message += std::to_string(i);
      message += " (";
      message += display_name(clause.disposition);
      message += ") has no selectors";
      return base::Error(std::string(kNoSelectorsCode), std::move(message));
    }
    rule.note = clause.note;
    pact.rules.push_back(std::move(rule));
  }
  return pact;
}

PlainClause from_rule(const PactRule& rule) {
  PlainClause clause;
  clause.disposition = rule.disposition;
  clause.categories = clone_nonempty(rule.matcher.categories);
  clause.apps = clone_nonempty(rule.matcher.apps);
  clause.url_contains = clone_nonempty(rule.matcher.url_contains);
  clause.title_contains = clone_nonempty(rule.matcher.title_contains);
  clause.note = rule.note;
  return clause;
}

PlainPact render_pact(const Pact& pact) {
  PlainPact plain;
  plain.mode = pact.mode;
  plain.intention = pact.intention;
  plain.strictness = pact.strictness;
  plain.commitment_strength = pact.commitment_strength;
  plain.clauses.reserve(pact.rules.size());
  for (const PactRule& rule : pact.rules) plain.clauses.push_back(from_rule(rule));
  return plain;
}

namespace {

constexpr auto kRuleLabels = json::enumeration<Disposition>({{Disposition::kAllow, "Always allow"},
                                                             {Disposition::kReview, "Let the AI judge"},
                                                             {Disposition::kDeny, "Always block"}});

std::string_view rule_label(Disposition disposition) { return json::enum_text(kRuleLabels, disposition); }

void append_selector(std::string& out, std::string_view name,
                     const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) return;
  if (!out.empty()) out += " and ";
  out += name;
  out += ' ';
  for (size_t i = 0; i < list->size(); ++i) {
    if (i != 0) out += '/';
    out += (*list)[i];
  }
}

}  // namespace

std::string describe_pact(const Pact& pact) {
  std::string out = "Goal: " + pact.intention;
  out += "\nMode: ";
  out += display_name(pact.mode);
  out += "; strictness: ";
  out += display_name(pact.strictness);
  out += "; commitment: ";
  out += display_name(pact.commitment_strength);
  out += '.';
  for (const PactRule& rule : pact.rules) {
    std::string selectors;
    append_selector(selectors, "category", rule.matcher.categories);
    append_selector(selectors, "apps", rule.matcher.apps);
    append_selector(selectors, "urls containing", rule.matcher.url_contains);
    append_selector(selectors, "titles containing", rule.matcher.title_contains);
    out += "\n- ";
    out += rule_label(rule.disposition);
    out += ' ';
    out += selectors;
    if (rule.note) {
      out += " (";
      out += *rule.note;
      out += ')';
    }
  }
  return out;
}

bool includes_ci(const std::optional<std::string>& haystack, std::string_view needle) {
  if (!haystack) return false;
  const std::string hay = base::to_lower(*haystack);
  const std::string piece = base::to_lower(needle);
  if (piece.empty()) return true;
  if (piece.size() > hay.size()) return false;
  return hay.find(piece) != std::string::npos;
}

namespace {

bool any_piece_in(const std::optional<std::string>& haystack, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    if (includes_ci(haystack, piece)) return true;
  }
  return false;
}

}  // namespace

bool matcher_matches(const PactMatcher& matcher, const EvalInput& input) {
  if (matcher.categories && !matcher.categories->empty()) {
    if (!input.category) return false;
    bool found = false;
    for (const std::string& category : *matcher.categories) found = found || category == *input.category;
    if (!found) return false;
  }
  if (matcher.apps && !matcher.apps->empty() && !any_piece_in(input.app, *matcher.apps)) return false;
  if (matcher.url_contains && !matcher.url_contains->empty() &&
      !any_piece_in(input.url, *matcher.url_contains)) {
    return false;
  }
  if (matcher.title_contains && !matcher.title_contains->empty() &&
      !any_piece_in(input.title, *matcher.title_contains)) {
    return false;
  }
  return true;
}

PolicyDecision evaluate_policy(const Pact& pact, const EvalInput& input) {
  PolicyDecision decision;
  const PactRule* deciding = nullptr;
  for (const PactRule& rule : pact.rules) {
    if (!matcher_matches(rule.matcher, input)) continue;
    decision.matched_rule_ids.push_back(rule.id);
    if (deciding == nullptr || rule.disposition > deciding->disposition) deciding = &rule;
  }
  if (deciding != nullptr) {
    decision.disposition = deciding->disposition;
    decision.deciding_rule = *deciding;
  }
  return decision;
}

namespace {

Verdict pact_verdict(const PolicyDecision& decision, std::string_view noted, std::string_view plain,
                     int64_t timestamp, std::string verdict_id, std::vector<std::string> signals_used,
                     JudgeAction action) {
  Verdict verdict;
  verdict.verdict_id = std::move(verdict_id);
  verdict.timestamp = timestamp;
  verdict.action = action;
  const std::optional<PactRule>& rule = decision.deciding_rule;
  if (rule && rule->note) {
    verdict.reason = std::string(noted) + *rule->note;
  } else {
    std::string untrimmed(plain);
    if (rule) untrimmed += rule->id;
    verdict.reason = std::string(base::trim_white_space(untrimmed));
  }
  verdict.signals_used = std::move(signals_used);
  return verdict;
}

}  // namespace

Verdict deny_verdict(const PolicyDecision& decision, int64_t timestamp, std::string verdict_id,
                     std::vector<std::string> signals_used, JudgeAction action) {
  return pact_verdict(decision, "Blocked by Pact rule: ", "Blocked by Pact deny rule ", timestamp,
                      std::move(verdict_id), std::move(signals_used), action);
}

Verdict allow_verdict(const PolicyDecision& decision, int64_t timestamp, std::string verdict_id,
                      std::vector<std::string> signals_used) {
  return pact_verdict(decision, "Allowed by Pact rule: ", "Allowed by Pact allow rule ", timestamp,
                      std::move(verdict_id), std::move(signals_used), JudgeAction::kNone);
}

}  // namespace selk::engine

#include "engine/pact.h"

#include <gtest/gtest.h>

#include <random>

namespace selk::engine {
namespace {

using Strings = std::vector<std::string>;

PlainClause clause(Disposition disposition, std::optional<Strings> categories,
                   std::optional<Strings> apps = {}, std::optional<Strings> urls = {},
                   std::optional<Strings> titles = {}, std::optional<std::string> note = {}) {
  return PlainClause{disposition,     std::move(categories), std::move(apps),
                     std::move(urls), std::move(titles),     std::move(note)};
}

PlainPact plain_with(std::string intention, std::vector<PlainClause> clauses) {
  PlainPact plain;
  plain.mode = Mode::kSelf;
  plain.intention = std::move(intention);
  plain.strictness = Strictness::kFirm;
  plain.commitment_strength = CommitmentStrength::kSoft;
  plain.clauses = std::move(clauses);
  return plain;
}

PactRule rule(std::string id, Disposition disposition, PactMatcher matcher,
              std::optional<std::string> note = {}) {
  return PactRule{std::move(id), disposition, std::move(matcher), std::move(note)};
}

Pact pact_of(std::vector<PactRule> rules) {
  Pact pact;
  pact.intention = "Focus";
  pact.rules = std::move(rules);
  return pact;
}

TEST(CompilePactTest, Failures) {
  const PlainClause good = clause(Disposition::kDeny, Strings{"adult"});
  struct Case {
    const char* name;
    PlainPact plain;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"blank goal before good clauses", plain_with(" \n\t\r\n ", {good}), "empty_intention",
       "intention must not be empty"},
      {"Unicode blanks only", plain_with("\u00a0\u3000\u2028", {good}), "empty_intention",
       "intention must not be empty"},
      {"blank goal before bad clauses", plain_with("", {clause(Disposition::kAllow, {})}), "empty_intention",
       "intention must not be empty"},
      {"first clause all absent", plain_with("Focus", {clause(Disposition::kAllow, {})}), "no_selectors",
       "clause 0 (Allow) has no selectors"},
      {"third clause all empty",
       plain_with("Focus",
                  {good, good, clause(Disposition::kDeny, Strings{}, Strings{}, Strings{}, Strings{})}),
       "no_selectors", "clause 2 (Deny) has no selectors"},
      {"earlier bad clause first",
       plain_with("Focus", {good, clause(Disposition::kReview, Strings{}), clause(Disposition::kAllow, {})}),
       "no_selectors", "clause 1 (Review) has no selectors"},
  };
  for (const Case& c : cases) {
    auto compiled = compile_pact(c.plain);
    ASSERT_FALSE(compiled.ok()) << c.name;
    EXPECT_EQ(compiled.error().code(), c.code) << c.name;
    EXPECT_EQ(compiled.error().message(), c.message) << c.name;
  }
}

TEST(CompilePactTest, KeepsTextVerbatimAndNumbersRules) {
  PlainPact plain =
      plain_with("  Study more  ", {clause(Disposition::kDeny, Strings{}, Strings{""}, {}, {}, ""),
                                    clause(Disposition::kAllow, {}, {}, {}, Strings{" Docs ", "X"})});
  plain.mode = Mode::kPartner;
  plain.commitment_strength = CommitmentStrength::kBonded;
  auto compiled = compile_pact(plain);
  ASSERT_TRUE(compiled.ok()) << compiled.error().message();
  Pact expected;
  expected.version = 1;
  expected.mode = Mode::kPartner;
  expected.intention = "  Study more  ";
  expected.strictness = Strictness::kFirm;
  expected.commitment_strength = CommitmentStrength::kBonded;
  expected.rules = {rule("r0", Disposition::kDeny, PactMatcher{std::nullopt, Strings{""}}, ""),
                    rule("r1", Disposition::kAllow, PactMatcher{{}, {}, {}, Strings{" Docs ", "X"}})};
  EXPECT_EQ(*compiled, expected);
}

TEST(RenderPactTest, RenumbersAndDropsEmptyLists) {
  Pact pact = pact_of({rule("odd", Disposition::kReview, PactMatcher{Strings{}, Strings{"slack"}}, "chat"),
                       rule("r9", Disposition::kDeny, PactMatcher{{}, {}, Strings{"casino"}})});
  pact.version = 7;
  PlainPact plain = render_pact(pact);
  EXPECT_EQ(plain.clauses[0], clause(Disposition::kReview, std::nullopt, Strings{"slack"}, {}, {}, "chat"));
  auto again = compile_pact(plain);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->version, 1u);
  EXPECT_EQ(again->rules[0].id, "r0");
  EXPECT_EQ(again->rules[1].id, "r1");
  EXPECT_FALSE(again->rules[0].matcher.categories.has_value());
}

TEST(DescribePactTest, Lines) {
  struct Case {
    const char* name;
    Pact pact;
    const char* text;
  };
  Pact settings = pact_of({});
  settings.intention = "Ship the thesis";
  settings.mode = Mode::kSelf;
  settings.strictness = Strictness::kFirm;
  settings.commitment_strength = CommitmentStrength::kSoft;
  Pact family = pact_of({rule("r0", Disposition::kAllow, PactMatcher{{}, Strings{}}, "")});
  family.mode = Mode::kFamily;
  family.strictness = Strictness::kStrict;
  family.commitment_strength = CommitmentStrength::kBonded;
  const Case cases[] = {
      {"no rules", settings, "Goal: Ship the thesis\nMode: SelfMode; strictness: Firm; commitment: Soft."},
      {"deny with categories, titles and a note",
       pact_of({rule("r0", Disposition::kDeny,
                     PactMatcher{Strings{"adult", "gambling"}, {}, {}, Strings{"casino"}}, "No betting")}),
       "Goal: Focus\nMode: SelfMode; strictness: Gentle; commitment: Soft.\n"
       "- Always block category adult/gambling and titles containing casino (No betting)"},
      {"every list, no note",
       pact_of({rule(
           "r0", Disposition::kReview,
           PactMatcher{Strings{"news"}, Strings{"firefox", "chrome"}, Strings{"reddit"}, Strings{"r/"}})}),
       "Goal: Focus\nMode: SelfMode; strictness: Gentle; commitment: Soft.\n"
       "- Let the AI judge category news and apps firefox/chrome and urls containing reddit and titles "
       "containing r/"},
      {"no selectors, empty note", family,
       "Goal: Focus\nMode: Family; strictness: Strict; commitment: Bonded.\n- Always allow  ()"},
      {"no selectors, no note", pact_of({rule("r0", Disposition::kAllow, PactMatcher{})}),
       "Goal: Focus\nMode: SelfMode; strictness: Gentle; commitment: Soft.\n- Always allow "},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_pact(c.pact), c.text) << c.name;
}

TEST(IncludesCiTest, Cases) {
  struct Case {
    std::optional<std::string> haystack;
    const char* needle;
    bool found;
  };
  const Case cases[] = {
      {std::nullopt, "", false},
      {std::nullopt, "x", false},
      {"", "", true},
      {"abc", "", true},
      {"https://www.youtube.com/watch", "YouTube", true},
      {"YOUTUBE", "tube", true},
      {"tube", "youtube", false},
      {"Slack", "slack", true},
      {"Slack", "slacker", false},
      {"firefox", "chrome", false},
      {"STRASSE.test", "strasse", true},
      {"\u00c9COLE", "\u00e9cole", true},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", true},  // final sigma
      {"\u039f\u0394\u039f\u03a3 X", "\u03bf\u03c3", false},           // sigma ends the word
      {"\u039f\u03a3\u039f", "\u03bf\u03c3\u03bf", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(includes_ci(c.haystack, c.needle), c.found)
        << c.haystack.value_or("<absent>") << " / " << c.needle;
  }
}

TEST(MatcherMatchesTest, Cases) {
  const EvalInput full{"Firefox", "https://www.youtube.com/", "Lo-fi beats", "video"};
  const EvalInput bare{};
  struct Case {
    const char* name;
    PactMatcher matcher;
    EvalInput input;
    bool matches;
  };
  const Case cases[] = {
      {"empty matcher matches anything", PactMatcher{}, bare, true},
      {"empty lists impose nothing", PactMatcher{Strings{}, Strings{}, Strings{}, Strings{}}, bare, true},
      {"category exact", PactMatcher{Strings{"news", "video"}}, full, true},
      {"category is case-sensitive", PactMatcher{Strings{"Adult"}}, EvalInput{{}, {}, {}, "adult"}, false},
      {"category absent never matches", PactMatcher{Strings{"video"}}, EvalInput{"Firefox"}, false},
      {"app piece any case", PactMatcher{{}, Strings{"chrome", "FIRE"}}, full, true},
      {"app absent fails", PactMatcher{{}, Strings{"fire"}}, bare, false},
      {"empty app piece matches any app", PactMatcher{{}, Strings{""}}, full, true},
      {"empty app piece needs an app", PactMatcher{{}, Strings{""}}, bare, false},
      {"url piece", PactMatcher{{}, {}, Strings{"YouTube"}}, full, true},
      {"title piece", PactMatcher{{}, {}, {}, Strings{"BEATS"}}, full, true},
      {"all lists must hold", PactMatcher{Strings{"video"}, Strings{"firefox"}, Strings{"vimeo"}}, full,
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(matcher_matches(c.matcher, c.input), c.matches) << c.name;
}

TEST(EvaluatePolicyTest, Decisions) {
  const EvalInput input{"Firefox", "https://casino.test/", "Poker", "gambling"};
  const PactMatcher any_firefox{{}, Strings{"firefox"}};
  const PactMatcher gambling{Strings{"gambling"}};
  const PactMatcher chrome{{}, Strings{"chrome"}};
  struct Case {
    const char* name;
    std::vector<PactRule> rules;
    std::optional<Disposition> disposition;
    Strings matched;
    std::optional<std::string> deciding_id;
  };
  const Case cases[] = {
      {"no rules", {}, std::nullopt, {}, std::nullopt},
      {"nothing matches", {rule("r0", Disposition::kDeny, chrome)}, std::nullopt, {}, std::nullopt},
      {"later deny beats earlier allow",
       {rule("r0", Disposition::kAllow, any_firefox), rule("r1", Disposition::kDeny, gambling)},
       Disposition::kDeny,
       {"r0", "r1"},
       "r1"},
      {"first of two denies decides",
       {rule("r0", Disposition::kDeny, gambling), rule("r1", Disposition::kDeny, any_firefox)},
       Disposition::kDeny,
       {"r0", "r1"},
       "r0"},
      {"review beats allow, skipped rule not listed",
       {rule("r0", Disposition::kAllow, any_firefox), rule("r1", Disposition::kDeny, chrome),
        rule("r2", Disposition::kReview, gambling)},
       Disposition::kReview,
       {"r0", "r2"},
       "r2"},
      {"deny before allow keeps deny",
       {rule("r0", Disposition::kDeny, gambling), rule("r1", Disposition::kAllow, any_firefox)},
       Disposition::kDeny,
       {"r0", "r1"},
       "r0"},
      {"rule without lists matches",
       {rule("x", Disposition::kAllow, PactMatcher{})},
       Disposition::kAllow,
       {"x"},
       "x"},
  };
  for (const Case& c : cases) {
    PolicyDecision decision = evaluate_policy(pact_of(c.rules), input);
    EXPECT_EQ(decision.disposition, c.disposition) << c.name;
    EXPECT_EQ(decision.matched_rule_ids, c.matched) << c.name;
    ASSERT_EQ(decision.deciding_rule.has_value(), c.deciding_id.has_value()) << c.name;
    if (c.deciding_id) {
      EXPECT_EQ(decision.deciding_rule->id, *c.deciding_id) << c.name;
    }
  }
}

TEST(PactVerdictTest, Reasons) {
  auto decided_by = [](std::optional<std::string> note) {
    PolicyDecision decision;
    decision.disposition = Disposition::kDeny;
    decision.matched_rule_ids = {"r3"};
    decision.deciding_rule = rule("r3", Disposition::kDeny, PactMatcher{}, std::move(note));
    return decision;
  };
  struct Case {
    const char* name;
    PolicyDecision decision;
    bool deny;
    const char* reason;
  };
  const Case cases[] = {
      {"deny without deciding rule", PolicyDecision{}, true, "Blocked by Pact deny rule"},
      {"deny with id", decided_by(std::nullopt), true, "Blocked by Pact deny rule r3"},
      {"deny with note untouched", decided_by("  no  casinos "), true,
       "Blocked by Pact rule:   no  casinos "},
      {"deny with empty note", decided_by(""), true, "Blocked by Pact rule: "},
      {"allow without deciding rule", PolicyDecision{}, false, "Allowed by Pact allow rule"},
      {"allow with id", decided_by(std::nullopt), false, "Allowed by Pact allow rule r3"},
      {"allow with note", decided_by("work"), false, "Allowed by Pact rule: work"},
  };
  for (const Case& c : cases) {
    Verdict verdict = c.deny ? deny_verdict(c.decision, 1234, "v-5", {"pact:r3"}, JudgeAction::kLock)
                             : allow_verdict(c.decision, 1234, "v-5", {"pact:r3"});
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
    Verdict expected;
    expected.verdict_id = "v-5";
    expected.timestamp = 1234;
    expected.action = c.deny ? JudgeAction::kLock : JudgeAction::kNone;
    expected.reason = c.reason;
    expected.signals_used = {"pact:r3"};
    EXPECT_EQ(verdict, expected) << c.name;
  }
}

// Generated guidelines: compiling, rendering and compiling again gives the same pact.
TEST(PactPropertyTest, CompileRenderCompileIsStable) {
  std::mt19937 rng(20261221);
  const Strings pieces = {"", "adult", "YouTube", " spaced ", "ß", "r/", "news", "Σ"};
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto maybe_list = [&]() -> std::optional<Strings> {
    switch (pick(4)) {
      case 0:
        return std::nullopt;
      case 1:
        return Strings{};
      default: {
        Strings list;
        for (size_t n = 1 + pick(3); n > 0; --n) list.push_back(pieces[pick(pieces.size())]);
        return list;
      }
    }
  };
  int compiled_count = 0;
  for (int round = 0; round < 500; ++round) {
    PlainPact plain;
    plain.mode = static_cast<Mode>(pick(3));
    plain.strictness = static_cast<Strictness>(pick(3));
    plain.commitment_strength = static_cast<CommitmentStrength>(pick(3));
    plain.intention = pick(10) == 0 ? " " : " Goal " + std::to_string(round);
    for (size_t n = pick(5); n > 0; --n) {
      PlainClause c{static_cast<Disposition>(pick(3)), maybe_list(), maybe_list(), maybe_list(),
                    maybe_list()};
      if (pick(2) == 0) c.note = pieces[pick(pieces.size())];
      plain.clauses.push_back(std::move(c));
    }
    auto first = compile_pact(plain);
    if (!first.ok()) continue;
    ++compiled_count;
    auto second = compile_pact(render_pact(*first));
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(*second, *first) << "round " << round;
    EXPECT_EQ(render_pact(*second), render_pact(*first)) << "round " << round;
  }
  EXPECT_GT(compiled_count, 100);
}

}  // namespace
}  // namespace selk::engine

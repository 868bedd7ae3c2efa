#include "engine/serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace selk::engine {
namespace {

json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

std::string compact(const json::Value& value) { return json::to_compact_text(value); }

Verdict sample_verdict() {
  Verdict v;
  v.verdict_id = "v-3";
  v.timestamp = 1700000000123;
  v.action = JudgeAction::kCover;
  v.reason = "Blocked by Pact deny rule r0";
  v.signals_used = {"pact:r0"};
  v.ai_tier = 0;
  return v;
}

TEST(VerdictJsonTest, KeysInFieldOrder) {
  struct Case {
    const char* name;
    Verdict verdict;
    const char* declared;  // the record written in declaration order
  };
  Verdict noted = sample_verdict();
  noted.note = "off task";
  Verdict overridden = sample_verdict();
  overridden.action = JudgeAction::kNone;
  overridden.signals_used = {"override"};
  overridden.override = Override{1700000000999, 38.0};
  Verdict bad_cost = overridden;
  bad_cost.override->cost = std::nan("");
  Verdict odd_action = sample_verdict();
  odd_action.action = static_cast<JudgeAction>(9);
  odd_action.signals_used = {};
  const Case cases[] = {
      {"empty note, no override", sample_verdict(),
       R"({"verdict_id":"v-3","timestamp":1700000000123,"action":"cover","reason":"Blocked by Pact deny rule r0",)"
       R"("signals_used":["pact:r0"],"ai_invoked":false,"ai_tier":0})"},
      {"note between reason and signals", noted,
       R"({"verdict_id":"v-3","timestamp":1700000000123,"action":"cover","reason":"Blocked by Pact deny rule r0",)"
       R"("note":"off task","signals_used":["pact:r0"],"ai_invoked":false,"ai_tier":0})"},
      {"override with whole cost", overridden,
       R"({"verdict_id":"v-3","timestamp":1700000000123,"action":"none","reason":"Blocked by Pact deny rule r0",)"
       R"("signals_used":["override"],"ai_invoked":false,"ai_tier":0,)"
       R"("override":{"overridden_at":1700000000999,"cost":38.0}})"},
      {"override with NaN cost", bad_cost,
       R"({"verdict_id":"v-3","timestamp":1700000000123,"action":"none","reason":"Blocked by Pact deny rule r0",)"
       R"("signals_used":["override"],"ai_invoked":false,"ai_tier":0,)"
       R"("override":{"overridden_at":1700000000999,"cost":null}})"},
      {"action outside the table", odd_action,
       R"({"verdict_id":"v-3","timestamp":1700000000123,"action":"none","reason":"Blocked by Pact deny rule r0",)"
       R"("signals_used":[],"ai_invoked":false,"ai_tier":0})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::to_compact_text(c.verdict), c.declared) << c.name;
    // The value holds the same members (in bytewise order).
    EXPECT_EQ(verdict_to_value(c.verdict), parsed(c.declared)) << c.name;
  }
  EXPECT_EQ(verdict_to_value(sample_verdict()).as_object().size(), 7u);
}

TEST(EpisodeJsonTest, AbsentValues) {
  Episode bare;
  bare.episode_id = "ep-0";
  bare.start_time = 1000;
  EXPECT_EQ(json::to_compact_text(bare),
            R"({"episode_id":"ep-0","start_time":1000,"end_time":null,"duration_ms":0,"verdict":null,)"
            R"("rung":0,"frozen":false})");

  Episode full = bare;
  full.end_time = 13000;
  full.duration_ms = 12000;
  full.app = "firefox";
  full.title = "Casino";
  full.verdict = sample_verdict();
  full.rung = 2;
  full.frozen = true;
  EXPECT_EQ(
      json::to_compact_text(full),
      R"({"episode_id":"ep-0","start_time":1000,"end_time":13000,"duration_ms":12000,"app":"firefox",)"
      R"("title":"Casino","verdict":{"verdict_id":"v-3","timestamp":1700000000123,"action":"cover",)"
      R"("reason":"Blocked by Pact deny rule r0","signals_used":["pact:r0"],"ai_invoked":false,"ai_tier":0},)"
      R"("rung":2,"frozen":true})");
  json::Value value = episode_to_value(full);
  EXPECT_EQ(value, parsed(json::to_compact_text(full)));
  EXPECT_EQ(*value.find("verdict"), verdict_to_value(sample_verdict()));

  Episode negative = bare;
  negative.duration_ms = -8000;
  EXPECT_EQ(*episode_to_value(negative).find("duration_ms"), json::Value(int64_t{-8000}));
}

TEST(EngineRecordJsonTest, OtherWrittenForms) {
  EXPECT_EQ(json::to_compact_text(TimelineEntry{5, 2, TimelineKind::kOverride, JudgeAction::kLock, "x"}),
            R"({"timestamp":5,"seq":2,"kind":"override","action":"lock","text":"x"})");
  EXPECT_EQ(
      json::to_compact_text(LadderStep{"why", true, true, true, false, false, 3}),
      R"({"rung":3,"escalated":true,"applied":true,"reason":"why","safe_close":true,"blind_close":false,)"
      R"("held_by_grace":false})");
  EngineEvent event;
  event.episode.episode_id = "ep-1";
  event.verdict.verdict_id = "v-0";
  EXPECT_EQ(compact(engine_event_to_value(event)),
            R"({"episode":{"duration_ms":0,"end_time":null,"episode_id":"ep-1","frozen":false,"rung":0,)"
            R"("start_time":0,"verdict":null},"intervention":{"applied":false,"blind_close":false,)"
            R"("escalated":false,"held_by_grace":false,"reason":"","rung":0,"safe_close":false},)"
            R"("timeline_seq":null,"verdict":{"action":"none","ai_invoked":false,"ai_tier":0,"reason":"",)"
            R"("signals_used":[],"timestamp":0,"verdict_id":"v-0"}})");
  event.timeline_seq = 4;
  EXPECT_EQ(*engine_event_to_value(event).find("timeline_seq"), json::Value(4));

  LedgerPayload verdict_payload = VerdictPayload{verdict_to_value(sample_verdict()), "ep-1", 2};
  EXPECT_EQ(json::to_compact_text(verdict_payload).substr(0, 29), R"({"kind":"verdict","verdict":{)");
  json::Value v = ledger_payload_to_value(verdict_payload);
  EXPECT_EQ(*v.find("kind"), json::Value("verdict"));
  EXPECT_EQ(*v.find("episode_id"), json::Value("ep-1"));
  EXPECT_EQ(*v.find("rung"), json::Value(2));
  EXPECT_EQ(*v.find("verdict"), verdict_to_value(sample_verdict()));
  LedgerPayload episode_payload = EpisodePayload{parsed(R"({"episode_id":"ep-1"})")};
  EXPECT_EQ(json::to_compact_text(episode_payload), R"({"kind":"episode","episode":{"episode_id":"ep-1"}})");
}

TEST(SignalDtoJsonTest, Reading) {
  auto empty = signal_dto_from_value(parsed("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, SignalDto{});

  auto full = signal_dto_from_value(parsed(
      R"({"timestamp":-5,"type":"Idle","app":"a","url":"u","title":"t","category":"c","idle_seconds":5,)"
      R"("media_playing":true,"extra":{"x":[1]}})"));
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(*full, (SignalDto{-5, "Idle", "a", "u", "t", "c", 5.0, true}));

  auto nulls = signal_dto_from_value(parsed(R"({"timestamp":null,"type":null,"idle_seconds":null})"));
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, SignalDto{});

  auto positional = signal_dto_from_value(parsed(R"([7,"input"])"));
  ASSERT_TRUE(positional.ok());
  EXPECT_EQ(positional->timestamp, 7);
  EXPECT_EQ(positional->type, "input");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case refused[] = {
      {R"({"timestamp":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"timestamp":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":3})", "invalid type: integer `3`, expected a string"},
      {R"({"media_playing":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"("input")", "invalid type: string \"input\", expected struct SignalDto"},
      {R"([1,"a","b","c","d","e",1.0,true,null])", "invalid length 9, expected fewer elements in array"},
  };
  for (const Case& c : refused) {
    auto read = signal_dto_from_value(parsed(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message(), c.error) << c.text;
  }
}

constexpr const char* kPactText =
    R"({"version":1,"mode":"family","intention":" Study ","strictness":"firm","commitment_strength":"bonded",)"
    R"("rules":[{"id":"r0","disposition":"deny","matcher":{"categories":["adult"],"apps":[]},"note":"No"},)"
    R"({"id":"r1","disposition":"allow","matcher":{}}]})";

TEST(PactJsonTest, ReadAndWriteBack) {
  auto pact = pact_from_value(parsed(kPactText));
  ASSERT_TRUE(pact.ok()) << pact.error().message();
  EXPECT_EQ(pact->mode, Mode::kFamily);
  EXPECT_EQ(pact->intention, " Study ");
  ASSERT_EQ(pact->rules.size(), 2u);
  EXPECT_EQ(pact->rules[0].matcher.apps, std::vector<std::string>{});
  EXPECT_FALSE(pact->rules[0].matcher.url_contains.has_value());
  EXPECT_FALSE(pact->rules[1].note.has_value());
  EXPECT_EQ(json::to_compact_text(*pact), kPactText);
  EXPECT_EQ(
      compact(pact_to_value(*pact)),
      R"({"commitment_strength":"bonded","intention":" Study ","mode":"family","rules":[{"disposition":"deny",)"
      R"("id":"r0","matcher":{"apps":[],"categories":["adult"]},"note":"No"},{"disposition":"allow","id":"r1",)"
      R"("matcher":{}}],"strictness":"firm","version":1})");
  // A rule without lists, read from JSON, matches everything.
  EXPECT_EQ(evaluate_policy(*pact, EvalInput{}).matched_rule_ids, std::vector<std::string>{"r1"});
}

TEST(PactJsonTest, ReadingVariants) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // nullptr: read
  };
  const Case cases[] = {
      {"missing version and rules names version",
       R"({"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft"})",
       "missing field `version`"},
      {"negative version",
       R"({"version":-1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft","rules":[]})",
       "invalid value: integer `-1`, expected u32"},
      {"fractional version",
       R"({"version":1.5,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft","rules":[]})",
       "invalid type: floating point `1.5`, expected u32"},
      {"version beyond 32 bits",
       R"({"version":4294967296,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
       R"("rules":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"capital strictness",
       R"({"version":1,"mode":"self","intention":"x","strictness":"Firm","commitment_strength":"soft","rules":[]})",
       "unknown variant `Firm`, expected one of `gentle`, `firm`, `strict`"},
      {"strictness as a map",
       R"({"version":1,"mode":"self","intention":"x","strictness":{"firm":null},"commitment_strength":"soft",)"
       R"("rules":[]})",
       nullptr},
      {"strictness as a map with a value",
       R"({"version":1,"mode":"self","intention":"x","strictness":{"firm":1},"commitment_strength":"soft",)"
       R"("rules":[]})",
       "invalid type: integer `1`, expected null"},
      {"strictness as an empty map",
       R"({"version":1,"mode":"self","intention":"x","strictness":{},"commitment_strength":"soft","rules":[]})",
       "invalid value: map, expected map with a single key"},
      {"strictness as a number",
       R"({"version":1,"mode":"self","intention":"x","strictness":1,"commitment_strength":"soft","rules":[]})",
       "invalid type: integer `1`, expected string or map"},
      {"rules null",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft","rules":null})",
       "invalid type: null, expected a sequence"},
      {"unknown keys ignored",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft","rules":[],)"
       R"("extra":null,"more":[{}]})",
       nullptr},
      {"rule as an array of three",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
       R"("rules":[["r0","deny",{"apps":["x"]}]]})",
       nullptr},
      {"rule as an array of two",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
       R"("rules":[["r0","deny"]]})",
       "invalid length 2, expected struct PactRule with 4 elements"},
      {"rule note null",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
       R"("rules":[{"id":"r0","disposition":"deny","matcher":{},"note":null,"x":1}]})",
       nullptr},
      {"matcher list with a number",
       R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
       R"("rules":[{"id":"r0","disposition":"deny","matcher":{"apps":["a",2]}}]})",
       "invalid type: integer `2`, expected a string"},
      {"empty intention is read", R"([1,"partner","","gentle","soft",[]])", nullptr},
  };
  for (const Case& c : cases) {
    auto pact = pact_from_value(parsed(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(pact.ok()) << c.name << ": " << pact.error().message();
    } else {
      ASSERT_FALSE(pact.ok()) << c.name;
      EXPECT_EQ(pact.error().message(), c.error) << c.name;
    }
  }
}

TEST(PactJsonTest, NullNoteIsWrittenWithoutKey) {
  auto pact = pact_from_value(
      parsed(R"({"version":1,"mode":"self","intention":"x","strictness":"firm","commitment_strength":"soft",)"
             R"("rules":[{"id":"r0","disposition":"deny","matcher":{"apps":["x"]},"note":null}]})"));
  ASSERT_TRUE(pact.ok());
  EXPECT_FALSE(pact->rules[0].note.has_value());
  EXPECT_EQ(
      compact(pact_to_value(*pact)),
      R"({"commitment_strength":"soft","intention":"x","mode":"self","rules":[{"disposition":"deny","id":"r0",)"
      R"("matcher":{"apps":["x"]}}],"strictness":"firm","version":1})");
}

TEST(PlainPactJsonTest, ReadAndWriteBack) {
  const char* text =
      R"({"mode":"self","intention":"Focus","strictness":"gentle","commitment_strength":"soft",)"
      R"("clauses":[{"disposition":"review","categories":[],"title_contains":["a"],"note":""},{"disposition":"deny"}]})";
  auto plain = plain_pact_from_value(parsed(text));
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  ASSERT_EQ(plain->clauses.size(), 2u);
  EXPECT_EQ(plain->clauses[0].categories, std::vector<std::string>{});
  EXPECT_EQ(plain->clauses[0].note, "");
  EXPECT_EQ(json::to_compact_text(*plain), text);
  EXPECT_EQ(plain_pact_to_value(*plain), parsed(text));

  struct Case {
    const char* text;
    const char* error;
  };
  const Case refused[] = {
      {R"({"mode":"self","intention":"x","strictness":"gentle","commitment_strength":"soft"})",
       "missing field `clauses`"},
      {R"({"mode":"self","intention":"x","strictness":"gentle","commitment_strength":"soft","clauses":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"mode":"self","intention":"x","strictness":"gentle","commitment_strength":"soft","clauses":[{}]})",
       "missing field `disposition`"},
      {R"({"mode":"solo","intention":"x","strictness":"gentle","commitment_strength":"soft","clauses":[]})",
       "unknown variant `solo`, expected one of `self`, `family`, `partner`"},
      {R"(["self","x","gentle","soft",[],1])", "invalid length 6, expected fewer elements in array"},
      {R"(["self","x","gentle","soft"])", "invalid length 4, expected struct PlainPact with 5 elements"},
  };
  for (const Case& c : refused) {
    auto read = plain_pact_from_value(parsed(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message(), c.error) << c.text;
  }
  auto clause_only_disposition = plain_pact_from_value(parsed(R"(["self","x","gentle","soft",[["allow"]]])"));
  ASSERT_TRUE(clause_only_disposition.ok());
  EXPECT_EQ(clause_only_disposition->clauses[0], PlainClause{});
}

// Generated guidelines come back unchanged through their JSON values and texts.
TEST(PactJsonTest, GeneratedRoundTrips) {
  std::mt19937 rng(4113);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::vector<std::string> pieces = {"", "a\"b\\c\td\u0001", "/", "\u00e9", "r0", "null"};
  auto maybe_list = [&]() -> std::optional<std::vector<std::string>> {
    if (pick(3) == 0) return std::nullopt;
    std::vector<std::string> list;
    for (size_t n = pick(3); n > 0; --n) list.push_back(pieces[pick(pieces.size())]);
    return list;
  };
  auto maybe_note = [&]() -> std::optional<std::string> {
    if (pick(2) == 0) return std::nullopt;
    return pieces[pick(pieces.size())];
  };
  for (int round = 0; round < 200; ++round) {
    Pact pact;
    pact.version = static_cast<uint32_t>(pick(3) == 0 ? UINT32_MAX : round);
    pact.mode = static_cast<Mode>(pick(3));
    pact.intention = pieces[pick(pieces.size())];
    pact.strictness = static_cast<Strictness>(pick(3));
    pact.commitment_strength = static_cast<CommitmentStrength>(pick(3));
    PlainPact plain;
    plain.mode = pact.mode;
    plain.intention = pact.intention;
    for (size_t n = pick(4); n > 0; --n) {
      pact.rules.push_back(PactRule{pieces[pick(pieces.size())], static_cast<Disposition>(pick(3)),
                                    PactMatcher{maybe_list(), maybe_list(), maybe_list(), maybe_list()},
                                    maybe_note()});
      plain.clauses.push_back(PlainClause{static_cast<Disposition>(pick(3)), maybe_list(), maybe_list(),
                                          maybe_list(), maybe_list(), maybe_note()});
    }
    auto pact_back = pact_from_value(pact_to_value(pact));
    ASSERT_TRUE(pact_back.ok()) << pact_back.error().message();
    EXPECT_EQ(*pact_back, pact) << "round " << round;
    auto pact_text = pact_from_value(parsed(json::to_pretty_text(pact)));
    ASSERT_TRUE(pact_text.ok()) << pact_text.error().message();
    EXPECT_EQ(*pact_text, pact) << "round " << round;
    auto plain_back = plain_pact_from_value(parsed(json::to_compact_text(plain_pact_to_value(plain))));
    ASSERT_TRUE(plain_back.ok()) << plain_back.error().message();
    EXPECT_EQ(*plain_back, plain) << "round " << round;
  }
}

TEST(ModeJsonTest, Texts) {
  EXPECT_EQ(mode_to_value(Mode::kSelf), json::Value("self"));
  EXPECT_EQ(mode_to_value(Mode::kFamily), json::Value("family"));
  EXPECT_EQ(mode_to_value(Mode::kPartner), json::Value("partner"));
}

}  // namespace
}  // namespace selk::engine

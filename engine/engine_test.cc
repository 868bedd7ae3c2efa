#include "engine/engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/testing/fake_clock.h"

namespace selk::engine {
namespace {

// A judge that answers from a script and remembers what it was asked.
class FakeJudge : public Judge {
 public:
  JudgeCapabilities capabilities() const override { return caps; }
  base::Result<Judgment> judge(const JudgeRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return base::Error("no answer scripted");
    JudgeAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  JudgeCapabilities caps{"decider", false};
  std::deque<JudgeAnswer> answers;
  std::vector<JudgeRequest> requests;
};

Judgment judgment(JudgeAction action, std::string message = "", std::string note = "") {
  return Judgment{action, std::move(message), std::move(note)};
}

PactRule rule(std::string id, Disposition d, std::vector<std::string> apps,
              std::optional<std::string> note = {}) {
  PactRule r;
  r.id = std::move(id);
  r.disposition = d;
  r.matcher.apps = std::move(apps);
  r.note = std::move(note);
  return r;
}

Pact test_pact(Strictness strictness = Strictness::kGentle) {
  Pact p;
  p.intention = "Finish the quarterly report";
  p.strictness = strictness;
  p.rules = {rule("r0", Disposition::kDeny, {"casino"}, "No gambling"),
             rule("r1", Disposition::kAllow, {"code"}, "Work tools"),
             rule("r2", Disposition::kReview, {"browser"})};
  return p;
}

// The clock the tests advance; engine times come from it through the signals.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { rebuild(Strictness::kGentle); }

  void rebuild(Strictness strictness) {
    judge = std::make_shared<FakeJudge>();
    EngineConfig config;
    config.pact = test_pact(strictness);
    engine = std::make_unique<Engine>(std::move(config), judge);
  }

  SignalDto signal(std::string app, std::string type = "focus_change") {
    SignalDto s;
    s.timestamp = clock.now_ms();
    s.type = std::move(type);
    s.app = std::move(app);
    return s;
  }

  EngineEvent concluded(const SignalOutcome& outcome) {
    const auto* c = std::get_if<Concluded>(&outcome);
    EXPECT_NE(c, nullptr) << "outcome " << outcome.index();
    return c ? c->event : EngineEvent{};
  }

  EngineEvent step(std::string app, std::optional<JudgeAnswer> answer = std::nullopt) {
    if (answer) judge->answers.push_back(*answer);
    return concluded(engine->process_signal(signal(std::move(app))));
  }

  base::FakeClock clock;
  std::shared_ptr<FakeJudge> judge;
  std::unique_ptr<Engine> engine;
};

TEST_F(EngineTest, VerdictIdentifiersAndOverrides) {
  rebuild(Strictness::kFirm);
  EngineEvent first = step("casino");
  EXPECT_EQ(first.verdict.verdict_id, "v-0");
  EXPECT_EQ(first.verdict.signals_used, std::vector<std::string>{"pact:r0"});

  clock.advance_ms(1000);
  EXPECT_EQ(engine->override_rung(2), 38.0);
  EXPECT_EQ(engine->override_rung(2), 45.0);
  const LedgerEntry entry = engine->ledger().entry(engine->ledger().size() - 2);
  const auto& payload = std::get<VerdictPayload>(entry.payload);
  EXPECT_EQ(payload.episode_id, "override");
  EXPECT_EQ(payload.rung, 2);
  EXPECT_EQ(
      json::to_compact_text(payload.verdict),
      R"({"action":"cover","ai_invoked":false,"ai_tier":0,"override":{"cost":38.0,)"
      R"("overridden_at":1700000000000},"reason":"Override of rung 2 (cost 38).","signals_used":["override"],)"
      R"("timestamp":1700000000000,"verdict_id":"v-1"})");
  // The override happens at the latest time seen, not at the wall clock.
  EXPECT_EQ(engine->timeline().entries().back(),
            (TimelineEntry{1700000000000, 2, TimelineKind::kOverride, JudgeAction::kCover,
                           "The person overrode the cover."}));
  EXPECT_EQ(engine->verdict_count(), 1u);
  EXPECT_EQ(engine->last_verdict()->verdict_id, "v-0");
  EXPECT_EQ(engine->state().override_count, 2u);
  EXPECT_EQ(engine->state().grace_until_ms, 1700000000000 + 90000);
  EXPECT_EQ(step("casino").verdict.verdict_id, "v-3");
}

TEST_F(EngineTest, TypedText) {
  engine->set_typed_text(" \t ");
  step("casino");
  engine->set_typed_text("  hello ");
  step("casino");
  std::vector<TimelineEntry> typed;
  for (const TimelineEntry& e : engine->timeline().entries()) {
    if (e.kind == TimelineKind::kTyped) typed.push_back(e);
  }
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].text, "Typed: \"hello\"");
  EXPECT_EQ(typed[0].action, JudgeAction::kNone);
}

TEST_F(EngineTest, DenyClimbsFromCoverToLock) {
  const int64_t t = clock.now_ms();
  EngineEvent a = step("casino");
  EXPECT_EQ(a.verdict.action, JudgeAction::kCover);
  EXPECT_EQ(a.verdict.reason, "Blocked by Pact rule: No gambling");
  EXPECT_EQ(a.intervention.reason, "Cover.");
  ASSERT_TRUE(a.timeline_seq);
  EXPECT_EQ(engine->timeline().entries().back(),
            (TimelineEntry{t, *a.timeline_seq, TimelineKind::kRule, JudgeAction::kCover,
                           "cover: Blocked by Pact rule: No gambling"}));

  clock.advance_ms(1000);
  EngineEvent b = step("casino");
  EXPECT_EQ(b.verdict.action, JudgeAction::kCover);
  EXPECT_TRUE(b.intervention.held_by_grace);

  clock.set_wall_ms(t + 90000);  // the grace end is no longer after the signal's time
  EngineEvent c = step("casino");
  EXPECT_EQ(c.verdict.action, JudgeAction::kLock);
  EXPECT_EQ(c.intervention, (LadderStep{"Lock.", true, true, true, false, false, 3}));

  clock.advance_ms(1000);
  EXPECT_EQ(step("casino").verdict.action, JudgeAction::kLock);
  EXPECT_TRUE(judge->requests.empty());
}

TEST_F(EngineTest, AllowClearsAShowingNudge) {
  EngineEvent nudge = step("browser", judgment(JudgeAction::kNudge, "Back to the report"));
  EXPECT_EQ(nudge.intervention.rung, 1);
  clock.advance_ms(2000);
  EngineEvent allow = step("code");
  EXPECT_EQ(allow.verdict.reason, "Allowed by Pact rule: Work tools");
  EXPECT_EQ(allow.intervention, (LadderStep{"Quiet.", false, true, false, false, false, 0}));
  ASSERT_TRUE(allow.timeline_seq);
  EXPECT_EQ(engine->timeline().entries().back(),
            (TimelineEntry{clock.now_ms(), *allow.timeline_seq, TimelineKind::kRule, JudgeAction::kNone,
                           "none: Allowed by Pact rule: Work tools"}));

  // With nothing showing, an allow writes no row.
  clock.advance_ms(2000);
  EXPECT_EQ(step("code").timeline_seq, std::nullopt);
}

TEST_F(EngineTest, IdleScreen) {
  SignalDto idle = signal("browser", "idle");
  idle.idle_seconds = 120;
  EngineEvent review = concluded(engine->process_signal(idle));
  EXPECT_EQ(review.verdict.reason, "Idle \u2014 nobody is at the screen.");
  EXPECT_EQ(review.verdict.action, JudgeAction::kNone);
  EXPECT_FALSE(review.verdict.ai_invoked);
  EXPECT_EQ(review.verdict.signals_used, std::vector<std::string>{"pact:r2"});
  EXPECT_TRUE(judge->requests.empty());

  SignalDto idle_deny = signal("casino", "idle");
  idle_deny.idle_seconds = 120;
  EngineEvent deny = concluded(engine->process_signal(idle_deny));
  EXPECT_EQ(deny.verdict.action, JudgeAction::kCover);
}

TEST_F(EngineTest, JudgeRequestAndConsumedInputs) {
  engine->note(clock.now_ms(), "Monitoring started.");
  auto frame = RawCapture::create(std::vector<uint8_t>(16, 7), 2, 2, true);
  ASSERT_TRUE(frame.ok());
  engine->set_frames({*frame, *frame});
  engine->set_a11y_summary("Casino bonus");
  engine->set_change_flags(ChangeFlags{true, false, true, false});
  SignalDto s = signal("browser");
  s.url = "HTTPS://Example.com/X";
  s.title = "Example";
  s.category = "News";
  SignalOutcome outcome = engine->begin_signal(s);
  auto* needs = std::get_if<NeedsJudgement>(&outcome);
  ASSERT_NE(needs, nullptr);
  const PendingJudgement& p = needs->pending;
  EXPECT_EQ(p.verdict_id, "v-0");
  EXPECT_EQ(p.signals_used, std::vector<std::string>{"pact:r2"});
  EXPECT_EQ(p.generation, engine->generation());
  EXPECT_EQ(p.now, clock.now_ms());
  EXPECT_EQ(p.request.intention, "Finish the quarterly report");
  EXPECT_EQ(p.request.strictness, "gentle");
  EXPECT_EQ(p.request.app, "browser");
  EXPECT_EQ(p.request.title, "Example");
  EXPECT_EQ(p.request.url, "https://example.com/x");
  EXPECT_EQ(p.request.category, "news");
  EXPECT_EQ(p.request.a11y_summary, "Casino bonus");
  EXPECT_EQ(p.request.fast_reading, std::nullopt);
  EXPECT_EQ(p.request.change_flags, (ChangeFlags{true, false, true, false}));
  ASSERT_EQ(p.request.timeline.size(), 1u);
  EXPECT_EQ(p.request.timeline[0].text, "Monitoring started.");
  EXPECT_EQ(p.request.frames.size(), 2u);
  EXPECT_TRUE(engine->frames().empty());

  // The inputs were consumed: the next check carries none of them.
  engine->set_frames({*frame});
  engine->set_a11y_summary("kept");
  SignalDto bad = signal("browser", "bogus");
  SignalOutcome invalid = engine->begin_signal(bad);
  ASSERT_TRUE(std::holds_alternative<Invalid>(invalid));
  EXPECT_EQ(std::get<Invalid>(invalid).error.message(), "unknown signal type: bogus");
  EXPECT_EQ(engine->frames().size(), 1u);

  std::optional<EngineEvent> event =
      engine->finish_judgement(std::move(needs->pending), judgment(JudgeAction::kNone));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->verdict.signals_used, (std::vector<std::string>{"pact:r2", "judge:decider:2frames"}));
  EXPECT_EQ(event->verdict.ai_tier, 2);

  SignalOutcome next = engine->begin_signal(signal("news"));
  ASSERT_TRUE(std::holds_alternative<NeedsJudgement>(next));
  const JudgeRequest& r = std::get<NeedsJudgement>(next).pending.request;
  EXPECT_EQ(r.a11y_summary, "kept");
  EXPECT_EQ(r.change_flags, std::nullopt);
  EXPECT_EQ(std::get<NeedsJudgement>(next).pending.signals_used, std::vector<std::string>{"tier0"});
}

TEST_F(EngineTest, AnswerAfterRebuildIsDropped) {
  SignalOutcome outcome = engine->begin_signal(signal("browser"));
  ASSERT_TRUE(std::holds_alternative<NeedsJudgement>(outcome));
  PendingJudgement pending = std::get<NeedsJudgement>(std::move(outcome)).pending;
  const uint64_t old_generation = engine->generation();
  rebuild(Strictness::kGentle);
  EXPECT_NE(engine->generation(), old_generation);
  EXPECT_EQ(engine->finish_judgement(std::move(pending), judgment(JudgeAction::kLock, "Stop")), std::nullopt);
  EXPECT_TRUE(engine->ledger().empty());
  EXPECT_EQ(engine->verdict_count(), 0u);
  EXPECT_EQ(engine->state().current_rung, 0);
}

// Cover, the person dismisses it, one check in between, then the next off-task check: a failed
// check holds the ladder where it stands, where a quiet answer clears it.
TEST_F(EngineTest, AFailedCheckHoldsTheLadder) {
  struct Case {
    const char* name;
    JudgeAnswer between;
    int64_t next_after_ms;  // after the first cover
    std::string between_reason;
    uint8_t held_rung;
    uint32_t held_off_task;
    const char* next_reason;
    uint8_t next_rung;
    uint32_t next_off_task;
  } cases[] = {
      {"judge error, next check after the grace", base::Error("unreachable"), 100'000,
       "Holding the current level: the check failed.", 2, 1, "Cover again.", 2, 2},
      {"judge error, next check within the grace", base::Error("unreachable"), 20'000,
       "Holding the current level: the check failed.", 2, 1, "Holding the current level (70s left).", 2, 2},
      {"judge error, then a lock", base::Error("unreachable"), 100'000,
       "Holding the current level: the check failed.", 2, 1, "Lock.", 3, 2},
      {"a quiet answer clears it", judgment(JudgeAction::kNone), 100'000, "Quiet.", 0, 0, "Cover.", 2, 1},
  };
  for (const Case& c : cases) {
    rebuild(Strictness::kGentle);
    const int64_t t = clock.now_ms();
    EngineEvent cover = step("browser", judgment(JudgeAction::kCover, "Back to the report"));
    ASSERT_EQ(cover.intervention.rung, 2) << c.name;
    engine->note(t + 5'000, "The person dismissed the cover; the screen is back.");

    clock.set_wall_ms(t + 10'000);
    EngineEvent between = step("browser", c.between);
    EXPECT_EQ(between.intervention.reason, c.between_reason) << c.name;
    EXPECT_FALSE(between.intervention.escalated) << c.name;
    EXPECT_EQ(between.intervention.rung, c.held_rung) << c.name;
    EngineState held = engine->state();
    EXPECT_EQ(held.current_rung, c.held_rung) << c.name;
    EXPECT_EQ(held.consecutive_off_task, c.held_off_task) << c.name;
    if (!c.between.ok()) {
      EXPECT_FALSE(between.intervention.applied) << c.name;
      EXPECT_EQ(held.grace_until_ms, t + 90'000) << c.name << ": the grace keeps its end";
      // The verdict still says why the check failed, in the ledger too.
      EXPECT_EQ(between.verdict.action, JudgeAction::kNone) << c.name;
      EXPECT_EQ(between.verdict.reason, "Judge unavailable: unreachable") << c.name;
      const LedgerEntry last = engine->ledger().back();
      const auto& recorded = std::get<VerdictPayload>(last.payload);
      EXPECT_NE(json::to_compact_text(recorded.verdict).find("Judge unavailable: unreachable"),
                std::string::npos)
          << c.name;
      EXPECT_EQ(recorded.rung, c.held_rung) << c.name;
    }

    clock.set_wall_ms(t + c.next_after_ms);
    const JudgeAction next_action =
        std::string(c.next_reason) == "Lock." ? JudgeAction::kLock : JudgeAction::kCover;
    EngineEvent next = step("browser", judgment(next_action, "Back to the report"));
    EXPECT_EQ(next.intervention.reason, c.next_reason) << c.name;
    EXPECT_EQ(next.intervention.rung, c.next_rung) << c.name;
    EXPECT_EQ(engine->state().consecutive_off_task, c.next_off_task) << c.name;
  }
}

TEST_F(EngineTest, JudgeReasons) {
  struct Case {
    const char* name;
    std::vector<JudgeAnswer> answers;  // the last one is checked
    const char* reason;
    const char* note;
    std::optional<std::string> row;  // the last answer's timeline row
    bool on_device = false;
  };
  const Case cases[] = {
      {"judge error", {base::Error("connection refused")}, "Judge unavailable: connection refused", "", {}},
      {"cover with a message",
       {judgment(JudgeAction::kCover, "  Close the video ")},
       "Close the video",
       "",
       "cover: Close the video"},
      {"cover reuses the last message",
       {judgment(JudgeAction::kNudge, "Back to work"), judgment(JudgeAction::kCover, " ")},
       "Back to work",
       "",
       "cover: Back to work"},
      {"cover without any message",
       {judgment(JudgeAction::kCover)},
       "Cover (no message).",
       "",
       "cover: Cover (no message)."},
      {"a failed judge's text is not the last message",
       {base::Error("timeout"), judgment(JudgeAction::kNudge)},
       "Nudge (no message).",
       "",
       "nudge: Nudge (no message)."},
      {"note as memo",
       {judgment(JudgeAction::kLock, "Stop", " Gambling site ")},
       "Stop",
       "Gambling site",
       "lock: Gambling site"},
      {"message action falls back to note",
       {judgment(JudgeAction::kMessage, "", "a note")},
       "a note",
       "a note",
       "message: a note"},
      {"message action",
       {judgment(JudgeAction::kMessage, "Hi", "a note")},
       "Hi",
       "a note",
       "message: a note"},
      {"none prefers the note", {judgment(JudgeAction::kNone, "msg", "fine")}, "fine", "fine", "none: fine"},
      {"none with nothing", {judgment(JudgeAction::kNone, " ", "")}, "Nothing new.", "", {}},
      {"message with nothing",
       {judgment(JudgeAction::kMessage)},
       "Nothing new.",
       "",
       "message: Nothing new."},
      {"on-device judge", {judgment(JudgeAction::kNone)}, "Nothing new.", "", {}, true},
  };
  for (const Case& c : cases) {
    rebuild(Strictness::kGentle);
    judge->caps.on_device = c.on_device;
    EngineEvent event;
    for (const JudgeAnswer& a : c.answers) {
      clock.advance_ms(100000);
      uint64_t rows_before = engine->timeline().next_seq();
      event = step("browser", a);
      if (&a == &c.answers.back()) {
        EXPECT_EQ(event.verdict.reason, c.reason) << c.name;
        EXPECT_EQ(event.verdict.note, c.note) << c.name;
        EXPECT_TRUE(event.verdict.ai_invoked) << c.name;
        EXPECT_EQ(event.verdict.ai_tier, c.on_device ? 1 : 2) << c.name;
        if (c.row) {
          ASSERT_EQ(engine->timeline().next_seq(), rows_before + 1) << c.name;
          EXPECT_EQ(event.timeline_seq, rows_before) << c.name;
          EXPECT_EQ(engine->timeline().entries().back().text, *c.row) << c.name;
          EXPECT_EQ(engine->timeline().entries().back().kind, TimelineKind::kJudge) << c.name;
        } else {
          EXPECT_EQ(engine->timeline().next_seq(), rows_before) << c.name;
          EXPECT_EQ(event.timeline_seq, std::nullopt) << c.name;
        }
      }
    }
  }
}

TEST_F(EngineTest, JudgeErrorHoldsTheLadderAndKeepsTheLastMessage) {
  step("browser", judgment(JudgeAction::kCover, "Close it"));
  clock.advance_ms(1000);
  EngineEvent failed = step("browser", base::Error("connection refused"));
  EXPECT_EQ(failed.verdict.action, JudgeAction::kNone);
  EXPECT_EQ(failed.intervention, (LadderStep{"Holding the current level: the check failed.", false, false,
                                             false, false, false, 2}));
  EXPECT_EQ(failed.timeline_seq, std::nullopt);
  EXPECT_EQ(engine->last_message(), "Close it");
}

TEST_F(EngineTest, StaticTick) {
  EXPECT_EQ(engine->static_tick(clock.now_ms()), std::nullopt);
  step("browser", judgment(JudgeAction::kNudge, "Close the video"));
  clock.advance_ms(5000);
  std::optional<EngineEvent> tick = engine->static_tick(clock.now_ms());
  ASSERT_TRUE(tick);
  EXPECT_EQ(tick->verdict.reason, "Close the video Still there after the nudge.");
  EXPECT_EQ(tick->verdict.action, JudgeAction::kCover);
  EXPECT_EQ(tick->verdict.signals_used, std::vector<std::string>{"static"});
  EXPECT_EQ(tick->verdict.verdict_id, "v-1");
  EXPECT_EQ(tick->intervention.rung, 2);
  EXPECT_EQ(tick->episode.rung, 2);
  EXPECT_EQ(engine->timeline().entries().back(),
            (TimelineEntry{clock.now_ms(), *tick->timeline_seq, TimelineKind::kStatic, JudgeAction::kCover,
                           "cover: The screen did not change after the last intervention."}));
  EXPECT_EQ(engine->clock_ms(), clock.now_ms());
  EXPECT_EQ(engine->static_tick(clock.now_ms() + 1000), std::nullopt);
  EXPECT_EQ(engine->verdict_count(), 2u);
}

TEST_F(EngineTest, StaticTickWithoutAMessageUsesTheLadderText) {
  step("casino");
  std::optional<EngineEvent> tick = engine->static_tick(clock.now_ms() + 1000);
  ASSERT_TRUE(tick);
  EXPECT_EQ(tick->verdict.reason, "Screen unchanged since the last cover \u2014 stepping up to lock.");
  EXPECT_EQ(tick->verdict.action, JudgeAction::kLock);
}

TEST_F(EngineTest, EpisodesCloseIntoTheLedger) {
  EXPECT_EQ(engine->flush(), std::nullopt);
  step("casino");
  clock.advance_ms(3000);
  step("code");  // another surface: the casino episode closes with its verdict and rung
  const auto& entries = engine->ledger().entries();
  ASSERT_EQ(entries.size(), 3u);
  const auto& closed = std::get<EpisodePayload>(entries[1].payload).episode;
  EXPECT_EQ(*closed.find("episode_id"), json::Value("ep-0"));
  EXPECT_EQ(*closed.find("rung"), json::Value(2));
  EXPECT_EQ(*closed.pointer("/verdict/verdict_id"), json::Value("v-0"));
  EXPECT_EQ(*closed.find("end_time"), json::Value(clock.now_ms()));
  EXPECT_EQ(std::get<VerdictPayload>(entries[2].payload).episode_id, "ep-1");

  // The allow verdict belongs to ep-1; flushing closes it with that verdict.
  std::optional<EngineEvent> flushed = engine->flush();
  ASSERT_TRUE(flushed);
  EXPECT_EQ(flushed->verdict.verdict_id, "v-1");
  EXPECT_EQ(flushed->episode.episode_id, "ep-1");
  EXPECT_EQ(flushed->episode.end_time, clock.now_ms());
  EXPECT_EQ(flushed->intervention, (LadderStep{"Closed.", false, false, false, false, false, 0}));
  EXPECT_EQ(flushed->timeline_seq, std::nullopt);
  EXPECT_EQ(engine->ledger().size(), 4u);
  EXPECT_EQ(engine->last_verdict(), std::nullopt);
  EXPECT_EQ(engine->flush(), std::nullopt);
  EXPECT_EQ(engine->ledger().size(), 4u);

  // An episode without a verdict is recorded all the same.
  clock.advance_ms(1000);
  ASSERT_TRUE(std::holds_alternative<NeedsJudgement>(engine->begin_signal(signal("browser"))));
  EXPECT_EQ(engine->flush(), std::nullopt);
  ASSERT_EQ(engine->ledger().size(), 5u);
  EXPECT_TRUE(std::holds_alternative<EpisodePayload>(engine->ledger().entries().back().payload));
  EXPECT_TRUE(engine->ledger().verify().valid);
}

TEST_F(EngineTest, EpisodeKeepsItsHighestRung) {
  EXPECT_EQ(step("browser", judgment(JudgeAction::kCover, "Close it")).episode.rung, 2);
  clock.advance_ms(1000);
  EngineEvent quiet = step("browser", judgment(JudgeAction::kNone));
  EXPECT_EQ(quiet.intervention.rung, 0);
  EXPECT_EQ(quiet.episode.rung, 2);
  EXPECT_EQ(std::get<VerdictPayload>(engine->ledger().entries().back().payload).rung, 0);
  EXPECT_EQ(engine->state().open_episode->rung, 2);
  clock.advance_ms(1000);
  step("code");  // closes the browser episode with its highest rung; the new one starts at 0
  EXPECT_EQ(*std::get<EpisodePayload>(engine->ledger().entries()[2].payload).episode.find("rung"),
            json::Value(2));
  EXPECT_EQ(engine->episode_rung(), 0);
}

TEST_F(EngineTest, VerdictWithoutAnOpenEpisode) {
  step("casino");
  EXPECT_EQ(engine->flush()->intervention.safe_close, false);
  engine->raise_clock_ms(clock.now_ms() + 500);
  std::optional<EngineEvent> tick = engine->static_tick(clock.now_ms() + 1000);
  ASSERT_TRUE(tick);
  EXPECT_EQ(tick->episode.episode_id, "none");
  EXPECT_EQ(tick->episode.start_time, clock.now_ms() + 1000);
  EXPECT_EQ(tick->episode.rung, 3);
  EXPECT_EQ(std::get<VerdictPayload>(engine->ledger().entries().back().payload).episode_id, "none");
}

TEST_F(EngineTest, StateAndItsJson) {
  EXPECT_EQ(
      json::to_compact_text(engine->state()),
      R"({"mode":"self","current_rung":0,"consecutive_off_task":0,"override_count":0,"verdict_count":0,)"
      R"("grace_until_ms":null,"timeline":[]})");
  step("casino");
  EngineState s = engine->state();
  EXPECT_EQ(
      json::to_compact_text(s),
      R"({"mode":"self","current_rung":2,"consecutive_off_task":1,"override_count":0,"verdict_count":1,)"
      R"("grace_until_ms":1700000090000,"timeline":[{"timestamp":1700000000000,"seq":0,"kind":"rule",)"
      R"("action":"cover","text":"cover: Blocked by Pact rule: No gambling"}]})");
  ASSERT_TRUE(s.open_episode);
  EXPECT_EQ(s.open_episode->rung, 2);
  EXPECT_EQ(s.open_episode->verdict->verdict_id, "v-0");
  EXPECT_EQ(engine_state_to_value(s).find("open_episode"), nullptr);
}

TEST_F(EngineTest, NotesTimeAndTakenRows) {
  step("casino");
  engine->raise_clock_ms(clock.now_ms() + 7000);
  engine->raise_clock_ms(clock.now_ms());
  EXPECT_EQ(engine->clock_ms(), clock.now_ms() + 7000);
  EXPECT_EQ(engine->note(engine->clock_ms(), "Monitoring paused by the person."), 1u);
  // A signal without a time takes the latest time seen.
  SignalDto untimed;
  untimed.type = "focus_change";
  untimed.app = "casino";
  EXPECT_EQ(concluded(engine->process_signal(untimed)).verdict.timestamp, clock.now_ms() + 7000);

  TakenTimeline taken = engine->take_timeline();
  EXPECT_EQ(taken.generation, engine->generation());
  ASSERT_EQ(taken.entries.size(), 3u);
  EXPECT_EQ(taken.entries[1], (TimelineEntry{clock.now_ms() + 7000, 1, TimelineKind::kHost,
                                             JudgeAction::kNone, "Monitoring paused by the person."}));
  EXPECT_TRUE(engine->take_timeline().entries.empty());
  EXPECT_EQ(engine->timeline().entries().size(), 3u);
}

TEST_F(EngineTest, ExportedLedgerVerifiesAndOneChangedByteDoesNot) {
  step("casino");
  clock.advance_ms(1000);
  step("browser", judgment(JudgeAction::kNudge, "Caf\u00e9 \"menu\"\nlater"));
  engine->override_rung(1);
  clock.advance_ms(1000);
  engine->static_tick(clock.now_ms());
  engine->flush();
  const std::string text = engine->ledger().export_jsonl();
  auto read = read_jsonl(text);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->size(), 5u);
  EXPECT_TRUE(verify_chain(*read).valid);

  const size_t at = text.find("later");
  ASSERT_NE(at, std::string::npos);
  std::string damaged = text;
  damaged[at] = 'L';
  auto damaged_read = read_jsonl(damaged);
  ASSERT_TRUE(damaged_read.ok());
  ChainVerification v = verify_chain(*damaged_read);
  EXPECT_FALSE(v.valid);
  ASSERT_EQ(v.problems.size(), 1u);
  EXPECT_EQ(v.problems[0].kind, ChainProblemKind::kHashMismatch);
}

TEST(TimelineTest, TrimmingAndCutting) {
  Timeline t;
  for (int i = 0; i < 16; ++i) t.push(i, TimelineKind::kHost, JudgeAction::kNone, "row " + std::to_string(i));
  EXPECT_EQ(t.entries().size(), 16u);
  EXPECT_EQ(t.push_kind(16, TimelineKind::kJudge, JudgeAction::kLock, std::string(300, 'x')), 16u);
  ASSERT_EQ(t.entries().size(), 11u);
  EXPECT_EQ(t.entries().front().seq, 6u);
  EXPECT_EQ(t.entries().back().text, std::string(239, 'x') + "\u2026");
  EXPECT_EQ(t.fresh().size(), 17u);
  EXPECT_EQ(t.take_fresh().size(), 17u);
  EXPECT_TRUE(t.fresh().empty());

  // Characters, not bytes: 240 two-byte letters stay whole.
  std::string letters;
  for (int i = 0; i < 240; ++i) letters += "\u00e9";
  t.push(17, TimelineKind::kHost, JudgeAction::kNone, letters);
  EXPECT_EQ(t.entries().back().text, letters);
  t.push(18, TimelineKind::kHost, JudgeAction::kNone, letters + "e");
  EXPECT_EQ(t.entries().back().text, letters.substr(0, 239 * 2) + "\u2026");
}

TEST(EngineGenerationTest, EveryEngineHasItsOwn) {
  auto judge = std::make_shared<FakeJudge>();
  Engine a(EngineConfig{test_pact(), std::nullopt, std::nullopt}, judge);
  Engine b(EngineConfig{test_pact(), std::nullopt, LadderConfig{6000, Strictness::kStrict}}, judge);
  EXPECT_NE(a.generation(), b.generation());
  EXPECT_NE(a.generation(), 0u);
  EXPECT_EQ(a.escalator().effective_grace_ms(), 90000);
  EXPECT_EQ(b.escalator().effective_grace_ms(), 5000);
}

}  // namespace
}  // namespace selk::engine

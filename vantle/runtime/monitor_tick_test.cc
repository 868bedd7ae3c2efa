#include "vantle/runtime/monitor_tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "base/codec.h"
#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/seat/testing/fake_household.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

using fakes::FakeEnforcer;
using fakes::FakeProtector;
using fakes::FakeSensor;
using fakes::FakeSink;

// A judge whose answer the test sets; counts its calls. Always ready, with no worker.
class ScriptedJudge final : public RuntimeJudge {
 public:
  engine::JudgeCapabilities capabilities() const override { return {"scripted", false}; }
  bool ready() override { return true; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest&) override {
    std::lock_guard lock(mutex);
    ++calls;
    return answer;
  }
  std::mutex mutex;
  int calls = 0;
  base::Result<engine::Judgment> answer = engine::Judgment{engine::JudgeAction::kNone, "", ""};
};

struct Reports {
  std::mutex mutex;
  std::vector<TamperEvent> tamper;
  std::vector<std::pair<std::string, std::uint8_t>> incidents;
  std::vector<std::pair<std::vector<engine::TimelineEntry>, std::optional<TimelineScreenshots>>> timelines;
};

std::vector<CapturedFrame> grey_frames(std::uint8_t level, std::uint32_t w = 64, std::uint32_t h = 36) {
  return {CapturedFrame{std::vector<std::uint8_t>(std::size_t{w} * h * 4, level), w, h}};
}

FocusContext browser(std::string url, std::string title = "Page") {
  FocusContext f;
  f.app = "Browser";
  f.app_id = "browser.exe";
  f.title = std::move(title);
  f.url = std::move(url);
  return f;
}

// The real runtime and engine, the fake device, a scripted judge, and the tick run by hand (or by
// the runtime's monitor thread, whose waits advance the fake clock, with a moment of real sleep so
// that the household's threads run meanwhile).
struct TickFixture {
  // `adjust` changes the options last (the household scenario puts the runtime's own reporters back).
  explicit TickFixture(VantleConfig config, const std::function<void(VantleOptions&)>& adjust = {}) {
    VantleOptions options;
    options.clock = &clock;
    options.protection = &protection;
    clock.on_sleep([](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    VantleServices services = testing_support::inert_vantle_services();
    services.judges.build = [this](const VantleConfig&, const std::string&) -> JudgeHandle { return judge; };
    options.household.tamper = [this](std::vector<TamperEvent> e) {
      std::lock_guard lock(reports.mutex);
      reports.tamper.insert(reports.tamper.end(), e.begin(), e.end());
    };
    options.household.incident = [this](std::string text, std::uint8_t level, std::int64_t) {
      std::lock_guard lock(reports.mutex);
      reports.incidents.emplace_back(std::move(text), level);
    };
    options.household.timeline = [this](std::uint64_t, std::vector<engine::TimelineEntry> entries,
                                        std::optional<TimelineScreenshots> shots) {
      std::lock_guard lock(reports.mutex);
      reports.timelines.emplace_back(std::move(entries), std::move(shots));
    };
    if (adjust) adjust(options);
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), std::move(services), std::move(options));
    auto s = std::make_unique<FakeSensor>();
    auto e = std::make_unique<FakeEnforcer>();
    auto p = std::make_unique<FakeProtector>();
    sensor = s.get();
    enforcer = e.get();
    protector = p.get();
    device = Device(std::move(s), std::move(e), std::move(p));
  }
  // The household's calls run on detached threads holding the Vantle, which reads this fixture's
  // clock: the fixture waits (bounded) until they let go.
  ~TickFixture() {
    for (int i = 0; i < 1000 && vantle.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void tick(std::int64_t advance_ms = 0) {
    clock.advance_ms(advance_ms);
    monitor_tick(*vantle, device, *sink, *state, tick_state);
  }
  void focus_on(FocusContext f) {
    sensor->script([&](FakeSensor::Script& s) { s.focus = f; });
  }
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    (void)vantle->with_engine([&](std::unique_ptr<engine::Engine>& e) {
      if (!e) return;
      for (const auto& row : e->timeline().entries()) {
        if (row.kind == engine::TimelineKind::kHost) out.push_back(row.text);
      }
    });
    return out;
  }
  std::vector<base::json::Value> records_of_kind(const std::string& kind) {
    std::vector<base::json::Value> out;
    for (const auto& r : sink->interventions()) {
      if (r.as_object().find("kind")->as_string() == kind) out.push_back(r);
    }
    return out;
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<ScriptedJudge> judge = std::make_shared<ScriptedJudge>();
  Reports reports;
  std::shared_ptr<Vantle> vantle;
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<MonitorState> state = std::make_shared<MonitorState>();
  TickState tick_state;
  Device device;
  FakeSensor* sensor = nullptr;
  FakeEnforcer* enforcer = nullptr;
  FakeProtector* protector = nullptr;
};

VantleConfig remote_config(std::string intention = "Write the report.") {
  VantleConfig c;
  c.setup_complete = true;
  c.intention = std::move(intention);
  c.decider.send_screenshot = true;
  c.cadence.screen_check = false;
  return c;
}

TEST(MonitorTick, ABlockedSiteIsCoveredAndTheCoverHoldsThePass) {
  VantleConfig c = remote_config();
  c.sites.enabled = true;
  c.sites.block_domains = {"blocked.example"};
  c.ladder.cooldown_secs = 30;
  TickFixture f(c);
  f.sensor->script([](FakeSensor::Script& s) { s.frames = grey_frames(120); });
  f.focus_on(browser("https://www.blocked.example/video", "Video"));

  // The site rule denies, and the ladder climbs as the person stays: the screen ends up covered.
  for (int i = 0; i < 40 && !f.enforcer->state(); ++i) f.tick(1000);
  const std::vector<Intervention> shown = f.enforcer->shown();
  ASSERT_FALSE(shown.empty());
  ASSERT_FALSE(f.records_of_kind("verdict").empty());
  const base::json::Value verdict_record = f.records_of_kind("verdict").front();
  const base::json::Object& verdict = verdict_record.as_object();
  EXPECT_EQ(verdict.find("tier")->as_string(), "shield");
  EXPECT_EQ(f.judge->calls, 0) << "the site rule settles it without the judge";
  const base::json::Value signal = f.sink->signals().front();
  EXPECT_EQ(signal.as_object().find("site")->as_string(), "blocked:blocklist");
  EXPECT_EQ(signal.as_object().find("signal")->as_object().find("category")->as_string(),
            "blocked:blocklist");

  // Make sure a cover shows, then: passes end at once, without reading the focus.
  f.enforcer->set_state(InterventionCover{"Off task"});
  const int focus_calls = f.sensor->calls().focus;
  f.tick(1000);
  f.tick(1000);
  EXPECT_EQ(f.sensor->calls().focus, focus_calls);

  // Dismissed: the note, then quiet for the cooldown.
  f.enforcer->set_state(std::nullopt);
  f.enforcer->queue_event(OverlayDismissed{});
  f.tick(1000);
  EXPECT_EQ(f.notes().back(), "The person dismissed the cover; the screen is back.");
  f.tick(28'000);
  EXPECT_EQ(f.sensor->calls().focus, focus_calls) << "still inside the 30 s cooldown";
  f.tick(2'000);
  EXPECT_EQ(f.sensor->calls().focus, focus_calls + 1) << "observation resumes after the cooldown";
}

// A signed domain-database file listing `list` (selk-sdb's text form), and the key that signed it.
std::string write_signed_db(const std::string& path, std::string_view list) {
  static const domaindb::Ed25519Signer signer =
      *domaindb::Ed25519Signer::from_seed(std::vector<std::uint8_t>(32, 0x31));
  domaindb::DbBuilder builder;
  if (!domaindb::read_domain_list(list, builder).ok()) std::abort();
  std::vector<std::uint8_t> image = *builder.build(domaindb::DbMeta{"2026-01-02T03:04:05Z", "test", {}});
  domaindb::append_signature_trailer(image, *signer.sign(image));
  if (!base::write_file_atomically(path, std::string(image.begin(), image.end())).ok()) std::abort();
  return base::to_base64(signer.public_key());
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Through the runtime's monitor thread. The device belongs to the loop until it stops: the fakes
// are read while it runs.
TEST(MonitorTick, ThroughTheLoopADatabaseListedSiteIsCoveredAndThePairedHouseholdHearsOfIt) {
  auto household = std::move(testing::FakeHousehold::start()).value();
  base::testing::TempDir keys;
  const std::string db = keys.file("selk-domains.sdb");
  VantleConfig c = remote_config();
  c.sites.enabled = true;  // the adult category is blocked by default
  c.sites.db_path = db;
  c.sites.db_public_key = write_signed_db(db, "listed.example adult\n");
  c.seat = SeatConfig{household->url(), "seat-1", "token-1", "Garden"};
  c.cloud_policy = CloudPolicyMeta{};
  c.data_collection = DataCollection::kScreenshots;
  c.ladder.cooldown_secs = 30;
  TickFixture f(c, [](VantleOptions& o) {
    o.household = {};
    o.encode_frame = [](const engine::RawCapture&) { return std::optional<std::string>("jpeg"); };
  });
  f.sensor->script([](FakeSensor::Script& s) { s.frames = grey_frames(120); });
  f.focus_on(browser("https://www.listed.example/clip", "Clip"));
  FakeSensor* sensor = f.sensor;
  FakeEnforcer* enforcer = f.enforcer;
  ASSERT_TRUE(f.vantle->start_monitor(std::move(f.device), f.sink).ok());

  auto covered = [enforcer] {
    const std::vector<Intervention> shown = enforcer->shown();
    return std::any_of(shown.begin(), shown.end(),
                       [](const Intervention& i) { return std::holds_alternative<InterventionCover>(i); });
  };
  ASSERT_TRUE(wait_until(covered));
  const int reads_while_covered = sensor->calls().focus;
  const std::uint64_t ticks = f.vantle->monitor_status().ticks;
  ASSERT_TRUE(wait_until([&] { return f.vantle->monitor_status().ticks >= ticks + 3; }));
  EXPECT_EQ(sensor->calls().focus, reads_while_covered) << "passes end at once while the cover shows";
  EXPECT_EQ(f.sink->signals().front().as_object().find("site")->as_string(), "blocked:adult");
  EXPECT_EQ(f.judge->calls, 0) << "the database settles it without the judge";

  // The cover reached the household: the incident, then the timeline with the cover's screenshot.
  ASSERT_TRUE(wait_until([&] { return !household->calls_of("timeline:attachScreenshots").empty(); }));
  std::vector<std::uint64_t> levels;
  for (const auto& call : household->calls_of("seats:reportIncident"))
    levels.push_back(call.args.find("level")->as_uint());
  EXPECT_NE(std::find(levels.begin(), levels.end(), 2u), levels.end())
      << "the cover is an incident of level 2";
  EXPECT_FALSE(household->calls_of("timeline:report").empty());
  EXPECT_FALSE(household->calls_of("timeline:uploadUrl").empty());

  // The person leaves the site and dismisses the cover: the note, quiet for the 30 s cooldown
  // (no focus read), then observation again.
  f.focus_on(browser("https://docs.example/report", "Report"));
  const int focus_reads = sensor->calls().focus;
  const std::int64_t dismissed_at = f.clock.monotonic_ms();
  enforcer->set_state(std::nullopt);
  enforcer->queue_event(OverlayDismissed{});
  ASSERT_TRUE(wait_until([&] { return sensor->calls().focus > focus_reads; }));
  EXPECT_GE(f.clock.monotonic_ms() - dismissed_at, 30'000) << "observation resumed only after the cooldown";
  const std::vector<std::string> notes = f.notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "The person dismissed the cover; the screen is back."),
            notes.end());
  f.vantle->stop_monitor();
}

TEST(MonitorTick, AnExpiredLockIsClearedWithANote) {
  TickFixture f(remote_config());
  f.enforcer->set_state(InterventionLock{"Break", f.clock.now_ms() + 5000});
  f.tick();
  EXPECT_EQ(f.enforcer->clears(), 0);
  f.tick(5000);
  EXPECT_EQ(f.enforcer->clears(), 1);
  EXPECT_EQ(f.notes().back(), "The lock ended; the screen is back.");
}

TEST(MonitorTick, ProtectedAppsAndOtherDesktopsAreNeverRead) {
  VantleConfig c = remote_config();
  c.cadence.screen_check = true;
  c.protection.apps.protected_ = {"bank.exe"};
  TickFixture f(c);
  f.sensor->script([](FakeSensor::Script& s) {
    s.text = std::optional<ScreenText>(ScreenText{{"balance 1,000"}, {}, 13, 0, 3, 0, false});
    s.frames = grey_frames(90);
  });
  FocusContext bank;
  bank.app = "Bank";
  bank.app_id = "bank.exe";
  f.focus_on(bank);
  f.tick_state.unjudged_since_ms = 1;
  f.tick(1000);
  f.tick(1000);
  FocusContext lock_screen;
  lock_screen.app = "LockApp";
  lock_screen.off_desktop = true;
  f.focus_on(lock_screen);
  f.tick(1000);
  const FakeSensor::Calls calls = f.sensor->calls();
  EXPECT_EQ(calls.screen_text, 0);
  EXPECT_EQ(calls.capture, 0);
  EXPECT_TRUE(f.sink->signals().empty());
  EXPECT_FALSE(f.tick_state.unjudged_since_ms) << "a protected app resets the timers";
}

TEST(MonitorTick, MissingPermissionsMakeTheAppBlind) {
  TickFixture f(remote_config());
  f.sensor->script([](FakeSensor::Script& s) {
    s.permissions = {{"screen", "Screen recording", false, true, ""},
                     {"a11y", "Accessibility", true, true, ""},
                     {"input", "Input monitoring", false, true, ""},
                     {"extra", "Optional", false, false, ""}};
  });
  f.focus_on(browser("https://example.org/"));
  f.tick();
  EXPECT_FALSE(f.state->status().sighted);
  EXPECT_EQ(f.tick_state.blind_since_ms, f.clock.now_ms());
  EXPECT_TRUE(f.sink->signals().empty()) << "a blind pass observes nothing";

  // With holds on in remote mode, lasting blindness becomes a hold with the reason.
  VantleConfig c = remote_config();
  c.protection.hold_when_blind = true;
  c.protection.blind_grace_secs = 0;  // counts as 1 s
  TickFixture h(c);
  h.sensor->script([](FakeSensor::Script& s) {
    s.permissions = {{"screen", "Screen recording", false, true, ""},
                     {"input", "Input monitoring", false, true, ""}};
  });
  h.focus_on(browser("https://example.org/"));
  h.tick();
  EXPECT_TRUE(h.enforcer->shown().empty());
  h.tick(1000);
  ASSERT_EQ(h.enforcer->shown().size(), 1u);
  EXPECT_EQ(std::get<InterventionHold>(h.enforcer->shown()[0]).reason,
            "Vantle cannot see the screen: Screen recording, Input monitoring is not allowed.");
  h.tick(1000);
  EXPECT_EQ(h.records_of_kind("hold").size(), 1u) << "the same hold is not shown again";
  EXPECT_EQ(h.state->status().hold_reason, std::get<InterventionHold>(h.enforcer->shown()[0]).reason);

  // Seen again: the hold lifts with a release record and a note.
  h.sensor->script([](FakeSensor::Script& s) {
    s.permissions = {{"screen", "Screen recording", true, true, ""}};
  });
  h.tick(6000);
  EXPECT_EQ(h.records_of_kind("release_hold").size(), 1u);
  EXPECT_FALSE(h.state->status().holding);
}

TEST(MonitorTick, WithoutAnEngineTheHoldSaysNoJudgeAnswered) {
  struct Case {
    std::uint32_t grace_secs;
    bool on_device;
    std::int64_t holds_after_ms;
  } cases[] = {{60, false, 60'000}, {60, true, 18'000}, {0, false, 1000}};
  for (const Case& k : cases) {
    VantleConfig c = remote_config("");  // no guidelines: no engine
    c.protection.hold_when_blind = true;
    c.protection.blind_grace_secs = k.grace_secs;
    if (k.on_device) {
      c.decider.provider = DeciderProvider::kLocal;
      c.decider.model = "swiftformer-xs-v1";
    }
    TickFixture f(c);
    f.sensor->script([](FakeSensor::Script& s) { s.frames = grey_frames(100); });
    f.focus_on(browser("https://example.org/"));
    f.tick();
    ASSERT_TRUE(f.tick_state.unjudged_since_ms) << k.grace_secs;
    f.tick(k.holds_after_ms - 1);
    EXPECT_TRUE(f.enforcer->shown().empty()) << k.grace_secs << " " << k.on_device;
    f.tick(1);
    ASSERT_EQ(f.enforcer->shown().size(), 1u) << k.grace_secs << " " << k.on_device;
    const Intervention expected =
        k.on_device ? Intervention(InterventionCover{"Vantle cannot judge the screen: no judge answered"})
                    : InterventionHold{"Vantle cannot judge the screen: no judge answered"};
    EXPECT_EQ(f.enforcer->shown()[0], expected);
  }
}

TEST(MonitorTick, SignalRecordOfOneObservingPass) {
  VantleConfig c = remote_config();
  c.sites.enabled = true;
  c.sites.block_domains = {"other.example"};
  TickFixture f(c);
  f.sensor->script([](FakeSensor::Script& s) {
    s.text = std::optional<ScreenText>(ScreenText{{"Quarterly report", "10:42"}, {}, 21, 7, 12, 1, false});
    s.frames = grey_frames(100);
  });
  f.focus_on(browser("https://docs.example/report", "Report"));
  f.tick();
  ASSERT_EQ(f.sink->signals().size(), 1u);
  EXPECT_EQ(base::json::to_compact_text(f.sink->signals()[0]),
            R"({"a11y_changed":true,"a11y_chars":21,"app_id":"browser.exe","displays":1,"frame":"attached",)"
            R"("judged":true,"signal":{"app":"Browser","timestamp":)" +
                std::to_string(f.clock.now_ms()) +
                R"(,"title":"Report","type":"focus_change","url":"https://docs.example/report"},"site":null,)"
                R"("typed_chars":0})");
  const MonitorStatus s = f.state->status();
  ASSERT_TRUE(s.a11y);
  EXPECT_EQ(s.a11y->chars, 21u);
  EXPECT_TRUE(s.a11y->has_url);
  EXPECT_EQ(s.last_signal_ms, f.clock.now_ms());
  EXPECT_EQ(s.frames_attached, 1u);
  EXPECT_TRUE(s.sighted);

  // The guidelines do not settle an ordinary page: the judge is asked, and its answer concluded.
  EXPECT_EQ(f.judge->calls, 1);
  ASSERT_EQ(f.records_of_kind("verdict").size(), 1u);
  const base::json::Value record = f.records_of_kind("verdict")[0];
  const base::json::Object& v = record.as_object();
  const std::string now = std::to_string(f.clock.now_ms());
  const std::string verdict = R"({"action":"none","ai_invoked":true,"ai_tier":2,"reason":"Nothing new.",)"
                              R"("signals_used":["tier0","judge:scripted:1frames"],"timestamp":)" +
                              now + R"(,"verdict_id":"v-0"})";
  EXPECT_EQ(
      base::json::to_compact_text(record),
      R"({"actuated":false,"episode":{"app":"Browser","duration_ms":0,"end_time":null,"episode_id":"ep-0",)"
      R"("frozen":false,"rung":0,"start_time":)" +
          now + R"(,"title":"Report","verdict":)" + verdict +
          R"(},"intervention":{"applied":false,"blind_close":false,"escalated":false,"held_by_grace":false,)"
          R"("reason":"Quiet.","rung":0,"safe_close":false},"kind":"verdict","shown":null,"tier":"shield",)"
          R"("timeline_seq":null,"verdict":)" +
          verdict + "}");
  EXPECT_EQ(v.find("verdict")->as_object().find("ai_invoked")->as_bool(), true);
  EXPECT_TRUE(v.find("shown")->is_null());
  EXPECT_FALSE(v.find("actuated")->as_bool());
  EXPECT_TRUE(f.state->status().judge.answered);

  // Nothing new on the next pass: no second signal, the engine gets its static step.
  f.tick(500);
  EXPECT_EQ(f.sink->signals().size(), 1u);
}

TEST(MonitorTick, ANudgeThatCannotBeShown) {
  TickFixture f(remote_config());
  f.judge->answer = engine::Judgment{engine::JudgeAction::kNudge, "Back to the report?", "off task"};
  f.sensor->script([](FakeSensor::Script& s) { s.frames = grey_frames(100); });
  f.focus_on(browser("https://video.example/"));
  f.enforcer->fail_next_show("the overlay thread is gone");
  for (int i = 0; i < 40 && f.records_of_kind("verdict").empty(); ++i) f.tick(1000);
  // Find the first verdict whose ladder step applied a rung.
  std::optional<base::json::Object> applied;
  for (int i = 0; i < 60 && !applied; ++i) {
    for (const auto& r : f.records_of_kind("verdict")) {
      const auto& step = r.as_object().find("intervention")->as_object();
      if (step.find("applied")->as_bool() && step.find("rung")->as_uint() == 1) applied = r.as_object();
    }
    if (!applied) f.tick(1000);
  }
  ASSERT_TRUE(applied) << "the ladder reaches a nudge";
  if (f.enforcer->shown().empty()) {
    EXPECT_TRUE(applied->find("shown")->is_null());
    EXPECT_FALSE(applied->find("actuated")->as_bool());
    EXPECT_EQ(f.state->status().last_error, "enforce: the overlay thread is gone");
    EXPECT_EQ(f.notes().back(), "The reminder could not be shown.");
  }
}

TEST(MonitorTick, TamperEventsAreReported) {
  TickFixture f(remote_config());
  f.enforcer->queue_event(OverlayDefeated{"cover window hidden"});
  f.protector->queue_tamper(TamperEvent{TamperKind::kOther, 5, "hosts file changed", true});
  f.tick();
  std::lock_guard lock(f.reports.mutex);
  ASSERT_EQ(f.reports.tamper.size(), 2u);
  EXPECT_EQ(f.reports.tamper[0].kind, TamperKind::kOverlayDefeated);
  EXPECT_EQ(f.reports.tamper[0].detail, "cover window hidden");
  EXPECT_EQ(f.reports.tamper[1].detail, "hosts file changed");
}

TEST(MonitorTick, ScreenshotCadence) {
  struct Case {
    const char* name;
    bool on_device_text;
    bool screen_check;
    bool battery_saver;
    bool activity;                           // every capture sees a changed frame
    std::vector<std::int64_t> capture_gaps;  // the last gaps between captures, in ms
  } cases[] = {
      {"remote, screen checks off: only on change", false, false, false, true, {}},
      {"on-device text, recent activity", true, true, false, true, {1000, 1000, 1000}},
      {"on-device text, recent activity, battery saver", true, true, true, true, {2000, 2000}},
      {"on-device text, 8 s without activity", true, true, false, false, {5000, 5000}},
  };
  for (const Case& k : cases) {
    VantleConfig c = remote_config();
    c.cadence.screen_check = k.screen_check;
    c.cadence.screen_check_secs = 5;
    c.battery_saver = k.battery_saver;
    if (k.on_device_text) {
      c.decider.provider = DeciderProvider::kLocal;
      c.decider.model = "nuvel-1.5-2b";
    }
    TickFixture f(c);
    f.sensor->script([](FakeSensor::Script& s) { s.frames = grey_frames(100); });
    f.focus_on(browser("https://example.org/"));
    f.tick();
    const int first = f.sensor->calls().capture;
    EXPECT_EQ(first, 1) << k.name << ": the first pass is a context change";
    std::vector<std::int64_t> at;
    for (int i = 1; i <= 80; ++i) {
      if (k.activity) {
        f.sensor->script([i](FakeSensor::Script& s) {
          s.frames = grey_frames(static_cast<std::uint8_t>(20 + (i * 20) % 200));
        });
      }
      f.tick(250);
      if (f.sensor->calls().capture > first + static_cast<int>(at.size())) at.push_back(f.clock.now_ms());
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    if (k.capture_gaps.empty()) {
      EXPECT_TRUE(at.empty()) << k.name;
    } else {
      ASSERT_GE(gaps.size(), k.capture_gaps.size()) << k.name;
      const std::vector<std::int64_t> last(gaps.end() - static_cast<std::ptrdiff_t>(k.capture_gaps.size()),
                                           gaps.end());
      EXPECT_EQ(last, k.capture_gaps) << k.name;
    }
    if (k.on_device_text) {
      EXPECT_EQ(f.sensor->calls().capture_widths.front(), 768u) << k.name;
    }
  }
}

}  // namespace
}  // namespace selk::vantle

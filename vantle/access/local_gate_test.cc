#include "vantle/access/local_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing/fake_clock.h"
#include "base/testing/start_line.h"
#include "base/testing/temp_dir.h"
#include "vantle/access/protector.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/config/password_record.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

using testing_support::ReversingProtection;

const base::UtcOffsetFn kUtc = [](std::int64_t) -> std::optional<std::int64_t> { return 0; };
// 2026-03-04 10:00:00 UTC, a Wednesday.
constexpr std::int64_t kStart = 1'772'618'400'000;

class GateFixture {
 public:
  explicit GateFixture(const VantleConfig& config = VantleConfig{})
      : store(std::make_shared<VantleConfigStore>(dir.file("vantle.json"), protection)) {
    save(config);
    reopen();
  }
  void save(const VantleConfig& config) {
    if (!store->save(config).ok()) std::abort();
  }
  void reopen() { gate = load_local_gate(dir.file("gate.json"), store, {&clock, kUtc}); }
  std::string gate_text() const { return base::read_file(dir.file("gate.json")).value_or("<none>"); }
  VantleConfig config() { return store->load(); }

  base::testing::TempDir dir;
  ReversingProtection protection;
  base::FakeClock clock{kStart};
  std::shared_ptr<VantleConfigStore> store;
  std::shared_ptr<LocalGate> gate;
};

VantleConfig protected_with(const AccessSettings& access) {
  VantleConfig c;
  c.setup_complete = true;
  c.access = access;
  return c;
}

// One password record for the whole suite: each costs a key derivation.
const PasswordRecord& password_record() {
  static const PasswordRecord record = PasswordRecord::create("correct horse").value();
  return record;
}

std::string error_of(const base::Result<GateTicket>& r) { return r.ok() ? "<ticket>" : r.error().message(); }

TEST(LocalGate, FreshInstallOpensWithoutAnything) {
  GateFixture f;
  for (const char* method : {"password", "nonsense", ""}) {
    auto ticket = f.gate->unlock("stop_monitor", method, "whatever");
    ASSERT_TRUE(ticket.ok()) << method;
    EXPECT_EQ(ticket->method, "open");
    EXPECT_EQ(ticket->issued_ms, kStart);
    EXPECT_EQ(ticket->expires_ms, kStart + 900'000);
    EXPECT_TRUE(f.gate->verify_ticket(*ticket, "stop_monitor"));
    EXPECT_FALSE(f.gate->verify_ticket(*ticket, "uninstall"));
  }
  EXPECT_EQ(f.gate->session().open_until_ms, kStart + 900'000);
  auto session = f.gate->session_ticket("pause");
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->expires_ms - session->issued_ms, 120'000);
  EXPECT_EQ(session->method, "open");
}

TEST(LocalGate, WrongPasswordsLockOut) {
  AccessSettings access;
  VantleConfig config = protected_with(access);
  config.password = password_record();
  GateFixture f(config);

  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(error_of(f.gate->unlock("pause", "password", "wrong")), "Wrong password.");
  EXPECT_EQ(f.gate->file().failures, 4u);
  auto ok = f.gate->unlock("pause", "password", "correct horse");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->method, "password");
  EXPECT_EQ(f.gate->file().failures, 0u);
  EXPECT_FALSE(f.gate->file().locked_out_until_ms);
  EXPECT_NE(f.gate_text().find("\"failures\": 0"), std::string::npos);

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error_of(f.gate->unlock("pause", "password", "wrong")), "Wrong password.");
  EXPECT_EQ(f.gate->file().failures, 0u);
  EXPECT_EQ(f.gate->file().locked_out_until_ms, kStart + 300'000);
  EXPECT_EQ(f.gate->status().locked_out_until_ms, kStart + 300'000);

  // Whole minutes left, rounded down, at least 1; every method is refused, the right password too.
  struct Wait {
    std::int64_t after_ms;
    const char* method;
    const char* secret;
    std::string text;
  } waits[] = {
      {0, "password", "correct horse", "Too many wrong tries; try again in 5 min."},
      {30'000, "delay", "", "Too many wrong tries; try again in 4 min."},
      {299'999, "password", "correct horse", "Too many wrong tries; try again in 1 min."},
  };
  for (const Wait& w : waits) {
    f.clock.set_wall_ms(kStart + w.after_ms);
    EXPECT_EQ(error_of(f.gate->unlock("pause", w.method, w.secret)), w.text) << w.after_ms;
  }
  // The lock-out survives a restart and ends on time.
  f.reopen();
  f.clock.set_wall_ms(kStart + 300'000);
  EXPECT_FALSE(f.gate->status().locked_out_until_ms);
  EXPECT_TRUE(f.gate->unlock("pause", "password", "correct horse").ok());
}

// Tries made at the same moment are counted before their slow checks, so no more than five of
// them are checked, whatever their number.
TEST(LocalGate, ConcurrentWrongTriesCannotOutrunTheLockOut) {
  AccessSettings access;
  VantleConfig config = protected_with(access);
  config.password = password_record();
  GateFixture f(config);

  constexpr int kTries = 8;
  base::StartLine start(kTries);
  std::vector<std::string> answers(kTries);
  {
    std::vector<std::jthread> tries;
    for (int i = 0; i < kTries; ++i) {
      tries.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[static_cast<std::size_t>(i)] = error_of(f.gate->unlock("pause", "password", "wrong"));
      });
    }
  }
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "Wrong password."), 5);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "Too many wrong tries; try again in 5 min."),
            kTries - 5);
  EXPECT_EQ(f.gate->file().locked_out_until_ms, kStart + 300'000);
  EXPECT_EQ(f.gate->file().failures, 0u);
}

TEST(LocalGate, PassSentenceIsNormalised) {
  AccessSettings access;
  access.password_enabled = false;
  access.sentence_enabled = true;
  VantleConfig config = protected_with(access);
  config.sentence = PasswordRecord::create(normalize_sentence("the quick brown fox")).value();
  GateFixture f(config);
  auto ok = f.gate->unlock("pause", "sentence", "  The QUICK,  brown \"fox\"!?.:;'");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->method, "sentence");
  EXPECT_EQ(error_of(f.gate->unlock("pause", "sentence", "the quick brown cat")), "Not the right sentence.");
  EXPECT_EQ(f.gate->file().failures, 1u);
}

TEST(LocalGate, RefusalsWithoutASecretCheck) {
  AccessSettings password_off;
  password_off.password_enabled = false;
  password_off.delayed_enabled = true;  // still protected
  AccessSettings sentence_on;
  sentence_on.sentence_enabled = true;
  sentence_on.delayed_enabled = true;
  struct Case {
    AccessSettings access;
    const char* method;
    std::string text;
  } cases[] = {
      {password_off, "password", "The password method is disabled."},
      {sentence_on, "password", "No password is set."},
      {password_off, "sentence", "The pass-sentence method is disabled."},
      {sentence_on, "sentence", "No pass-sentence is set."},
      {password_off, "delay", "The access window is not open."},
      {password_off, "timed", "The access window is not open."},
      {password_off, "schedule", "The access window is not open."},
      {password_off, "fly", "unknown access method: fly"},
      {password_off, "Password", "unknown access method: Password"},
  };
  for (const Case& c : cases) {
    GateFixture f(protected_with(c.access));
    EXPECT_EQ(error_of(f.gate->unlock("pause", c.method, "x")), c.text) << c.method;
    EXPECT_EQ(f.gate->file().failures, 0u) << c.method;
    EXPECT_EQ(error_of(f.gate->session_ticket("pause")), "locked: unlock settings first");
  }
}

TEST(LocalGate, DelayedAccessOpensItsWindowOnly) {
  AccessSettings access;
  access.password_enabled = false;
  access.delayed_enabled = true;
  access.delay_mins = 120;
  access.window_mins = 5;
  GateFixture f(protected_with(access));
  const std::int64_t t = kStart;
  auto first = f.gate->request_delay();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->delay_ready_ms, t + 7'200'000);
  f.clock.set_wall_ms(t + 60'000);
  ASSERT_TRUE(f.gate->request_delay().ok());
  EXPECT_EQ(f.gate->delay_requested_at(), t) << "a second request inside the delay keeps the first";

  f.clock.set_wall_ms(t + 7'199'999);
  EXPECT_EQ(error_of(f.gate->unlock("pause", "delay", "")), "The access window is not open.");
  f.clock.set_wall_ms(t + 7'480'000);
  auto ticket = f.gate->unlock("pause", "timed", "");
  ASSERT_TRUE(ticket.ok());
  EXPECT_EQ(ticket->method, "delay");
  EXPECT_EQ(ticket->expires_ms, t + 7'540'000) << "open at least a minute";
  EXPECT_EQ(f.gate->status().open_until_ms, t + 7'540'000);
  EXPECT_FALSE(f.gate->delay_requested_at()) << "a used request is gone";
  EXPECT_NE(f.gate_text().find("\"delayed_requested_at_ms\": null"), std::string::npos);

  // A request that ran past its window stays recorded, shows nothing, and is replaced by a new one.
  f.gate->lock();
  ASSERT_TRUE(f.gate->request_delay().ok());
  const std::int64_t second = t + 7'480'000;
  f.clock.set_wall_ms(second + 7'500'000);
  EXPECT_EQ(error_of(f.gate->unlock("pause", "delay", "")), "The access window is not open.");
  EXPECT_FALSE(f.gate->status().delay_ready_ms);
  EXPECT_EQ(f.gate->delay_requested_at(), second);
  ASSERT_TRUE(f.gate->request_delay().ok());
  EXPECT_EQ(f.gate->delay_requested_at(), second + 7'500'000);
  ASSERT_TRUE(f.gate->cancel_delay().ok());
  EXPECT_FALSE(f.gate->delay_requested_at());
}

TEST(LocalGate, ScheduledOpeningAndSessionTickets) {
  AccessSettings access;
  access.password_enabled = false;
  access.scheduled_enabled = true;
  // Every day from 09:55 for 10 minutes: at 10:00 it ends 300,000 ms from now.
  access.schedules = {{-1, 9, 55, 10}};
  GateFixture f(protected_with(access));
  EXPECT_EQ(f.gate->status().methods, std::vector<std::string>{"schedule"});
  auto ticket = f.gate->unlock("configure_gate", "schedule", "");
  ASSERT_TRUE(ticket.ok());
  EXPECT_EQ(ticket->method, "schedule");
  EXPECT_EQ(ticket->expires_ms, kStart + 300'000);

  struct Step {
    std::int64_t at;
    std::optional<std::int64_t> lasts;  // none: refused
  } steps[] = {{kStart, 120'000}, {kStart + 270'000, 30'000}, {kStart + 300'000, std::nullopt}};
  for (const Step& s : steps) {
    f.clock.set_wall_ms(s.at);
    auto session = f.gate->session_ticket("loosen_settings");
    if (!s.lasts) {
      EXPECT_EQ(error_of(session), "locked: unlock settings first");
      continue;
    }
    ASSERT_TRUE(session.ok()) << s.at;
    EXPECT_EQ(session->method, "schedule");
    EXPECT_EQ(session->expires_ms - session->issued_ms, *s.lasts) << s.at;
  }
  // Lock closes the session at once.
  f.clock.set_wall_ms(kStart);
  ASSERT_TRUE(f.gate->unlock("pause", "schedule", "").ok());
  EXPECT_FALSE(f.gate->lock().open_until_ms);
  EXPECT_EQ(error_of(f.gate->session_ticket("pause")), "locked: unlock settings first");
}

TEST(LocalGate, PairedDevicesGetTheManagedTexts) {
  struct Case {
    std::string garden;
    std::string named;
  } cases[] = {{"Rose Cottage", "Rose Cottage"}, {"  \t", "your garden"}, {"", "your garden"}};
  for (const Case& c : cases) {
    VantleConfig config = protected_with(AccessSettings{});
    config.seat = SeatConfig{"https://h.example", "seat-1", "token", c.garden};
    GateFixture f(config);
    const std::string portal = "managed: this Vantle is managed in the Selk portal";
    EXPECT_EQ(error_of(f.gate->unlock("pause", "password", "x")), portal);
    EXPECT_EQ(f.gate->request_delay().error().message(), portal);
    EXPECT_EQ(f.gate->configure(base::json::Object{}, std::nullopt).error().message(), portal);
    EXPECT_EQ(error_of(f.gate->session_ticket("pause")),
              "managed: this Vantle is managed by " + c.named + " \xE2\x80\x94 change it in the Selk portal");
    EXPECT_TRUE(f.gate->status().cloud_governed);
  }
}

TEST(LocalGate, ConfigureNeedsAnOpenGateOrATicket) {
  AccessSettings access;
  access.password_enabled = false;
  access.delayed_enabled = true;
  GateFixture f(protected_with(access));
  ASSERT_TRUE(f.gate->request_delay().ok());

  base::json::Value turn_off_delay = base::json::Object{
      {"settings",
       base::json::Object{
           {"delayed_enabled", false},
           {"scheduled_enabled", true},
           {"schedules", base::json::Array{base::json::Object{
                             {"weekday", 1}, {"hour", 8}, {"minute", 0}, {"duration_mins", 30}}}}}}};
  EXPECT_EQ(f.gate->configure(turn_off_delay, std::nullopt).error().message(),
            "locked: unlock settings first");
  GateTicket forged = sign_gate_ticket(std::vector<std::uint8_t>(32, 7), "configure_gate", "password", kStart,
                                       kStart + 60'000);
  EXPECT_EQ(f.gate->configure(turn_off_delay, forged).error().message(), "locked: unlock settings first");
  EXPECT_TRUE(f.config().access.delayed_enabled) << "nothing stored on a refusal";

  // A ticket this gate minted still serves once the gate is protected and closed.
  f.save(VantleConfig{});  // unprotected for a moment: the gate mints without a secret
  auto ticket = f.gate->session_ticket("configure_gate");
  ASSERT_TRUE(ticket.ok());
  f.save(protected_with(access));
  auto state = f.gate->configure(turn_off_delay, *ticket);
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state->methods, std::vector<std::string>{"schedule"});
  EXPECT_FALSE(f.config().access.delayed_enabled);
  EXPECT_FALSE(f.gate->delay_requested_at()) << "turning delayed access off withdraws the request";
}

TEST(LocalGate, LoadRepairsItsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool key_kept;
    std::uint32_t failures;
  } cases[] = {
      {"missing", std::nullopt, false, 0},
      {"not json", "{oops", false, 0},
      {"short key, other values kept", R"({"key_b64": "AAAA", "failures": 3})", false, 3},
      {"good", R"({"key_b64": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "failures": 2})", true, 2},
  };
  for (const Case& c : cases) {
    base::testing::TempDir dir;
    auto store = std::make_shared<VantleConfigStore>(dir.file("vantle.json"));
    if (c.text) {
      ASSERT_TRUE(base::write_file_atomically(dir.file("gate.json"), *c.text).ok());
    }
    auto gate = load_local_gate(dir.file("gate.json"), store);
    const GateFile file = gate->file();
    EXPECT_EQ(file.key_b64 == "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", c.key_kept) << c.name;
    EXPECT_EQ(file.key_b64.size(), 44u) << c.name;
    EXPECT_EQ(file.failures, c.failures) << c.name;
    auto on_disk = base::json::from_text<GateFile>(base::read_file(dir.file("gate.json")).value());
    ASSERT_TRUE(on_disk.ok()) << c.name;
    EXPECT_EQ(on_disk->key_b64, file.key_b64) << c.name;
  }
}

TEST(NoProtector, ProtectsNothing) {
  NoProtector p;
  for (std::uint64_t version : {0u, 7u}) {
    ProtectionPolicy policy;
    policy.version = version;
    ProtectionReport report = p.apply(policy);
    EXPECT_EQ(report.version, version);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0],
              (AppliedItem{"protector", Applied::kUnsupported, "this device has no protector"}));
    EXPECT_TRUE(p.tamper_events().empty());
  }
  ProtectorStatus status = p.status();
  EXPECT_FALSE(status.present);
  EXPECT_EQ(status.kind, "none");
  EXPECT_TRUE(status.needs.empty());
  EXPECT_EQ(status.policy_version, 0u);
  EXPECT_FALSE(status.tier);
}

}  // namespace
}  // namespace selk::vantle

#include "vantle/runtime/vantle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/files.h"
#include "base/testing/fake_clock.h"
#include "base/testing/start_line.h"
#include "base/testing/temp_dir.h"
#include "vantle/access/local_gate.h"
#include "vantle/access/local_settings_authority.h"
#include "vantle/runtime/guardian_link.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/sites/site_reasons.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

struct RuntimeFixture {
  explicit RuntimeFixture(std::optional<VantleConfig> stored = std::nullopt,
                          VantleServices services = testing_support::inert_vantle_services()) {
    VantleOptions options;
    options.clock = &clock;
    options.protection = &protection;
    if (stored) {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(*stored).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), std::move(services), std::move(options));
  }
  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<Vantle> vantle;
};

VantleConfig with_intention(std::string intention, Firmness strictness = Firmness::kFirm) {
  VantleConfig c;
  c.intention = std::move(intention);
  c.strictness = strictness;
  return c;
}

engine::Pact engine_pact(Vantle& v) {
  engine::Pact pact;
  EXPECT_TRUE(v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
                 ASSERT_TRUE(e);
                 pact = e->pact();
               }).ok());
  return pact;
}

std::vector<std::string> rule_ids(const engine::Pact& pact) {
  std::vector<std::string> ids;
  for (const auto& r : pact.rules) ids.push_back(r.id);
  return ids;
}

// The product's collaborators are checked by the compiler: services that leave any one out do not
// build, so the app cannot open its runtime without a judge, model steps or a preview encoder.
template <typename S>
concept BuildsWithoutThePreview = requires(JudgeFactory j, LocalModelHooks m) {
  S{.judges = j, .local_models = m};
};
template <typename S>
concept BuildsWithoutTheModels = requires(JudgeFactory j, PreviewEncoder p) {
  S{.judges = j, .encode_jpeg_base64 = p};
};
template <typename S>
concept BuildsWithoutTheJudges = requires(LocalModelHooks m, PreviewEncoder p) {
  S{.local_models = m, .encode_jpeg_base64 = p};
};
template <typename S>
concept BuildsWithAll = requires(JudgeFactory j, LocalModelHooks m, PreviewEncoder p) {
  S{.judges = j, .local_models = m, .encode_jpeg_base64 = p};
};
static_assert(!std::is_default_constructible_v<VantleServices>);
static_assert(!BuildsWithoutThePreview<VantleServices>);
static_assert(!BuildsWithoutTheModels<VantleServices>);
static_assert(!BuildsWithoutTheJudges<VantleServices>);
static_assert(BuildsWithAll<VantleServices>);

// A collaborator given empty on purpose still compiles; `open` stops on the one this names.
TEST(Vantle, NamesTheCollaboratorGivenEmpty) {
  struct Case {
    const char* name;
    std::function<void(VantleServices&, VantleOptions&)> blank;
  } cases[] = {
      {"judges.build", [](VantleServices& s, VantleOptions&) { s.judges.build = nullptr; }},
      {"judges.placeholder", [](VantleServices& s, VantleOptions&) { s.judges.placeholder = nullptr; }},
      {"local_models.nuvel_prepare_for_settings",
       [](VantleServices& s, VantleOptions&) { s.local_models.nuvel_prepare_for_settings = nullptr; }},
      {"encode_jpeg_base64",
       [](VantleServices& s, VantleOptions&) { s.encode_jpeg_base64 = PreviewEncoder(nullptr); }},
      {"encode_frame", [](VantleServices&, VantleOptions& o) { o.encode_frame = nullptr; }},
  };
  EXPECT_EQ(missing_collaborator(testing_support::inert_vantle_services(), VantleOptions{}), std::nullopt);
  for (const Case& c : cases) {
    VantleServices services = testing_support::inert_vantle_services();
    VantleOptions options;
    c.blank(services, options);
    EXPECT_EQ(missing_collaborator(services, options), c.name);
  }
}

TEST(Vantle, FreshFolderOpensLocally) {
  RuntimeFixture f;
  EXPECT_TRUE(std::dynamic_pointer_cast<LocalGate>(f.vantle->gate()));
  EXPECT_TRUE(std::dynamic_pointer_cast<LocalSettingsAuthority>(f.vantle->authority()));
  EXPECT_EQ(f.vantle->judge()->capabilities().label, "none");
  EXPECT_FALSE(f.vantle->has_engine());
  EXPECT_EQ(f.vantle->reload().error().message(), "no guidelines configured");
  EXPECT_EQ(f.vantle->app_version(), "0.1.0");
  f.vantle->set_app_version("1.4.2");
  EXPECT_EQ(f.vantle->app_version(), "1.4.2");
  EXPECT_TRUE(base::path_exists(f.dir.file("gate.json")));
  EXPECT_EQ(f.vantle->judge()->judge(engine::JudgeRequest{}).error().message(),
            "the decider is not configured");
}

TEST(Vantle, EngineFollowsTheStrictness) {
  struct Case {
    Firmness strictness;
    engine::Strictness engine_strictness;
    engine::CommitmentStrength commitment;
  } cases[] = {
      {Firmness::kGentle, engine::Strictness::kGentle, engine::CommitmentStrength::kSoft},
      {Firmness::kFirm, engine::Strictness::kFirm, engine::CommitmentStrength::kFirm},
      {Firmness::kStrict, engine::Strictness::kStrict, engine::CommitmentStrength::kBonded},
  };
  for (const Case& c : cases) {
    RuntimeFixture f(with_intention("  Focus on the thesis.\n", c.strictness));
    ASSERT_TRUE(f.vantle->has_engine());
    const engine::Pact pact = engine_pact(*f.vantle);
    EXPECT_EQ(pact.intention, "Focus on the thesis.");
    EXPECT_EQ(pact.mode, engine::Mode::kSelf);
    EXPECT_EQ(pact.strictness, c.engine_strictness);
    EXPECT_EQ(pact.commitment_strength, c.commitment);
    ASSERT_TRUE(f.vantle
                    ->with_engine([](std::unique_ptr<engine::Engine>& e) {
                      EXPECT_EQ(e->escalator().base_ms(), 90'000);
                    })
                    .ok());
  }
}

TEST(Vantle, ReloadReplacesTheFrontEndsEngine) {
  RuntimeFixture f(with_intention("Write every morning."));
  // The front end's pact: its own rules, one of them posing as a site rule.
  engine::Pact pact;
  pact.intention = "front end";
  pact.rules = {{"r0", engine::Disposition::kDeny, {}, std::nullopt},
                {"site:adult", engine::Disposition::kAllow, {}, std::nullopt},
                {"r1", engine::Disposition::kAllow, {}, std::nullopt}};
  ASSERT_TRUE(f.vantle->create_engine(pact).ok());
  std::vector<std::string> expected = {"r0", "r1"};
  for (const auto& r : builtin_site_reasons()) expected.push_back(r.id);
  EXPECT_EQ(rule_ids(engine_pact(*f.vantle)), expected);
  std::uint64_t front_generation = 0;
  ASSERT_TRUE(f.vantle->with_engine([&](auto& e) { front_generation = e->generation(); }).ok());

  ASSERT_TRUE(f.vantle->reload().ok());
  const engine::Pact reloaded = engine_pact(*f.vantle);
  EXPECT_EQ(reloaded.intention, "Write every morning.");
  std::vector<std::string> builtin_only;
  for (const auto& r : builtin_site_reasons()) builtin_only.push_back(r.id);
  EXPECT_EQ(rule_ids(reloaded), builtin_only) << "no clauses from the intention alone";
  ASSERT_TRUE(f.vantle->with_engine([&](auto& e) { EXPECT_GT(e->generation(), front_generation); }).ok());

  // Guidelines of only white space empty the slot.
  ASSERT_TRUE(f.vantle->store()->save(with_intention(" \t\xE2\x80\x83\n")).ok());
  EXPECT_EQ(f.vantle->reload().error().message(), "no guidelines configured");
  EXPECT_FALSE(f.vantle->has_engine());
}

TEST(Vantle, CurrentVantleIsSetOnce) {
  EXPECT_EQ(current_vantle(), nullptr);
  EXPECT_EQ(require_vantle().error().message(), "the Vantle is not open yet");
  RuntimeFixture a, b;
  EXPECT_TRUE(set_current_vantle(a.vantle));
  EXPECT_FALSE(set_current_vantle(b.vantle));
  EXPECT_EQ(current_vantle(), a.vantle);
  EXPECT_EQ(*require_vantle(), a.vantle);
}

TEST(Vantle, OpensWhereTheFolderCannotBeMade) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::write_file_atomically(dir.file("plain-file"), "x").ok());
  VantleOptions options;
  testing_support::ReversingProtection protection;
  options.protection = &protection;
  auto v = Vantle::open(dir.file("plain-file") + "/selk", testing_support::inert_vantle_services(), options);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->gate()->unlock("pause", "open", "").ok()) << "an unprotected gate opens without its file";
  VantleConfig c = with_intention("Stay on task.");
  EXPECT_FALSE(v->store()->save(c).ok()) << "the write reports its own error";
}

class FixedGate final : public AccessGate {
 public:
  GateState status() override {
    return GateState{{"guardian-method"}, 77, std::nullopt, std::nullopt, false};
  }
  base::Result<GateTicket> unlock(std::string_view, std::string_view, std::string_view) override {
    return base::Error("locked: nope");
  }
  base::Result<GateState> request_delay() override { return status(); }
  base::Result<GateState> cancel_delay() override { return status(); }
  GateState lock() override { return status(); }
  base::Result<GateState> configure(const base::json::Value&, const std::optional<GateTicket>&) override {
    return status();
  }
  base::Result<GateTicket> session_ticket(std::string_view) override { return base::Error("locked: nope"); }
  bool verify_ticket(const GateTicket&, std::string_view) override { return false; }
  std::optional<std::int64_t> delay_requested_at() override { return std::nullopt; }
};

TEST(Vantle, InstalledAuthoritiesServeTheAccessStatus) {
  RuntimeFixture f;
  EXPECT_EQ(base::json::to_compact_text(*f.vantle->access_status().as_object().find("methods")), "[]");
  auto gate = std::make_shared<FixedGate>();
  auto authority = std::make_shared<LocalSettingsAuthority>(f.vantle->store(), gate);
  f.vantle->install_authorities(gate, authority);
  EXPECT_EQ(f.vantle->gate(), gate);
  EXPECT_EQ(f.vantle->authority(), authority);
  const base::json::Value status = f.vantle->access_status();
  EXPECT_EQ(base::json::to_compact_text(*status.as_object().find("methods")), R"(["guardian-method"])");
  EXPECT_EQ(status.as_object().find("unlocked_until_ms")->as_uint(), 77u);
}

// Checks made at the same moment take their places in the count before the slow hash, so no more
// than five of them are checked, whatever their number; a right answer in the fifth place lifts the
// lock-out that place set.
TEST(Vantle, ConcurrentPasswordChecksCannotOutrunTheLockOut) {
  VantleConfig config;
  config.setup_complete = true;
  config.password = PasswordRecord::create("correct horse").value();
  const std::string locked = "Too many wrong tries; try again in 5 min.";
  RuntimeFixture f(config);

  constexpr int kTries = 8;
  base::StartLine start(kTries);
  std::vector<std::string> answers(kTries);
  {
    std::vector<std::jthread> tries;
    for (int i = 0; i < kTries; ++i) {
      tries.emplace_back([&, i] {
        start.arrive_and_wait();
        base::Result<bool> right = f.vantle->verify_password("wrong");
        answers[static_cast<std::size_t>(i)] =
            right.ok() ? (*right ? "right" : "wrong") : right.error().message();
      });
    }
  }
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "wrong"), 5);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), locked), kTries - 5);

  f.clock.advance_ms(300'000);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(f.vantle->verify_password("wrong").value());
  EXPECT_TRUE(f.vantle->verify_password("correct horse").value());
  EXPECT_FALSE(f.vantle->verify_password("wrong").value()) << "the count starts again";
}

TEST(Vantle, PoisonedSlots) {
  int builds = 0;
  VantleServices services = testing_support::inert_vantle_services();
  services.judges.placeholder = [] { return std::make_shared<UnconfiguredJudge>(); };
  services.judges.build = [&](const VantleConfig& c, const std::string&) -> JudgeHandle {
    ++builds;
    if (c.intention == "throw") throw std::runtime_error("judge build failed");
    return std::make_shared<UnconfiguredJudge>();
  };
  RuntimeFixture f(with_intention("Read."), services);
  const JudgeHandle stored = f.vantle->judge();
  EXPECT_EQ(f.vantle->judge(), stored);

  // A judge is built outside the judge lock: a build that throws leaves the slot as it was.
  ASSERT_TRUE(f.vantle->store()->save(with_intention("throw")).ok());
  EXPECT_THROW((void)f.vantle->reload(), std::runtime_error);
  EXPECT_EQ(f.vantle->judge(), stored);

  // An engine step that throws marks the engine slot.
  ASSERT_TRUE(f.vantle->has_engine());
  EXPECT_THROW((void)f.vantle->with_engine([](auto&) { throw std::runtime_error("engine step failed"); }),
               std::runtime_error);
  EXPECT_FALSE(f.vantle->has_engine());
  EXPECT_EQ(f.vantle->create_engine(engine::Pact{}).error().message(),
            "poisoned lock: another task failed inside");
  ASSERT_TRUE(f.vantle->store()->save(with_intention("Read.")).ok());
  EXPECT_EQ(f.vantle->reload().error().message(), "poisoned lock: another task failed inside");
  bool called = false;
  EXPECT_FALSE(f.vantle->with_engine([&](auto&) { called = true; }).ok());
  EXPECT_FALSE(called);
}

// A judge build that takes long (an on-device model being verified) holds no lock the status or
// the guardian heartbeat needs: both answer while the build is still under way.
TEST(Vantle, StatusAndHeartbeatAnswerDuringASlowJudgeBuild) {
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool building = false, release = true;  // the build at open goes through
  VantleServices services = testing_support::inert_vantle_services();
  services.judges.build = [&](const VantleConfig&, const std::string&) -> JudgeHandle {
    std::unique_lock lock(gate_mutex);
    building = true;
    gate_changed.notify_all();
    gate_changed.wait(lock, [&] { return release; });
    return std::make_shared<UnconfiguredJudge>();
  };
  RuntimeFixture f(std::nullopt, services);
  {
    std::lock_guard lock(gate_mutex);
    building = false;
    release = false;
  }
  ASSERT_TRUE(f.vantle->store()->save(with_intention("Read.")).ok());
  std::thread reload([&] { (void)f.vantle->reload(); });
  {
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return building; });
  }
  struct Reader {
    const char* name;
    std::function<void()> read;
  } readers[] = {
      {"monitor status", [&] { (void)f.vantle->monitor_status(); }},
      {"heartbeat", [&] { (void)build_app_status(*f.vantle); }},
      {"judge", [&] { (void)f.vantle->judge(); }},
  };
  for (const Reader& r : readers) {
    auto answered = std::async(std::launch::async, r.read);
    // The build is held for as long as this waits, so any answer at all shows the reader does not
    // wait for it. A status takes well under 50 ms; the bound leaves room for a loaded machine.
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(1)), std::future_status::ready) << r.name;
    if (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      {
        std::lock_guard lock(gate_mutex);
        release = true;
      }
      gate_changed.notify_all();
    }
    answered.wait();
  }
  {
    std::lock_guard lock(gate_mutex);
    release = true;
  }
  gate_changed.notify_all();
  reload.join();
  EXPECT_TRUE(f.vantle->has_engine());
}

TEST(Device, DroppedInOrderWhenItsThreadEnds) {
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const char* what) {
    return [&, what] {
      std::lock_guard lock(order_mutex);
      order.push_back(what);
    };
  };
  auto sensor = std::make_unique<fakes::FakeSensor>();
  auto enforcer = std::make_unique<fakes::FakeEnforcer>();
  auto protector = std::make_unique<fakes::FakeProtector>();
  sensor->on_destroy = note("sensor");
  enforcer->on_destroy = note("enforcer");
  protector->on_destroy = note("protector");
  Device device(std::move(sensor), std::move(enforcer), std::move(protector));
  std::thread t([d = std::move(device)]() mutable { EXPECT_TRUE(d.sensor->caps().text); });
  t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"sensor", "enforcer", "protector"}));
}

}  // namespace
}  // namespace selk::vantle

#include "vantle/access/local_settings_authority.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "engine/crypto.h"
#include "vantle/access/local_gate.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

const base::UtcOffsetFn kUtc = [](std::int64_t) -> std::optional<std::int64_t> { return 0; };

struct AuthorityFixture {
  explicit AuthorityFixture(const VantleConfig& config)
      : store(std::make_shared<VantleConfigStore>(dir.file("vantle.json"), protection)) {
    if (!store->save(config).ok()) std::abort();
    gate = load_local_gate(dir.file("gate.json"), store, {&clock, kUtc});
    authority = std::make_shared<LocalSettingsAuthority>(store, gate);
  }
  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<VantleConfigStore> store;
  std::shared_ptr<LocalGate> gate;
  std::shared_ptr<LocalSettingsAuthority> authority;
};

// Set up, protected by delayed access (no secret to check), strictness firm.
VantleConfig protected_config() {
  VantleConfig c;
  c.setup_complete = true;
  c.access.password_enabled = false;
  c.access.delayed_enabled = true;
  c.strictness = Firmness::kFirm;
  return c;
}

GovernedSettings with_strictness(const VantleConfig& c, Firmness f) {
  GovernedSettings g = GovernedSettings::from_config(c);
  g.strictness = f;
  return g;
}

TEST(LocalSettingsAuthority, LooseningNeedsAnOpenGateOrATicket) {
  const VantleConfig config = protected_config();
  // A ticket from another gate's key never passes; one minted by this gate does, "session" included.
  struct Case {
    const char* name;
    Firmness to;
    enum { kNone, kForeign, kLoosen, kSession, kOtherAction, kGateOpen } ticket;
    bool passes;
  } cases[] = {
      {"raising needs nothing", Firmness::kStrict, Case::kNone, true},
      {"lowering without a ticket", Firmness::kGentle, Case::kNone, false},
      {"lowering with a foreign ticket", Firmness::kGentle, Case::kForeign, false},
      {"lowering with a ticket for another action", Firmness::kGentle, Case::kOtherAction, false},
      {"lowering with a loosen_settings ticket", Firmness::kGentle, Case::kLoosen, true},
      {"lowering with a session ticket", Firmness::kGentle, Case::kSession, true},
      {"lowering while the gate is open", Firmness::kGentle, Case::kGateOpen, true},
  };
  for (const Case& c : cases) {
    AuthorityFixture f(config);
    const auto key = engine::from_base64(f.gate->file().key_b64).value();
    const std::int64_t now = f.clock.now_ms();
    std::optional<GateTicket> ticket;
    switch (c.ticket) {
      case Case::kNone:
        break;
      case Case::kForeign:
        ticket =
            sign_gate_ticket(std::vector<std::uint8_t>(32, 1), "loosen_settings", "delay", now, now + 60'000);
        break;
      case Case::kLoosen:
        ticket = sign_gate_ticket(key, "loosen_settings", "delay", now, now + 60'000);
        break;
      case Case::kSession:
        ticket = sign_gate_ticket(key, "session", "delay", now, now + 60'000);
        break;
      case Case::kOtherAction:
        ticket = sign_gate_ticket(key, "pause", "delay", now, now + 60'000);
        break;
      case Case::kGateOpen: {
        // Open the gate through a delayed request that has run its delay.
        ASSERT_TRUE(f.gate->request_delay().ok());
        f.clock.advance_ms(120 * 60'000);
        ASSERT_TRUE(f.gate->unlock("x", "delay", "").ok());
        break;
      }
    }
    auto r = f.authority->propose(with_strictness(config, c.to), ticket);
    EXPECT_EQ(r.ok(), c.passes) << c.name;
    EXPECT_EQ(f.store->load().strictness, c.passes ? c.to : Firmness::kFirm) << c.name;
    if (!c.passes) {
      EXPECT_EQ(r.error().message(), "locked: unlock settings first") << c.name;
    } else {
      EXPECT_EQ(r->settings.strictness, c.to);
      EXPECT_EQ(r->hash, governed_settings_hash(r->settings));
    }
  }
}

TEST(LocalSettingsAuthority, BeforeSetUpAndWhenPaired) {
  VantleConfig fresh = protected_config();
  fresh.setup_complete = false;
  AuthorityFixture before(fresh);
  EXPECT_TRUE(before.authority->propose(with_strictness(fresh, Firmness::kGentle), std::nullopt).ok());

  VantleConfig paired = protected_config();
  paired.seat = SeatConfig{"https://h.example", "seat", "token", "Home"};
  paired.cloud_policy = CloudPolicyMeta{};
  paired.cloud_policy->version = 12;
  AuthorityFixture managed(paired);
  auto r = managed.authority->propose(with_strictness(paired, Firmness::kStrict), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "managed: these settings are managed in the Selk portal");
  auto approved = managed.authority->approved_settings();
  ASSERT_TRUE(approved.ok());
  EXPECT_EQ(approved->version, 12u);
  EXPECT_EQ(approved->settings, GovernedSettings::from_config(paired));
}

TEST(LocalSettingsAuthority, AProposalLosesNoConcurrentChange) {
  const VantleConfig config = protected_config();
  AuthorityFixture f(config);
  // One thread raises strictness back and forth between firm and strict while another changes the
  // access settings, which are not governed; both changes must survive.
  std::thread access_changer([&] {
    for (std::uint64_t i = 1; i <= 40; ++i) {
      ASSERT_TRUE(f.store
                      ->update([&](VantleConfig& c) -> base::Status {
                        c.access.window_mins = i;
                        return base::ok_status();
                      })
                      .ok());
    }
  });
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(f.authority->propose(with_strictness(config, Firmness::kStrict), std::nullopt).ok());
  }
  access_changer.join();
  const VantleConfig after = f.store->load();
  EXPECT_EQ(after.access.window_mins, 40u);
  EXPECT_EQ(after.strictness, Firmness::kStrict);
}

}  // namespace
}  // namespace selk::vantle

#include "app/platform/windows/overlay_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/mutex.h"
#include "base/testing/fake_clock.h"

namespace selk::app::platform {
namespace {

using namespace std::chrono_literals;
using vantle::Intervention;

// An overlay thread without windows: it serves commands when woken, records the lock deadlines it
// was given, and can be told to stall or to die.
struct FakeOverlay final : OverlayThreads {
  struct Log {
    base::Mutex mu;
    int spawns GUARDED_BY(mu) = 0;
    std::vector<std::optional<std::int64_t>> deadlines GUARDED_BY(mu);
    std::vector<std::uint32_t> posts GUARDED_BY(mu);
    bool stall GUARDED_BY(mu) = false;  // commands wait until it is cleared
    std::condition_variable unstalled;
    bool fail_spawn GUARDED_BY(mu) = false;
    std::optional<std::string> fail_ready GUARDED_BY(mu);
  };
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<std::thread> threads;
  std::optional<OverlayThreadEnds> current;

  ~FakeOverlay() override {
    for (auto& t : threads) t.join();
  }

  base::Status spawn(OverlayThreadEnds ends) override {
    base::MutexLock lock(log->mu);
    if (log->fail_spawn) return base::Error("Resource temporarily unavailable");
    ++log->spawns;
    current = ends;
    if (log->fail_ready) {
      ends.ready->try_send(base::Error(*log->fail_ready));
      ends.commands->close();
      ends.events->close();
      return base::ok_status();
    }
    ends.ready->try_send(std::uint64_t{0xC0});
    return base::ok_status();
  }

  base::Status post(std::uint64_t, std::uint32_t message) override {
    {
      base::MutexLock lock(log->mu);
      log->posts.push_back(message);
    }
    OverlayThreadEnds ends = *current;
    if (message == kOverlayShutDown) {
      die(false);
      return base::ok_status();
    }
    // Served on a thread of its own, as the overlay thread would.
    auto log_ref = log;
    threads.emplace_back([ends, log_ref] {
      while (auto command = ends.commands->try_receive()) {
        {
          base::MutexLock lock(log_ref->mu);
          lock.wait(log_ref->unstalled, [&]() REQUIRES(log_ref->mu) { return !log_ref->stall; });
        }
        if (auto* show = std::get_if<OverlayShow>(&*command)) {
          {
            base::MutexLock lock(log_ref->mu);
            log_ref->deadlines.push_back(show->deadline_ms);
          }
          {
            base::PoisonableMutex::Guard guard(ends.shown->mu);
            ends.shown->value = show->intervention;
          }
          show->reply.send(base::ok_status());
        } else {
          {
            base::PoisonableMutex::Guard guard(ends.shown->mu);
            ends.shown->value.reset();
          }
          std::get<OverlayClear>(*command).reply.send(true);
        }
      }
    });
    return base::ok_status();
  }

  // The thread ends; `keep_shown` leaves what it showed in place (as a crash would).
  void die(bool keep_shown) {
    if (!keep_shown) {
      base::PoisonableMutex::Guard guard(current->shown->mu);
      current->shown->value.reset();
    }
    current->commands->close();
    current->events->close();
  }
};

// The answer wait is the product's unless a case needs one it can wait out.
struct Client {
  explicit Client(std::chrono::milliseconds wait = 3s)
      : client(std::make_unique<OverlayClient>(std::unique_ptr<OverlayThreads>(overlay), clock, wait)) {}
  FakeOverlay* overlay = new FakeOverlay;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::unique_ptr<OverlayClient> client;
  int spawns() {
    base::MutexLock lock(overlay->log->mu);
    return overlay->log->spawns;
  }
  std::vector<std::optional<std::int64_t>> deadlines() {
    base::MutexLock lock(overlay->log->mu);
    return overlay->log->deadlines;
  }
};

Intervention lock_until(std::int64_t until) { return vantle::InterventionLock{"Breathe.", until}; }

TEST(OverlayClientTest, NothingStartsBeforeTheFirstShow) {
  Client c;
  EXPECT_TRUE(c.client->clear().ok());
  EXPECT_EQ(c.client->poll_events(), std::nullopt);
  EXPECT_EQ(c.client->state(), std::nullopt);
  EXPECT_EQ(c.spawns(), 0);
  EXPECT_EQ(c.client->tier(), vantle::EnforcementTier::kShield);
}

TEST(OverlayClientTest, ALockKeepsItsEnd) {
  Client c;
  const std::int64_t now = c.clock->now_ms();
  ASSERT_TRUE(c.client->show(lock_until(now + 60'000)).ok());
  c.clock->advance_ms(5'000);
  ASSERT_TRUE(c.client->show(lock_until(now + 60'000)).ok());  // same lock, later
  c.clock->set_wall_ms(now + 3'600'000);                       // the wall clock jumps
  ASSERT_TRUE(c.client->show(lock_until(now + 60'000)).ok());
  ASSERT_TRUE(c.client->show(lock_until(now - 1)).ok());                  // already past: now
  ASSERT_TRUE(c.client->show(lock_until(now + 10 * 86'400'000LL)).ok());  // at most a day
  ASSERT_TRUE(c.client->show(vantle::InterventionNudge{"Hey"}).ok());
  const std::int64_t mono = c.clock->monotonic_ms();
  EXPECT_EQ(c.deadlines(), (std::vector<std::optional<std::int64_t>>{60'000, 60'000, 60'000, mono,
                                                                     mono + 86'400'000, std::nullopt}));
  EXPECT_EQ(c.client->state(), Intervention(vantle::InterventionNudge{"Hey"}));
  EXPECT_EQ(c.spawns(), 1);
}

TEST(OverlayClientTest, ADeadThreadIsReportedOnceForCoversAndReplaced) {
  struct Case {
    Intervention shown;
    bool reported;
  } cases[] = {
      {vantle::InterventionCover{"Covered."}, true},
      {lock_until(0), true},
      {vantle::InterventionHold{"Can't see."}, true},
      {vantle::InterventionMessage{"Note."}, false},
  };
  for (const Case& c : cases) {
    Client client;
    ASSERT_TRUE(client.client->show(c.shown).ok());
    client.overlay->die(true);
    std::optional<vantle::OverlayEvent> event = client.client->poll_events();
    if (c.reported) {
      EXPECT_EQ(event, vantle::OverlayEvent(vantle::OverlayDefeated{"the overlay thread stopped"}));
    } else {
      EXPECT_EQ(event, std::nullopt);
    }
    EXPECT_EQ(client.client->poll_events(), std::nullopt);
    EXPECT_EQ(client.client->state(), std::nullopt);
    ASSERT_TRUE(client.client->show(c.shown).ok());  // a new thread
    EXPECT_EQ(client.spawns(), 2);
  }
}

TEST(OverlayClientTest, ACommandFindingTheThreadGoneStartsANewOne) {
  Client c;
  ASSERT_TRUE(c.client->show(vantle::InterventionCover{"Covered."}).ok());
  c.overlay->die(false);
  EXPECT_TRUE(c.client->show(vantle::InterventionCover{"Again."}).ok());
  EXPECT_EQ(c.spawns(), 2);
}

TEST(OverlayClientTest, StartFailuresAndSlowAnswers) {
  {
    Client c;
    {
      base::MutexLock lock(c.overlay->log->mu);
      c.overlay->log->fail_spawn = true;
    }
    EXPECT_EQ(c.client->show(vantle::InterventionNudge{"x"}).error().message(),
              "could not start the overlay thread: Resource temporarily unavailable");
  }
  {
    Client c;
    {
      base::MutexLock lock(c.overlay->log->mu);
      c.overlay->log->fail_ready = "could not create the overlay's control window: Access is denied.";
    }
    EXPECT_EQ(c.client->show(vantle::InterventionNudge{"x"}).error().message(),
              "could not create the overlay's control window: Access is denied.");
  }
  {
    Client c(500ms);
    ASSERT_TRUE(c.client->show(vantle::InterventionNudge{"x"}).ok());
    {
      base::MutexLock lock(c.overlay->log->mu);
      c.overlay->log->stall = true;
    }
    EXPECT_EQ(c.client->show(vantle::InterventionNudge{"y"}).error().message(),
              "the overlay did not answer within 3 s");
    {
      base::MutexLock lock(c.overlay->log->mu);
      c.overlay->log->stall = false;
    }
    c.overlay->log->unstalled.notify_all();
  }
}

TEST(OverlayClientTest, DroppingTheClientShutsTheThreadDownWithoutAnEvent) {
  Client c;
  ASSERT_TRUE(c.client->show(vantle::InterventionCover{"Covered."}).ok());
  auto log = c.overlay->log;
  auto events = c.overlay->current->events;
  c.client.reset();
  {
    base::MutexLock lock(log->mu);
    EXPECT_EQ(log->posts.back(), kOverlayShutDown);
  }
  EXPECT_EQ(events->try_receive(), std::nullopt);
}

}  // namespace
}  // namespace selk::app::platform

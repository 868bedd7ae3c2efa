#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/seat/testing/fake_household.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using testing::FakeHousehold;

struct HouseholdFixture {
  explicit HouseholdFixture(bool paired = true) {
    auto started = FakeHousehold::start();
    if (!started.ok()) std::abort();
    fake = std::move(started).value();
    VantleConfig config;
    config.intention = "stay on task";
    if (paired) {
      config.seat = SeatConfig{fake->url(), "seat-1", "token-1", "Garden"};
      config.cloud_policy = CloudPolicyMeta{};
    }
    VantleConfigStore store(dir.file("vantle.json"), protection);
    if (!store.save(config).ok()) std::abort();
    VantleOptions options;
    options.clock = &clock;
    options.protection = &protection;
    vantle = Vantle::open(dir.path(), testing_support::inert_vantle_services(), std::move(options));
  }
  // The household's calls run on detached threads, each holding the Vantle. One still inside the
  // HTTP library when the process exits loses its per-thread state there (a leak the sanitizer
  // reports), so the test waits for them to let go first.
  ~HouseholdFixture() {
    for (int i = 0; i < 1000 && vantle.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const engine::Engine* engine() {
    const engine::Engine* out = nullptr;
    (void)vantle->with_engine([&](std::unique_ptr<engine::Engine>& e) { out = e.get(); });
    return out;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& c : fake->calls()) out.push_back(c.path);
    return out;
  }
  void set_policy_version(const char* version_json) {
    fake->set_policy(json::parse(std::string(R"({"policy":{"intention":"household goal"},"policyVersion":)") +
                                 version_json + "}")
                         .value());
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::unique_ptr<FakeHousehold> fake;
  std::shared_ptr<Vantle> vantle;
};

TEST(HouseholdLinkTest, AnUnpairedPcAnswersNotPairedAndCallsNothing) {
  HouseholdFixture f(false);
  auto answer = f.vantle->sync_household(true);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(json::to_compact_text(*answer), R"({"paired":false})");
  EXPECT_TRUE(f.fake->calls().empty());
}

TEST(HouseholdLinkTest, APolicyIsAppliedOnceAndTheEngineIsReplacedOnlyByAChange) {
  HouseholdFixture f;
  f.set_policy_version("7");
  auto first = f.vantle->sync_household(true);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->find("policy_version")->as_uint(), 7u);
  EXPECT_EQ(f.vantle->config().intention, "household goal");
  EXPECT_EQ(f.fake->calls_of("seats:heartbeat")[0].args.find("status")->find("policyVersion")->as_uint(), 7u);

  const engine::Engine* engine = f.engine();
  ASSERT_NE(engine, nullptr);
  auto again = f.vantle->sync_household(true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(f.engine(), engine);  // 7 against 7: only the heartbeat follows the fetch
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"seats:getPolicy", "seats:heartbeat", "seats:getPolicy",
                                                 "seats:heartbeat"}));

  // A document without a version is applied at every fetch, but the same settings reload nothing.
  f.fake->set_policy(json::parse(R"({"policy":{"intention":"household goal"}})").value());
  ASSERT_TRUE(f.vantle->sync_household(true).ok());
  const engine::Engine* after_first_apply = f.engine();
  ASSERT_TRUE(f.vantle->sync_household(true).ok());
  EXPECT_EQ(f.engine(), after_first_apply);
  EXPECT_EQ(f.vantle->seat_status_snapshot().last_error, std::nullopt);
  EXPECT_TRUE(f.vantle->seat_status_snapshot().last_sync_ms.has_value());
}

TEST(HouseholdLinkTest, ARevokedPolicyFetchForgetsTheHousehold) {
  HouseholdFixture f;
  f.fake->revoke();
  auto answer = f.vantle->sync_household(true);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(json::to_compact_text(*answer), R"({"paired":false,"revoked":true})");
  EXPECT_FALSE(f.vantle->config().seat.has_value());
  EXPECT_FALSE(f.vantle->config().cloud_policy.has_value());
  const SeatSyncStatus status = f.vantle->seat_status_snapshot();
  EXPECT_EQ(status.last_error, std::string(kSeatRevokedNotice));
  EXPECT_TRUE(status.revoked_at_ms.has_value());
  EXPECT_EQ(f.paths(), std::vector<std::string>{"seats:getPolicy"});  // no heartbeat
  EXPECT_EQ(json::to_compact_text(*f.vantle->sync_household(true)), R"({"paired":false})");
}

TEST(HouseholdLinkTest, TheRevokedPhraseEchoedInAHeartbeatKeepsTheHouseholdWhenThePolicyQueryDisagrees) {
  HouseholdFixture f;
  f.fake->fail("seats:heartbeat", 1, "unknown app version 'invalid or revoked device credential'");
  auto answer = f.vantle->sync_household(true);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message(),
            "heartbeat: unknown app version 'invalid or revoked device credential'");
  EXPECT_TRUE(f.vantle->config().is_paired());
  EXPECT_EQ(f.paths(), (std::vector<std::string>{"seats:getPolicy", "seats:heartbeat", "seats:getPolicy"}));
}

TEST(HouseholdLinkTest, APairedPcIsUnpairedOnlyByItsHousehold) {
  HouseholdFixture f;
  auto refused = f.vantle->set_seat(std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "managed: unpair this device from the Selk portal");
  EXPECT_TRUE(f.vantle->config().is_paired());
  EXPECT_TRUE(f.vantle->cloud_status().find("paired")->as_bool());
}

TEST(HouseholdLinkTest, TheSeatThreadSyncsThreeSecondsInThenAfterEachMinute) {
  HouseholdFixture f;
  std::vector<int64_t> sleeps;
  f.vantle->run_seat_sync([&](int64_t ms) {
    sleeps.push_back(ms);
    f.clock.advance_ms(ms);
    return sleeps.size() < 3;
  });
  EXPECT_EQ(sleeps, (std::vector<int64_t>{3'000, 60'000, 60'000}));
  EXPECT_EQ(f.fake->calls_of("seats:heartbeat").size(), 2u);
  EXPECT_EQ(f.fake->calls_of("seats:getPolicy").size(), 2u);
}

TEST(HouseholdLinkTest, ATamperEventLeavesItsNoteAlsoWhenUnpaired) {
  HouseholdFixture f(false);
  f.vantle->report_tamper_async({TamperEvent{TamperKind::kOverlayDefeated, 1, "", false}});
  bool noted = false;
  (void)f.vantle->with_engine([&](std::unique_ptr<engine::Engine>& e) {
    ASSERT_TRUE(e);
    for (const auto& row : e->timeline().entries()) noted = noted || row.text == "Tamper: overlay_defeated";
  });
  EXPECT_TRUE(noted);
  EXPECT_TRUE(f.fake->calls().empty());
}

TEST(HouseholdLinkTest, TimelineReportsFollowTheDataCollectionLevel) {
  struct Case {
    DataCollection level;
    size_t reports;
  };
  for (const Case& c : {Case{DataCollection::kInterventions, 0}, Case{DataCollection::kObservations, 1}}) {
    HouseholdFixture f;
    ASSERT_TRUE(f.vantle->store()
                    ->update([&](VantleConfig& config) {
                      config.data_collection = c.level;
                      return base::ok_status();
                    })
                    .ok());
    engine::RawCaptureRef frame = engine::RawCapture::create(std::vector<uint8_t>(4, 0), 1, 1, false).value();
    f.vantle->sync_timeline_async(3, {engine::TimelineEntry{}}, TimelineScreenshots{1, {frame}});
    // The report runs on a thread of its own; give it a bounded time.
    for (int i = 0; i < 1000 && f.fake->calls().size() < c.reports; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(f.fake->calls_of("timeline:report").size(), c.reports);
    EXPECT_TRUE(f.fake->calls_of("timeline:uploadUrl").empty());
  }
}

TEST(HouseholdLinkTest, ScreenshotsLeaveAsJpegsOfTheCapturedFrames) {
  HouseholdFixture f;
  ASSERT_TRUE(f.vantle->store()
                  ->update([&](VantleConfig& config) {
                    config.data_collection = DataCollection::kScreenshots;
                    return base::ok_status();
                  })
                  .ok());
  engine::RawCaptureRef wide =
      engine::RawCapture::create(std::vector<uint8_t>(2048 * 8 * 4, 90), 2048, 8, false).value();
  f.vantle->sync_timeline_async(3, {}, TimelineScreenshots{1, {wide}});
  for (int i = 0; i < 1000 && f.fake->calls_of("timeline:attachScreenshots").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<FakeHousehold::Call> uploads;
  for (auto& c : f.fake->calls()) {
    if (c.kind == "upload") uploads.push_back(c);
  }
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].args.find("contentType")->as_string(), "image/jpeg");
  EXPECT_GT(uploads[0].args.find("bytes")->as_uint(), 0u);
  EXPECT_EQ(f.fake->calls_of("timeline:attachScreenshots").size(), 1u);
}

}  // namespace
}  // namespace selk::vantle

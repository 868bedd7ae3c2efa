#include "guardian/common/state/boot_record.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_store.h"

namespace selk::guardian {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kUptime = 600'000;  // this boot began ten minutes before the start
constexpr int64_t kBoot = kNow - kUptime;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

std::string record_text(int64_t boot_ms, int64_t alive_ms, std::optional<int64_t> stopping_ms,
                        std::optional<int64_t> window = std::nullopt, const std::string& version = "1.0.1") {
  BootFile b{boot_ms, alive_ms, stopping_ms, window, 4, 9, version};
  return base::json::to_pretty_text(b);
}

// Texts built by appending (GCC's restrict check misreads `"literal" + std::to_string(...)` here).
std::string until_text(int64_t until_ms) {
  std::string text = "{\"until_ms\": ";
  text += std::to_string(until_ms);
  text += "}";
  return text;
}
std::string array_text(const std::vector<int64_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  text += "]";
  return text;
}

struct BootCase {
  const char* name;
  std::optional<std::string> boot_json;  // none: no file
  std::optional<int64_t> planned_until;  // a planned-restart.json with this until_ms
  bool safe_mode;
  std::vector<TamperEvent> events;
  uint64_t boots, starts;
};

TamperEvent stopped(const std::string& detail) {
  return tamper_event(TamperKind::kGuardianStopped, kNow, detail, true);
}
TamperEvent gap(const std::string& duration) {
  return tamper_event(
      TamperKind::kBootGap, kNow,
      "no orderly shutdown; the guardian was silent for " + duration +
          " before this boot (power loss, a forced restart, or a boot into Recovery or another system)",
      false);
}
const TamperEvent kSafe = tamper_event(TamperKind::kSafeBoot, kNow, "Windows started in Safe Mode", false);
const std::string kKilled = "the guardian ended without stopping (killed or crashed) and was started again";

TEST(ClassifyBootTest, TheCasesOfThePreviousRunsEnd) {
  const int64_t old_boot = kBoot - 3 * 3'600'000;  // a boot long before this one
  const BootCase cases[] = {
      {"NoRecord", std::nullopt, std::nullopt, false, {}, 1, 1},
      {"EmptyObject", "{}", std::nullopt, false, {}, 1, 1},
      {"AliveZero", record_text(kBoot, 0, std::nullopt), std::nullopt, false, {}, 1, 1},
      {"KilledTwentySecondsBefore",
       record_text(kBoot, kNow - 20'000, std::nullopt),
       std::nullopt,
       false,
       {stopped(kKilled)},
       4,
       10},
      {"KilledFortyFiveSecondsBefore",
       record_text(kBoot, kNow - 45'000, std::nullopt),
       std::nullopt,
       false,
       {stopped(kKilled + " after 45 s")},
       4,
       10},
      {"StoppedThreeHoursFiveBefore",
       record_text(kBoot, kNow - 11'100'000, kNow - 11'100'000),
       std::nullopt,
       false,
       {stopped("the guardian was stopped for 3 h 5 min without the gate")},
       4,
       10},
      {"WindowCarriedWithoutAFile",
       record_text(kBoot, kNow - 20'000, kNow - 20'000, kNow + 60'000),
       std::nullopt,
       false,
       {},
       4,
       10},
      {"PlannedSameVersion",
       record_text(kBoot, kNow - 20'000, kNow - 20'000),
       kNow + 600'000,
       false,
       {stopped(
           "an upgrade was announced but the same version (1.0.1) started again: the guardian was stopped")},
       4,
       10},
      {"PlannedOtherVersion",
       record_text(kBoot, kNow - 20'000, kNow - 20'000, std::nullopt, "1.0.0"),
       kNow + 600'000,
       false,
       {},
       4,
       10},
      {"SilenceExactlyTwoMinutes",
       record_text(old_boot, kBoot - 120'000, std::nullopt),
       std::nullopt,
       false,
       {},
       5,
       10},
      {"SilenceJustOverTwoMinutes",
       record_text(old_boot, kBoot - 120'001, std::nullopt),
       std::nullopt,
       false,
       {gap("2 min")},
       5,
       10},
      {"SilenceThreeHours",
       record_text(old_boot, kBoot - 10'800'000, std::nullopt),
       std::nullopt,
       false,
       {gap("3 h 0 min")},
       5,
       10},
      {"StopTwoSecondsBeforeAlive",
       record_text(old_boot, kBoot - 10'800'000, kBoot - 10'802'000),
       std::nullopt,
       false,
       {},
       5,
       10},
      {"StopTenSecondsBeforeAlive",
       record_text(old_boot, kBoot - 10'800'000, kBoot - 10'810'000),
       std::nullopt,
       false,
       {gap("3 h 0 min")},
       5,
       10},
      {"BootTimesApartBy29999",
       record_text(kBoot - 29'999, kNow - 20'000, std::nullopt),
       std::nullopt,
       false,
       {stopped(kKilled)},
       4,
       10},
      {"BootTimesApartBy30000",
       record_text(kBoot - 30'000, kNow - 20'000, std::nullopt),
       std::nullopt,
       false,
       {},
       5,
       10},
      {"SafeModeWithACrash",
       record_text(kBoot, kNow - 20'000, std::nullopt),
       std::nullopt,
       true,
       {kSafe, stopped(kKilled)},
       4,
       10},
      {"SafeModeFirstStart", std::nullopt, std::nullopt, true, {kSafe}, 1, 1},
      {"RepeatedKey", std::string(R"({"alive_ms": 5, "alive_ms": 6})"), std::nullopt, false, {}, 1, 1},
      // Hand-edited times at the ends of the range are judged, not overflowed.
      {"BootAtTheStartOfTime",
       record_text(kMin, kNow - 20'000, std::nullopt),
       std::nullopt,
       false,
       {},
       5,
       10},
      {"StopAtTheEndOfTime", record_text(old_boot, kBoot - 10'800'000, kMax), std::nullopt, false, {}, 5, 10},
      {"ArrayForm",
       array_text({kBoot, kNow - 20'000}),
       std::nullopt,
       false,
       {stopped(kKilled)},
       0,
       1},  // the counters not given read as 0
  };
  for (const BootCase& c : cases) {
    base::testing::TempDir dir;
    const std::string boot = base::join_path(dir.path(), "boot.json");
    const std::string planned = base::join_path(dir.path(), "planned-restart.json");
    if (c.boot_json) {
      ASSERT_TRUE(base::write_file_atomically(boot, *c.boot_json).ok());
    }
    if (c.planned_until) {
      ASSERT_TRUE(base::write_file_atomically(planned, until_text(*c.planned_until)).ok());
    }
    ::testing::internal::CaptureStderr();
    BootClassification got = classify_boot(dir.path(), kNow, kUptime, c.safe_mode);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.events, c.events) << c.name;
    EXPECT_EQ(got.record.boots, c.boots) << c.name;
    EXPECT_EQ(got.record.starts, c.starts) << c.name;
    EXPECT_EQ(got.record.boot_ms, kBoot) << c.name;
    EXPECT_EQ(got.record.alive_ms, kNow) << c.name;
    EXPECT_EQ(got.record.stopping_ms, std::nullopt) << c.name;
    EXPECT_EQ(got.record.version, "1.0.1") << c.name;
    // The record is on disk as returned.
    EXPECT_EQ(base::read_file(boot).value_or(""), base::json::to_pretty_text(got.record)) << c.name;
    if (c.planned_until) {
      EXPECT_EQ(got.record.planned_restart_until_ms, c.planned_until) << c.name;
      EXPECT_FALSE(base::path_exists(planned)) << c.name << ": consumed after the record was written";
      EXPECT_NE(log.find("a planned restart (the installer announced it)"), std::string::npos) << c.name;
    }
    if (std::string(c.name) == "WindowCarriedWithoutAFile") {
      EXPECT_EQ(got.record.planned_restart_until_ms, kNow + 60'000);
    }
    if (std::string(c.name) == "RepeatedKey") {
      EXPECT_TRUE(base::path_exists(base::join_path(dir.path(), "boot.corrupt")));
    }
  }
}

TEST(ReadPlannedRestartTest, InForceOnlyInsideTheWindowTheGuardianCouldHaveAnnounced) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<int64_t> in_force;
    bool left_on_disk;
    bool set_aside;
  };
  const int64_t soon = kNow + 900'000;
  const int64_t sixteen = kNow + 16 * 60'000;
  const int64_t past = kNow - 1;
  const int64_t at_now = kNow;
  const int64_t slack = kNow + 959'999;
  const std::vector<std::pair<Case, std::string>> cases = {
      {{"Announced", nullptr, kNow + 900'000, true, false}, until_text(soon)},
      {{"WithinTheSlack", nullptr, kNow + 959'999, true, false}, array_text({slack})},
      {{"SixteenMinutesAhead", nullptr, std::nullopt, false, true}, until_text(sixteen)},
      {{"Expired", nullptr, std::nullopt, true, false}, until_text(past)},
      {{"EndsNow", nullptr, std::nullopt, true, false}, until_text(at_now)},
      {{"NoUntil", nullptr, std::nullopt, false, true}, "{}"},
      {{"Garbage", nullptr, std::nullopt, false, true}, "not json"},
  };
  for (const auto& [c, text] : cases) {
    base::testing::TempDir dir;
    const std::string path = base::join_path(dir.path(), "planned-restart.json");
    ASSERT_TRUE(base::write_file_atomically(path, text).ok());
    EXPECT_EQ(read_planned_restart(dir.path(), kNow), c.in_force) << c.name;
    EXPECT_EQ(base::path_exists(path), c.left_on_disk) << c.name;
    EXPECT_EQ(base::path_exists(base::join_path(dir.path(), "planned-restart.corrupt")), c.set_aside)
        << c.name;
  }
  base::testing::TempDir none;
  EXPECT_EQ(read_planned_restart(none.path(), kNow), std::nullopt);
}

// A file sixteen minutes ahead does not excuse the stop: the start is classified as a kill.
TEST(ClassifyBootTest, APlantedFarFutureAnnouncementIsNotInForce) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), "boot.json"),
                                          record_text(kBoot, kNow - 20'000, std::nullopt))
                  .ok());
  ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), "planned-restart.json"),
                                          until_text(kNow + 16 * 60'000))
                  .ok());
  BootClassification got = classify_boot(dir.path(), kNow, kUptime, false);
  EXPECT_EQ(got.events, std::vector<TamperEvent>{stopped(kKilled)});
  EXPECT_EQ(got.record.planned_restart_until_ms, std::nullopt);
}

TEST(FormatDurationTest, SecondsMinutesThenHoursAndMinutes) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 s"},
      {59'999, "59 s"},
      {60'000, "1 min"},
      {7'199'999, "119 min"},
      {7'200'000, "2 h 0 min"},
      {11'100'000, "3 h 5 min"},
      {90'000'000, "25 h 0 min"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_duration(ms), text) << ms;
}

TEST(StoredTamperListTest, ShortFormsReadAndAOneValueElementMakesTheListUnreadable) {
  auto read = base::json::from_text<SeatQueue>(
      R"({"events": [{"kind": "boot_gap", "at_ms": 5}, ["safe_boot", 6, "x", true]], "dropped": 1})");
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->events, (std::vector<TamperEvent>{{TamperKind::kBootGap, 5, "", false},
                                                    {TamperKind::kSafeBoot, 6, "x", true}}));
  EXPECT_FALSE(base::json::from_text<SeatQueue>(R"({"events": [["safe_boot"]]})").ok());
}

}  // namespace
}  // namespace selk::guardian

#include "guardian/common/state/tamper.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_file.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

TamperEvent numbered(int n) {
  return tamper_event(TamperKind::kBootGap, n, "event " + std::to_string(n), false);
}

SeatQueue read_queue(const std::string& state_dir) {
  auto read = read_state_file<SeatQueue>(base::join_path(state_dir, kTamperQueueFile));
  EXPECT_EQ(read.outcome, StateFileOutcome::kRead) << read.error;
  return read.value;
}

TEST(TamperEventTest, DetailIsCutToThreeHundredBytesOnACharacterBoundary) {
  struct Case {
    std::string detail;
    size_t kept;
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes
  const Case cases[] = {
      {std::string(300, 'a'), 300},
      {std::string(301, 'a'), 300},
      {std::string(299, 'a') + e_acute, 299},  // the character would end at byte 301
      {std::string(298, 'a') + e_acute + "b", 300},
      {"", 0},
  };
  for (const auto& c : cases) {
    TamperEvent event = tamper_event(TamperKind::kOther, 5, c.detail, true);
    EXPECT_EQ(event.detail, c.detail.substr(0, c.kept)) << c.detail.size();
    EXPECT_TRUE(event.repaired);
    EXPECT_EQ(event.at_ms, 5);
  }
  EXPECT_EQ(tamper_event(TamperKind::kOther, -1, "x", false).at_ms, 0);
}

TEST(TamperEventTest, IllFormedDetailIsMendedRatherThanStored) {
  TamperEvent event = tamper_event(TamperKind::kOther, 1, "bad \xFF byte", false);
  EXPECT_EQ(event.detail, "bad \xEF\xBF\xBD byte");
}

TEST(TamperEventTest, JsonFormLeavesOutAnEmptyDetail) {
  EXPECT_EQ(base::json::to_compact_text(tamper_event(TamperKind::kSafeBoot, 7, "", false)),
            R"({"kind":"safe_boot","at_ms":7,"repaired":false})");
  EXPECT_EQ(base::json::to_compact_text(tamper_event(TamperKind::kFilesModified, 8, "x", true)),
            R"({"kind":"files_modified","at_ms":8,"detail":"x","repaired":true})");
}

TEST(TamperEventTest, LogTextNamesKindDetailAndRepair) {
  EXPECT_EQ(
      tamper_log_text(tamper_event(TamperKind::kOverlayDefeated, 1,
                                   "the guardian's cover was closed; it was put back", true)),
      "tamper: overlay_defeated \xE2\x80\x94 the guardian's cover was closed; it was put back (repaired)");
  EXPECT_EQ(tamper_log_text(tamper_event(TamperKind::kBootGap, 1, "", false)),
            "tamper: boot_gap \xE2\x80\x94 ");
}

TEST(TamperEventTest, EveryKindHasItsName) {
  const char* names[] = {"app_stopped",    "app_relaunched",    "guardian_stopped",  "permission_revoked",
                         "clock_changed",  "debugging_enabled", "safe_boot",         "boot_gap",
                         "dns_changed",    "network_bypass",    "uninstall_attempt", "admin_changed",
                         "files_modified", "overlay_defeated",  "hidden_screen",     "other"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tamper_kind_str(static_cast<TamperKind>(i)), names[i]);
}

TEST(RecordTamperTest, CollectionsKeepTheirBounds) {
  TempDir dir;
  TamperRecords records;
  for (int n = 1; n <= 501; ++n) record_tamper(records, dir.path(), numbered(n));

  ASSERT_EQ(records.recent_tamper.size(), 50u);
  EXPECT_EQ(records.recent_tamper.front(), numbered(452));
  EXPECT_EQ(records.recent_tamper.back(), numbered(501));

  EXPECT_EQ(records.tamper_feed_seq, 501u);
  ASSERT_EQ(records.tamper_feed.size(), 100u);
  EXPECT_EQ(records.tamper_feed.front().first, 402u);
  EXPECT_EQ(records.tamper_feed.front().second, numbered(402));
  EXPECT_EQ(records.tamper_feed.back().first, 501u);

  ASSERT_EQ(records.seat_queue.events.size(), 500u);
  EXPECT_EQ(records.seat_queue.events.front(), numbered(2));
  EXPECT_EQ(records.seat_queue.dropped, 1u);
  EXPECT_EQ(read_queue(dir.path()), records.seat_queue);
}

TEST(RecordTamperTest, FirstEventsAreNumberedFromOne) {
  TempDir dir;
  TamperRecords records;
  record_tamper(records, dir.path(), numbered(1));
  record_tamper(records, dir.path(), numbered(2));
  ASSERT_EQ(records.tamper_feed.size(), 2u);
  EXPECT_EQ(records.tamper_feed[0].first, 1u);
  EXPECT_EQ(records.tamper_feed[1].first, 2u);
  EXPECT_EQ(records.recent_tamper.size(), 2u);
}

TEST(RecordTamperTest, AQueueReadLongerThanTheLimitKeepsItsLength) {
  TempDir dir;
  TamperRecords records;
  for (int n = 1; n <= 510; ++n) records.seat_queue.events.push_back(numbered(n));
  record_tamper(records, dir.path(), numbered(511));
  EXPECT_EQ(records.seat_queue.events.size(), 510u);
  EXPECT_EQ(records.seat_queue.events.front(), numbered(2));
  EXPECT_EQ(records.seat_queue.dropped, 1u);
}

TEST(RecordTamperTest, QueueFileIsPrettyJsonInQueueOrder) {
  TempDir dir;
  TamperRecords records;
  record_tamper(records, dir.path(), tamper_event(TamperKind::kBootGap, 5, "", false));
  record_tamper(records, dir.path(), tamper_event(TamperKind::kGuardianStopped, 6, "stopped", true));
  EXPECT_EQ(base::read_file(base::join_path(dir.path(), "tamper-queue.json")).value(),
            "{\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"kind\": \"boot_gap\",\n"
            "      \"at_ms\": 5,\n"
            "      \"repaired\": false\n"
            "    },\n"
            "    {\n"
            "      \"kind\": \"guardian_stopped\",\n"
            "      \"at_ms\": 6,\n"
            "      \"detail\": \"stopped\",\n"
            "      \"repaired\": true\n"
            "    }\n"
            "  ],\n"
            "  \"dropped\": 0\n"
            "}");
  SeatQueue empty;
  save_seat_queue(dir.path(), empty);
  EXPECT_EQ(base::read_file(base::join_path(dir.path(), "tamper-queue.json")).value(),
            "{\n  \"events\": [],\n  \"dropped\": 0\n}");
}

TEST(RecordTamperTest, FailedSaveKeepsTheEventInMemory) {
  TempDir dir;
  // A folder where the queue file should be makes every save fail.
  ASSERT_TRUE(base::create_directories(base::join_path(dir.path(), "tamper-queue.json")).ok());
  TamperRecords records;
  record_tamper(records, dir.path(), numbered(1));
  EXPECT_EQ(records.seat_queue.events.size(), 1u);
  EXPECT_EQ(records.tamper_feed.size(), 1u);
}

struct QueueFileCase {
  const char* text;
  StateFileOutcome outcome;
  size_t events;
};

TEST(SeatQueueFileTest, ReadingTable) {
  const QueueFileCase cases[] = {
      {R"({"events": [{"kind": "boot_gap", "at_ms": 5}]})", StateFileOutcome::kRead, 1},
      {R"({})", StateFileOutcome::kRead, 0},
      {R"({"events": [], "dropped": 3, "newer": true})", StateFileOutcome::kRead, 0},
      {R"([[["other", 1, "d", true]], 2])", StateFileOutcome::kRead, 1},
      {R"({"events": [{"kind": "unplugged", "at_ms": 5}]})", StateFileOutcome::kUnreadable, 0},
      {R"({"events": [{"at_ms": 5}]})", StateFileOutcome::kUnreadable, 0},
      {R"({"events": [{"kind": "other"}]})", StateFileOutcome::kUnreadable, 0},
      {R"({"dropped": 1, "dropped": 2})", StateFileOutcome::kUnreadable, 0},
      {"", StateFileOutcome::kUnreadable, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = base::join_path(dir.path(), "tamper-queue.json");
    ASSERT_TRUE(base::write_file_atomically(path, c.text).ok());
    auto read = read_state_file<SeatQueue>(path);
    EXPECT_EQ(read.outcome, c.outcome) << c.text;
    EXPECT_EQ(read.value.events.size(), c.events) << c.text;
    bool set_aside = c.outcome == StateFileOutcome::kUnreadable;
    EXPECT_EQ(base::path_exists(base::join_path(dir.path(), "tamper-queue.corrupt")), set_aside) << c.text;
    EXPECT_EQ(base::path_exists(path), !set_aside) << c.text;
  }
}

TEST(SeatQueueFileTest, ReadEventTakesTheDefaults) {
  TempDir dir;
  std::string path = base::join_path(dir.path(), "tamper-queue.json");
  ASSERT_TRUE(base::write_file_atomically(path, R"({"events": [{"kind": "boot_gap", "at_ms": 5}]})").ok());
  auto read = read_state_file<SeatQueue>(path);
  ASSERT_EQ(read.outcome, StateFileOutcome::kRead);
  EXPECT_EQ(read.value.events[0], (TamperEvent{TamperKind::kBootGap, 5, "", false}));
  EXPECT_EQ(read.value.dropped, 0u);
  EXPECT_EQ(read_state_file<SeatQueue>(base::join_path(dir.path(), "absent.json")).outcome,
            StateFileOutcome::kAbsent);
}

}  // namespace
}  // namespace selk::guardian

#include "vantle/runtime/household_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantle/seat/testing/fake_household.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using engine::JudgeAction;
using engine::TimelineEntry;
using engine::TimelineKind;
using testing::FakeHousehold;

struct Recorded {
  std::vector<std::string> steps;
  ReportFailure note() {
    return [this](std::string_view step, const ConvexError& e) {
      steps.push_back(std::string(step) + ": " + e.message());
    };
  }
};

// A frame "encodes" as its width in text; a frame of width 0 cannot be encoded.
std::optional<std::string> encode(const engine::RawCapture& frame) {
  if (frame.width() == 1) return std::nullopt;
  return "jpeg" + std::to_string(frame.width());
}

// A frame 1 pixel wide stands for one that cannot be encoded.
engine::RawCaptureRef frame(uint32_t width) {
  return engine::RawCapture::create(std::vector<uint8_t>(width * 4, 0), width, 1, false).value();
}

class HouseholdReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeHousehold::start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    fake = std::move(started).value();
    credential = SeatCredential{fake->url(), "seat-1", "token-1"};
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& c : fake->calls()) out.push_back(c.path);
    return out;
  }

  std::unique_ptr<FakeHousehold> fake;
  SeatCredential credential;
  Recorded recorded;
};

TEST(TimelineItemTest, SendsTheLadderLevelAndCutsTheTextByCharacters) {
  struct Case {
    JudgeAction action;
    uint64_t level;
  };
  const Case cases[] = {{JudgeAction::kNone, 0},
                        {JudgeAction::kMessage, 0},
                        {JudgeAction::kNudge, 1},
                        {JudgeAction::kCover, 2},
                        {JudgeAction::kLock, 3}};
  for (const Case& c : cases) {
    const json::Value item =
        timeline_entry_to_convex(TimelineEntry{1'700, 9, TimelineKind::kOverride, c.action, "t"});
    EXPECT_EQ(item.find("action")->as_uint(), c.level);
    EXPECT_EQ(json::to_compact_text(item), R"({"action":)" + std::to_string(c.level) +
                                               R"(,"kind":"override","seq":9,"text":"t","timestamp":1700})");
  }
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\u00fc";
  const json::Value cut =
      timeline_entry_to_convex(TimelineEntry{0, 0, TimelineKind::kHost, JudgeAction::kNone, long_text});
  EXPECT_EQ(cut.find("text")->as_string(), long_text.substr(0, 1000));
}

TEST(TimelineItemTest, OneSessionBasePerProcess) {
  const std::string first = timeline_session_text(3, 1'000);
  const std::string second = timeline_session_text(4, 99'000);
  const std::string base = first.substr(0, first.find('-'));
  EXPECT_EQ(first, base + "-3");
  EXPECT_EQ(second, base + "-4");
}

TEST_F(HouseholdReportsTest, TamperEventsGoInChunksOfFiftyAndAFailingChunkStopsTheRest) {
  std::vector<TamperEvent> events(120, TamperEvent{TamperKind::kOverlayDefeated, 5, "d", true});
  events[0].detail = std::string(400, 'x');
  EXPECT_EQ(report_tamper(credential, events), std::nullopt);
  auto calls = fake->calls_of("seats:reportTamper");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args.find("events")->as_array().size(), 50u);
  EXPECT_EQ(calls[1].args.find("events")->as_array().size(), 50u);
  EXPECT_EQ(calls[2].args.find("events")->as_array().size(), 20u);
  EXPECT_EQ(json::to_compact_text(calls[2].args.find("events")->as_array()[0]),
            R"({"atMs":5,"detail":"d","kind":"overlay_defeated","repaired":true})");
  EXPECT_EQ(calls[0].args.find("events")->as_array()[0].find("detail")->as_string(), std::string(300, 'x'));

  SetUp();
  fake->answer("seats:reportTamper", 200, R"({"status":"success"})");
  fake->fail("seats:reportTamper", 1, "busy");
  std::optional<ConvexError> failed = report_tamper(credential, events);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->message(), "busy");
  EXPECT_EQ(fake->calls_of("seats:reportTamper").size(), 2u);
}

TEST_F(HouseholdReportsTest, AnIncidentCarriesItsCutSummary) {
  std::string summary;
  for (int i = 0; i < 600; ++i) summary += "\u00e9";
  send_incident_report(credential, summary, 3, 1'234, recorded.note());
  const auto calls = fake->calls_of("seats:reportIncident");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "mutation");
  EXPECT_EQ(calls[0].args.find("summary")->as_string(), summary.substr(0, 1000));
  EXPECT_EQ(calls[0].args.find("level")->as_uint(), 3u);
  EXPECT_EQ(calls[0].args.find("timestamp")->as_uint(), 1'234u);
  EXPECT_EQ(calls[0].args.find("seatId")->as_string(), "seat-1");
  EXPECT_TRUE(recorded.steps.empty());

  fake->fail("seats:reportIncident", 1, "busy");
  send_incident_report(credential, "s", 1, 5, recorded.note());
  EXPECT_EQ(recorded.steps, std::vector<std::string>{"incident report: busy"});
}

TEST_F(HouseholdReportsTest, EntriesThenScreenshotsUploadedAndAttachedTogether) {
  const std::vector<TimelineEntry> entries = {{10, 1, TimelineKind::kJudge, JudgeAction::kLock, "locked"}};
  send_timeline_report(credential, "77-1", entries, TimelineScreenshots{1, {frame(800), frame(1024)}}, encode,
                       recorded.note());
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"timeline:report", "timeline:uploadUrl", "/upload/1",
                                      "timeline:uploadUrl", "/upload/2", "timeline:attachScreenshots"}));
  const auto report = fake->calls_of("timeline:report");
  EXPECT_EQ(report[0].args.find("session")->as_string(), "77-1");
  EXPECT_EQ(report[0].args.find("entries")->as_array().size(), 1u);
  const auto attach = fake->calls_of("timeline:attachScreenshots");
  EXPECT_EQ(json::to_compact_text(*attach[0].args.find("storageIds")), R"(["storage-1","storage-2"])");
  EXPECT_EQ(attach[0].args.find("seq")->as_uint(), 1u);
  EXPECT_TRUE(recorded.steps.empty());
}

TEST_F(HouseholdReportsTest, TwoFramesWithoutEntriesMakeNoTimelineReport) {
  send_timeline_report(credential, "s", {}, TimelineScreenshots{4, {frame(10), frame(20)}}, encode,
                       recorded.note());
  EXPECT_TRUE(fake->calls_of("timeline:report").empty());
  EXPECT_EQ(fake->calls_of("timeline:uploadUrl").size(), 2u);
  EXPECT_EQ(fake->calls_of("timeline:attachScreenshots").size(), 1u);
}

TEST_F(HouseholdReportsTest, AFrameThatDoesNotEncodeIsSkipped) {
  send_timeline_report(credential, "s", {}, TimelineScreenshots{4, {frame(1), frame(20)}}, encode,
                       recorded.note());
  const auto attach = fake->calls_of("timeline:attachScreenshots");
  ASSERT_EQ(attach.size(), 1u);
  EXPECT_EQ(json::to_compact_text(*attach[0].args.find("storageIds")), R"(["storage-1"])");
}

TEST_F(HouseholdReportsTest, AFailingSecondUploadOfThreeAttachesNothing) {
  fake->fail_uploads_from(2);
  send_timeline_report(credential, "s", {}, TimelineScreenshots{4, {frame(2), frame(3), frame(4)}}, encode,
                       recorded.note());
  EXPECT_EQ(fake->calls_of("timeline:uploadUrl").size(), 2u);
  EXPECT_TRUE(fake->calls_of("timeline:attachScreenshots").empty());
  EXPECT_TRUE(recorded.steps.empty());  // an upload failure is recorded nowhere
}

TEST_F(HouseholdReportsTest, EachFailingStepIsRecordedAndStopsWhatFollows) {
  struct Case {
    std::string failing;
    std::vector<std::string> paths;
    std::string step;
  };
  const Case cases[] = {
      {"timeline:report", {"timeline:report"}, "timeline sync: no"},
      {"timeline:uploadUrl", {"timeline:report", "timeline:uploadUrl"}, "screenshot upload url: no"},
      {"timeline:attachScreenshots",
       {"timeline:report", "timeline:uploadUrl", "/upload/1", "timeline:attachScreenshots"},
       "screenshot attach: no"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake->fail(c.failing, 1, "no");
    Recorded local;
    send_timeline_report(credential, "s", {TimelineEntry{}}, TimelineScreenshots{1, {frame(5)}}, encode,
                         local.note());
    EXPECT_EQ(paths(), c.paths) << c.failing;
    EXPECT_EQ(local.steps, std::vector<std::string>{c.step}) << c.failing;
  }
}

}  // namespace
}  // namespace selk::vantle

#include "app/dev_sensor.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"

namespace selk::app {
namespace {

TEST(DevScriptTest, StepsAndTheLinesThatDoNotRead) {
  const DevScript s = parse_dev_script(
      "{\"after_ms\": 500, \"app\": \"Firefox\", \"url\": \"https://a.example/\", \"frame\": \"#10A0ff\"}\n"
      "\n"
      "not json\n"
      "{\"after_ms\": -1}\r\n"
      "{\"frame\": \"red\"}\n"
      "[1, 2]\n"
      "{\"lines\": [\"one\", \"two\"], \"typed\": \"hello\"}");
  ASSERT_EQ(s.steps.size(), 2u);
  EXPECT_EQ(s.steps[0].after_ms, 500u);
  EXPECT_EQ(s.steps[0].url, "https://a.example/");
  EXPECT_EQ(s.steps[1].after_ms, 1000u) << "the default wait";
  EXPECT_EQ(s.steps[1].lines, (std::vector<std::string>{"one", "two"}));
  std::vector<std::string> problems;
  for (const auto& p : s.problems) problems.push_back(std::to_string(p.line) + ": " + p.reason);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].substr(0, 3), "3: ");
  EXPECT_EQ(problems[1], "4: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(problems[2], "5: frame must be a colour \"#rrggbb\"");
  EXPECT_EQ(problems[3].substr(0, 3), "6: ");
  EXPECT_EQ(parse_dev_script(std::string(kDevScriptMaxLine + 1, ' ') + "x").problems.at(0).reason,
            "longer than 65536 bytes");
}

TEST(DevScriptTest, Colours) {
  EXPECT_EQ(parse_colour("#10A0ff"), (std::array<std::uint8_t, 3>{0x10, 0xa0, 0xff}));
  for (const char* bad : {"", "#12345", "#1234567", "123456", "#12345g"})
    EXPECT_EQ(parse_colour(bad), std::nullopt) << bad;
}

TEST(DevSensorTest, ReplaysStepByStepAndLoops) {
  base::FakeClock clock;
  DevSensor sensor(
      parse_dev_script(
          "{\"after_ms\": 2000, \"app\": \"Notes\", \"lines\": [\"Draft\"], \"typed\": \"abc\"}\n"
          "{\"after_ms\": 3000, \"app\": \"Firefox\", \"frame\": \"#000000\", "
          "\"permissions\": [{\"id\": \"screen\", \"granted\": false, \"required\": true}]}"),
      clock, true);
  // The first step is current from the start; its wait counts only when the script comes round.
  EXPECT_EQ(sensor.focus()->app, "Notes");
  EXPECT_EQ(sensor.take_typed(true), "abc");
  EXPECT_EQ(sensor.take_typed(true), std::nullopt) << "typed text is given once per step";
  EXPECT_TRUE(sensor.text_changed());
  EXPECT_FALSE(sensor.text_changed());
  EXPECT_EQ((*sensor.screen_text({}))->visible_lines, std::vector<std::string>{"Draft"});
  EXPECT_TRUE(sensor.capture(320)->empty()) << "no frame in this step";
  EXPECT_EQ(sensor.permissions().at(0).id, "session");

  clock.advance_ms(2999);
  EXPECT_EQ(sensor.focus()->app, "Notes");
  clock.advance_ms(1);
  EXPECT_EQ(sensor.focus()->app, "Firefox");
  EXPECT_FALSE(sensor.text_changed());
  EXPECT_FALSE((*sensor.screen_text({})).has_value());
  const auto frames = *sensor.capture(320);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width * 1000 + frames[0].height, 320u * 1000 + 180);
  EXPECT_EQ(frames[0].pixels.size(), 320u * 180 * 4);
  EXPECT_FALSE(sensor.permissions().at(0).granted);

  clock.advance_ms(2000);  // round to the first step again
  EXPECT_EQ(sensor.focus()->app, "Notes");
  EXPECT_EQ(sensor.take_typed(true), "abc");
}

// The demo's shape: an editor, a blocked site held until the person moves on, then the editor for
// good. Each row is what the person does and which app the sensor then shows.
TEST(DevSensorTest, StepsHeldUntilTheDismissalOrForGood) {
  base::FakeClock clock;
  auto dismissals = std::make_shared<DismissalCount>();
  DevSensor sensor(parse_dev_script("{\"app\": \"Editor\"}\n"
                                    "{\"after_ms\": 6000, \"app\": \"Firefox\", \"until\": \"dismissed\"}\n"
                                    "{\"after_ms\": 500, \"app\": \"Notes\", \"until\": \"end\"}"),
                   clock, false, dismissals);
  struct Row {
    const char* what;
    std::int64_t advance_ms;
    bool dismiss;
    const char* app;
  };
  const Row rows[] = {
      {"the site comes on time", 6000, false, "Firefox"},
      {"it stays while the person stays", 600'000, false, "Firefox"},
      {"the dismissal brings the next step at once", 0, true, "Notes"},
      {"which stays for good", 3'600'000, false, "Notes"},
      {"whatever is dismissed later", 1000, true, "Notes"},
  };
  for (const Row& row : rows) {
    clock.advance_ms(row.advance_ms);
    if (row.dismiss) dismissals->add();
    EXPECT_EQ(sensor.focus()->app, row.app) << row.what;
  }

  // A dismissal before the held step came does not release it; without a count it holds for good.
  auto early = std::make_shared<DismissalCount>();
  early->add();
  DevSensor counted(
      parse_dev_script("{\"app\": \"Firefox\", \"until\": \"dismissed\"}\n{\"app\": \"Notes\"}"), clock,
      false, early);
  clock.advance_ms(5000);
  EXPECT_EQ(counted.focus()->app, "Firefox");
  DevSensor uncounted(
      parse_dev_script("{\"app\": \"Firefox\", \"until\": \"dismissed\"}\n{\"app\": \"Notes\"}"), clock,
      false);
  clock.advance_ms(5000);
  EXPECT_EQ(uncounted.focus()->app, "Firefox");
  EXPECT_EQ(parse_dev_script("{\"until\": \"never\"}").problems.size(), 1u);
}

TEST(DevSensorTest, AnEmptyScriptSeesNothingAndKeystrokesFollowTheSetting) {
  base::FakeClock clock;
  DevSensor empty(DevScript{}, clock, false);
  EXPECT_FALSE(empty.focus().ok());
  EXPECT_FALSE(empty.caps().keystrokes);
  DevSensor typing(parse_dev_script("{\"app\": \"Notes\", \"typed\": \"abc\"}"), clock, false);
  EXPECT_EQ(typing.take_typed(false), std::nullopt) << "no typed text unless the settings capture it";
}

}  // namespace
}  // namespace selk::app

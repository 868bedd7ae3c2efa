#include "app/dev_sensor.h"
#include "base/testing/fake_clock.h"

#include <gtest/gtest.h>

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
  for (const char* bad : {"", "#12345", "#1234567", "123456", "#12345g"}) EXPECT_EQ(parse_colour(bad), std::nullopt) << bad;
}

TEST(DevSensorTest, ReplaysStepByStepAndLoops) {
  base::FakeClock clock;
  DevSensor sensor(parse_dev_script("{\"after_ms\": 2000, \"app\": \"Notes\", \"lines\": [\"Draft\"], \"typed\": \"abc\"}\n"
                                    "{\"after_ms\": 3000, \"app\": \"Firefox\", \"frame\": \"#000000\", "
                                    "\"permissions\": [{\"id\": \"screen\", \"granted\": false, \"required\": true}]}"),
                   clock, true);
  // The first step is current from the start; its wait counts only when the script comes round.
  EXPECT_EQ(sensor.focus()->app, "Notes");
  EXPECT_EQ(sensor.take_typed(), "abc");
  EXPECT_EQ(sensor.take_typed(), std::nullopt) << "typed text is given once per step";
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
  EXPECT_EQ(sensor.take_typed(), "abc");
}

TEST(DevSensorTest, AnEmptyScriptSeesNothingAndKeystrokesFollowTheSetting) {
  base::FakeClock clock;
  DevSensor empty(DevScript{}, clock, false);
  EXPECT_FALSE(empty.focus().ok());
  EXPECT_FALSE(empty.caps().keystrokes);
  DevSensor typing(parse_dev_script("{\"app\": \"Notes\", \"typed\": \"abc\"}"), clock, false);
  EXPECT_EQ(typing.take_typed(), std::nullopt) << "no typed text unless the settings capture it";
}

}  // namespace
}  // namespace selk::app

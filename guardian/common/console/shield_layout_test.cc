#include "guardian/common/console/shield_layout.h"

#include <gtest/gtest.h>

namespace selk::guardian {
namespace {

struct LayoutCase {
  const char* name;
  int32_t width, height, text_height;
  ShieldRect measure, draw;
};

class ShieldLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ShieldLayoutTest, ColumnAndPlacement) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(shield_measure_rect(c.width), c.measure);
  EXPECT_EQ(shield_text_rect(c.width, c.height, c.text_height), c.draw);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShieldLayoutTest,
    testing::Values(
        // A wide screen: the column is 900 pixels in the middle.
        LayoutCase{"FullHd", 1920, 1080, 90, {510, 0, 1410, 0}, {510, 495, 1410, 585}},
        // Narrower than the column: the whole width.
        LayoutCase{"Narrow", 640, 480, 46, {0, 0, 640, 0}, {0, 217, 640, 263}},
        LayoutCase{"ExactlyTheColumn", 900, 600, 100, {0, 0, 900, 0}, {0, 250, 900, 350}},
        // Odd leftovers are truncated: (1001 - 900) / 2 = 50, (101 - 40) / 2 = 30.
        LayoutCase{"OddSizes", 1001, 101, 40, {50, 0, 950, 0}, {50, 30, 950, 70}},
        // A text taller than the window starts above it, truncated towards zero.
        LayoutCase{"TallerThanTheWindow", 1000, 100, 301, {50, 0, 950, 0}, {50, -100, 950, 201}},
        LayoutCase{"NoWidth", 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace selk::guardian

#include "base/normalization.h"

#include <gtest/gtest.h>

#include <string>

namespace selk::base {
namespace {

struct NfcCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Normalization, ComposesCanonically) {
  const NfcCase cases[] = {
      {"ascii unchanged", "plain text", "plain text"},
      {"e and acute compose", "e\u0301", "\u00e9"},
      {"already composed", "\u00e9", "\u00e9"},
      {"marks reordered by class, then composed", "\u1E0B\u0323", "\u1E0D\u0307"},
      {"a mark of equal class blocks the second", "a\u0301\u0301", "\u00e1\u0301"},
      {"Hangul L V T", "\u1100\u1161\u11A8", "\uAC01"},
      {"Hangul LV then T", "\uAC00\u11A8", "\uAC01"},
      {"composition exclusion stays decomposed", "\u0958", "\u0915\u093C"},
      {"singleton angstrom sign", "\u212B", "\u00C5"},
      {"A and ring compose", "A\u030A", "\u00C5"},
      {"leading mark has no starter", "\u0301e", "\u0301e"},
      {"starter pair of Oriya", "\u0B47\u0B3E", "\u0B4B"},
      {"ill-formed bytes read as U+FFFD",
       "a\xFF"
       "b",
       "a\uFFFD"
       "b"},
  };
  for (const NfcCase& c : cases) EXPECT_EQ(to_nfc(c.in), c.out) << c.name;
}

TEST(Normalization, BoundariesAreStableStarters) {
  EXPECT_TRUE(is_nfc_boundary_before('a'));
  EXPECT_TRUE(is_nfc_boundary_before(0x4E2D));
  EXPECT_FALSE(is_nfc_boundary_before(0x0301));  // a mark
  EXPECT_FALSE(is_nfc_boundary_before(0x1161));  // a Hangul vowel joins the consonant before it
  EXPECT_FALSE(is_nfc_boundary_before(0x0B3E));  // joins U+0B47
  EXPECT_FALSE(is_nfc_boundary_before(0x212B));  // never stays as it is
}

}  // namespace
}  // namespace selk::base

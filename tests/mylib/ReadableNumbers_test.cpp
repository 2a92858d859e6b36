/*
 * Tests the helpers that turn raw numbers into readable scales and texts. A rough step is raised
 * to a nice step, a range is widened outward to ends on that step or to whole centimetres, and the
 * automatic colour range picks its ends from percentiles or extremes before rounding them. It
 * returns false and keeps the given range when there is no finite value. The text helpers print
 * centimetres, three significant digits, durations and coordinates.
 */
#include "ReadableNumbers_u.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"

namespace {

TEST(NiceStep, OneTwoTwoAndAHalfFive) {
  struct Case {
    double rough, step;
  };
  // A rough step is never lowered: it goes up to the next 1, 2, 2.5 or 5 times a power of ten, so
  // 3.15 gives 5, 7 gives 10, 0.0021 gives 0.0025, and 1 stays 1.
  const Case cases[] = {{0.3, 0.5}, {1, 1}, {1.2, 2}, {2.1, 2.5}, {3.15, 5}, {7, 10}, {0.078, 0.1}, {0.0021, 0.0025}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NiceStep(c.rough), c.step) << c.rough;
}

TEST(Percentile, RanksOfTheSortedValues) {
  std::vector<double> values;
  for (int k = 200; k >= 0; --k) values.push_back(k);  // 0 … 200, reversed
  // Each call gets a fresh copy of the reversed values, as Percentile may reorder the vector it is
  // given.
  std::vector<double> copy = values;
  EXPECT_EQ(Percentile(copy, 0.005, false), 1);  // floor(0.005 × 200)
  copy = values;
  EXPECT_EQ(Percentile(copy, 0.995, true), 199);
  copy = values;
  EXPECT_EQ(Percentile(copy, 0.5, false), 100);
  // With a single value, every fraction gives that value.
  std::vector<double> one{7};
  EXPECT_EQ(Percentile(one, 0.995, true), 7);
}

TEST(RoundedOutwards, EndsOnAReadableStep) {
  struct Case {
    double lo, hi, beg, last;
  };
  const Case cases[] = {
      {3.1, 34.6, 0, 35},        // a lake: span 31.5, step 5
      {-0.37, 0.41, -0.4, 0.5},  // differences: step 0.1
      {0.35, 0.7, 0.35, 0.7},    // already on the step (0.05): kept
      {0.769, 22.0856, 0, 22.5},  // step 2.5
      {12.3, 12.3, 12.29, 12.31},  // one value: a centimetre around it, on the centimetre
      {-3.718, 3.718, -4, 4},
      {0, 0.24, 0, 0.25},    // step 0.025 would leave half centimetres: 0.05
      {2.5, 102.3, 0, 110},  // spikes kept in: still round
  };
  for (const Case& c : cases) {
    const TColourRange r = RoundedOutwards(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(r.Beg, c.beg) << c.lo << " … " << c.hi;
    EXPECT_DOUBLE_EQ(r.Last, c.last) << c.lo << " … " << c.hi;
    // Whatever the step, the rounded range always contains the input range.
    EXPECT_LE(r.Beg, c.lo);
    EXPECT_GE(r.Last, c.hi);
    // The ends are whole centimetres, the very doubles their texts read back as.
    EXPECT_EQ(StrToFloat(CentimetreText(r.Beg)), r.Beg) << c.lo;
    EXPECT_EQ(StrToFloat(CentimetreText(r.Last)), r.Last) << c.hi;
  }
}

TEST(CentimetreExtremes, WidenedToWholeCentimetres) {
  // The low end goes down and the high end goes up to the centimetre: 0.7690… gives 0.76 and
  // 22.0855… gives 22.09.
  const TColourRange r = CentimetreExtremes(0.769089341163635, 22.085599899292);
  EXPECT_EQ(r.Beg, 0.76);
  EXPECT_EQ(r.Last, 22.09);
  const TColourRange same = CentimetreExtremes(1.5, 1.5);
  EXPECT_EQ(same.Beg, 1.5);
  // Equal ends are still pulled apart by one centimetre.
  EXPECT_EQ(same.Last, 1.51);
  // Rounding down goes toward minus infinity, so −0.001 becomes −0.01 rather than 0.
  EXPECT_EQ(CentimetreExtremes(-0.001, 0.3).Beg, -0.01);
}

// A lake about 35 m deep with a few spikes: the scale follows the lake.
TEST(AutomaticColourRange, LeavesSpikesOut) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> lake(3.1, 34.6);
  std::vector<double> values;
  for (int k = 0; k < 20000; ++k) values.push_back(lake(random));
  for (int k = 0; k < 60; ++k) values.push_back(102.3);  // 0.3 %: second echoes
  for (int k = 0; k < 60; ++k) values.push_back(0.3);
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  std::vector<double> copy = values;
  TColourRange range;
  // Without extremes, the 60 spikes at each end (0.3 % of the values, under the 0.5 % cut) fall
  // outside the percentiles, and the NaN is ignored. The lake's 3.1 … 34.6 then rounds outward to
  // 0 … 35.
  ASSERT_TRUE(AutomaticColourRange(copy, false, range));
  EXPECT_EQ(range.Beg, 0);
  EXPECT_EQ(range.Last, 35);
  copy = values;
  // With extremes kept, the ends are the spike values themselves, already whole centimetres.
  ASSERT_TRUE(AutomaticColourRange(copy, true, range));
  EXPECT_EQ(range.Beg, 0.3);
  EXPECT_EQ(range.Last, 102.3);
}

TEST(AutomaticColourRange, FewValuesKeepTheirExtremes) {
  // Fewer than 200 values: the 0.5th and 99.5th percentiles are the ends.
  std::vector<double> values{4.2, 9.7, 5.5};
  TColourRange range;
  ASSERT_TRUE(AutomaticColourRange(values, false, range));
  // 4.2 … 9.7 rounds outward on a step of 1 to 4 … 10.
  EXPECT_EQ(range.Beg, 4);
  EXPECT_EQ(range.Last, 10);
}

TEST(AutomaticColourRange, NothingToTakeLeavesTheRange) {
  std::vector<double> values{std::numeric_limits<double>::infinity(), std::nan("")};
  TColourRange range{1, 2};
  EXPECT_FALSE(AutomaticColourRange(values, false, range));
  std::vector<double> none;
  EXPECT_FALSE(AutomaticColourRange(none, true, range));
  // Neither failing call touched the range it was given.
  EXPECT_EQ(range, (TColourRange{1, 2}));
}

// A million values by selection: far below a frame of the map.
TEST(AutomaticColourRange, AMillionValuesQuickly) {
  std::mt19937 random(7);
  std::normal_distribution<double> depth(20, 5);
  std::vector<double> values(1000000);
  for (double& v : values) v = depth(random);
  TColourRange range;
  ASSERT_TRUE(AutomaticColourRange(values, false, range));
  // ±2.576 σ around 20: 7.1 … 32.9, step 5.
  EXPECT_EQ(range.Beg, 5);
  EXPECT_EQ(range.Last, 35);
}

TEST(CentimetreText, ToTheCentimetreWithoutTrailingZeros) {
  struct Case {
    double metres;
    const char* text;
  };
  // ±0.004 both print as "0" with no minus sign, 1.426 rounds to 1.43, and trailing zeros are
  // dropped, so 35 stays "35".
  const Case cases[] = {{2.5, "2.5"},   {35, "35"},       {-0.35, "-0.35"}, {0.004, "0"},
                        {-0.004, "0"},  {1.426, "1.43"},  {0.769089341163635, "0.77"},
                        {22.085599899292, "22.09"}, {-0.5, "-0.5"}, {100, "100"}};
  for (const Case& c : cases) EXPECT_EQ(CentimetreText(c.metres), c.text) << c.metres;
}

TEST(SignificantText, ThreeDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounding that carries keeps three digits, so 9.996 gives "10.0", and large values are padded
  // with zeros, so 1234.5 gives "1230".
  const Case cases[] = {{0.0277333333333333, "0.0277"}, {1.664, "1.66"}, {12.34, "12.3"}, {9.996, "10.0"},
                        {125.4, "125"},                 {1234.5, "1230"}, {0.842, "0.842"}, {-3.14159, "-3.14"}};
  for (const Case& c : cases) EXPECT_EQ(SignificantText(c.value, 3), c.text) << c.value;
}

TEST(DurationText, SecondsThenMinutes) {
  EXPECT_EQ(DurationText(1.664), "1.66 s");
  EXPECT_EQ(DurationText(0.0277333333333333 * 60), "1.66 s");
  EXPECT_EQ(DurationText(0.842), "0.842 s");
  // 99.6 s becomes 99.6 / 60 = 1.66 min and 7512 s becomes 125.2 min, printed as "125", each to
  // three significant digits.
  EXPECT_EQ(DurationText(99.6), "1.66 min");
  EXPECT_EQ(DurationText(7512), "125 min");
}

TEST(Coordinates, DegreesAndDegreesWithMinutes) {
  EXPECT_EQ(DegreesText(56.12345678), "56.123457");
  // Six decimals, and a value that rounds to zero loses its minus sign.
  EXPECT_EQ(DegreesText(-0.0000001), "0.000000");
  EXPECT_EQ(DegreesText(-37.5), "-37.500000");
  // 0.12345678° × 60 = 7.407′, with minutes padded to two digits. The sign becomes the hemisphere
  // letter: N/S when the flag is true, E/W when it is false.
  EXPECT_EQ(DegreesMinutesText(56.12345678, true), "56\u00b007.407\u2032 N");
  EXPECT_EQ(DegreesMinutesText(-33.5, true), "33\u00b030.000\u2032 S");
  EXPECT_EQ(DegreesMinutesText(37.58538, false), "37\u00b035.123\u2032 E");
  EXPECT_EQ(DegreesMinutesText(-122.25, false), "122\u00b015.000\u2032 W");
  EXPECT_EQ(DegreesMinutesText(-0.0000001, true), "0\u00b000.000\u2032 N");
  // 59.9997′ rounds into the next degree.
  EXPECT_EQ(DegreesMinutesText(10 + 59.9997 / 60, true), "11\u00b000.000\u2032 N");
}

}  // namespace

#include "bitmap32_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"

namespace {

// ---------------------------------------------------------------------------
// Colour values

TEST(ColorConversions, TColorSwapsRedAndBlueAndClearsTheTopByte) {
  EXPECT_EQ(TColorToInt(0x0000FF), 0xFF0000u);
  EXPECT_EQ(IntToTColor(0xFF0000), 0x0000FFu);
  EXPECT_EQ(TColorToInt(0xAB123456), 0x563412u);
  EXPECT_EQ(IntToTColor(0xAB123456), 0x563412u);
  EXPECT_EQ(ToColorRec(0x11223344).blue, 0x44);
  EXPECT_EQ(ToColorRec(0x11223344).transp, 0x11);
}

TEST(ColorConversions, FColorToIntClampsAndRoundsHalfToEven) {
  struct Case {
    const char* name;
    fColor col;
    IntColor expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"clamped, 127.5 to even 128", {1.5, -0.2, 0.5}, 0xFF0080},
      {"0.5/255 rounds to even 0", {0.5 / 255, 0, 0}, 0x000000},
      {"1.5/255 rounds to even 2", {0, 1.5 / 255, 0}, 0x000200},
      {"infinities are clamped", {-INFINITY, INFINITY, 0}, 0x00FF00},
      {"a channel that is not a number gives black", {1, 1, nan}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FColorToInt(c.col), c.expected) << c.name;
}

TEST(ColorConversions, FloatRoundTripKeepsEveryByte) {
  for (IntColor v : {0x00000000u, 0x00FFFFFFu, 0x00010203u, 0xFF7F8081u, 0x12FEFDFCu})
    EXPECT_EQ(FColorToInt(IntColorToF(v)), v & 0xFFFFFF) << std::hex << v;
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(FColorToInt(IntColorToF(b * 0x010101)), b * 0x010101) << b;
}

TEST(ColorConversions, MixWeightsTheFirstColourAndRoundsHalfToEven) {
  EXPECT_EQ(MixIntColors(0xFF0000, 0x0000FF, 1), 0xFF0000u);
  EXPECT_EQ(MixIntColors(0xFF0000, 0x0000FF, 0), 0x0000FFu);
  // 0.5 × 1 and 0.5 × 3 are ties: 0.5 → 0, 1.5 → 2; 0.25 × 200 + 0.75 × 100 = 125.
  EXPECT_EQ(MixIntColors(0xFF010300, 0x00000064, 0.5), 0x000232u);
  EXPECT_EQ(MixIntColors(0xC8, 0x64, 0.25), 0x7Du);
  // Weights outside 0..1 are not used, but still give bytes.
  EXPECT_EQ(MixIntColors(0xFFFFFF, 0x000000, 2), 0xFFFFFFu);
  EXPECT_EQ(MixIntColors(0xFFFFFF, 0x000000, -1), 0x000000u);
}

TEST(ColorConversions, RandomColourDrawsBlueThenGreenThenRed) {
  RandSeed(77);
  const double b = Random(), g = Random(), r = Random();
  const IntColor expected = uint32_t(r * 256) << 16 | uint32_t(g * 256) << 8 | uint32_t(b * 256);
  RandSeed(77);
  EXPECT_EQ(RandomIntColor(), expected);
}

TEST(ColorConversions, HighColorScalesToTheLargestChannel) {
  const fColor high = fColor{0.2, 0.4, 0.1}.GetHighColor();
  EXPECT_DOUBLE_EQ(high.red, 0.5);
  EXPECT_DOUBLE_EQ(high.green, 1);
  EXPECT_DOUBLE_EQ(high.blue, 0.25);
  const fColor white = fColor{0, 1e-11, 0}.GetHighColor();
  EXPECT_EQ(white.red + white.green + white.blue, 3);
  tSurface surf;
  surf.ambient = {0, 0, 1};
  surf.diffuse = {1, 0, 0};
  EXPECT_EQ(ColorFromSurface(surf), 0x0000FFu);
}

// ---------------------------------------------------------------------------
// Colour ramps

const fColor Red{1, 0, 0}, Magenta{1, 0, 1}, Yellow{1, 1, 0}, Cyan{0, 1, 1}, Green{0, 1, 0};

fColor Mix(fColor a, double ka, fColor b, double kb) {
  return {ka * a.red + kb * b.red, ka * a.green + kb * b.green, ka * a.blue + kb * b.blue};
}

void ExpectNear(fColor got, fColor expected, const std::string& name) {
  // The expectations are written as decimal weights: 1e-12 absorbs their rounding.
  EXPECT_NEAR(got.red, expected.red, 1e-12) << name;
  EXPECT_NEAR(got.green, expected.green, 1e-12) << name;
  EXPECT_NEAR(got.blue, expected.blue, 1e-12) << name;
}

TExtendedColorMapRec StandardMap(TColorIntervalsSmoothingType smoothing, bool cycles) {
  TExtendedColorMapRec map;
  map.SetStandMap();
  map.FSmothingType = smoothing;
  map.FWithCycles = cycles;
  return map;
}

TEST(TExtendedColorMapRec, StandardRampTable) {
  struct Case {
    const char* name;
    TColorIntervalsSmoothingType smoothing;
    bool cycles;
    double val;
    fColor expected;
  };
  const Case cases[] = {
      {"full 0 is red", cistFullSmoothing, false, 0, Red},
      {"full 0.125 is halfway red-magenta", cistFullSmoothing, false, 0.125, fColor{1, 0, 0.5}},
      {"full 0.25 is magenta", cistFullSmoothing, false, 0.25, Magenta},
      {"full 0.6 is in quarter 2", cistFullSmoothing, false, 0.6, Mix(Yellow, 0.6, Cyan, 0.4)},
      {"full 1 is green", cistFullSmoothing, false, 1, Green},
      {"full 1.7 without cycles is green", cistFullSmoothing, false, 1.7, Green},
      {"full 1.7 with cycles is 0.7", cistFullSmoothing, true, 1.7, Mix(Yellow, 0.2, Cyan, 0.8)},
      {"full -0.25 with cycles is 0.75", cistFullSmoothing, true, -0.25, Cyan},
      {"full 1 with cycles wraps to 0", cistFullSmoothing, true, 1, Red},
      {"none 0.19", cistNoSmoothing, false, 0.19, Red},
      {"none 0.2 is still colour 0", cistNoSmoothing, false, 0.2, Red},
      {"none 0.2000001 is colour 1", cistNoSmoothing, false, 0.2000001, Magenta},
      {"none 1 is colour 4", cistNoSmoothing, false, 1, Green},
      {"none negative is colour 0", cistNoSmoothing, false, -3, Red},
      {"none -0.25 with cycles is 0.75", cistNoSmoothing, true, -0.25, Cyan},
      {"twenty 0.25 is 0.9 into quarter 0", cist5Subintervals, false, 0.25, Mix(Red, 0.1, Magenta, 0.9)},
      {"twenty 0.2500001 is 0.1 into quarter 1", cist5Subintervals, false, 0.2500001, Mix(Magenta, 0.9, Yellow, 0.1)},
      {"twenty 0 is 0.1 into quarter 0", cist5Subintervals, false, 0, Mix(Red, 0.9, Magenta, 0.1)},
      {"twenty 1 is 0.9 into quarter 3", cist5Subintervals, false, 1, Mix(Cyan, 0.1, Green, 0.9)},
      {"twenty 1.7 with cycles", cist5Subintervals, true, 1.7, Mix(Yellow, 0.3, Cyan, 0.7)},
  };
  for (const auto& c : cases) ExpectNear(StandardMap(c.smoothing, c.cycles).GetFColorFromRange(c.val), c.expected, c.name);
}

TEST(TExtendedColorMapRec, TwentyColourStepsAreComputedInExtendedPrecision) {
  // (1 + 0.5) × 0.2 is 0.30000000000000004 in 64-bit arithmetic, 0.3 in 80-bit.
  const TExtendedColorMapRec map = StandardMap(cist5Subintervals, false);
  EXPECT_EQ(map.GetFColorFromRange(0.075).blue, 0.3);
  EXPECT_EQ(map.GetFColorFromRange(0.175).blue, 0.7);
}

TEST(TExtendedColorMapRec, GetColorFromRangeRoundsTheFloatColour) {
  const TExtendedColorMapRec map = StandardMap(cistFullSmoothing, false);
  EXPECT_EQ(map.GetColorFromRange(0.125), 0xFF0080u);
  EXPECT_EQ(map.GetColorFromRange(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(StandardMap(cistNoSmoothing, true).GetColorFromRange(INFINITY), 0xFF0000u);
}

TEST(TExtendedColorMapRec, DefiningTheSameColoursKeepsTheSmoothing) {
  TExtendedColorMapRec map;
  map.SetStandMap();
  EXPECT_EQ(map.FSmothingType, cistFullSmoothing);
  EXPECT_EQ(map.rangeintcolors[1], 0xFF00FFu);
  EXPECT_EQ(map.rangeintcolors[2], 0xFFFF00u);
  map.FSmothingType = cist5Subintervals;
  map.FWithCycles = true;

  const TColor standard[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0x123456};
  EXPECT_FALSE(map.DefineColorsRangeByTColors(standard));
  EXPECT_EQ(map.FSmothingType, cist5Subintervals);

  const TColor other[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x000080};
  EXPECT_TRUE(map.DefineColorsRangeByTColors(other));
  EXPECT_EQ(map.FSmothingType, cistFullSmoothing);
  EXPECT_TRUE(map.FWithCycles);
  EXPECT_EQ(map.rangeintcolors[4], 0x800000u);
  EXPECT_DOUBLE_EQ(map.rangecolors[4].red, 128 / 255.0);

  tSurface surfaces[5];
  for (int i = 0; i < 5; ++i) surfaces[i].ambient = IntColorToF(map.rangeintcolors[i]);
  map.FSmothingType = cistNoSmoothing;
  EXPECT_FALSE(map.DefineColorsRangesBySurfaces(surfaces));
  EXPECT_EQ(map.FSmothingType, cistNoSmoothing);
  surfaces[0].ambient = {0, 0, 0};
  EXPECT_TRUE(map.DefineColorsRangesBySurfaces(surfaces));
  EXPECT_EQ(map.rangeintcolors[0], 0u);
}

TEST(TExtendedColorMapRec, FewerThanFiveColoursAreReportedAndIgnored) {
  TMessageRecorder rec;
  TExtendedColorMapRec map;
  map.SetStandMap();
  const TColor three[] = {0, 0, 0};
  EXPECT_FALSE(map.DefineColorsRangeByTColors(three));
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_EQ(map.rangeintcolors[0], 0xFF0000u);
}

TEST(TColorMapRec, IsAlwaysSmoothAndClamped) {
  TColorMapRec map;
  EXPECT_EQ(map.GetColorFromRange(0.5), 0u);  // a zero-filled map is all black
  map.SetStandMap();
  ExpectNear(map.GetFColorFromRange(0.125), fColor{1, 0, 0.5}, "0.125");
  ExpectNear(map.GetFColorFromRange(0.25), Magenta, "0.25");
  ExpectNear(map.GetFColorFromRange(1.7), Green, "1.7");
  ExpectNear(map.GetFColorFromRange(-0.25), Red, "-0.25");
  const TColor same[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00};
  EXPECT_FALSE(map.DefineColorsRangeByTColors(same));
}

// ---------------------------------------------------------------------------
// Value scaling

TEST(TStandardValuesRecountRec, MapsTheIntervalToZeroOne) {
  TStandardValuesRecountRec rec;
  rec.InitAsClear();
  EXPECT_EQ(rec.RecountVal(7.5), 7.5);
  rec.SetIntervals(10, 30);
  EXPECT_DOUBLE_EQ(rec.RecountVal(20), 0.5);
  EXPECT_DOUBLE_EQ(rec.RecountVal(10), 0);
  EXPECT_DOUBLE_EQ(rec.UnderRecountVal(1), 30);
  EXPECT_DOUBLE_EQ(rec.UnderRecountVal(0), 10);
  rec.SetIntervals(30, 10);  // reversed scales are allowed
  EXPECT_DOUBLE_EQ(rec.RecountVal(10), 1);
}

TEST(TStandardValuesRecountRec, EqualBoundsRaiseAndKeepTheScaling) {
  TStandardValuesRecountRec rec;
  rec.SetIntervals(10, 30);
  const TStandardValuesRecountRec before = rec;
  try {
    rec.SetIntervals(5, 5);
    ADD_FAILURE() << "no error";
  } catch (const EZeroDivide& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EXPECT_EQ(rec.ValK, before.ValK);
  EXPECT_EQ(rec.ValAdd, before.ValAdd);
}

}  // namespace

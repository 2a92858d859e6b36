/*
 * Tests colour values, colour ramps and the raster TBitmap32. IntColor holds red in byte 2 and
 * blue in byte 0, TColor the reverse, and float colours round half to even into bytes. Ramp tests
 * pin how TExtendedColorMapRec and TColorMapRec turn a value into a colour, and require the
 * precomputed TRampColorLookup to agree with them on every sample. Raster tests start from
 * TCanvasFixture's black raster, draw in Ink and compare lit pixel sets or text pictures; lines
 * and circles are checked against ReferenceLine and ReferenceCircle, definitions computed in wide
 * integers. Whole-picture operations, image maps and picture files come last.
 */
#include "bitmap32_u.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "JpegFile_u.h"
#include "TestSupport.h"

namespace {

// ---------------------------------------------------------------------------
// Colour values

TEST(ColorConversions, TColorSwapsRedAndBlueAndClearsTheTopByte) {
  // The conversions swap bytes 0 and 2 both ways and drop byte 3, so 0xAB123456 becomes 0x563412
  // either way.
  EXPECT_EQ(TColorToInt(0x0000FF), 0xFF0000u);
  EXPECT_EQ(IntToTColor(0xFF0000), 0x0000FFu);
  EXPECT_EQ(TColorToInt(0xAB123456), 0x563412u);
  EXPECT_EQ(IntToTColor(0xAB123456), 0x563412u);
  // ToColorRec reads the bytes in place: blue from byte 0, transp from byte 3.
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
  // Each channel is scaled by 255, clamped to 0..255 and rounded half to even, red landing in byte
  // 2. Red 1.5 → 255, green −0.2 → 0, blue 0.5 × 255 = 127.5 → 128, so 0xFF0080. A NaN in any
  // channel makes the whole colour 0.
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
  // The float form has no top byte, so only the low three bytes come back.
  for (IntColor v : {0x00000000u, 0x00FFFFFFu, 0x00010203u, 0xFF7F8081u, 0x12FEFDFCu})
    EXPECT_EQ(FColorToInt(IntColorToF(v)), v & 0xFFFFFF) << std::hex << v;
  // All 256 grey levels survive the round trip.
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(FColorToInt(IntColorToF(b * 0x010101)), b * 0x010101) << b;
}

TEST(ColorConversions, MixWeightsTheFirstColourAndRoundsHalfToEven) {
  // MixIntColors(a, b, k) gives k·a + (1 − k)·b per channel, so k = 1 gives a and k = 0 gives b.
  EXPECT_EQ(MixIntColors(0xFF0000, 0x0000FF, 1), 0xFF0000u);
  EXPECT_EQ(MixIntColors(0xFF0000, 0x0000FF, 0), 0x0000FFu);
  // 0.5 × 1 and 0.5 × 3 are ties: 0.5 → 0, 1.5 → 2; 0.25 × 200 + 0.75 × 100 = 125.
  EXPECT_EQ(MixIntColors(0xFF010300, 0x00000064, 0.5), 0x000232u);
  EXPECT_EQ(MixIntColors(0xC8, 0x64, 0.25), 0x7Du);
  // Weights outside 0..1 are not used, but still give bytes.
  EXPECT_EQ(MixIntColors(0xFFFFFF, 0x000000, 2), 0xFFFFFFu);
  // k = 2 gives 2 × 255 − 1 × 0 = 510 per channel, cut to 255; k = −1 gives −255, cut to 0.
  EXPECT_EQ(MixIntColors(0xFFFFFF, 0x000000, -1), 0x000000u);
}

TEST(ColorConversions, RandomColourDrawsBlueThenGreenThenRed) {
  // Replays the same draws: each Random() in 0..1 is scaled by 256 and truncated, the first going
  // to blue, then green, then red.
  RandSeed(77);
  const double b = Random(), g = Random(), r = Random();
  const IntColor expected = uint32_t(r * 256) << 16 | uint32_t(g * 256) << 8 | uint32_t(b * 256);
  RandSeed(77);
  EXPECT_EQ(RandomIntColor(), expected);
}

TEST(ColorConversions, HighColorScalesToTheLargestChannel) {
  // Each channel is divided by the largest: 0.2 / 0.4 = 0.5, 0.4 / 0.4 = 1, 0.1 / 0.4 = 0.25.
  const fColor high = fColor{0.2, 0.4, 0.1}.GetHighColor();
  EXPECT_DOUBLE_EQ(high.red, 0.5);
  EXPECT_DOUBLE_EQ(high.green, 1);
  EXPECT_DOUBLE_EQ(high.blue, 0.25);
  // With the largest channel as small as 1e-11 the result is white, all three channels 1.
  const fColor white = fColor{0, 1e-11, 0}.GetHighColor();
  EXPECT_EQ(white.red + white.green + white.blue, 3);
  tSurface surf;
  surf.ambient = {0, 0, 1};
  surf.diffuse = {1, 0, 0};
  // The colour comes from the ambient part only; the red diffuse part does not show.
  EXPECT_EQ(ColorFromSurface(surf), 0x0000FFu);
}

// ---------------------------------------------------------------------------
// Colour ramps

const fColor Red{1, 0, 0}, Magenta{1, 0, 1}, Yellow{1, 1, 0}, Cyan{0, 1, 1}, Green{0, 1, 0};

// Weighted sum of two colours per channel, for writing ramp expectations.
fColor Mix(fColor a, double ka, fColor b, double kb) {
  return {ka * a.red + kb * b.red, ka * a.green + kb * b.green, ka * a.blue + kb * b.blue};
}

void ExpectNear(fColor got, fColor expected, const std::string& name) {
  // The expectations are written as decimal weights: 1e-12 absorbs their rounding.
  EXPECT_NEAR(got.red, expected.red, 1e-12) << name;
  EXPECT_NEAR(got.green, expected.green, 1e-12) << name;
  EXPECT_NEAR(got.blue, expected.blue, 1e-12) << name;
}

// The standard five-colour ramp with the smoothing and cycling under test.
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
  // The standard ramp puts red, magenta, yellow, cyan and green at 0, 0.25, 0.5, 0.75 and 1. Full
  // smoothing blends the two colours of the value's quarter: 0.6 is 0.4 into quarter 2, so 0.6
  // yellow + 0.4 cyan. Without cycles values are clamped to 0..1; with cycles only the fraction
  // counts, so 1.7 → 0.7, −0.25 → 0.75 and 1 → 0.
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
  // No smoothing picks one of five colours by bands of 0.2, each closed at its top, so 0.2 is
  // still colour 0. Five subintervals split each quarter into steps of 0.2 and use the step's
  // middle: 0 and 0.25 fall in the first and last step of quarter 0, at 0.1 and 0.9; 1.7 cycles to
  // 0.7, exactly 0.8 into quarter 2, closing step 3 whose middle is 0.7.
  for (const auto& c : cases)
    ExpectNear(StandardMap(c.smoothing, c.cycles).GetFColorFromRange(c.val), c.expected, c.name);
}

TEST(TExtendedColorMapRec, TwentyColourStepsAreComputedInExtendedPrecision) {
  // (1 + 0.5) × 0.2 is 0.30000000000000004 in 64-bit arithmetic, 0.3 in 80-bit.
  const TExtendedColorMapRec map = StandardMap(cist5Subintervals, false);
  EXPECT_EQ(map.GetFColorFromRange(0.075).blue, 0.3);
  // 0.175 is 0.7 into quarter 0, in step 3, whose middle (3 + 0.5) × 0.2 must also come out as
  // exactly 0.7.
  EXPECT_EQ(map.GetFColorFromRange(0.175).blue, 0.7);
}

TEST(TExtendedColorMapRec, GetColorFromRangeRoundsTheFloatColour) {
  const TExtendedColorMapRec map = StandardMap(cistFullSmoothing, false);
  // The float colour is rounded half to even: blue 0.5 × 255 = 127.5 → 128. A NaN value gives
  // black, and an infinite one with cycles and no smoothing gives red.
  EXPECT_EQ(map.GetColorFromRange(0.125), 0xFF0080u);
  EXPECT_EQ(map.GetColorFromRange(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(StandardMap(cistNoSmoothing, true).GetColorFromRange(INFINITY), 0xFF0000u);
}

TEST(TExtendedColorMapRec, DefiningTheSameColoursKeepsTheSmoothing) {
  TExtendedColorMapRec map;
  map.SetStandMap();
  EXPECT_EQ(map.FSmothingType, cistFullSmoothing);
  // The map also keeps its colours as IntColors, red in byte 2: magenta 0xFF00FF, yellow 0xFFFF00.
  EXPECT_EQ(map.rangeintcolors[1], 0xFF00FFu);
  EXPECT_EQ(map.rangeintcolors[2], 0xFFFF00u);
  map.FSmothingType = cist5Subintervals;
  map.FWithCycles = true;

  // The standard colours as TColors, red in byte 0. Only the first five are read, so the sixth
  // changes nothing; the call returns false and the smoothing is kept.
  const TColor standard[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0x123456};
  EXPECT_FALSE(map.DefineColorsRangeByTColors(standard));
  EXPECT_EQ(map.FSmothingType, cist5Subintervals);

  // A changed fifth colour returns true and resets the smoothing to full but keeps the cycling;
  // TColor 0x000080 becomes IntColor 0x800000, red 128 / 255.
  const TColor other[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x000080};
  EXPECT_TRUE(map.DefineColorsRangeByTColors(other));
  EXPECT_EQ(map.FSmothingType, cistFullSmoothing);
  EXPECT_TRUE(map.FWithCycles);
  EXPECT_EQ(map.rangeintcolors[4], 0x800000u);
  EXPECT_DOUBLE_EQ(map.rangecolors[4].red, 128 / 255.0);

  tSurface surfaces[5];
  // Surfaces whose ambient colours equal the current ones also count as no change.
  for (int i = 0; i < 5; ++i) surfaces[i].ambient = IntColorToF(map.rangeintcolors[i]);
  map.FSmothingType = cistNoSmoothing;
  EXPECT_FALSE(map.DefineColorsRangesBySurfaces(surfaces));
  EXPECT_EQ(map.FSmothingType, cistNoSmoothing);
  // A black first colour is a change, and rangeintcolors takes it.
  surfaces[0].ambient = {0, 0, 0};
  EXPECT_TRUE(map.DefineColorsRangesBySurfaces(surfaces));
  EXPECT_EQ(map.rangeintcolors[0], 0u);
}

TEST(TExtendedColorMapRec, FewerThanFiveColoursAreReportedAndIgnored) {
  TMessageRecorder rec;
  TExtendedColorMapRec map;
  map.SetStandMap();
  // Three colours are too few: an assertion, false, and colour 0 stays red.
  const TColor three[] = {0, 0, 0};
  EXPECT_FALSE(map.DefineColorsRangeByTColors(three));
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_EQ(map.rangeintcolors[0], 0xFF0000u);
}

// The lookup must give GetColorFromRange's colour for every value: checked
// across every band change (where the five-band factor puts it, a hair above
// k / 5 or q / 4 + k / 20) and at the plain fractions, at the quarter bounds,
// at the ends and beyond, at values that are not numbers, over a spread of
// ordinary values and densely over 0..1; for every smoothing type with and
// without cycles, with the standard and with irregular colours.
TEST(TRampColorLookup, GivesTheRampsColourForEveryValue) {
  std::vector<double> values = {0, -0.0, 1, 1e300, -1e300, 1e-300, -1e-300, 17.25, -3.75,
                                std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
  // 80 neighbouring doubles around a value; returns where they start.
  const auto around = [&](long double centre) {
    // Pushes 80 consecutive doubles, 40 below the centre, the centre and 39 above, and returns the
    // index of the first.
    const size_t first = values.size();
    double v = static_cast<double>(centre);
    for (int i = 0; i < 40; ++i) v = std::nextafter(v, -INFINITY);
    for (int i = 0; i < 80; ++i, v = std::nextafter(v, INFINITY)) values.push_back(v);
    return first;
  };
  std::vector<size_t> fiveBandChanges, twentyBandChanges;
  for (int k = 1; k < 5; ++k) {
    // Only the windows around the shifted centres are kept for the crossing check below; the
    // window at the plain fraction k / 5 just adds samples.
    fiveBandChanges.push_back(around(k / 4.9999999999L));
    around(k / 5.0L);
    for (int q = 0; q < 4; ++q) {
      // The twenty-step change inside quarter q lies a hair above q / 4 + k / 20, the k / 5 shift
      // divided by 4.
      twentyBandChanges.push_back(around(q * 0.25L + k / 4.9999999999L / 4));
      around(q * 0.25L + k / 20.0L);
    }
  }
  // Samples around the quarter bounds 0.25, 0.5 and 0.75.
  for (int q = 1; q < 4; ++q) around(q * 0.25L);
  std::mt19937_64 rnd(7);
  std::uniform_real_distribution<double> spread(-2.5, 3.5);
  // 20000 values over −2.5..3.5 from a fixed seed, reaching past both ends of the ramp.
  for (int i = 0; i < 20000; ++i) values.push_back(spread(rnd));
  // 99992 evenly spaced values from 0 to 1, both ends included.
  for (int i = 0; i <= 99991; ++i) values.push_back(i / 99991.0);

  const TColor irregular[] = {0x102030, 0xFEDCBA, 0x7F8081, 0x000000, 0x336699};
  for (const bool standard : {true, false})
    for (const auto smoothing : {cistNoSmoothing, cist5Subintervals, cistFullSmoothing})
      for (const bool cycles : {false, true}) {
        TExtendedColorMapRec map = StandardMap(smoothing, cycles);
        if (!standard) {
          // Defining irregular colours resets the smoothing to full, so the smoothing under test
          // is set again.
          map.DefineColorsRangeByTColors(irregular);
          map.FSmothingType = smoothing;
        }
        const TRampColorLookup lookup(map);
        const std::string name = std::string(standard ? "standard" : "irregular") + ", smoothing " +
                                 std::to_string(smoothing) + (cycles ? ", cycles" : "");
        // The lookup must give exactly the map's colour for every sample.
        for (const double v : values)
          ASSERT_EQ(lookup.GetColorFromRange(v), map.GetColorFromRange(v)) << name << ", value " << v;
        // The samples do cross the band changes they aim at.
        const auto& changes = smoothing == cistNoSmoothing ? fiveBandChanges : twentyBandChanges;
        // Full smoothing has no bands to cross.
        if (smoothing == cistFullSmoothing) continue;
        for (const size_t first : changes) {
          EXPECT_NE(map.GetColorFromRange(values[first]), map.GetColorFromRange(values[first + 79]))
              << name << ", near " << values[first];
        }
      }

  // The lookup is also built from a plain TColorMapRec and must match it.
  TColorMapRec plain;
  plain.SetStandMap();
  const TRampColorLookup plainLookup(plain);
  for (const double v : values) ASSERT_EQ(plainLookup.GetColorFromRange(v), plain.GetColorFromRange(v)) << v;
}

TEST(TRampColorLookup, MatchesOnlyTheRampItWasMadeFrom) {
  const TExtendedColorMapRec map = StandardMap(cist5Subintervals, false);
  const TRampColorLookup lookup(map);
  // Matches compares a ramp with the one the lookup was built from, down to the last bit of a
  // float colour, the cycling and the smoothing.
  EXPECT_TRUE(lookup.Matches(map));
  struct Case {
    const char* name;
    void (*change)(TExtendedColorMapRec&);
  };
  const Case cases[] = {
      {"a colour", [](TExtendedColorMapRec& m) { m.rangeintcolors[3] ^= 1; }},
      {"a floating colour's last bit",
       [](TExtendedColorMapRec& m) { m.rangecolors[2].green = std::nextafter(m.rangecolors[2].green, 2.0); }},
      {"cycles", [](TExtendedColorMapRec& m) { m.FWithCycles = true; }},
      {"smoothing", [](TExtendedColorMapRec& m) { m.FSmothingType = cistFullSmoothing; }},
  };
  for (const Case& c : cases) {
    TExtendedColorMapRec changed = map;
    c.change(changed);
    EXPECT_FALSE(lookup.Matches(changed)) << c.name;
  }
  TColorMapRec plain;
  plain.SetStandMap();
  const TRampColorLookup plainLookup(plain);
  EXPECT_TRUE(plainLookup.Matches(plain));
  // A lookup built from an extended map does not match a plain map.
  EXPECT_FALSE(lookup.Matches(plain));
  plain.rangecolors[0].red = 0.5;
  EXPECT_FALSE(plainLookup.Matches(plain));
}

TEST(TColorMapRec, IsAlwaysSmoothAndClamped) {
  TColorMapRec map;
  EXPECT_EQ(map.GetColorFromRange(0.5), 0u);  // a zero-filled map is all black
  map.SetStandMap();
  ExpectNear(map.GetFColorFromRange(0.125), fColor{1, 0, 0.5}, "0.125");
  ExpectNear(map.GetFColorFromRange(0.25), Magenta, "0.25");
  // No cycling here: values beyond 0..1 are clamped, 1.7 to green and −0.25 to red.
  ExpectNear(map.GetFColorFromRange(1.7), Green, "1.7");
  ExpectNear(map.GetFColorFromRange(-0.25), Red, "-0.25");
  const TColor same[] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00};
  // The standard colours again count as no change.
  EXPECT_FALSE(map.DefineColorsRangeByTColors(same));
}

// ---------------------------------------------------------------------------
// Value scaling

TEST(TStandardValuesRecountRec, MapsTheIntervalToZeroOne) {
  TStandardValuesRecountRec rec;
  // InitAsClear makes RecountVal the identity.
  rec.InitAsClear();
  EXPECT_EQ(rec.RecountVal(7.5), 7.5);
  // SetIntervals(10, 30) maps v to (v − 10) / 20, so 20 → 0.5; UnderRecountVal inverts it, 1 → 30.
  rec.SetIntervals(10, 30);
  EXPECT_DOUBLE_EQ(rec.RecountVal(20), 0.5);
  EXPECT_DOUBLE_EQ(rec.RecountVal(10), 0);
  EXPECT_DOUBLE_EQ(rec.UnderRecountVal(1), 30);
  EXPECT_DOUBLE_EQ(rec.UnderRecountVal(0), 10);
  // Reversed bounds map v to (v − 30) / (10 − 30), so 10 → 1.
  rec.SetIntervals(30, 10);  // reversed scales are allowed
  EXPECT_DOUBLE_EQ(rec.RecountVal(10), 1);
}

TEST(TStandardValuesRecountRec, EqualBoundsRaiseAndKeepTheScaling) {
  TStandardValuesRecountRec rec;
  rec.SetIntervals(10, 30);
  const TStandardValuesRecountRec before = rec;
  try {
    // Equal bounds throw EZeroDivide, and ValK and ValAdd keep their values.
    rec.SetIntervals(5, 5);
    ADD_FAILURE() << "no error";
  } catch (const EZeroDivide& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EXPECT_EQ(rec.ValK, before.ValK);
  EXPECT_EQ(rec.ValAdd, before.ValAdd);
}

// ---------------------------------------------------------------------------
// The raster

using TPixelSet = std::set<std::pair<int, int>>;

// The (x, y) of each pixel equal to col, read as fRows[y][x].
TPixelSet PixelsOf(const TBitmap32& bmp, IntColor col) {
  TPixelSet set;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x)
      if (bmp.fRows[y][x] == col) set.insert({x, y});
  return set;
}

// Rows of the raster as text: '#' where a pixel is col, '.' elsewhere.
std::string Picture(const TBitmap32& bmp, IntColor col) {
  std::string text;
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    for (int x = 0; x < bmp.GetWidth(); ++x) text += bmp.fRows[y][x] == col ? '#' : '.';
    text += '\n';
  }
  return text;
}

// A raster filled with black, ready for one colour of drawing.
struct TCanvasFixture {
  TCanvasFixture(int width, int height) {
    bmp.SetSize(width, height);
    bmp.FillAll(0);
  }
  TBitmap32 bmp;
};

// A colour unlike both the black fill and the white BackColor.
constexpr IntColor Ink = 0x123456;

TEST(TBitmap32, FreshRasterIsEmptyAndReportsItsLife) {
  TRegistryScope registry;
  const int logBefore = registry.finder().FullLogCount();
  {
    // A fresh raster is 0 × 0 with a white BackColor; fills and drawing on it change nothing, and
    // it is the one registered object.
    TBitmap32 bmp;
    EXPECT_EQ(bmp.GetWidth(), 0);
    EXPECT_EQ(bmp.GetHeight(), 0);
    EXPECT_TRUE(bmp.fRows.empty());
    EXPECT_EQ(bmp.BackColor, 0xFFFFFFu);
    bmp.FillAll(Ink);
    bmp.Clear();
    bmp.PutSquare(0, 0, 5, Ink);
    bmp.PutSimpleSphere(0, 0, 3, Ink);
    bmp.PutSimpleLine(-5, -5, 5, 5, 1, Ink);
    EXPECT_EQ(registry.finder().ObjectsCount(), 1);
  }
  EXPECT_EQ(registry.finder().ObjectsCount(), 0);
  // Construction and destruction each log one line.
  EXPECT_EQ(registry.LogTexts(logBefore),
            (std::vector<std::string>{"Class created: TBitmap32", "Object destroyed: TBitmap32"}));
}

TEST(TBitmap32, SizeChangesRebuildRowsAndSceneAndKeepTheSharedArea) {
  TBitmap32 bmp;
  bmp.SetSize(4, 3);
  bmp.FillAll(Ink);
  const PRow row0 = bmp.fRows[0];
  // Setting the same size keeps the rows in place.
  bmp.SetSize(4, 3);
  EXPECT_EQ(bmp.fRows[0], row0);  // unchanged size: nothing reallocated
  bmp.FBegx = 2;
  // A new size rebuilds the rows as one block, each row width pixels after the one before, and
  // resets the scene to the whole raster: 0..5 by 0..1, middle (2.5, 0.5). The 4 × 2 area common
  // to both sizes keeps its ink; new pixels are 0.
  bmp.SetSize(6, 2);
  EXPECT_EQ(bmp.fRows.size(), 2u);
  EXPECT_EQ(bmp.fRows[1], bmp.fRows[0] + 6);
  EXPECT_EQ(bmp.FBegx, 0);
  EXPECT_EQ(bmp.FLastx, 5);
  EXPECT_EQ(bmp.FLasty, 1);
  EXPECT_EQ(bmp.FMidx, 2.5);
  EXPECT_EQ(bmp.FMidy, 0.5);
  EXPECT_EQ(Picture(bmp, Ink), "####..\n####..\n");
  EXPECT_EQ(bmp.fRows[1][5], 0u);

  bmp.FLastx = 1;
  bmp.FLasty = 0;
  // SetHeight resets only the scene's rows: FLasty becomes 2 and FMidy 1, while FLastx keeps the 1
  // set above.
  bmp.SetHeight(3);  // one dimension only
  EXPECT_EQ(bmp.FLastx, 1);
  EXPECT_EQ(bmp.FLasty, 2);
  EXPECT_EQ(bmp.FMidy, 1);
  EXPECT_EQ(Picture(bmp, Ink), "####..\n####..\n......\n");
  // Narrowing to 3 keeps the left three columns.
  bmp.SetWidth(3);
  EXPECT_EQ(bmp.FLastx, 2);
  EXPECT_EQ(bmp.FMidx, 1);
  EXPECT_EQ(Picture(bmp, Ink), "###\n###\n...\n");
}

TEST(TBitmap32, ImpossibleSizesAreReportedAndClamped) {
  TMessageRecorder rec;
  TBitmap32 bmp;
  // A width over maxrowsize + 1 is cut to maxrowsize + 1 with an assertion, and its last column is
  // writable.
  bmp.SetSize(maxrowsize + 2, 2);
  EXPECT_EQ(bmp.GetWidth(), maxrowsize + 1);
  EXPECT_EQ(rec.AssertCount(), 1u);
  bmp.FillAll(Ink);
  EXPECT_EQ(bmp.fRows[1][maxrowsize], Ink);
  // A negative width becomes 0, with a second assertion.
  bmp.SetSize(-3, 1);
  EXPECT_EQ(bmp.GetWidth(), 0);
  EXPECT_EQ(bmp.GetHeight(), 1);
  EXPECT_EQ(rec.AssertCount(), 2u);
  bmp.SetWidth(maxrowsize + 1);  // the largest allowed row is no fault
  EXPECT_EQ(rec.AssertCount(), 2u);
}

TEST(TBitmap32, AssignOtherCopiesPictureAndSizeButNotBackColor) {
  TBitmap32 source;
  source.SetSize(3, 2);
  source.FillAll(Ink);
  source.BackColor = 0x0000FF;
  TBitmap32 bmp;
  bmp.SetSize(1, 1);
  bmp.FBegx = 1;
  // AssignOther takes the size and pixels into rows of its own and resets the scene to the whole
  // raster, but keeps its own white BackColor.
  bmp.AssignOther(source);
  EXPECT_EQ(Picture(bmp, Ink), "###\n###\n");
  EXPECT_EQ(bmp.BackColor, 0xFFFFFFu);
  EXPECT_EQ(bmp.FBegx, 0);
  EXPECT_EQ(bmp.FLastx, 2);
  EXPECT_EQ(bmp.FMidy, 0.5);
  EXPECT_NE(bmp.fRows[0], source.fRows[0]);
  // Assigning a raster to itself leaves its picture intact.
  bmp.AssignOther(bmp);
  EXPECT_EQ(Picture(bmp, Ink), "###\n###\n");
}

TEST(TBitmap32, ClearFillsTheSceneOnlyAndStaysInTheRaster) {
  TCanvasFixture f(5, 4);
  f.bmp.BackColor = Ink;
  f.bmp.FBegx = 3;
  f.bmp.FLastx = 9;  // a scene reaching past the raster is cut
  f.bmp.FBegy = -4;
  f.bmp.FLasty = 1;
  // Clear fills the scene with BackColor after cutting the scene to the raster: columns 3..9
  // become 3..4, rows −4..1 become 0..1.
  f.bmp.Clear();
  EXPECT_EQ(Picture(f.bmp, Ink), "...##\n...##\n.....\n.....\n");
}

TEST(TBitmap32, FillRectFillsInclusiveBoundsAndReportsOutsideParts) {
  TMessageRecorder rec;
  TCanvasFixture f(5, 3);
  // CreateMyRect takes the x range, then the y range, both inclusive: columns 1..3 of row 1.
  f.bmp.FillRect(CreateMyRect(1, 3, 1, 1), Ink);
  EXPECT_EQ(Picture(f.bmp, Ink), ".....\n.###.\n.....\n");
  // Left 4 beyond right 3 makes an empty rectangle: nothing drawn, no assertion.
  f.bmp.FillRect(CreateMyRect(4, 3, 0, 2), 0xFF);  // empty
  EXPECT_EQ(rec.AssertCount(), 0u);
  // Columns 3..7 and rows −2..0 reach outside: one assertion, and the part inside, columns 3..4 of
  // row 0, is filled.
  f.bmp.FillRect(CreateMyRect(3, 7, -2, 0), Ink);
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_EQ(Picture(f.bmp, Ink), "...##\n.###.\n.....\n");
}

TEST(TBitmap32, CheckXYRangesClampsAgainstTheRasterOnly) {
  TBitmap32 bmp;
  bmp.SetSize(10, 6);
  int32_t begx = -3, lastx = 12, begy = 7, lasty = -2;
  // A begin below 0 rises to 0 and a last past the raster drops to its last index; begy 7 past the
  // end and lasty −2 below 0 are left alone.
  bmp.CheckXYRanges(begx, lastx, begy, lasty);
  EXPECT_EQ(begx, 0);
  EXPECT_EQ(lastx, 9);
  EXPECT_EQ(begy, 7);  // neither ordered nor emptied
  EXPECT_EQ(lasty, -2);
  begy = -1;
  lasty = 6;
  bmp.CheckXYRanges(begx, lastx, begy, lasty);
  EXPECT_EQ(begy, 0);
  EXPECT_EQ(lasty, 5);
}

TEST(TBitmap32, PutPointWritesOnlyInsideTheRaster) {
  TCanvasFixture f(3, 2);
  // Points off the raster, extreme ones included, are ignored.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT32_MIN, INT32_MAX}})
    f.bmp.PutPoint(x, y, Ink);
  EXPECT_TRUE(PixelsOf(f.bmp, Ink).empty());
  f.bmp.PutPoint(2, 1, Ink);
  EXPECT_EQ(PixelsOf(f.bmp, Ink), (TPixelSet{{2, 1}}));
}

TEST(TBitmap32, PutSquareCentresOddSidesAndClipsToTheRaster) {
  struct Case {
    const char* name;
    int xcent, ycent, sqsize;
    const char* picture;
  };
  // Side 5 around (3, 2) covers columns 1..5 and rows 0..4; side 4 covers 1..4 and 0..3, one less
  // right and below. Parts off the raster are cut, and extreme centres or sides must neither wrap
  // into the raster nor fall short of covering it.
  const Case cases[] = {
      {"corner square of side 5", 0, 0, 5, "###....\n###....\n###....\n.......\n.......\n"},
      {"side 5 inside", 3, 2, 5, ".#####.\n.#####.\n.#####.\n.#####.\n.#####.\n"},
      {"even side reaches less right and below", 3, 2, 4, ".####..\n.####..\n.####..\n.####..\n.......\n"},
      {"side 1", 6, 4, 1, ".......\n.......\n.......\n.......\n......#\n"},
      {"side 0 draws nothing", 3, 2, 0, ".......\n.......\n.......\n.......\n.......\n"},
      {"far outside", -100, 2, 5, ".......\n.......\n.......\n.......\n.......\n"},
      {"extreme centre", INT32_MAX, INT32_MIN, INT32_MAX, ".......\n.......\n.......\n.......\n.......\n"},
      {"huge side covers all", 3, 2, INT32_MAX, "#######\n#######\n#######\n#######\n#######\n"},
  };
  for (const auto& c : cases) {
    TCanvasFixture f(7, 5);
    f.bmp.PutSquare(c.xcent, c.ycent, c.sqsize, Ink);
    EXPECT_EQ(Picture(f.bmp, Ink), c.picture) << c.name;
  }
}

TEST(TBitmap32, PutSimpleSphereDrawsFlatDiscsCutAtTheScene) {
  struct Case {
    const char* name;
    double vx, vy, vr;
    const char* picture;
  };
  // Radius below 1 draws nothing; radius 1 is a 3 × 3 block and radius 2 gives rows of 3, 5, 5, 5,
  // 3. With the centre at x = 2.5 the middle row spans columns 2..4 and its neighbours 2..3. NaN,
  // infinite or far-off values draw nothing.
  const Case cases[] = {
      {"radius 0.9 draws nothing", 3, 3, 0.9, ".......\n.......\n.......\n.......\n.......\n.......\n.......\n"},
      {"radius 1 is a 3x3 block", 3, 3, 1, ".......\n.......\n..###..\n..###..\n..###..\n.......\n.......\n"},
      {"radius 2 is 5 across", 3, 3, 2, ".......\n..###..\n.#####.\n.#####.\n.#####.\n..###..\n.......\n"},
      {"off-grid centre: x - w = 1 exactly is left out", 2.5, 3, 1,
       ".......\n.......\n..##...\n..###..\n..##...\n.......\n.......\n"},
      {"not a number", NAN, 3, 2, ".......\n.......\n.......\n.......\n.......\n.......\n.......\n"},
      {"infinite radius", 3, 3, INFINITY, ".......\n.......\n.......\n.......\n.......\n.......\n.......\n"},
      {"far off centre", -1e300, 3, 2, ".......\n.......\n.......\n.......\n.......\n.......\n.......\n"},
  };
  for (const auto& c : cases) {
    TCanvasFixture f(7, 7);
    f.bmp.PutSimpleSphere(c.vx, c.vy, c.vr, Ink);
    EXPECT_EQ(Picture(f.bmp, Ink), c.picture) << c.name;
  }

  TCanvasFixture f(7, 7);
  f.bmp.FLastx = 4;  // a scene smaller than the raster cuts the disc
  f.bmp.FLasty = 4;
  // The disc around (4, 4) would reach rows and columns 2..6; the scene keeps 2..4.
  f.bmp.PutSimpleSphere(4, 4, 2, Ink);
  EXPECT_EQ(Picture(f.bmp, Ink), ".......\n.......\n...##..\n..###..\n..###..\n.......\n.......\n");
  f.bmp.FLastx = 50;  // and a scene larger than the raster is cut to it
  f.bmp.FLasty = 50;
  f.bmp.PutSimpleSphere(6, 6, 1, Ink);
  EXPECT_EQ(PixelsOf(f.bmp, Ink).count({6, 6}), 1u);
}

// Marks drawn into bands of rows, band by band, give the picture that whole
// marks give: overlapping squares and discs of several colours, some cut by
// the raster's edges, with bands cut between and through them.
TEST(TBitmap32, MarksDrawnInBandsOfRowsGiveTheWholePicture) {
  struct TMark {
    bool disc;
    double x, y, size;
  };
  const TMark marks[] = {{false, 3, 3, 5}, {true, 4, 5, 2}, {false, 5, 4, 4}, {true, 8, 1, 3},
                         {false, 0, 9, 5}, {true, 6, 8, 1}, {false, 9, 6, 1}, {true, 2, 2, 1.5}};
  // Draws every mark in order with colours 1, 2, …, so later marks cover earlier ones;
  // TRasterRows{a, b} limits drawing to rows a..b − 1, and {} draws all rows.
  const auto draw = [&](TBitmap32& bmp, TRasterRows rows) {
    IntColor colour = 1;
    for (const TMark& m : marks) {
      if (m.disc)
        bmp.PutSimpleSphere(m.x, m.y, m.size, colour++, rows);
      else
        bmp.PutSquare(static_cast<int32_t>(m.x), static_cast<int32_t>(m.y), static_cast<int32_t>(m.size), colour++, rows);
    }
  };
  TCanvasFixture whole(10, 10);
  draw(whole.bmp, {});
  for (const std::vector<int32_t>& cuts : {std::vector<int32_t>{0, 5, 10}, {0, 4, 10}, {0, 1, 2, 7, 10}, {0, 10}}) {
    TCanvasFixture banded(10, 10);
    // Each band redraws every mark in the same order, so each row sees the same overlaps as in the
    // whole picture.
    for (size_t b = 0; b + 1 < cuts.size(); ++b) draw(banded.bmp, TRasterRows{cuts[b], cuts[b + 1]});
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x)
        ASSERT_EQ(banded.bmp.fRows[y][x], whole.bmp.fRows[y][x]) << "at " << x << "," << y << " with " << cuts.size() - 1 << " bands";
  }
  // A band holds only its own rows.
  TCanvasFixture top(10, 10);
  draw(top.bmp, TRasterRows{0, 4});
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(top.bmp.fRows[4][x], 0u);
}

// The definition of the line: along the major axis every pixel from the start
// up to the end point (excluded); the minor coordinate is the exact one rounded
// to nearest, a tie going to the smaller coordinate. Evaluated only for the
// raster's own columns (rows), so that far-off end points stay cheap.
TPixelSet ReferenceLine(int x1, int y1, int x2, int y2, int width, int height) {
  TPixelSet set;
  // 64-bit differences, since the end points may span the whole int range.
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  // |dx| = |dy| counts as x-major, so diagonals step along x.
  const bool xmajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = xmajor ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return set;
  const int64_t a1 = xmajor ? x1 : y1, b1 = xmajor ? y1 : x1;
  const int64_t da = xmajor ? dx : dy, db = xmajor ? dy : dx;
  const int64_t alimit = xmajor ? width : height, blimit = xmajor ? height : width;
  for (int64_t a = 0; a < alimit; ++a) {
    // i is the step from the start along the major axis that reaches raster column (row) a; steps
    // outside 0..n − 1 are skipped, which leaves out the end point at step n.
    const int64_t i = da > 0 ? a - a1 : a1 - a;
    if (i < 0 || i >= n) continue;
    // b = b1 + db·i/n exactly; round(b) = floor((2·b·n + n) / 2n), less one at a tie.
    const __int128 twice = 2 * (__int128{b1} * n + __int128{db} * i) + n;
    const __int128 den = 2 * __int128{n};
    // Integer division rounds toward zero, so a negative inexact quotient is lowered by one to
    // floor it.
    __int128 b = twice / den - (twice % den != 0 && twice < 0 ? 1 : 0);
    // A zero remainder means b is exactly halfway, and the tie goes to the smaller value: (0, 0) →
    // (4, 2) at i = 1 has twice = 2 × 2 + 4 = 8 and den = 8, quotient 1, so b drops to 0.
    if (twice % den == 0) --b;
    if (b < 0 || b >= blimit) continue;
    set.insert(xmajor ? std::pair<int, int>{int(a), int(b)} : std::pair<int, int>{int(b), int(a)});
  }
  return set;
}

TPixelSet DrawLine(int x1, int y1, int x2, int y2, int width, int height) {
  TCanvasFixture f(width, height);
  // A width-1 line on a fresh black raster; returns its lit pixels.
  f.bmp.PutSimpleLine(x1, y1, x2, y2, 1, Ink);
  return PixelsOf(f.bmp, Ink);
}

TEST(TBitmap32, PutSimpleLineLeavesOutTheEndPoint) {
  // Zero length draws nothing; otherwise the start is lit and the end left out.
  EXPECT_TRUE(DrawLine(3, 3, 3, 3, 8, 8).empty());
  EXPECT_EQ(DrawLine(0, 0, 4, 0, 8, 8), (TPixelSet{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(DrawLine(2, 5, 2, 2, 8, 8), (TPixelSet{{2, 5}, {2, 4}, {2, 3}}));
  EXPECT_EQ(DrawLine(0, 0, 3, 3, 8, 8), (TPixelSet{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(DrawLine(7, 0, 4, 3, 8, 8), (TPixelSet{{7, 0}, {6, 1}, {5, 2}}));
}

TEST(TBitmap32, PutSimpleLineBreaksTiesTowardTheSmallerCoordinate) {
  // Along (0, 0) → (4, 2) the exact y is 0.5 at x = 1 and 1.5 at x = 3; both ties go down, to 0
  // and 1, in either direction.
  EXPECT_EQ(DrawLine(0, 0, 4, 2, 8, 8), (TPixelSet{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(DrawLine(4, 2, 0, 0, 8, 8), (TPixelSet{{4, 2}, {3, 1}, {2, 1}, {1, 0}}));
  EXPECT_EQ(DrawLine(0, 0, 2, 4, 8, 8), (TPixelSet{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(DrawLine(2, 4, 0, 0, 8, 8), (TPixelSet{{2, 4}, {1, 3}, {1, 2}, {0, 1}}));
}

TEST(TBitmap32, PutSimpleLineInEveryDirectionMatchesItsDefinition) {
  struct Case {
    const char* name;
    int dx, dy;
  };
  const Case cases[] = {
      {"east", 7, 0},           {"west", -7, 0},         {"south", 0, 7},        {"north", 0, -7},
      {"diagonal se", 6, 6},    {"diagonal nw", -6, -6}, {"diagonal ne", 6, -6}, {"diagonal sw", -6, 6},
      {"shallow ese", 7, 3},    {"shallow ene", 7, -3},  {"shallow wsw", -7, 3}, {"shallow wnw", -7, -3},
      {"steep sse", 3, 7},      {"steep ssw", -3, 7},    {"steep nne", 3, -7},   {"steep nnw", -3, -7},
      {"shallow 1 in 7", 7, 1}, {"steep 2 in 7", -2, 7},
  };
  for (const auto& c : cases) {
    const TPixelSet drawn = DrawLine(10, 10, 10 + c.dx, 10 + c.dy, 21, 21);
    EXPECT_EQ(drawn, ReferenceLine(10, 10, 10 + c.dx, 10 + c.dy, 21, 21)) << c.name;
    // max(|dx|, |dy|) pixels: one per major step, the end point excluded.
    EXPECT_EQ(drawn.size(), size_t(std::max(std::abs(c.dx), std::abs(c.dy)))) << c.name;
    EXPECT_EQ(drawn.count({10, 10}), 1u) << c.name;
    EXPECT_EQ(drawn.count({10 + c.dx, 10 + c.dy}), 0u) << c.name;
    // The reverse line lights the same pixels apart from the two end points.
    TPixelSet reverse = DrawLine(10 + c.dx, 10 + c.dy, 10, 10, 21, 21);
    reverse.erase({10 + c.dx, 10 + c.dy});
    reverse.insert({10, 10});
    EXPECT_EQ(reverse, drawn) << c.name;
  }
}

TEST(TBitmap32, PutSimpleLineClipsAnyCoordinates) {
  // Random segments partly outside a small raster.
  RandSeed(5);
  // A random integer in lo..hi from Random() in 0..1.
  const auto coord = [](int lo, int hi) { return lo + int(Random() * (hi - lo + 1)); };
  for (int k = 0; k < 300; ++k) {
    const int x1 = coord(-15, 35), y1 = coord(-15, 30), x2 = coord(-15, 35), y2 = coord(-15, 30);
    // End points up to 15 pixels beyond a 20 × 15 raster on every side.
    ASSERT_EQ(DrawLine(x1, y1, x2, y2, 20, 15), ReferenceLine(x1, y1, x2, y2, 20, 15))
        << x1 << "," << y1 << " -> " << x2 << "," << y2;
  }
  // And with both ends inside, which takes a walk of its own.
  for (int k = 0; k < 300; ++k) {
    const int x1 = coord(0, 19), y1 = coord(0, 14), x2 = coord(0, 19), y2 = coord(0, 14);
    ASSERT_EQ(DrawLine(x1, y1, x2, y2, 20, 15), ReferenceLine(x1, y1, x2, y2, 20, 15))
        << x1 << "," << y1 << " -> " << x2 << "," << y2;
  }
  // End points billions of pixels away, through and past the raster.
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
  };
  // Clipping must find the raster's pixels without overflow even across the whole int range, and
  // the last segment must draw nothing.
  const Case cases[] = {
      {"long horizontal", -2000000000, 5, 2000000000, 7},
      {"long vertical", 5, 2000000000, 6, -2000000000},
      {"whole int range diagonal", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
      {"steep through the corner", -1000000000, -2000000000, 1000000007, 2000000011},
      {"shallow, ends on the raster", -2147483000, 1073741000, 9, 3},
      {"misses the raster", -2000000000, -1900000000, 2000000000, -1800000000},
  };
  for (const auto& c : cases) {
    const TPixelSet drawn = DrawLine(c.x1, c.y1, c.x2, c.y2, 20, 15);
    EXPECT_EQ(drawn, ReferenceLine(c.x1, c.y1, c.x2, c.y2, 20, 15)) << c.name;
  }
  // The long horizontal segment crosses rows 5..7, inside the raster, so it must light pixels.
  EXPECT_FALSE(DrawLine(-2000000000, 5, 2000000000, 7, 20, 15).empty());
}

TEST(TExtendedColorMapRec, DrawMapOnCanvasSamplesZeroToOneAcrossTheStrip) {
  TExtendedColorMapRec map = StandardMap(cistFullSmoothing, false);
  TCanvasFixture f(265, 4);
  // A strip 265 wide and 3 high: column x gets value x / 264, so 33 → 0.125 and 264 → 1.
  map.DrawMapOnCanvas(f.bmp, 265, 3);
  EXPECT_EQ(f.bmp.fRows[0][0], 0xFF0000u);
  EXPECT_EQ(f.bmp.fRows[1][33], 0xFF0080u);  // 33 / 264 = 0.125
  EXPECT_EQ(f.bmp.fRows[1][66], 0xFF00FFu);  // 0.25
  EXPECT_EQ(f.bmp.fRows[1][264], 0x00FF00u);
  EXPECT_EQ(f.bmp.fRows[2][264], 0u);  // the line leaves out the last row
  EXPECT_EQ(f.bmp.fRows[3][100], 0u);
  // With cycles, value 1 wraps to 0 and the last column turns red.
  map.FWithCycles = true;
  map.DrawMapOnCanvas(f.bmp, 265, 3);
  EXPECT_EQ(f.bmp.fRows[0][264], 0xFF0000u);  // value 1 wraps to value 0

  TCanvasFixture one(3, 3);
  map.DrawMapOnCanvas(one.bmp, 1, 1);  // a one-pixel strip holds value 0
  EXPECT_EQ(PixelsOf(one.bmp, 0xFF0000), (TPixelSet{{0, 0}}));
}

// ---------------------------------------------------------------------------
// Circles, rectangles and sub-pixel lines

// The outline by its definition: pixels of the box whose centre lies inside
// the circle touching the box's outer edges, with a 4-neighbour outside it.
TPixelSet ReferenceCircle(int xcent, int ycent, int rad, int width, int height) {
  TPixelSet set;
  // The box starts at centre − rad + 1 and spans size = 2(rad − 1) pixels: rad 4 at 5 gives 2..7.
  const int64_t left = int64_t{xcent} - rad + 1, top = int64_t{ycent} - rad + 1, size = 2 * (int64_t{rad} - 1);
  const auto inside = [&](int64_t x, int64_t y) {
    // Offsets from the box's middle are doubled to stay in integers; a pixel is inside when it
    // lies within the circle whose diameter is size.
    const __int128 du = 2 * (x - left) - (size - 1), dv = 2 * (y - top) - (size - 1);
    return x >= left && x < left + size && y >= top && y < top + size && du * du + dv * dv <= __int128{size} * size;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (inside(x, y) && !(inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1)))
        set.insert({x, y});
  return set;
}

TEST(TBitmap32, PutSimpleCircleDrawsAThinRingInsideItsBox) {
  TCanvasFixture f(12, 12);
  f.bmp.PutSimpleCircle(5, 5, 1, Ink);  // an empty box
  EXPECT_TRUE(PixelsOf(f.bmp, Ink).empty());
  f.bmp.PutSimpleCircle(5, 5, 4, Ink);  // box 2..7: right and bottom edges excluded
  EXPECT_EQ(Picture(f.bmp, Ink),
            "............\n"
            "............\n"
            "...####.....\n"
            "..#....#....\n"
            "..#....#....\n"
            "..#....#....\n"
            "..#....#....\n"
            "...####.....\n"
            "............\n"
            "............\n"
            "............\n"
            "............\n");
}

TEST(TBitmap32, PutSimpleCircleMatchesItsDefinitionAndClips) {
  struct Case {
    const char* name;
    int xcent, ycent, rad;
  };
  const Case cases[] = {
      {"radius 2", 10, 10, 2},
      {"radius 3", 10, 10, 3},
      {"radius 9", 10, 10, 9},
      {"radius 20, cut", 4, 18, 20},
      {"off the raster", -30, 5, 10},
      {"huge, top arc", 12, 1000000005, 1000000000},
      {"largest radius", 0, 0, INT32_MAX},
  };
  for (const auto& c : cases) {
    TCanvasFixture f(25, 21);
    f.bmp.PutSimpleCircle(c.xcent, c.ycent, c.rad, Ink);
    // Each case, down to the top arc of a circle 2e9 across and the largest radius, must match the
    // definition within the 25 × 21 raster.
    EXPECT_EQ(PixelsOf(f.bmp, Ink), ReferenceCircle(c.xcent, c.ycent, c.rad, 25, 21)) << c.name;
  }
  // A whole ring touches all four sides of its box and is 8-connected.
  for (int rad = 2; rad <= 10; ++rad) {
    TCanvasFixture f(25, 25);
    f.bmp.PutSimpleCircle(12, 12, rad, Ink);
    const TPixelSet ring = PixelsOf(f.bmp, Ink);
    int minx = 99, maxx = -1, miny = 99, maxy = -1;
    for (const auto& [x, y] : ring) {
      minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
      int neighbours = 0;
      for (int ny = y - 1; ny <= y + 1; ++ny)
        for (int nx = x - 1; nx <= x + 1; ++nx) neighbours += (nx != x || ny != y) && ring.count({nx, ny});
      EXPECT_GE(neighbours, 2) << "radius " << rad << " at " << x << "," << y;
    }
    EXPECT_EQ(minx, 12 - rad + 1) << rad;
    EXPECT_EQ(maxx, 12 + rad - 2) << rad;
    EXPECT_EQ(miny, 12 - rad + 1) << rad;
    EXPECT_EQ(maxy, 12 + rad - 2) << rad;
  }
}

TEST(TBitmap32, PutSimpleRectDrawsTheOutlineInsideTheSceneMargin) {
  TCanvasFixture f(8, 7);
  // The outline of columns 1..5 and rows 1..4.
  f.bmp.PutSimpleRect(CreateMyRect(1, 5, 1, 4), Ink, 3);
  EXPECT_EQ(Picture(f.bmp, Ink),
            "........\n"
            ".#####..\n"
            ".#...#..\n"
            ".#...#..\n"
            ".#####..\n"
            "........\n"
            "........\n");
  // Sides on the scene's own border lie outside its 0.1-pixel margin.
  TCanvasFixture border(8, 7);
  border.bmp.PutSimpleRect(CreateMyRect(0, 7, 0, 6), Ink, 1);
  EXPECT_TRUE(PixelsOf(border.bmp, Ink).empty());
}

TEST(TBitmap32, PutCountedPointRoundsHalfToEvenInsideTheScene) {
  TCanvasFixture f(6, 6);
  // Half to even: 2.5 → 2, 3.5 → 4; 0.5 → 0 and −0.5 → 0, both inside the scene.
  f.bmp.PutCountedPoint(2.5, 3.5, Ink);
  f.bmp.PutCountedPoint(0.5, -0.5, Ink);
  f.bmp.FLastx = 3;
  f.bmp.PutCountedPoint(4.2, 1, Ink);  // outside the scene
  // NaN and huge coordinates draw nothing.
  f.bmp.PutCountedPoint(NAN, 1, Ink);
  f.bmp.PutCountedPoint(-1e300, 1e300, Ink);
  EXPECT_EQ(PixelsOf(f.bmp, Ink), (TPixelSet{{2, 4}, {0, 0}}));
}

TEST(TBitmap32, PutCountedLineWalksSixteenSixteenFixedPoint) {
  // Columns 1..10 at y = 0.45·x; the row advances at a fraction of 0.4375, so
  // column 1 (y = 0.45) is already in row 1. The end point (10, 4.5) rounds to
  // row 4 while the walk puts column 10 in row 5.
  const TPixelSet expected{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2},  {5, 2},
                           {6, 3}, {7, 3}, {8, 4}, {9, 4}, {10, 4}, {10, 5}};
  TCanvasFixture f(12, 12);
  // Drawing the segment backwards gives the same pixels, and the steep one the transposed set.
  f.bmp.PutCountedLine(0, 0, 10, 4.5, Ink);
  EXPECT_EQ(PixelsOf(f.bmp, Ink), expected);
  TCanvasFixture reverse(12, 12);
  reverse.bmp.PutCountedLine(10, 4.5, 0, 0, Ink);
  EXPECT_EQ(PixelsOf(reverse.bmp, Ink), expected);
  TCanvasFixture steep(12, 12);  // the same walk with x and y exchanged
  steep.bmp.PutCountedLine(0, 0, 4.5, 10, Ink);
  TPixelSet transposed;
  for (const auto& [x, y] : expected) transposed.insert({y, x});
  EXPECT_EQ(PixelsOf(steep.bmp, Ink), transposed);
}

TEST(TBitmap32, PutCountedLineShortAndOutsideSegments) {
  TCanvasFixture f(10, 5);
  f.bmp.PutCountedLine(3, 3, 3.9, 3.4, Ink);  // extent at most 1: end points only
  // (3.9, 3.4) rounds to (4, 3).
  EXPECT_EQ(PixelsOf(f.bmp, Ink), (TPixelSet{{3, 3}, {4, 3}}));

  TCanvasFixture wide(10, 5);
  wide.bmp.PutCountedLine(-5, 2, 30, 2, Ink);  // pixels outside the raster are left out
  EXPECT_EQ(Picture(wide.bmp, Ink), "..........\n..........\n##########\n..........\n..........\n");
  TCanvasFixture below(10, 5);
  below.bmp.PutCountedLine(0, 65538, 9, 65538, Ink);  // would wrap to row 2 in 32 bits
  below.bmp.PutCountedLine(-1e12, 1, 1e12, 1, Ink);
  below.bmp.PutCountedLine(0, NAN, 9, 1, Ink);  // only the valid end point
  EXPECT_EQ(PixelsOf(below.bmp, Ink), (TPixelSet{{9, 1}}));
}

TEST(TBitmap32, PutLineCutsToTheShrunkScene) {
  TCanvasFixture f(10, 5);
  f.bmp.FBegx = 2;
  f.bmp.FLastx = 7;
  // Cut to x 2.1..6.9, whose ends round to columns 2 and 7.
  f.bmp.PutLine(0, 2, 9, 2, Ink, false, false, false);  // cut to 2.1..6.9
  EXPECT_EQ(Picture(f.bmp, Ink), "..........\n..........\n..######..\n..........\n..........\n");
  f.bmp.FillAll(0);
  f.bmp.PutLine(0, 2, 9, 2, Ink, false, false, true);  // uncut: end points outside the scene are not plotted
  EXPECT_EQ(Picture(f.bmp, Ink), "..........\n..........\n.#########\n..........\n..........\n");
  f.bmp.FillAll(0);
  f.bmp.PutLine(0, 0.05, 9, 0.05, Ink, false, false, false);  // wholly outside the margin
  // A NaN end point draws nothing.
  f.bmp.PutLine(1, 1, NAN, 3, Ink, false, false, false);
  EXPECT_TRUE(PixelsOf(f.bmp, Ink).empty());

  // Segments running toward smaller coordinates are cut from their own end.
  struct Case {
    const char* name;
    double x1, y1, x2, y2;  // the segment
    double k1, k2;          // its part inside 0.1..8.9 × 0.1..3.9
  };
  // k1 and k2 are where the segment enters and leaves the box: from y = 9 toward y = −4 it meets y
  // = 3.9 at k = (9 − 3.9) / 13 and y = 0.1 at (9 − 0.1) / 13.
  const Case cases[] = {
      {"toward smaller y", 2, 9, 5, -4, (9 - 3.9) / 13, (9 - 0.1) / 13},
      {"toward smaller x", 12, 1, -3, 4, (12 - 8.9) / 15, (12 - 0.1) / 15},
      {"diagonal through two corners", 20, 20, -5, -5, (20 - 3.9) / 25, (20 - 0.1) / 25},
  };
  for (const auto& c : cases) {
    TCanvasFixture cut(10, 5);
    cut.bmp.PutLine(c.x1, c.y1, c.x2, c.y2, Ink, false, false, false);
    TCanvasFixture expected(10, 5);
    const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
    // The expected picture is the counted line between those two cut points.
    expected.bmp.PutCountedLine(c.x1 + c.k1 * dx, c.y1 + c.k1 * dy, c.x1 + c.k2 * dx, c.y1 + c.k2 * dy, Ink);
    EXPECT_EQ(Picture(cut.bmp, Ink), Picture(expected.bmp, Ink)) << c.name;
    EXPECT_FALSE(PixelsOf(cut.bmp, Ink).empty()) << c.name;
  }
}

TEST(TBitmap32, PutLineOnEdgeFadesOneSideIntoTheBackground) {
  // At y = 2.25 the position is 2.25 × 65536 + $8FFF: row 2, fraction 53247,
  // so the pixels take 53247/65536 of the ink above the line and the rest below.
  const IntColor inkAbove = 0x303030;  // round(255 × (1 − 53247/65536)) = 48
  const IntColor inkBelow = 0xCFCFCF;  // round(255 × (1 − 12288/65536)) = 207
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    bool edgeinleft;
    IntColor expected;
  };
  const Case cases[] = {
      {"running right, left side", 1, 2.25, 8, 2.25, true, inkAbove},
      {"running right, right side", 1, 2.25, 8, 2.25, false, inkBelow},
      {"running left, left side", 8, 2.25, 1, 2.25, true, inkBelow},
      {"running down, left side", 2.25, 1, 2.25, 8, true, inkBelow},
      {"running up, left side", 2.25, 8, 2.25, 1, true, inkAbove},
  };
  for (const auto& c : cases) {
    TBitmap32 bmp;
    bmp.SetSize(10, 10);
    bmp.FillAll(WhiteIntColor);
    // Black ink on white, faded on the side edgeinleft chooses; which side is left depends on the
    // direction the segment runs.
    bmp.PutLine(c.x1, c.y1, c.x2, c.y2, 0, true, c.edgeinleft, true);
    const bool horizontal = c.y1 == c.y2;
    TPixelSet expected;
    for (int i = 2; i <= 8; ++i) expected.insert(horizontal ? std::pair{i, 2} : std::pair{2, i});
    EXPECT_EQ(PixelsOf(bmp, c.expected), expected) << c.name;
    EXPECT_EQ(PixelsOf(bmp, WhiteIntColor).size(), 100u - expected.size()) << c.name;  // no end points
  }
}

TEST(TBitmap32, CylinderAndStretchCopyDrawNothing) {
  TCanvasFixture f(4, 4);
  TCanvasFixture other(4, 4);
  other.bmp.FillAll(Ink);
  // Neither call changes any pixel.
  f.bmp.PutCylinder(1, 1, 2, 3, 3, 2, 1, tSurface{});
  f.bmp.StretchCopyFromBitmap(0, 0, 4, 4, 1, other.bmp, 0, 0);
  EXPECT_EQ(PixelsOf(f.bmp, 0).size(), 16u);
}

// ---------------------------------------------------------------------------
// Whole-picture operations

// A raster whose pixels are given row by row.
std::unique_ptr<TBitmap32> RasterOf(int width, int height, const std::vector<IntColor>& pixels) {
  auto bmp = std::make_unique<TBitmap32>();
  bmp->SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp->fRows[y][x] = pixels[size_t(y * width + x)];
  return bmp;
}

std::vector<IntColor> PixelsIn(const TBitmap32& bmp) {
  std::vector<IntColor> pixels;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) pixels.push_back(bmp.fRows[y][x]);
  return pixels;
}

TEST(TBitmap32, MinimizeAveragesBlocksWithIntegerDivision) {
  auto bmp = RasterOf(5, 3,
                      {0xFF000001, 0x000002, 0x0A0000, 0x000000, 0x777777,  //
                       0x000002, 0x000002, 0x140000, 0x00FF00, 0x777777,    //
                       0x999999, 0x999999, 0x999999, 0x999999, 0x999999});
  bmp->FBegx = 1;
  // 2 × 2 blocks: 5 × 3 becomes 2 × 1, the odd last column and row are dropped, and the scene is
  // reset.
  bmp->Minimize(2);
  EXPECT_EQ(bmp->GetWidth(), 2);
  EXPECT_EQ(bmp->GetHeight(), 1);
  EXPECT_EQ(bmp->FBegx, 0);
  EXPECT_EQ(bmp->FLastx, 1);
  // (1 + 2 + 2 + 2) div 4 = 1 and the top byte is dropped; 30 div 4 = 7, 255 div 4 = 63.
  EXPECT_EQ(PixelsIn(*bmp), (std::vector<IntColor>{0x000001, 0x073F00}));

  TMessageRecorder rec;
  // A factor of 0 raises an assertion and leaves the raster as it was.
  bmp->Minimize(0);
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_EQ(bmp->GetWidth(), 2);
}

TEST(TBitmap32, StretchDrawMaximizeRepeatsEachPixelInABlock) {
  auto source = RasterOf(2, 2, {1, 2, 3, 4});
  TCanvasFixture f(7, 5);
  // The source rectangle is cut to 0..1 × 0..1.
  f.bmp.StretchDraw_Maximize(*source, -1, 0, 3, 5, 1, 1, 3);
  EXPECT_EQ(PixelsIn(f.bmp), (std::vector<IntColor>{0, 0, 0, 0, 0, 0, 0,  //
                                                    0, 1, 1, 1, 2, 2, 2,  //
                                                    0, 1, 1, 1, 2, 2, 2,  //
                                                    0, 1, 1, 1, 2, 2, 2,  //
                                                    0, 3, 3, 3, 4, 4, 4}));
  TCanvasFixture shifted(4, 2);
  shifted.bmp.StretchDraw_Maximize(*source, 0, 0, 2, 2, -2, -1, 2);  // blocks keep their place when cut
  // Pixel 1's block falls at columns −2..−1 and is lost; pixel 2's block covers columns 0..1 and
  // rows −1..0, so only row 0 shows it.
  EXPECT_EQ(PixelsIn(shifted.bmp), (std::vector<IntColor>{2, 2, 0, 0, 4, 4, 0, 0}));
}

TEST(TBitmap32, StretchDrawMinimizeAveragesSourceBlocks) {
  auto source = RasterOf(5, 4, {10, 20, 30,       40,       99,  //
                                30, 40, 50,       60,       99,  //
                                1,  1,  0xFF0000, 0xFF0000, 99,  //
                                1,  2,  0xFF0000, 0x010000, 99});
  TCanvasFixture f(4, 3);
  // The destination is 5 × 4 div 2 = 2 × 2.
  f.bmp.StretchDraw_Minimize(*source, 0, 0, 5, 4, 1, 1, 2);
  // Per-channel integer means from (1, 1): (10 + 20 + 30 + 40) / 4 = 25, (30 + 40 + 50 + 60) / 4 =
  // 45, (1 + 1 + 1 + 2) / 4 = 1, red (3 × 255 + 1) / 4 = 191 = 0xBF; column 4 is dropped.
  EXPECT_EQ(PixelsIn(f.bmp), (std::vector<IntColor>{0, 0, 0, 0,    //
                                                    0, 25, 45, 0,  //
                                                    0, 1, 0xBF0000, 0}));
  TCanvasFixture cut(1, 1);
  cut.bmp.StretchDraw_Minimize(*source, 0, 0, 5, 4, -1, 0, 2);  // the second block lands on (0, 0)
  EXPECT_EQ(cut.bmp.fRows[0][0], 45u);
}

TEST(TBitmap32, GetSubRectAndCreateFromBitmapCopyPixels) {
  auto bmp = RasterOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Columns −1..2 and rows 1..2 give a 4 × 2 raster with 0 where the source has no pixel.
  auto sub = bmp->GetSubRect(CreateMyRect(-1, 2, 1, 2));
  EXPECT_EQ(sub->GetWidth(), 4);
  EXPECT_EQ(sub->GetHeight(), 2);
  EXPECT_EQ(PixelsIn(*sub), (std::vector<IntColor>{0, 4, 5, 6, 0, 7, 8, 9}));
  // A rectangle wholly outside still gives its 2 × 1 size, in zeros.
  EXPECT_EQ(PixelsIn(*bmp->GetSubRect(CreateMyRect(5, 6, 0, 0))), (std::vector<IntColor>{0, 0}));

  auto copy = TBitmap32::CreateFromBitmap(*bmp);
  EXPECT_EQ(PixelsIn(*copy), PixelsIn(*bmp));
  // CreateFromBitmap copies the pixels, so writing to the copy leaves the original.
  copy->PutPoint(0, 0, 42);
  EXPECT_EQ(bmp->fRows[0][0], 1u);
}

TEST(TBitmap32, ImageMapsHoldByteZeroInRAndMarkPixelsWithoutColour) {
  TRegistryScope registry;
  auto bmp = RasterOf(2, 1, {0x00332211, CTranspIntCol});
  // Byte 0 goes to r, byte 1 to g and byte 2 to b; CTranspIntCol marks a pixel without colour,
  // giving tr 255.
  auto map = bmp->GetAsImageMap();
  EXPECT_EQ(registry.finder().ObjectsCount(), 2);  // the raster and the map
  const TImageMapCell& cell = map->FRows[0][0];
  EXPECT_EQ(cell.r, 0x11);
  EXPECT_EQ(cell.g, 0x22);
  EXPECT_EQ(cell.b, 0x33);
  EXPECT_EQ(cell.tr, 0);
  EXPECT_EQ(map->FRows[0][1].tr, 255);
  // The map is a registered object that logs its destruction.
  map.reset();
  EXPECT_EQ(registry.LogTexts(registry.finder().FullLogCount() - 1),
            (std::vector<std::string>{"Object destroyed: TImageMap"}));
}

TEST(TBitmap32, DifferencePicturesSubtractBytesAndSkipPixelsWithoutColour) {
  auto a = RasterOf(3, 1, {0x00102030, 0x00FFFFFF, CTranspIntCol});
  auto b = RasterOf(3, 1, {0x00201005, CTranspIntCol, 0});
  // Signed per-channel differences a − b: byte 0 gives 0x30 − 0x05 in r, byte 2 gives 0x10 − 0x20
  // = −16 in b. A pixel without colour in either raster gets tr 255.
  auto diff = a->GetDifferencePicture(*b);
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->FRows[0][0].r, 0x30 - 0x05);
  EXPECT_EQ(diff->FRows[0][0].g, 0x20 - 0x10);
  EXPECT_EQ(diff->FRows[0][0].b, 0x10 - 0x20);
  EXPECT_EQ(diff->FRows[0][0].tr, 0);
  EXPECT_EQ(diff->FRows[0][1].tr, 255);
  EXPECT_EQ(diff->FRows[0][2].tr, 255);

  auto absDiff = a->GetAbsDifferencePicture(*b);
  ASSERT_TRUE(absDiff);
  // Absolute differences go back into bytes: |0x30 − 0x05| = 0x2B in byte 0, 0x10 in bytes 1 and
  // 2; pixels without colour stay CTranspIntCol.
  EXPECT_EQ(PixelsIn(*absDiff), (std::vector<IntColor>{0x0010102B, CTranspIntCol, CTranspIntCol}));
  auto self = a->GetAbsDifferencePicture(*a);
  EXPECT_EQ(PixelsIn(*self), (std::vector<IntColor>{0, 0, CTranspIntCol}));

  auto other = RasterOf(1, 3, {0, 0, 0});
  // Rasters of different sizes give no picture.
  EXPECT_FALSE(a->GetDifferencePicture(*other));
  EXPECT_FALSE(a->GetAbsDifferencePicture(*other));
}

TEST(TBitmap32, RMSAgreementIsTheMeanSquaredDifferencePerValuedPixel) {
  auto a = RasterOf(3, 1, {0x000000, 0x010203, CTranspIntCol});
  auto b = RasterOf(3, 1, {0x000003, 0x010203, 0x123456});
  // Squared channel differences summed over pixels valued in both, divided by their number: pixel
  // 0 gives 3² = 9, pixel 1 gives 0, pixel 2 is skipped, so 9 / 2.
  EXPECT_DOUBLE_EQ(a->GetRMSAgreementWithOtherBitmap(*b), 9.0 / 2);
  auto blank1 = RasterOf(2, 1, {CTranspIntCol, CTranspIntCol});
  auto blank2 = RasterOf(2, 1, {CTranspIntCol, CTranspIntCol});
  // With no valued pixel at all the result is 1e50.
  EXPECT_EQ(blank1->GetRMSAgreementWithOtherBitmap(*blank2), 1e50);

  TMessageRecorder rec;
  auto small = RasterOf(1, 1, {0x000004});
  // Different sizes raise an assertion and compare the common 1 × 1 area: blue 0 against 4, 4² =
  // 16, whichever raster is first.
  EXPECT_DOUBLE_EQ(a->GetRMSAgreementWithOtherBitmap(*small), 16.0);  // only the common area
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_DOUBLE_EQ(small->GetRMSAgreementWithOtherBitmap(*a), 16.0);
  EXPECT_EQ(rec.AssertCount(), 2u);
}

TEST(TImageMap, SetSizeClearsAndAbsBitmapPutsRIntoByteTwo) {
  TImageMap map;
  map.SetSize(3, 1);
  // GetAbsBitmap puts |r| in byte 2, |g| in byte 1 and |b| in byte 0, each cut at 255, so {−300,
  // 5, −7} gives 0xFF0507 and INT32_MIN gives 0xFF; a cell with tr set becomes CTranspIntCol.
  map.FRows[0][0] = {-300, 5, -7, 0};
  map.FRows[0][1] = {1, 1, 1, 1};
  map.FRows[0][2] = {INT32_MIN, 0, 0, 0};
  auto bmp = map.GetAbsBitmap();
  EXPECT_EQ(PixelsIn(*bmp), (std::vector<IntColor>{0x00FF0507, CTranspIntCol, 0x00FF0000}));
  // SetSize clears the cells even at the same size.
  map.SetSize(3, 1);
  EXPECT_EQ(map.FRows[0][0].r, 0);
  EXPECT_EQ(map.GetWidth(), 3);
}

TEST(TImageMap, DifferenceMapSubtractsValuedCellsAndReportsSizeMismatch) {
  TImageMap a, b;
  a.SetSize(2, 2);
  b.SetSize(2, 2);
  a.FRows[0][0] = {10, 20, 30, 0};
  b.FRows[0][0] = {1, 25, 3, 0};
  b.FRows[1][1].tr = 1;
  // Cell by cell a − b; the cell marked tr 1 in b stays marked in the result.
  auto diff = a.GetDifferenceMap(b);
  EXPECT_EQ(diff->FRows[0][0].r, 9);
  EXPECT_EQ(diff->FRows[0][0].g, -5);
  EXPECT_EQ(diff->FRows[0][0].b, 27);
  EXPECT_EQ(diff->FRows[0][1].tr, 0);
  EXPECT_EQ(diff->FRows[1][1].tr, 1);

  TMessageRecorder rec;
  TImageMap small;
  small.SetSize(1, 2);
  // A size mismatch raises an assertion; the result takes a's size, cell (0, 0) holds 10 − 0 and
  // cells beyond the smaller map are marked tr 1.
  auto cut = a.GetDifferenceMap(small);
  EXPECT_EQ(rec.AssertCount(), 1u);
  EXPECT_EQ(cut->GetWidth(), 2);
  EXPECT_EQ(cut->FRows[0][0].r, 10);
  EXPECT_EQ(cut->FRows[0][1].tr, 1);  // beyond the smaller map
}

TEST(TBitmap32, NoiseAndSquaringChangeEveryChannel) {
  TCanvasFixture f(3, 2);
  f.bmp.FillAll(0x000F10FF);
  // Each channel is squared and cut at 255: 0x0F → 225 = 0xE1, 0x10 → 256 → 0xFF, 0xFF → 0xFF.
  f.bmp._RecountAsSqr();
  EXPECT_EQ(PixelsOf(f.bmp, 0x00E1FFFF).size(), 6u);  // 15² = 225; 16² and 255² are cut at 255

  // Noise 0 leaves every pixel.
  f.bmp._AddRandomNoise(0);
  EXPECT_EQ(PixelsOf(f.bmp, 0x00E1FFFF).size(), 6u);
  RandSeed(3);
  std::vector<IntColor> expected;
  for (int i = 0; i < 6; ++i) {
    Random();  // the draw that decides
    expected.push_back(RandomIntColor());
  }
  RandSeed(3);
  // At noise 1 the same seed replays the expectation: per pixel one deciding draw, then a whole
  // random colour replacing the pixel.
  f.bmp._AddRandomNoise(1);
  EXPECT_EQ(PixelsIn(f.bmp), expected);
}

// ---------------------------------------------------------------------------
// Picture files

void WriteFile(const std::string& filename, const std::vector<uint8_t>& bytes) {
  // Writes the bytes as they are, in binary mode.
  std::ofstream(filename, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(TBitmap32, JpegBytesAndFileHoldTheSamePicture) {
  TTempDir dir;
  TCanvasFixture f(32, 20);
  f.bmp.FillAll(0x2060A0);
  f.bmp.FillRect(CreateMyRect(16, 31, 0, 19), 0xFFFF00);  // whole blocks of one colour each
  const std::vector<uint8_t> bytes = f.bmp.GetAsJpeg();
  // GetAsJpeg gives the very bytes SaveToJPGFile writes.
  SaveToJPGFile(f.bmp, dir.file("map.jpg"));
  EXPECT_EQ(ReadFileBytes(dir.file("map.jpg")), std::string(bytes.begin(), bytes.end()));

  TBitmap32 loaded;
  loaded.LoadImageFromFile(dir.file("map.jpg"));
  ASSERT_EQ(loaded.GetWidth(), 32);
  ASSERT_EQ(loaded.GetHeight(), 20);
  // Lossy coding: each channel within 3 of the drawn colour, and a top byte of 0.
  for (const auto& [x, y, expected] : {std::tuple{0, 0, 0x2060A0u}, {8, 8, 0x2060A0u}, {24, 8, 0xFFFF00u}}) {
    const IntColor got = loaded.fRows[y][x];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(got >> shift & 0xFF), int(expected >> shift & 0xFF), 3) << x << "," << y;
    EXPECT_EQ(got >> 24, 0u);
  }

  TBitmap32 empty;
  // GetAsJpeg and SaveToJPGFile throw EInvalidGraphic for an empty raster, and the failed save
  // leaves the earlier file as it was.
  EXPECT_THROW(empty.GetAsJpeg(), EInvalidGraphic);
  EXPECT_THROW(SaveToJPGFile(empty, dir.file("map.jpg")), EInvalidGraphic);
  EXPECT_EQ(ReadFileBytes(dir.file("map.jpg")), std::string(bytes.begin(), bytes.end()));
}

TEST(TBitmap32, SaveToJPGFileReportsAPlaceThatCannotBeWritten) {
  TCanvasFixture f(4, 4);
  try {
    // A missing folder throws EFCreateError naming the path and the system's reason.
    SaveToJPGFile(f.bmp, "/nonexistent-folder/map.jpg");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Cannot create file \"/nonexistent-folder/map.jpg\". No such file or directory");
  }
}

TEST(TBitmap32, LoadImageFromFileReadsBitmapsAndResetsTheScene) {
  TTempDir dir;
  // A 3 × 2, 24-bit bitmap: loading takes its size and pixels, rebuilds the rows, resets the scene
  // and keeps BackColor.
  WriteFile(dir.file("p.bmp"), MakeBmp(3, 2, 24, {1, 2, 3, 4, 5, 0xFFFFFF}));
  TBitmap32 bmp;
  bmp.SetSize(7, 7);
  bmp.FBegx = 3;
  bmp.BackColor = 0x123456;
  bmp.LoadImageFromFile(dir.file("p.bmp"));
  EXPECT_EQ(PixelsIn(bmp), (std::vector<IntColor>{1, 2, 3, 4, 5, 0xFFFFFF}));
  EXPECT_EQ(bmp.fRows.size(), 2u);
  EXPECT_EQ(bmp.FBegx, 0);
  EXPECT_EQ(bmp.FLastx, 2);
  EXPECT_EQ(bmp.FMidy, 0.5);
  EXPECT_EQ(bmp.BackColor, 0x123456u);
}

TEST(TBitmap32, LoadImageFromFileLeavesTheRasterAsItWasOnFailure) {
  TTempDir dir;
  WriteFile(dir.file("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
  const std::vector<uint32_t> solid(12, 0x808080);
  // A JPEG cut to half its bytes.
  std::vector<uint8_t> cut = EncodeJpeg(solid.data(), 4, 4, 3);
  cut.resize(cut.size() / 2);
  WriteFile(dir.file("cut.jpg"), cut);
  // A 3 × 2 bitmap less its last byte.
  std::vector<uint8_t> shortBmp = MakeBmp(3, 2, 24, std::vector<uint32_t>(6));
  shortBmp.pop_back();
  WriteFile(dir.file("short.bmp"), shortBmp);
  // One pixel wider than the largest row allowed.
  WriteFile(dir.file("wide.bmp"), MakeBmp(maxrowsize + 2, 1, 24, std::vector<uint32_t>(maxrowsize + 2)));
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"missing", dir.file("none.bmp"), "Cannot open file \"" + dir.file("none.bmp") + "\". No such file or directory"},
      {"text", dir.file("text.jpg"), "Unknown picture file format"},
      {"cut JPEG", dir.file("cut.jpg"), "JPEG error: Premature end of JPEG file"},
      {"short bitmap", dir.file("short.bmp"), "Bitmap image is not valid"},
      {"wider than a row", dir.file("wide.bmp"), "Picture is wider than 100001 pixels"},
  };
  for (const auto& c : cases) {
    TCanvasFixture f(2, 2);
    f.bmp.PutPoint(1, 1, Ink);
    try {
      f.bmp.LoadImageFromFile(c.file);
      ADD_FAILURE() << c.name << " was loaded";
    } catch (const EBaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    // Each failure throws an EBaseError with its message and leaves the 2 × 2 picture, with its
    // one ink pixel, unchanged.
    EXPECT_EQ(Picture(f.bmp, Ink), "..\n.#\n") << c.name;
  }
}

}  // namespace

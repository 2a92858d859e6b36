#include "bitmap32_u.h"

#include <bit>
#include <cmath>

#include "GeneralHelpers_u.h"

static_assert(std::endian::native == std::endian::little, "IntColor's byte view assumes a little-endian machine");
static_assert(sizeof(ColorRec) == sizeof(IntColor));

TColorMapRec StandColorMapRec;

// ---------------------------------------------------------------------------
// Colour values

ColorRec ToColorRec(IntColor col) { return std::bit_cast<ColorRec>(col); }

IntColor FromColorRec(ColorRec rec) { return std::bit_cast<IntColor>(rec); }

TColor IntToTColor(IntColor col) { return (col & 0x00FF00) | ((col >> 16) & 0xFF) | ((col & 0xFF) << 16); }

IntColor TColorToInt(TColor col) { return (col & 0x00FF00) | ((col >> 16) & 0xFF) | ((col & 0xFF) << 16); }

fColor IntColorToF(IntColor col) {
  const ColorRec rec = ToColorRec(col);
  return fColor{rec.red / 255.0, rec.green / 255.0, rec.blue / 255.0};
}

IntColor FColorToInt(fColor col) {
  double* const channels[] = {&col.red, &col.green, &col.blue};
  for (double* c : channels) {
    if (*c > 1) *c = 1;
    if (*c < 0) *c = 0;
  }
  if (std::isnan(col.red) || std::isnan(col.green) || std::isnan(col.blue)) return 0;
  return FromColorRec(ColorRec{static_cast<uint8_t>(RoundToEven(col.blue * 255)),
                               static_cast<uint8_t>(RoundToEven(col.green * 255)),
                               static_cast<uint8_t>(RoundToEven(col.red * 255)), 0});
}

IntColor ColorFromSurface(const tSurface& surf) { return FColorToInt(surf.ambient); }

namespace {

uint8_t MixByte(uint8_t b1, uint8_t b2, double kcolor1, double kcolor2) {
  double v = b1 * kcolor1 + b2 * kcolor2;
  // No caller passes a weight outside 0..1; such a weight must still give a byte.
  if (!(v > 0)) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint8_t>(RoundToEven(v));
}

}  // namespace

IntColor MixIntColors(IntColor col1, IntColor col2, double kcolor1) {
  const double kcolor2 = 1 - kcolor1;
  const ColorRec a = ToColorRec(col1);
  const ColorRec b = ToColorRec(col2);
  return FromColorRec(ColorRec{MixByte(a.blue, b.blue, kcolor1, kcolor2), MixByte(a.green, b.green, kcolor1, kcolor2),
                               MixByte(a.red, b.red, kcolor1, kcolor2), 0});
}

IntColor RandomIntColor() {
  const auto draw = [] { return static_cast<uint8_t>(std::floor(Random() * 256)); };
  const uint8_t blue = draw();
  const uint8_t green = draw();
  const uint8_t red = draw();
  return FromColorRec(ColorRec{blue, green, red, 0});
}

fColor WhiteColor() { return fColor{1, 1, 1}; }

fColor fColor::GetHighColor() const {
  double max = red;
  if (green > max) max = green;
  if (blue > max) max = blue;
  if (Equal(0, max)) return WhiteColor();
  return fColor{red / max, green / max, blue / max};
}

// ---------------------------------------------------------------------------
// Colour ramps

namespace {

using TRangeInts = std::array<IntColor, CommonColorIntervalsCount>;
using TRangeFloats = std::array<fColor, CommonColorIntervalsCount>;

constexpr TColor StandardTColors[CommonColorIntervalsCount] = {0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x00FF00};

// Stores the five colours when they differ from the current ones.
bool SetRangeColors(const TRangeInts& newcolors, TRangeInts& rangeintcolors, TRangeFloats& rangecolors) {
  if (newcolors == rangeintcolors) return false;
  rangeintcolors = newcolors;
  for (int i = 0; i < CommonColorIntervalsCount; ++i) rangecolors[i] = IntColorToF(rangeintcolors[i]);
  return true;
}

template <class TItem, class TConvert>
bool DefineColors(std::span<const TItem> items, TConvert convert, TRangeInts& rangeintcolors,
                  TRangeFloats& rangecolors) {
  MY_ASSERT(items.size() >= CommonColorIntervalsCount);
  if (items.size() < CommonColorIntervalsCount) return false;
  TRangeInts newcolors;
  for (int i = 0; i < CommonColorIntervalsCount; ++i) newcolors[i] = convert(items[i]);
  return SetRangeColors(newcolors, rangeintcolors, rangecolors);
}

double ClampToUnit(double val) {
  if (val > 1) val = 1;
  if (val < 0) val = 0;
  return val;
}

struct TQuarter {
  int index;
  double t;  // position inside the quarter, 0..1
};

// Each bound belongs to the lower quarter: 0.25 is quarter 0 with t = 1.
TQuarter PickQuarter(double val) {
  if (val <= 0.25) return {0, val * 4};
  if (val <= 0.5) return {1, (val - 0.25) * 4};
  if (val <= 0.75) return {2, (val - 0.5) * 4};
  return {3, (val - 0.75) * 4};
}

fColor Interpolate(const TRangeFloats& rangecolors, TQuarter q) {
  const fColor& c0 = rangecolors[q.index];
  const fColor& c1 = rangecolors[q.index + 1];
  return fColor{(1 - q.t) * c0.red + q.t * c1.red, (1 - q.t) * c0.green + q.t * c1.green,
                (1 - q.t) * c0.blue + q.t * c1.blue};
}

// The factor is a hair below 5 so that 1 still falls into the last of five
// bands. It is held and multiplied in 80-bit precision (long double on x86-64):
// in 64 bits a few values right next to a band edge would change band.
constexpr long double FiveBandsFactor = 4.9999999999L;

// Band 0..4 of a value in 0..1; a value that is not a number gives band 0.
int FiveBandIndex(double val) {
  const long double scaled = std::floor(val * FiveBandsFactor);
  if (!(scaled > 0)) return 0;
  if (scaled > 4) return 4;
  return static_cast<int>(scaled);
}

// The middle of one of five equal steps of t: 0.1, 0.3, 0.5, 0.7 or 0.9.
double CheckVal5Intervals(double t) {
  return static_cast<double>((static_cast<long double>(FiveBandIndex(t)) + 0.5L) * 0.2L);
}

}  // namespace

void TColorMapRec::SetStandMap() { DefineColorsRangeByTColors(StandardTColors); }

bool TColorMapRec::DefineColorsRangeByTColors(std::span<const TColor> newrangecolors) {
  return DefineColors(newrangecolors, TColorToInt, rangeintcolors, rangecolors);
}

fColor TColorMapRec::GetFColorFromRange(double val) const { return Interpolate(rangecolors, PickQuarter(ClampToUnit(val))); }

IntColor TColorMapRec::GetColorFromRange(double val) const { return FColorToInt(GetFColorFromRange(val)); }

void TExtendedColorMapRec::SetStandMap() { DefineColorsRangeByTColors(StandardTColors); }

bool TExtendedColorMapRec::DefineColorsRangeByTColors(std::span<const TColor> newrangecolors) {
  if (!DefineColors(newrangecolors, TColorToInt, rangeintcolors, rangecolors)) return false;
  FSmothingType = cistFullSmoothing;
  return true;
}

bool TExtendedColorMapRec::DefineColorsRangesBySurfaces(std::span<const tSurface> newrangesurfaces) {
  if (!DefineColors(newrangesurfaces, ColorFromSurface, rangeintcolors, rangecolors)) return false;
  FSmothingType = cistFullSmoothing;
  return true;
}

fColor TExtendedColorMapRec::GetFColorFromRange(double val) const {
  val = FWithCycles ? val - std::floor(val) : ClampToUnit(val);
  if (FSmothingType == cistNoSmoothing) return rangecolors[FiveBandIndex(val)];
  TQuarter quarter = PickQuarter(val);
  if (FSmothingType == cist5Subintervals) quarter.t = CheckVal5Intervals(quarter.t);
  return Interpolate(rangecolors, quarter);
}

IntColor TExtendedColorMapRec::GetColorFromRange(double val) const { return FColorToInt(GetFColorFromRange(val)); }

// ---------------------------------------------------------------------------
// Value scaling

void TStandardValuesRecountRec::InitAsClear() {
  ValAdd = 0;
  ValK = 1;
}

void TStandardValuesRecountRec::SetIntervals(double newbeg, double newlast) {
  const double diff = newlast - newbeg;
  if (diff == 0) throw EZeroDivide();
  ValK = 1 / diff;
  ValAdd = -newbeg * ValK;
}

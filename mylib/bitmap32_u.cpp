#include "bitmap32_u.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "BmpFile_u.h"
#include "GeneralHelpers_u.h"
#include "JpegFile_u.h"
#include "custommanagers_u.h"

static_assert(std::endian::native == std::endian::little, "IntColor's byte view assumes a little-endian machine");
static_assert(sizeof(ColorRec) == sizeof(IntColor));

TColorMapRec StandColorMapRec;

// ---------------------------------------------------------------------------
// Colour values

ColorRec ToColorRec(IntColor col) { return std::bit_cast<ColorRec>(col); }

IntColor FromColorRec(ColorRec rec) { return std::bit_cast<IntColor>(rec); }

namespace {

// 0x00RRGGBB and 0x00BBGGRR differ only in the places of red and blue.
uint32_t SwapRedAndBlue(uint32_t col) { return (col & 0x00FF00) | ((col >> 16) & 0xFF) | ((col & 0xFF) << 16); }

// Above 1 becomes 1, then below 0 becomes 0; a NaN stays a NaN.
double ClampToUnit(double val) {
  if (val > 1) val = 1;
  if (val < 0) val = 0;
  return val;
}

}  // namespace

TColor IntToTColor(IntColor col) { return SwapRedAndBlue(col); }

IntColor TColorToInt(TColor col) { return SwapRedAndBlue(col); }

fColor IntColorToF(IntColor col) {
  const ColorRec rec = ToColorRec(col);
  return fColor{rec.red / 255.0, rec.green / 255.0, rec.blue / 255.0};
}

IntColor FColorToInt(fColor col) {
  const double red = ClampToUnit(col.red), green = ClampToUnit(col.green), blue = ClampToUnit(col.blue);
  if (std::isnan(red) || std::isnan(green) || std::isnan(blue)) return 0;
  return FromColorRec(ColorRec{static_cast<uint8_t>(RoundToEven(blue * 255)),
                               static_cast<uint8_t>(RoundToEven(green * 255)),
                               static_cast<uint8_t>(RoundToEven(red * 255)), 0});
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
// bands. The band arithmetic runs in 80-bit precision (long double on x86-64),
// which makes the twenty-colour steps the doubles nearest to 0.3 and 0.7; in
// 64 bits they come out one unit in the last place higher.
constexpr long double FiveBandsFactor = 4.9999999999L;

// Band 0..4 of a value in 0..1; a value that is not a number gives band 0.
int FiveBandIndex(double val) {
  const long double scaled = std::floor(val * FiveBandsFactor);
  if (!(scaled > 0)) return 0;
  if (scaled > 4) return 4;
  return static_cast<int>(scaled);
}

// The middle of band 0..4 of five equal steps: 0.1, 0.3, 0.5, 0.7 or 0.9.
double BandMiddle(int band) { return static_cast<double>((static_cast<long double>(band) + 0.5L) * 0.2L); }

double CheckVal5Intervals(double t) { return BandMiddle(FiveBandIndex(t)); }

}  // namespace

void TColorMapRec::SetStandMap() { DefineColorsRangeByTColors(StandardTColors); }

bool TColorMapRec::DefineColorsRangeByTColors(std::span<const TColor> newrangecolors) {
  return DefineColors(newrangecolors, TColorToInt, rangeintcolors, rangecolors);
}

fColor TColorMapRec::GetFColorFromRange(double val) const {
  return Interpolate(rangecolors, PickQuarter(ClampToUnit(val)));
}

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

namespace {

// The smallest double of each band 1..4. The band only grows with the value
// (the product with the factor rounds monotonically), so each start is found
// by stepping from the quotient, at most a few doubles away.
const std::array<double, 4>& BandStarts() {
  static const std::array<double, 4> starts = [] {
    std::array<double, 4> result{};
    for (int band = 1; band <= 4; ++band) {
      double v = static_cast<double>(band / FiveBandsFactor);
      while (FiveBandIndex(v) >= band) v = std::nextafter(v, -1.0);
      while (FiveBandIndex(v) < band) v = std::nextafter(v, 2.0);
      result[static_cast<size_t>(band - 1)] = v;
    }
    return result;
  }();
  return starts;
}

// FiveBandIndex of a number that is not negative.
int BandOfPlace(double val) {
  int band = 0;
  for (const double start : BandStarts()) band += val >= start;
  return band;
}

// Whether the values from lo up to, not including, hi lie in one band.
bool OneBand(double lo, double hi) {
  for (const double start : BandStarts())
    if (lo < start && start < hi) return false;
  return true;
}

// Whether the smooth ramp keeps a channel's byte for every t in [t0, t1) of
// the quarter that runs from byte a to byte b. With a = A / 255 and
// b = B / 255, 255 × ((1 − t) × a + t × b) is A + t × (B − A) up to a few units
// in the last place (the ramp's rounding); at the two ends this is exact, and
// it is linear in between. The byte is kept when both ends lie well inside one
// rounding interval; the margin is a thousand times the rounding errors.
bool KeepsByte(uint8_t a, uint8_t b, double t0, double t1, uint8_t& byte) {
  constexpr double margin = 1e-9;
  const double e0 = a + t0 * (b - a), e1 = a + t1 * (b - a);
  const double low = std::min(e0, e1), high = std::max(e0, e1);  // both in 0..255
  const int nearest = static_cast<int>(low + 0.5);
  if (!(low > nearest - 0.5 + margin && high < nearest + 0.5 - margin)) return false;
  byte = static_cast<uint8_t>(nearest);
  return true;
}

// The smooth ramp reads the floating colours, KeepsByte the bytes: they must
// agree (they always do unless the record was written field by field).
bool FloatsMatchBytes(const TExtendedColorMapRec& map) {
  for (int i = 0; i < CommonColorIntervalsCount; ++i) {
    const fColor f = IntColorToF(map.rangeintcolors[static_cast<size_t>(i)]);
    const fColor& g = map.rangecolors[static_cast<size_t>(i)];
    if (f.red != g.red || f.green != g.green || f.blue != g.blue) return false;
  }
  return true;
}

// The extended record that gives the plain record's colours.
TExtendedColorMapRec SmoothRecord(const TColorMapRec& map) {
  TExtendedColorMapRec smooth;
  smooth.rangeintcolors = map.rangeintcolors;
  smooth.rangecolors = map.rangecolors;
  smooth.FSmothingType = cistFullSmoothing;
  return smooth;
}

}  // namespace

// A bucket [lo, hi) inside one quarter q has t = 4 × (place − q / 4) from
// t0 = 4 × (lo − q / 4) up to t1 = 4 × (hi − q / 4), all exact (the bucket
// bounds are multiples of 1 / CBucketCount, and place − q / 4 is exact for a
// place in quarter q). A bucket that starts at a quarter's end holds the
// last place of one quarter and the first ones of the next.
TRampColorLookup::TRampColorLookup(const TExtendedColorMapRec& map) : FWithCycles(map.FWithCycles), FUnitMap(map) {
  FUnitMap.FWithCycles = false;
  FBucketColors.fill(CTranspIntCol);
  const TColorIntervalsSmoothingType smoothing = FUnitMap.FSmothingType;
  if (smoothing != cistNoSmoothing && smoothing != cist5Subintervals && !FloatsMatchBytes(FUnitMap)) return;
  // The five or twenty colours of the flat ramps.
  std::array<IntColor, 4 * CommonColorIntervalsCount> flat{};
  for (int q = 0; q < 4; ++q)
    for (int band = 0; band < CommonColorIntervalsCount; ++band)
      flat[static_cast<size_t>(q * CommonColorIntervalsCount + band)] =
          smoothing == cistNoSmoothing ? FColorToInt(FUnitMap.rangecolors[static_cast<size_t>(band)])
                                       : FColorToInt(Interpolate(FUnitMap.rangecolors, TQuarter{q, BandMiddle(band)}));
  constexpr int quarterBuckets = CBucketCount / 4;
  for (int i = 0; i < CBucketCount; ++i) {
    const double lo = static_cast<double>(i) / CBucketCount, hi = static_cast<double>(i + 1) / CBucketCount;
    IntColor& entry = FBucketColors[static_cast<size_t>(i)];
    if (smoothing == cistNoSmoothing) {
      if (OneBand(lo, hi)) entry = flat[static_cast<size_t>(BandOfPlace(lo))];
      continue;
    }
    if (i % quarterBuckets == 0 && i > 0) continue;
    const int q = i / quarterBuckets;
    const double t0 = (lo - 0.25 * q) * 4, t1 = (hi - 0.25 * q) * 4;
    if (smoothing == cist5Subintervals) {
      if (OneBand(t0, t1)) entry = flat[static_cast<size_t>(q * CommonColorIntervalsCount + BandOfPlace(t0))];
      continue;
    }
    const ColorRec c0 = ToColorRec(FUnitMap.rangeintcolors[static_cast<size_t>(q)]);
    const ColorRec c1 = ToColorRec(FUnitMap.rangeintcolors[static_cast<size_t>(q) + 1]);
    ColorRec col;
    if (KeepsByte(c0.red, c1.red, t0, t1, col.red) && KeepsByte(c0.green, c1.green, t0, t1, col.green) &&
        KeepsByte(c0.blue, c1.blue, t0, t1, col.blue))
      entry = FromColorRec(col);
  }
  FBucketColors[CBucketCount] = FUnitMap.GetColorFromRange(1);
}

TRampColorLookup::TRampColorLookup(const TColorMapRec& map) : TRampColorLookup(SmoothRecord(map)) {}

bool TRampColorLookup::Matches(const TExtendedColorMapRec& map) const {
  const auto sameBits = [](const fColor& a, const fColor& b) {
    return std::bit_cast<uint64_t>(a.red) == std::bit_cast<uint64_t>(b.red) &&
           std::bit_cast<uint64_t>(a.green) == std::bit_cast<uint64_t>(b.green) &&
           std::bit_cast<uint64_t>(a.blue) == std::bit_cast<uint64_t>(b.blue);
  };
  for (int i = 0; i < CommonColorIntervalsCount; ++i)
    if (!sameBits(map.rangecolors[static_cast<size_t>(i)], FUnitMap.rangecolors[static_cast<size_t>(i)])) return false;
  return map.rangeintcolors == FUnitMap.rangeintcolors && map.FWithCycles == FWithCycles &&
         map.FSmothingType == FUnitMap.FSmothingType;
}

bool TRampColorLookup::Matches(const TColorMapRec& map) const { return Matches(SmoothRecord(map)); }

void TExtendedColorMapRec::DrawMapOnCanvas(TBitmap32& canvas, int32_t imagewidth, int32_t imageheight) const {
  if (imagewidth < 1 || imageheight < 1) return;
  for (int32_t q = 0; q < imagewidth; ++q) {
    const double val = imagewidth > 1 ? static_cast<double>(q) / (imagewidth - 1) : 0;
    // The colour would pass through TColor and back; for a plain RGB value that
    // changes nothing.
    const IntColor col = GetColorFromRange(val);
    canvas.PutPoint(q, 0, col);
    canvas.PutSimpleLine(q, 0, q, imageheight - 1, 1, col);
  }
}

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

// ---------------------------------------------------------------------------
// Rectangles

void TMyRect::SetVals(int32_t newbegx, int32_t newlastx, int32_t newbegy, int32_t newlasty) {
  Begx = newbegx;
  Lastx = newlastx;
  Begy = newbegy;
  Lasty = newlasty;
}

TMyRect CreateMyRect(int32_t begx, int32_t lastx, int32_t begy, int32_t lasty) {
  TMyRect rect;
  rect.SetVals(begx, lastx, begy, lasty);
  return rect;
}

// ---------------------------------------------------------------------------
// The raster: size and rows

namespace {

int32_t CheckedSize(int32_t value, int32_t limit) {
  MY_ASSERT(value >= 0 && value <= limit);
  return std::clamp(value, 0, limit);
}

constexpr int32_t maxRasterWidth = maxrowsize + 1;
constexpr int32_t maxRasterHeight = INT32_MAX;

// v, already floored, as an integer clamped to lo..hi; v is never a NaN here.
int64_t ClampToInt(double v, int64_t lo, int64_t hi) {
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

}  // namespace

TBitmap32::TBitmap32() {
  if (ProjectGarbageFinder) ProjectGarbageFinder->ObjectCreated(this, "TBitmap32");
}

TBitmap32::~TBitmap32() {
  if (ProjectGarbageFinder) ProjectGarbageFinder->ObjectDestroyed(this, "TBitmap32");
}

void TBitmap32::SetSize(int32_t newwidth, int32_t newheight) {
  newwidth = CheckedSize(newwidth, maxRasterWidth);
  newheight = CheckedSize(newheight, maxRasterHeight);
  if (newwidth == FWidth && newheight == FHeight) return;
  ResizePixels(newwidth, newheight);
  ResetSceneX();
  ResetSceneY();
}

void TBitmap32::SetWidth(int32_t Value) {
  Value = CheckedSize(Value, maxRasterWidth);
  if (Value == FWidth) return;
  ResizePixels(Value, FHeight);
  ResetSceneX();
}

void TBitmap32::SetHeight(int32_t Value) {
  Value = CheckedSize(Value, maxRasterHeight);
  if (Value == FHeight) return;
  ResizePixels(FWidth, Value);
  ResetSceneY();
}

void TBitmap32::UpdateRows() {
  fRows.resize(static_cast<size_t>(FHeight));
  for (size_t y = 0; y < fRows.size(); ++y) fRows[y] = FPixels.data() + y * static_cast<size_t>(FWidth);
}

void TBitmap32::AssignOther(const TBitmap32& otherbitmap) {
  if (&otherbitmap != this) {
    std::vector<IntColor> pixels = otherbitmap.FPixels;
    fRows.reserve(static_cast<size_t>(otherbitmap.FHeight));
    FPixels.swap(pixels);
    FWidth = otherbitmap.FWidth;
    FHeight = otherbitmap.FHeight;
    UpdateRows();
  }
  ResetSceneX();
  ResetSceneY();
}

void TBitmap32::ResizePixels(int32_t newwidth, int32_t newheight) {
  // Everything that may fail is allocated before anything changes.
  std::vector<IntColor> pixels(static_cast<size_t>(newwidth) * static_cast<size_t>(newheight));
  fRows.reserve(static_cast<size_t>(newheight));
  const size_t keepWidth = static_cast<size_t>(std::min(FWidth, newwidth));
  const int32_t keepHeight = std::min(FHeight, newheight);
  for (int32_t y = 0; y < keepHeight; ++y)
    std::copy_n(FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth), keepWidth,
                pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(newwidth));
  FPixels.swap(pixels);
  FWidth = newwidth;
  FHeight = newheight;
  UpdateRows();
}

void TBitmap32::ResetSceneX() {
  FBegx = 0;
  FLastx = FWidth - 1;
  FMidx = (FWidth - 1) * 0.5;
}

void TBitmap32::ResetSceneY() {
  FBegy = 0;
  FLasty = FHeight - 1;
  FMidy = (FHeight - 1) * 0.5;
}

TMyRect TBitmap32::SceneInRaster() const {
  return CreateMyRect(std::max(FBegx, 0), std::min(FLastx, FWidth - 1), std::max(FBegy, 0),
                      std::min(FLasty, FHeight - 1));
}

// ---------------------------------------------------------------------------
// The raster: filling and primitives

void TBitmap32::FillBlock(int64_t begx, int64_t lastx, int64_t begy, int64_t lasty, IntColor col) {
  if (begx > lastx || begy > lasty) return;
  const size_t width = static_cast<size_t>(FWidth);
  const size_t runLength = static_cast<size_t>(lastx - begx + 1);
  IntColor* const pixels = FPixels.data();
  if (runLength == width) {
    std::fill_n(pixels + static_cast<size_t>(begy) * width, runLength * static_cast<size_t>(lasty - begy + 1), col);
    return;
  }
  for (int64_t y = begy; y <= lasty; ++y)
    std::fill_n(pixels + static_cast<size_t>(y) * width + static_cast<size_t>(begx), runLength, col);
}

void TBitmap32::Clear() {
  const TMyRect scene = SceneInRaster();
  FillBlock(scene.Begx, scene.Lastx, scene.Begy, scene.Lasty, BackColor);
}

void TBitmap32::FillRect(const TMyRect& rect, IntColor col) {
  if (rect.Begx > rect.Lastx || rect.Begy > rect.Lasty) return;
  MY_ASSERT(rect.Begx >= 0 && rect.Lastx < FWidth && rect.Begy >= 0 && rect.Lasty < FHeight);
  FillBlock(std::max(rect.Begx, 0), std::min(rect.Lastx, FWidth - 1), std::max(rect.Begy, 0),
            std::min(rect.Lasty, FHeight - 1), col);
}

void TBitmap32::FillAll(IntColor col) { std::fill(FPixels.begin(), FPixels.end(), col); }

void TBitmap32::CheckXYRanges(int32_t& begx, int32_t& lastx, int32_t& begy, int32_t& lasty) const {
  if (begx < 0) begx = 0;
  if (lastx >= FWidth) lastx = FWidth - 1;
  if (begy < 0) begy = 0;
  if (lasty >= FHeight) lasty = FHeight - 1;
}

void TBitmap32::PutPoint(int32_t x, int32_t y, IntColor col) {
  if (x < 0 || x >= FWidth || y < 0 || y >= FHeight) return;
  Row(y)[x] = col;
}

void TBitmap32::PutSquareCut(int32_t xcent, int32_t ycent, int32_t sqsize, IntColor col, TRasterRows rows) {
  const int64_t half = sqsize / 2;
  const int64_t begx = int64_t{xcent} - half;
  const int64_t begy = int64_t{ycent} - half;
  const int64_t lastx = begx + sqsize - 1;
  const int64_t lasty = begy + sqsize - 1;
  FillBlock(std::max<int64_t>(begx, 0), std::min<int64_t>(lastx, FWidth - 1), std::max<int64_t>({begy, 0, rows.Beg}),
            std::min<int64_t>({lasty, FHeight - 1, int64_t{rows.End} - 1}), col);
}

void TBitmap32::PutSimpleSphere(double vx, double vy, double vr, IntColor col, TRasterRows rows) {
  if (!(vr >= 1) || !std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vr)) return;
  TMyRect clip = SceneInRaster();
  clip.Begy = std::max(clip.Begy, rows.Beg);
  clip.Lasty = static_cast<int32_t>(std::min<int64_t>(clip.Lasty, int64_t{rows.End} - 1));
  const double R = vr + 0.5;
  const double R2 = R * R;
  // truncup(v) = floor(v) + 1 and truncdown(v) = floor(v), cut to the scene.
  const int64_t begy = ClampToInt(std::floor(vy - R) + 1, clip.Begy, int64_t{clip.Lasty} + 1);
  const int64_t lasty = ClampToInt(std::floor(vy + R), int64_t{clip.Begy} - 1, clip.Lasty);
  for (int64_t q = begy; q <= lasty; ++q) {
    const double dq = static_cast<double>(q) - vy;
    const double w = SafeSqrt(R2 - dq * dq);
    const int64_t begx = ClampToInt(std::floor(vx - w) + 1, clip.Begx, int64_t{clip.Lastx} + 1);
    const int64_t lastx = ClampToInt(std::floor(vx + w), int64_t{clip.Begx} - 1, clip.Lastx);
    FillBlock(begx, lastx, q, q, col);
  }
}

namespace {

// ceil(a / b) for b > 0. The line set-up multiplies two coordinate
// differences, which needs more than 64 bits.
__int128 CeilDiv(__int128 a, __int128 b) { return a / b + (a % b != 0 && a > 0 ? 1 : 0); }

}  // namespace

void TBitmap32::PutSimpleLineCut(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntColor col) {
  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  const bool xmajor = std::abs(dx) >= std::abs(dy);
  // a is the major axis, b the minor one. Pixel i (0 ≤ i < n) lies at
  // a1 + sa·i and b1 + sb·j(i), with j(i) = floor((2·i·m + n − bias) / 2n):
  // i·m/n rounded to nearest, a tie rounding down when bias is 1.
  const int64_t a1 = xmajor ? x1 : y1;
  const int64_t b1 = xmajor ? y1 : x1;
  const int64_t da = xmajor ? dx : dy;
  const int64_t db = xmajor ? dy : dx;
  const int64_t n = std::abs(da);
  const int64_t m = std::abs(db);
  if (n == 0 || FWidth == 0 || FHeight == 0) return;
  const int64_t sa = da > 0 ? 1 : -1;
  const int64_t sb = db < 0 ? -1 : 1;
  // A tie goes to the smaller coordinate: down in magnitude when b grows.
  const int64_t bias = sb > 0 ? 1 : 0;
  const int64_t alimit = xmajor ? FWidth : FHeight;
  const int64_t blimit = xmajor ? FHeight : FWidth;

  // Cut the range of i once, so that far-off end points cost nothing.
  int64_t ilo = 0;
  int64_t ihi = n - 1;
  if (sa > 0) {
    ilo = std::max(ilo, -a1);
    ihi = std::min(ihi, alimit - 1 - a1);
  } else {
    ilo = std::max(ilo, a1 - (alimit - 1));
    ihi = std::min(ihi, a1);
  }
  const int64_t jlo = sb > 0 ? -b1 : b1 - (blimit - 1);
  const int64_t jhi = sb > 0 ? blimit - 1 - b1 : b1;
  if (jhi < 0) return;
  const __int128 twoN = __int128{2} * n;
  if (jlo > 0) {
    if (m == 0) return;
    ilo = static_cast<int64_t>(std::max<__int128>(ilo, CeilDiv(twoN * jlo - n + bias, __int128{2} * m)));
  }
  if (m > 0)
    ihi = static_cast<int64_t>(std::min<__int128>(ihi, CeilDiv(twoN * (jhi + 1) - n + bias, __int128{2} * m) - 1));
  if (ilo > ihi) return;

  // From here on the walk is PutSimpleLineInside's, from pixel ilo.
  const __int128 start = __int128{2} * ilo * m + n - bias;
  const int64_t j = static_cast<int64_t>(start / twoN);  // start is never negative
  int64_t err = static_cast<int64_t>(start % twoN);
  const int64_t twoN64 = 2 * n;
  const int64_t twoM = 2 * m;
  const int64_t a = a1 + sa * ilo;
  const int64_t b = b1 + sb * j;
  const int64_t stride = FWidth;
  int64_t offset = xmajor ? b * stride + a : a * stride + b;
  const int64_t stepA = xmajor ? sa : sa * stride;
  const int64_t stepB = xmajor ? sb * stride : sb;
  IntColor* const pixels = FPixels.data();
  for (int64_t i = ilo; i <= ihi; ++i) {
    pixels[offset] = col;
    offset += stepA;
    err += twoM;
    if (err >= twoN64) {
      err -= twoN64;
      offset += stepB;
    }
  }
}

// ---------------------------------------------------------------------------
// The raster: circles, rectangles and sub-pixel lines

void TBitmap32::PutSimpleCircle(int32_t xcent, int32_t ycent, int32_t rad, IntColor col) {
  const int64_t left = int64_t{xcent} - rad + 1;
  const int64_t top = int64_t{ycent} - rad + 1;
  const int64_t size = 2 * (int64_t{rad} - 1);  // the box's width and height
  if (size <= 0) return;
  // In doubled units, relative to the centre, pixel u lies at 2u − (size − 1)
  // and the circle has radius size: pixel (u, v) is inside when
  // (2u − size + 1)² + (2v − size + 1)² ≤ size². Every row holds a run
  // [first(v), size − 1 − first(v)] of the filled circle.
  using u128 = unsigned __int128;
  const u128 size2 = u128(size) * u128(size);
  const auto firstInRow = [&](int64_t v) -> int64_t {
    const u128 dv = u128(std::llabs(2 * v - (size - 1)));
    const u128 rest = size2 - dv * dv;
    // The largest du with du² ≤ rest and the parity of size − 1.
    int64_t du = static_cast<int64_t>(std::sqrt(static_cast<long double>(rest)));
    while (u128(du) * u128(du) > rest) --du;
    while (u128(du + 1) * u128(du + 1) <= rest) ++du;
    if ((du - (size - 1)) % 2 != 0) --du;
    return (size - 1 - du) / 2;
  };
  const int64_t vfirst = std::max<int64_t>(0, -top);
  const int64_t vlast = std::min<int64_t>(size - 1, int64_t{FHeight} - 1 - top);
  for (int64_t v = vfirst; v <= vlast; ++v) {
    const int64_t first = firstInRow(v);
    const int64_t last = size - 1 - first;
    // Pixels left of the narrower neighbouring row's run have an outside
    // neighbour above or below; in the first and last row every pixel has.
    int64_t leftEnd = last;
    if (v > 0 && v < size - 1) leftEnd = std::clamp(std::max(firstInRow(v - 1), firstInRow(v + 1)) - 1, first, last);
    const int64_t rightBeg = size - 1 - leftEnd;
    const int64_t y = top + v;
    FillBlock(std::max<int64_t>(left + first, 0), std::min<int64_t>(left + leftEnd, FWidth - 1), y, y, col);
    FillBlock(std::max<int64_t>(left + rightBeg, 0), std::min<int64_t>(left + last, FWidth - 1), y, y, col);
  }
}

void TBitmap32::PutSimpleRect(const TMyRect& rect, IntColor col, int32_t /*width*/) {
  const double bx = rect.Begx, lx = rect.Lastx, by = rect.Begy, ly = rect.Lasty;
  PutLine(bx, by, bx, ly, col, false, false, false);
  PutLine(bx, ly, lx, ly, col, false, false, false);
  PutLine(lx, ly, lx, by, col, false, false, false);
  PutLine(lx, by, bx, by, col, false, false, false);
}

namespace {

// The part [k1, k2] of the parameter range 0..1 of the segment v1 → v2 whose
// coordinate lies in lo..hi. A coordinate that hardly moves is never cut.
void ParameterRange(double v1, double v2, double lo, double hi, double& k1, double& k2) {
  const double vmin = std::min(v1, v2);
  const double len = std::fabs(v2 - v1);
  k1 = 0;
  k2 = 1;
  if (len <= 1e-10) return;
  k1 = std::max(0.0, (lo - vmin) / len);
  k2 = std::min(1.0, (hi - vmin) / len);
  if (v2 < v1) {
    const double from = k1;
    k1 = 1 - k2;
    k2 = 1 - from;
  }
}

// Cuts the segment to left..right × top..bottom; false when nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double left, double right, double top, double bottom) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
  const double minx = std::min(x1, x2), maxx = std::max(x1, x2);
  const double miny = std::min(y1, y2), maxy = std::max(y1, y2);
  if (maxx < left || minx > right || maxy < top || miny > bottom) return false;
  if (minx > left && maxx < right && miny > top && maxy < bottom) return true;
  double k1x, k2x, k1y, k2y;
  ParameterRange(x1, x2, left, right, k1x, k2x);
  ParameterRange(y1, y2, top, bottom, k1y, k2y);
  const double k1 = std::max(k1x, k1y);
  const double k2 = std::min(k2x, k2y);
  if (k2 <= k1) return false;
  const double dx = x2 - x1, dy = y2 - y1;
  if (std::fabs(dx) > 1e-10) {
    x2 = x1 + k2 * dx;
    x1 = x1 + k1 * dx;
  }
  if (std::fabs(dy) > 1e-10) {
    y2 = y1 + k2 * dy;
    y1 = y1 + k1 * dy;
  }
  return true;
}

// Farther than this from the origin a counted line walks nothing: no raster
// comes near, and the fixed-point positions stay far from overflow.
constexpr double maxCountedCoord = 2147483648.0;

}  // namespace

void TBitmap32::PutLine(double vx1, double vy1, double vx2, double vy2, IntColor col, bool onedge, bool edgeinleft,
                        bool alwaysinscene) {
  if (!alwaysinscene && !ClipSegment(vx1, vy1, vx2, vy2, FBegx + 0.1, FLastx - 0.1, FBegy + 0.1, FLasty - 0.1)) return;
  if (onedge)
    PutAnyCountedLine(vx1, vy1, vx2, vy2, col, false, true, edgeinleft);
  else
    PutCountedLine(vx1, vy1, vx2, vy2, col);
}

template <class TPlot>
void TBitmap32::WalkCountedLine(double vx1, double vy1, double vx2, double vy2, TPlot plot) const {
  for (const double v : {vx1, vy1, vx2, vy2})
    if (!(std::fabs(v) <= maxCountedCoord)) return;
  const double dx = vx2 - vx1, dy = vy2 - vy1;
  const bool xmajor = std::fabs(dx) >= std::fabs(dy);
  // a is the major axis, b the minor one.
  const double a1 = xmajor ? vx1 : vy1, a2 = xmajor ? vx2 : vy2, b1 = xmajor ? vy1 : vx1;
  const double da = xmajor ? dx : dy, db = xmajor ? dy : dx;
  if (std::fabs(da) <= 1) return;
  const double k = db / da;
  const int64_t first = truncup(std::min(a1, a2));
  const int64_t last = truncdown(std::max(a1, a2));
  const double b0 = b1 + k * (static_cast<double>(first) - a1);
  const int64_t step = RoundToEven(k * 65536);
  const int64_t alimit = xmajor ? FWidth : FHeight, blimit = xmajor ? FHeight : FWidth;
  const int64_t afirst = std::max<int64_t>(first, 0);
  const int64_t alast = std::min<int64_t>(last, alimit - 1);
  // Positions are kept in 64 bits, so a walk leaving the raster never wraps
  // round onto it; inside the raster they equal the 32-bit ones.
  int64_t pos = RoundToEven(b0 * 65536) + 0x8FFF + (afirst - first) * step;
  for (int64_t a = afirst; a <= alast; ++a, pos += step) {
    const int64_t b = pos >> 16;
    if (b < 0 || b >= blimit) continue;
    plot(xmajor ? b * FWidth + a : a * FWidth + b, static_cast<uint32_t>(pos & 0xFFFF));
  }
}

void TBitmap32::PutCountedLine(double vx1, double vy1, double vx2, double vy2, IntColor col) {
  PutCountedPoint(vx1, vy1, col);
  PutCountedPoint(vx2, vy2, col);
  IntColor* const pixels = FPixels.data();
  WalkCountedLine(vx1, vy1, vx2, vy2, [pixels, col](int64_t offset, uint32_t) { pixels[offset] = col; });
}

void TBitmap32::PutAnyCountedLine(double vx1, double vy1, double vx2, double vy2, IntColor col, bool /*transp*/,
                                  bool onedge, bool edgeinleft) {
  if (!onedge) {
    PutCountedLine(vx1, vy1, vx2, vy2, col);
    return;
  }
  // The fraction grows as the line moves away from the pixel toward larger
  // minor coordinates, so it is the pixel's share of the side toward smaller
  // ones: above a mainly horizontal line, left of a mainly vertical one. That
  // side is the left of travel for a line running right, or running up.
  const double dx = vx2 - vx1, dy = vy2 - vy1;
  const bool smallerSideIsLeft = std::fabs(dx) >= std::fabs(dy) ? dx > 0 : dy < 0;
  const bool useFraction = smallerSideIsLeft == edgeinleft;
  IntColor* const pixels = FPixels.data();
  WalkCountedLine(vx1, vy1, vx2, vy2, [pixels, col, useFraction](int64_t offset, uint32_t fraction) {
    const double f = (useFraction ? fraction : 65535 - fraction) / 65536.0;
    pixels[offset] = MixIntColors(col, pixels[offset], f);
  });
}

void TBitmap32::PutCountedPoint(double vx, double vy, IntColor col) {
  const double x = std::nearbyint(vx), y = std::nearbyint(vy);
  const TMyRect clip = SceneInRaster();
  if (!(x >= clip.Begx && x <= clip.Lastx && y >= clip.Begy && y <= clip.Lasty)) return;
  Row(static_cast<int64_t>(y))[static_cast<int64_t>(x)] = col;
}

void TBitmap32::PutCylinder(double, double, double, double, double, double, double, const tSurface&) {}

void TBitmap32::StretchCopyFromBitmap(int32_t, int32_t, int32_t, int32_t, double, const TBitmap32&, int32_t, int32_t) {}

// ---------------------------------------------------------------------------
// The raster: whole-picture operations

namespace {

// Inclusive ranges, 64-bit so that a start plus a size never overflows.
struct TRange64 {
  int64_t beg;
  int64_t last;
  bool Empty() const { return last < beg; }
};

// The source rectangle cut as CheckXYRanges cuts it.
void SourceRanges(const TBitmap32& source, int32_t sourcex, int32_t sourcey, int32_t sourcewidth, int32_t sourceheight,
                  TRange64& xs, TRange64& ys) {
  xs = {std::max<int64_t>(sourcex, 0), std::min<int64_t>(int64_t{sourcex} + sourcewidth - 1, source.GetWidth() - 1)};
  ys = {std::max<int64_t>(sourcey, 0), std::min<int64_t>(int64_t{sourcey} + sourceheight - 1, source.GetHeight() - 1)};
}

// The per-channel integer average of the k × k block from (x, y) of a buffer
// whose rows are stride pixels apart.
IntColor BlockAverage(const IntColor* pixels, int64_t stride, int64_t x, int64_t y, int64_t k) {
  uint64_t blue = 0, green = 0, red = 0;
  for (int64_t yy = y; yy < y + k; ++yy) {
    const IntColor* row = pixels + yy * stride;
    for (int64_t xx = x; xx < x + k; ++xx) {
      const IntColor c = row[xx];
      blue += c & 0xFF;
      green += (c >> 8) & 0xFF;
      red += (c >> 16) & 0xFF;
    }
  }
  const uint64_t count = static_cast<uint64_t>(k) * static_cast<uint64_t>(k);
  return static_cast<IntColor>((red / count) << 16 | (green / count) << 8 | blue / count);
}

}  // namespace

void TBitmap32::StretchDraw_Maximize(const TBitmap32& sourcebitmap, int32_t sourcex, int32_t sourcey,
                                     int32_t sourcewidth, int32_t sourceheight, int32_t destx, int32_t desty,
                                     int32_t ksize) {
  if (ksize < 1) return;
  TRange64 sxs, sys;
  SourceRanges(sourcebitmap, sourcex, sourcey, sourcewidth, sourceheight, sxs, sys);
  if (sxs.Empty() || sys.Empty()) return;
  const TRange64 dxs{std::max<int64_t>(destx, 0),
                     std::min<int64_t>(destx + ksize * (sxs.last - sxs.beg + 1) - 1, FWidth - 1)};
  const TRange64 dys{std::max<int64_t>(desty, 0),
                     std::min<int64_t>(desty + ksize * (sys.last - sys.beg + 1) - 1, FHeight - 1)};
  if (dxs.Empty() || dys.Empty()) return;
  for (int64_t y = dys.beg; y <= dys.last; ++y) {
    const IntColor* source = sourcebitmap.Row(sys.beg + (y - desty) / ksize);
    IntColor* dest = Row(y);
    // Each source pixel fills one run of ksize pixels, cut to the destination.
    for (int64_t x = dxs.beg; x <= dxs.last;) {
      const int64_t sx = sxs.beg + (x - destx) / ksize;
      const int64_t runEnd = std::min(dxs.last, destx + (sx - sxs.beg + 1) * ksize - 1);
      std::fill(dest + x, dest + runEnd + 1, source[sx]);
      x = runEnd + 1;
    }
  }
}

void TBitmap32::StretchDraw_Minimize(const TBitmap32& sourcebitmap, int32_t sourcex, int32_t sourcey,
                                     int32_t sourcewidth, int32_t sourceheight, int32_t destx, int32_t desty,
                                     int32_t ksize) {
  if (ksize < 1) return;
  TRange64 sxs, sys;
  SourceRanges(sourcebitmap, sourcex, sourcey, sourcewidth, sourceheight, sxs, sys);
  if (sxs.Empty() || sys.Empty()) return;
  const int64_t destWidth = (sxs.last - sxs.beg + 1) / ksize;
  const int64_t destHeight = (sys.last - sys.beg + 1) / ksize;
  const TRange64 dxs{std::max<int64_t>(destx, 0), std::min<int64_t>(destx + destWidth - 1, FWidth - 1)};
  const TRange64 dys{std::max<int64_t>(desty, 0), std::min<int64_t>(desty + destHeight - 1, FHeight - 1)};
  for (int64_t y = dys.beg; y <= dys.last; ++y)
    for (int64_t x = dxs.beg; x <= dxs.last; ++x)
      Row(y)[x] = BlockAverage(sourcebitmap.FPixels.data(), sourcebitmap.FWidth, sxs.beg + ksize * (x - destx),
                               sys.beg + ksize * (y - desty), ksize);
}

void TBitmap32::Minimize(int32_t k) {
  MY_ASSERT(k >= 1);
  if (k < 1) return;
  const int32_t newwidth = FWidth / k;
  const int32_t newheight = FHeight / k;
  // Pixel (x, y) is written after every block that reads it: blocks start at
  // (k·x, k·y), never above or left of the pixels already written.
  for (int64_t y = 0; y < newheight; ++y)
    for (int64_t x = 0; x < newwidth; ++x) Row(y)[x] = BlockAverage(FPixels.data(), FWidth, k * x, k * y, k);
  SetWidth(newwidth);
  SetHeight(newheight);
}

std::unique_ptr<TBitmap32> TBitmap32::GetSubRect(const TMyRect& rect) const {
  auto result = std::make_unique<TBitmap32>();
  const auto toSize = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  result->SetSize(toSize(rect.GetWidth()), toSize(rect.GetHeight()));
  const TRange64 xs{std::max<int64_t>(rect.Begx, 0),
                    std::min<int64_t>({int64_t{rect.Begx} + result->FWidth - 1, int64_t{FWidth} - 1})};
  const TRange64 ys{std::max<int64_t>(rect.Begy, 0),
                    std::min<int64_t>({int64_t{rect.Begy} + result->FHeight - 1, int64_t{FHeight} - 1})};
  if (xs.Empty()) return result;
  for (int64_t y = ys.beg; y <= ys.last; ++y)
    std::copy(Row(y) + xs.beg, Row(y) + xs.last + 1, result->Row(y - rect.Begy) + (xs.beg - rect.Begx));
  return result;
}

std::unique_ptr<TBitmap32> TBitmap32::CreateFromBitmap(const TBitmap32& bitmap) {
  auto result = std::make_unique<TBitmap32>();
  result->AssignOther(bitmap);
  return result;
}

void TBitmap32::LoadImageFromFile(const std::string& filename) {
  std::vector<uint8_t> bytes;
  {
    TMyFileStream stream(filename, TMyFileStream::TMode::OpenRead);
    bytes.resize(static_cast<size_t>(stream.Size()));
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
  }
  std::vector<IntColor> pixels;
  int32_t width = 0, height = 0;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
    DecodeJpeg(bytes, pixels, width, height);
  else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
    DecodeBmp(bytes, pixels, width, height);
  else
    throw EInvalidGraphic("Unknown picture file format");
  if (width > maxRasterWidth)
    throw EInvalidGraphic("Picture is wider than " + std::to_string(maxRasterWidth) + " pixels");
  TakePixels(pixels, width, height);
}

void TBitmap32::TakePixels(std::vector<IntColor>& pixels, int32_t width, int32_t height) {
  fRows.reserve(static_cast<size_t>(height));
  FPixels.swap(pixels);
  FWidth = width;
  FHeight = height;
  UpdateRows();
  ResetSceneX();
  ResetSceneY();
}

std::vector<uint8_t> TBitmap32::GetAsJpeg() const { return EncodeJpeg(FPixels.data(), FWidth, FWidth, FHeight); }

void SaveToJPGFile(const TBitmap32& bitmap, const std::string& filename) {
  SaveJpegToFile(bitmap.FPixels.data(), bitmap.FWidth, bitmap.FWidth, bitmap.FHeight, filename);
}

std::unique_ptr<TImageMap> TBitmap32::GetAsImageMap() const {
  auto map = std::make_unique<TImageMap>();
  map->SetSize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) {
      const IntColor c = Pixel(x, y);
      TImageMapCell& cell = map->FRows[static_cast<size_t>(y)][x];
      if (c == CTranspIntCol) {
        cell.tr = 255;
        continue;
      }
      const ColorRec rec = ToColorRec(c);
      cell.r = rec.blue;
      cell.g = rec.green;
      cell.b = rec.red;
    }
  return map;
}

std::unique_ptr<TImageMap> TBitmap32::GetDifferencePicture(const TBitmap32& minusbitmap) const {
  if (minusbitmap.FWidth != FWidth || minusbitmap.FHeight != FHeight) return nullptr;
  auto map = std::make_unique<TImageMap>();
  map->SetSize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) {
      const IntColor c1 = Pixel(x, y), c2 = minusbitmap.Pixel(x, y);
      TImageMapCell& cell = map->FRows[static_cast<size_t>(y)][x];
      if (c1 == CTranspIntCol || c2 == CTranspIntCol) {
        cell.tr = 255;
        continue;
      }
      const ColorRec a = ToColorRec(c1), b = ToColorRec(c2);
      cell.r = a.blue - b.blue;
      cell.g = a.green - b.green;
      cell.b = a.red - b.red;
    }
  return map;
}

std::unique_ptr<TBitmap32> TBitmap32::GetAbsDifferencePicture(const TBitmap32& minusbitmap) const {
  if (minusbitmap.FWidth != FWidth || minusbitmap.FHeight != FHeight) return nullptr;
  auto result = std::make_unique<TBitmap32>();
  result->SetSize(FWidth, FHeight);
  const auto absDiff = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a > b ? a - b : b - a); };
  for (size_t i = 0; i < FPixels.size(); ++i) {
    const IntColor c1 = FPixels[i], c2 = minusbitmap.FPixels[i];
    if (c1 == CTranspIntCol || c2 == CTranspIntCol) {
      result->FPixels[i] = CTranspIntCol;
      continue;
    }
    const ColorRec a = ToColorRec(c1), b = ToColorRec(c2);
    result->FPixels[i] =
        FromColorRec(ColorRec{absDiff(a.blue, b.blue), absDiff(a.green, b.green), absDiff(a.red, b.red), 0});
  }
  return result;
}

double TBitmap32::GetRMSAgreementWithOtherBitmap(const TBitmap32& otherbitmap) const {
  MY_ASSERT(otherbitmap.FWidth == FWidth && otherbitmap.FHeight == FHeight);
  const int32_t width = std::min(FWidth, otherbitmap.FWidth);
  const int32_t height = std::min(FHeight, otherbitmap.FHeight);
  double sum = 0;
  int64_t count = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const IntColor c1 = Pixel(x, y), c2 = otherbitmap.Pixel(x, y);
      if (c1 == CTranspIntCol || c2 == CTranspIntCol) continue;
      const ColorRec a = ToColorRec(c1), b = ToColorRec(c2);
      const int db = a.blue - b.blue, dg = a.green - b.green, dr = a.red - b.red;
      sum += db * db + dg * dg + dr * dr;
      ++count;
    }
  return count == 0 ? 1e50 : sum / static_cast<double>(count);
}

void TBitmap32::_AddRandomNoise(double badpointprobability) {
  for (IntColor& c : FPixels)
    if (Random() < badpointprobability) c = RandomIntColor();
}

void TBitmap32::_RecountAsSqr() {
  const auto square = [](uint8_t b) { return static_cast<uint8_t>(b * b < 255 ? b * b : 255); };
  for (IntColor& c : FPixels) {
    const ColorRec rec = ToColorRec(c);
    c = FromColorRec(ColorRec{square(rec.blue), square(rec.green), square(rec.red), 0});
  }
}

// ---------------------------------------------------------------------------
// The channel map

TImageMap::TImageMap() : TSafeObject("TImageMap") {}

void TImageMap::SetSize(int32_t newwidth, int32_t newheight) {
  MY_ASSERT(newwidth >= 0 && newheight >= 0);
  newwidth = std::max(newwidth, 0);
  newheight = std::max(newheight, 0);
  std::vector<TImageMapCell> cells(static_cast<size_t>(newwidth) * static_cast<size_t>(newheight));
  std::vector<TImageMapCell*> rows(static_cast<size_t>(newheight));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = cells.data() + y * static_cast<size_t>(newwidth);
  FCells.swap(cells);
  FRows.swap(rows);
  FWidth = newwidth;
  FHeight = newheight;
}

std::unique_ptr<TBitmap32> TImageMap::GetAbsBitmap() const {
  auto result = std::make_unique<TBitmap32>();
  result->SetSize(FWidth, FHeight);
  const auto channel = [](int32_t v) { return static_cast<uint8_t>(std::min<int64_t>(std::llabs(v), 255)); };
  for (int32_t y = 0; y < result->GetHeight(); ++y)
    for (int32_t x = 0; x < result->GetWidth(); ++x) {
      const TImageMapCell& cell = FRows[static_cast<size_t>(y)][x];
      result->fRows[static_cast<size_t>(y)][x] =
          cell.tr >= 1 ? CTranspIntCol : FromColorRec(ColorRec{channel(cell.b), channel(cell.g), channel(cell.r), 0});
    }
  return result;
}

std::unique_ptr<TImageMap> TImageMap::GetDifferenceMap(const TImageMap& othermap) const {
  MY_ASSERT(othermap.FWidth == FWidth && othermap.FHeight == FHeight);
  auto result = std::make_unique<TImageMap>();
  result->SetSize(FWidth, FHeight);
  // Saturated, so that no pair of cell values can overflow.
  const auto minus = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN, INT32_MAX));
  };
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) {
      TImageMapCell& cell = result->FRows[static_cast<size_t>(y)][x];
      const TImageMapCell& a = FRows[static_cast<size_t>(y)][x];
      if (x >= othermap.FWidth || y >= othermap.FHeight || a.tr >= 1 ||
          othermap.FRows[static_cast<size_t>(y)][x].tr >= 1) {
        cell.tr = 1;
        continue;
      }
      const TImageMapCell& b = othermap.FRows[static_cast<size_t>(y)][x];
      cell.r = minus(a.r, b.r);
      cell.g = minus(a.g, b.g);
      cell.b = minus(a.b, b.b);
    }
  return result;
}

#include "bitmap32_u.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "GeneralHelpers_u.h"
#include "custommanagers_u.h"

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
  return CreateMyRect(std::max(FBegx, 0), std::min(FLastx, FWidth - 1), std::max(FBegy, 0), std::min(FLasty, FHeight - 1));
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
  for (int64_t y = begy; y <= lasty; ++y) std::fill_n(pixels + static_cast<size_t>(y) * width + static_cast<size_t>(begx), runLength, col);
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
  FPixels[static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)] = col;
}

void TBitmap32::PutSquare(int32_t xcent, int32_t ycent, int32_t sqsize, IntColor col) {
  const int64_t half = sqsize / 2;
  const int64_t begx = int64_t{xcent} - half;
  const int64_t begy = int64_t{ycent} - half;
  const int64_t lastx = begx + sqsize - 1;
  const int64_t lasty = begy + sqsize - 1;
  FillBlock(std::max<int64_t>(begx, 0), std::min<int64_t>(lastx, FWidth - 1), std::max<int64_t>(begy, 0),
            std::min<int64_t>(lasty, FHeight - 1), col);
}

void TBitmap32::PutSimpleSphere(double vx, double vy, double vr, IntColor col) {
  if (!(vr >= 1) || !std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(vr)) return;
  const TMyRect clip = SceneInRaster();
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

void TBitmap32::PutSimpleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t /*wid*/, IntColor col) {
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
  if (m > 0) ihi = static_cast<int64_t>(std::min<__int128>(ihi, CeilDiv(twoN * (jhi + 1) - n + bias, __int128{2} * m) - 1));
  if (ilo > ihi) return;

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

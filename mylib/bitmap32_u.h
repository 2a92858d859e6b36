// Colour values and ramps, the linear value scaling, and the 32-bit raster
// the map is drawn into.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// ---------------------------------------------------------------------------
// Colour values

// A pixel, numerically 0x00RRGGBB: in memory blue, green, red, then an unused byte.
using IntColor = uint32_t;

// The byte view of an IntColor, lowest byte first.
struct ColorRec {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t transp = 0;
};
ColorRec ToColorRec(IntColor col);
IntColor FromColorRec(ColorRec rec);

// The window toolkit's colour order, 0x00BBGGRR; only plain RGB values are converted.
using TColor = uint32_t;

constexpr IntColor WhiteIntColor = 0xFFFFFF;
// A pixel that holds no picture content; the difference operations skip it.
constexpr IntColor CTranspIntCol = 0xFFFFFFFF;
constexpr int CommonColorIntervalsCount = 5;

// A colour with channels nominally in 0..1.
struct fColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  // Scaled so that the largest channel is 1; white when all are (nearly) 0.
  fColor GetHighColor() const;
};

// A material description; only its ambient colour is ever used.
struct tSurface {
  fColor ambient;
  fColor diffuse;
  fColor specular;
  double shininess = 0;
  bool transparent = false;
  fColor transp;
  fColor GetAveCol() const { return ambient; }
};

TColor IntToTColor(IntColor col);
IntColor TColorToInt(TColor col);
fColor IntColorToF(IntColor col);
// Clamps each channel to 0..1 and rounds channel × 255 half to even; a channel
// that is not a number gives black.
IntColor FColorToInt(fColor col);
IntColor ColorFromSurface(const tSurface& surf);
// Per byte round(col1 × kcolor1 + col2 × (1 − kcolor1)), clamped to 0..255.
IntColor MixIntColors(IntColor col1, IntColor col2, double kcolor1);
// Three draws of Random(): blue, green, red.
IntColor RandomIntColor();
fColor WhiteColor();

// ---------------------------------------------------------------------------
// Colour ramps over the values 0..1

// Five colours spread over 0..1, always interpolated. A zero-filled record is a
// valid (all black) map.
struct TColorMapRec {
  std::array<IntColor, CommonColorIntervalsCount> rangeintcolors{};
  std::array<fColor, CommonColorIntervalsCount> rangecolors{};

  // Red, magenta, yellow, cyan, green.
  void SetStandMap();
  // Takes entries 0..4; false (and nothing changed) when they equal the current
  // colours. Fewer than five entries is a caller's fault: reported, nothing changed.
  bool DefineColorsRangeByTColors(std::span<const TColor> newrangecolors);
  fColor GetFColorFromRange(double val) const;
  IntColor GetColorFromRange(double val) const;
};

// The order is stored as a byte and is the order of the window's list box.
enum TColorIntervalsSmoothingType : uint8_t {
  cistNoSmoothing = 0,     // five flat colours
  cist5Subintervals = 1,   // twenty flat colours
  cistFullSmoothing = 2,   // smooth transitions
};

struct TExtendedColorMapRec {
  std::array<IntColor, CommonColorIntervalsCount> rangeintcolors{};
  std::array<fColor, CommonColorIntervalsCount> rangecolors{};
  // The ramp repeats every unit of value instead of stopping at its ends.
  bool FWithCycles = false;
  TColorIntervalsSmoothingType FSmothingType = cistNoSmoothing;

  void SetStandMap();
  // As in TColorMapRec; a change also selects cistFullSmoothing.
  bool DefineColorsRangeByTColors(std::span<const TColor> newrangecolors);
  // Uses each surface's ambient colour.
  bool DefineColorsRangesBySurfaces(std::span<const tSurface> newrangesurfaces);
  fColor GetFColorFromRange(double val) const;
  IntColor GetColorFromRange(double val) const;
};

// Linear rescaling v → ValK × v + ValAdd.
struct TStandardValuesRecountRec {
  double ValAdd = 0;
  double ValK = 0;

  void InitAsClear();
  // newbeg maps to 0 and newlast to 1. Raises EZeroDivide, changing nothing,
  // when they are equal.
  void SetIntervals(double newbeg, double newlast);
  double RecountVal(double inpval) const { return ValK * inpval + ValAdd; }
  double UnderRecountVal(double outval) const { return (outval - ValAdd) / ValK; }
};

// The standard ramp, set once while the program's units start.
extern TColorMapRec StandColorMapRec;

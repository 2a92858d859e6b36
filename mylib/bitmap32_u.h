// Colour values and ramps, the linear value scaling, and the 32-bit raster
// the map is drawn into.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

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

class TBitmap32;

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
  // The ramp as a horizontal strip, value 0 in column 0 and 1 in the last
  // column. Each column is a line from row 0 to imageheight − 1 that leaves out
  // its end point, with row 0 always set. A one-column strip shows value 0; a
  // strip without columns or rows draws nothing.
  void DrawMapOnCanvas(TBitmap32& canvas, int32_t imagewidth, int32_t imageheight) const;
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

// ---------------------------------------------------------------------------
// Rectangles

// Inclusive integer bounds. Sizes are 64-bit: any two 32-bit bounds fit.
struct TMyRect {
  int32_t Begx = 0;
  int32_t Lastx = 0;
  int32_t Begy = 0;
  int32_t Lasty = 0;
  int64_t GetWidth() const { return int64_t{Lastx} - Begx + 1; }
  int64_t GetHeight() const { return int64_t{Lasty} - Begy + 1; }
  void SetVals(int32_t newbegx, int32_t newlastx, int32_t newbegy, int32_t newlasty);
};

TMyRect CreateMyRect(int32_t begx, int32_t lastx, int32_t begy, int32_t lasty);

// ---------------------------------------------------------------------------
// The 32-bit raster

// A row holds at most maxrowsize + 1 pixels.
constexpr int32_t maxrowsize = 100000;
using PRow = IntColor*;

// One contiguous buffer of FWidth × FHeight pixels, row 0 at the top, with a
// table of row addresses. The primitives clip once and then fill runs of the
// buffer directly. Reports its life to ProjectGarbageFinder (it is not a
// TSafeObject).
class TBitmap32 {
public:
  // An empty 0 × 0 raster with BackColor white.
  TBitmap32();
  ~TBitmap32();
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;

  // Row y → pixel 0 of row y, so fRows[y][x] is pixel (x, y). Every size change
  // replaces the pixel memory: row addresses must not be kept across it.
  std::vector<PRow> fRows;
  // The scene: the inclusive rectangle that the clipping primitives cut against
  // (always also cut to the raster). Reset to the whole raster by a size change.
  int32_t FBegx = 0;
  int32_t FLastx = -1;
  int32_t FBegy = 0;
  int32_t FLasty = -1;
  // The centre, (FWidth − 1) × 0.5 and (FHeight − 1) × 0.5.
  double FMidx = -0.5;
  double FMidy = -0.5;
  // What Clear writes.
  IntColor BackColor = WhiteIntColor;

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }

  // Size changes keep the pixels of the top-left area both sizes share; new
  // pixels are 0. A width above maxrowsize + 1 or a negative size is a caller's
  // fault: reported and clamped. Nothing happens when the size is unchanged.
  void SetSize(int32_t newwidth, int32_t newheight);
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  void UpdateRows();
  // Copies the other raster's size and pixels (not its BackColor).
  void AssignOther(const TBitmap32& otherbitmap);

  // The scene := BackColor.
  void Clear();
  // Rows Begy..Lasty, columns Begx..Lastx := col. The rectangle must lie in the
  // raster; a part outside is reported and left out.
  void FillRect(const TMyRect& rect, IntColor col);
  void FillAll(IntColor col);
  // Pulls begx and begy up to 0 and lastx, lasty down to the last column and
  // row; does not order or empty the ranges.
  void CheckXYRanges(int32_t& begx, int32_t& lastx, int32_t& begy, int32_t& lasty) const;

  // Written only inside the raster.
  void PutPoint(int32_t x, int32_t y, IntColor col);
  // A filled square of side sqsize from xcent − sqsize div 2, clipped to the
  // raster: an even side reaches one pixel less to the right and below.
  void PutSquare(int32_t xcent, int32_t ycent, int32_t sqsize, IntColor col);
  // A filled disc of radius vr + 0.5 clipped to the scene; nothing when vr < 1
  // or any argument is not finite.
  void PutSimpleSphere(double vx, double vy, double vr, IntColor col);
  // A one-pixel line from (x1, y1) up to but not including (x2, y2), clipped to
  // the raster; wid is ignored. Along the major axis (x when |dx| ≥ |dy|) every
  // pixel is visited; the minor coordinate is the ideal one rounded to nearest,
  // and an exact tie goes to the smaller coordinate, so a line and its reverse
  // light the same pixels apart from their end points.
  void PutSimpleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t wid, IntColor col);

private:
  // The scene cut to the raster; empty when they do not meet.
  TMyRect SceneInRaster() const;
  void ResizePixels(int32_t newwidth, int32_t newheight);
  void ResetSceneX();
  void ResetSceneY();
  // Fills columns begx..lastx of rows begy..lasty, all inside the raster.
  void FillBlock(int64_t begx, int64_t lastx, int64_t begy, int64_t lasty, IntColor col);

  std::vector<IntColor> FPixels;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

// Colour values and ramps, the linear value scaling, and the 32-bit raster
// the map is drawn into.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "custommanagers_u.h"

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
  cistNoSmoothing = 0,    // five flat colours
  cist5Subintervals = 1,  // twenty flat colours
  cistFullSmoothing = 2,  // smooth transitions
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

// GetColorFromRange of one ramp for the millions of values of a redraw. The
// values 0..1 are cut into buckets; a bucket over which the ramp gives one
// colour holds it, worked out once, and the others are computed as the ramp
// does. With five or twenty flat colours nearly every bucket holds its colour;
// with full smoothing most do, as a channel byte changes every few buckets.
// The colour is GetColorFromRange's for every value, bit for bit. The ramp is
// copied: a lookup made before the ramp changes keeps the old colours.
class TRampColorLookup {
public:
  explicit TRampColorLookup(const TExtendedColorMapRec& map);
  // The plain record: always smooth, without cycles.
  explicit TRampColorLookup(const TColorMapRec& map);
  // Whether the lookup was made from a ramp equal to this one, bit for bit.
  bool Matches(const TExtendedColorMapRec& map) const;
  bool Matches(const TColorMapRec& map) const;

  IntColor GetColorFromRange(double val) const {
    // The ramp's own first step: the place on 0..1.
    double unit = val;
    if (FWithCycles) {
      unit = val - std::floor(val);
    } else {
      if (unit > 1) unit = 1;
      if (unit < 0) unit = 0;
    }
    if (unit >= 0 && unit <= 1) {
      const IntColor col = FBucketColors[static_cast<size_t>(unit * CBucketCount)];
      if (col != CTranspIntCol) return col;
    }
    return FUnitMap.GetColorFromRange(unit);
  }

private:
  // A power of two, so that a bucket's bounds and its place inside a quarter
  // are exact.
  static constexpr int CBucketCount = 65536;
  bool FWithCycles = false;
  // The ramp without cycles: the colour of a place on 0..1.
  TExtendedColorMapRec FUnitMap;
  // Bucket i: the colour of every place in [i, i + 1) / CBucketCount, or
  // CTranspIntCol where there is more than one; the last entry is place 1.
  std::array<IntColor, CBucketCount + 1> FBucketColors{};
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

// Rows Beg … End − 1 of a raster: a mark drawn within them sets the pixels
// of those rows that the whole mark sets, so that two threads can draw one
// picture, each its own rows, in the same order.
struct TRasterRows {
  int32_t Beg = 0;
  int32_t End = INT32_MAX;
};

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

class TImageMap;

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
  void PutSquare(int32_t xcent, int32_t ycent, int32_t sqsize, IntColor col, TRasterRows rows = {}) {
    // A square wholly inside needs no cutting; the map draws a million of
    // them per redraw, most of them inside.
    const int64_t begx = int64_t{xcent} - sqsize / 2, begy = int64_t{ycent} - sqsize / 2;
    if (sqsize > 0 && begx >= 0 && begy >= rows.Beg && begx + sqsize <= FWidth && begy + sqsize <= FHeight &&
        begy + sqsize <= rows.End) {
      IntColor* row = Row(begy) + begx;
      for (int32_t y = 0; y < sqsize; ++y, row += FWidth) std::fill_n(row, sqsize, col);
      return;
    }
    PutSquareCut(xcent, ycent, sqsize, col, rows);
  }
  // A filled disc of radius vr + 0.5 clipped to the scene; nothing when vr < 1
  // or any argument is not finite.
  void PutSimpleSphere(double vx, double vy, double vr, IntColor col, TRasterRows rows = {});
  // A one-pixel line from (x1, y1) up to but not including (x2, y2), clipped to
  // the raster; wid is ignored. Along the major axis (x when |dx| ≥ |dy|) every
  // pixel is visited; the minor coordinate is the ideal one rounded to nearest,
  // and an exact tie goes to the smaller coordinate, so a line and its reverse
  // light the same pixels apart from their end points.
  void PutSimpleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t /*wid*/, IntColor col) {
    // Both end points inside the raster: every pixel between them is too. The
    // map draws a million such short lines per redraw; they need no cutting.
    const auto inRaster = [this](int32_t x, int32_t y) {
      return static_cast<uint32_t>(x) < static_cast<uint32_t>(FWidth) &&
             static_cast<uint32_t>(y) < static_cast<uint32_t>(FHeight);
    };
    if (inRaster(x1, y1) && inRaster(x2, y2))
      PutSimpleLineInside(x1, y1, x2, y2, col);
    else
      PutSimpleLineCut(x1, y1, x2, y2, col);
  }

  // The outline of the circle inscribed in the box from (xcent − rad + 1,
  // ycent − rad + 1) to (xcent + rad − 1, ycent + rad − 1), right and bottom
  // edges excluded, clipped to the raster. The outline is every pixel of the
  // filled circle (pixel centres inside the circle that touches the box's outer
  // edges) with a left, right, upper or lower neighbour outside it: a closed,
  // 8-connected ring, mirror-symmetric, touching all four sides of the box.
  void PutSimpleCircle(int32_t xcent, int32_t ycent, int32_t rad, IntColor col);
  // Four PutLine calls around the rectangle (width is ignored). Sides on the
  // scene's border are cut away by PutLine's 0.1-pixel margin.
  void PutSimpleRect(const TMyRect& rect, IntColor col, int32_t width);
  // Pixel centres are at whole coordinates. Unless alwaysinscene, the segment
  // is first cut to the scene shrunk by 0.1 pixel on every side. Then it is
  // drawn with PutAnyCountedLine when onedge, else with PutCountedLine; the
  // drawing clips itself to the raster and raises nothing.
  void PutLine(double vx1, double vy1, double vx2, double vy2, IntColor col, bool onedge, bool edgeinleft,
               bool alwaysinscene);
  // Both end points, then a 16.16 fixed-point walk along the major axis over
  // the whole columns (rows) strictly after the smaller end up to the larger
  // one. The minor position starts at round(y0 × 65536) + $8FFF, so it moves to
  // the next pixel at a fraction of 0.4375, not 0.5. Pixels outside the raster
  // are skipped, and a walk with a coordinate beyond ±2^31 is left out.
  void PutCountedLine(double vx1, double vy1, double vx2, double vy2, IntColor col);
  // With onedge: the walk of PutCountedLine without the end points, each pixel
  // mixed with MixIntColors(col, pixel, f), where f is the share of the pixel on
  // the coloured side of the line: the left of the direction of travel (x to
  // the right, y down) when edgeinleft, else the right. Without onedge it is
  // PutCountedLine. transp changes nothing; no caller sets it.
  void PutAnyCountedLine(double vx1, double vy1, double vx2, double vy2, IntColor col, bool transp, bool onedge,
                         bool edgeinleft);
  // Rounded half to even; written only inside the scene.
  void PutCountedPoint(double vx, double vy, IntColor col);
  // Accept their arguments and draw nothing.
  void PutCylinder(double vx1, double vy1, double vr1, double vx2, double vy2, double vr2, double kparrad,
                   const tSurface& surf);
  void StretchCopyFromBitmap(int32_t x, int32_t y, int32_t wid, int32_t hei, double ksizing, const TBitmap32& bitmap,
                             int32_t srcx, int32_t srcy);

  // Each source pixel of the source rectangle (cut to the source raster)
  // becomes a ksize × ksize block from (destx, desty), cut to this raster.
  void StretchDraw_Maximize(const TBitmap32& sourcebitmap, int32_t sourcex, int32_t sourcey, int32_t sourcewidth,
                            int32_t sourceheight, int32_t destx, int32_t desty, int32_t ksize);
  // Each destination pixel from (destx, desty) is the per-channel average of a
  // ksize × ksize block of the source rectangle (cut to the source raster);
  // the destination is the source size div ksize, cut to this raster.
  void StretchDraw_Minimize(const TBitmap32& sourcebitmap, int32_t sourcex, int32_t sourcey, int32_t sourcewidth,
                            int32_t sourceheight, int32_t destx, int32_t desty, int32_t ksize);
  // Shrinks by k in each direction, each pixel the per-channel average of its
  // k × k block. A k below 1 is a caller's fault: reported, nothing changed.
  void Minimize(int32_t k);
  // A new raster of the rectangle's size holding this raster's pixels from
  // (rect.Begx, rect.Begy) on; pixels beyond this raster are 0.
  std::unique_ptr<TBitmap32> GetSubRect(const TMyRect& rect) const;
  static std::unique_ptr<TBitmap32> CreateFromBitmap(const TBitmap32& bitmap);
  // Reads a JPEG or an uncompressed 24- or 32-bit BMP file, told apart by their
  // first bytes, and takes its size and pixels. Raises EFOpenError when the
  // file cannot be read and EInvalidGraphic when it holds no picture we read or
  // one wider than a row; the raster is then unchanged.
  void LoadImageFromFile(const std::string& filename);
  // The raster as the bytes of a JPEG file (quality 90, baseline); an empty
  // raster raises EInvalidGraphic.
  std::vector<uint8_t> GetAsJpeg() const;

  // Channel maps and comparisons. Results are new and belong to the caller;
  // pixels equal to CTranspIntCol hold no value and are skipped.
  std::unique_ptr<TImageMap> GetAsImageMap() const;
  // Empty when the sizes differ.
  std::unique_ptr<TImageMap> GetDifferencePicture(const TBitmap32& minusbitmap) const;
  std::unique_ptr<TBitmap32> GetAbsDifferencePicture(const TBitmap32& minusbitmap) const;
  // The mean over valued pixels of the squared byte differences summed over
  // the three channels (no square root); 1e50 when no pixel is valued. A size
  // mismatch is reported, then the common top-left area is compared.
  double GetRMSAgreementWithOtherBitmap(const TBitmap32& otherbitmap) const;
  // Each pixel, in row order, becomes RandomIntColor() when a draw of Random()
  // is below badpointprobability.
  void _AddRandomNoise(double badpointprobability);
  // Each channel b becomes b², at most 255.
  void _RecountAsSqr();

  friend void SaveToJPGFile(const TBitmap32& bitmap, const std::string& filename);

private:
  // Takes over a picture's pixels, row by row without padding.
  void TakePixels(std::vector<IntColor>& pixels, int32_t width, int32_t height);
  // PutSimpleLine's walk (see PutSimpleLineCut) from an end point inside the
  // raster to another one.
  void PutSimpleLineInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntColor col) {
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xmajor = adx >= ady;
    const int64_t n = xmajor ? adx : ady, m = xmajor ? ady : adx;
    const int64_t db = xmajor ? dy : dx;
    const int64_t stride = FWidth;
    const int64_t stepA = xmajor ? (dx > 0 ? 1 : -1) : (dy > 0 ? stride : -stride);
    const int64_t stepB = xmajor ? (db < 0 ? -stride : stride) : (db < 0 ? -1 : 1);
    int64_t err = n - (db < 0 ? 0 : 1);
    IntColor* pixel = Row(y1) + x1;
    for (int64_t i = 0; i < n; ++i) {
      *pixel = col;
      err += 2 * m;
      // Written without a branch: the minor steps of short lines follow no pattern.
      const int64_t minorStep = err >= 2 * n;
      err -= minorStep * 2 * n;
      pixel += stepA + minorStep * stepB;
    }
  }
  // PutSimpleLine with an end point outside the raster.
  void PutSimpleLineCut(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IntColor col);
  // PutSquare of a square that reaches beyond the raster.
  void PutSquareCut(int32_t xcent, int32_t ycent, int32_t sqsize, IntColor col, TRasterRows rows);
  // The scene cut to the raster; empty when they do not meet.
  TMyRect SceneInRaster() const;
  void ResizePixels(int32_t newwidth, int32_t newheight);
  void ResetSceneX();
  void ResetSceneY();
  // Fills columns begx..lastx of rows begy..lasty, all inside the raster.
  void FillBlock(int64_t begx, int64_t lastx, int64_t begy, int64_t lasty, IntColor col);
  // Calls plot(offset, fraction) for each pixel inside the raster of the
  // fixed-point walk of PutCountedLine; offset indexes FPixels.
  template <class TPlot>
  void WalkCountedLine(double vx1, double vy1, double vx2, double vy2, TPlot plot) const;
  // The operations reach pixels through FPixels, never through the public fRows.
  IntColor* Row(int64_t y) { return FPixels.data() + y * FWidth; }
  const IntColor* Row(int64_t y) const { return FPixels.data() + y * FWidth; }
  IntColor Pixel(int64_t x, int64_t y) const { return Row(y)[x]; }

  std::vector<IntColor> FPixels;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

// Writes the raster as a JPEG file (quality 90, baseline), replacing an
// existing file only once the new one is complete. Raises EInvalidGraphic for
// an empty raster, EFCreateError ("Cannot create file ...") when the place
// cannot be written, EWriteError when writing fails.
void SaveToJPGFile(const TBitmap32& bitmap, const std::string& filename);

// ---------------------------------------------------------------------------
// A signed per-channel map, for differences between pictures

struct TImageMapCell {
  int32_t r = 0;   // pixel byte 0
  int32_t g = 0;   // pixel byte 1
  int32_t b = 0;   // pixel byte 2
  int32_t tr = 0;  // above 0: the cell holds no value
};

class TImageMap : public TSafeObject {
public:
  // An empty 0 × 0 map.
  TImageMap();

  // Row y → cell 0 of row y. Rebuilt by SetSize.
  std::vector<TImageMapCell*> FRows;

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  // All cells become zero, even when the size is unchanged. A negative size is
  // a caller's fault: reported and taken as 0.
  void SetSize(int32_t newwidth, int32_t newheight);
  // Byte 2 := min(|r|, 255), byte 1 := min(|g|, 255), byte 0 := min(|b|, 255);
  // a cell without value gives CTranspIntCol.
  std::unique_ptr<TBitmap32> GetAbsBitmap() const;
  // This map minus the other where both cells hold values, else tr = 1. A size
  // mismatch is reported; cells outside the common area get tr = 1.
  std::unique_ptr<TImageMap> GetDifferenceMap(const TImageMap& othermap) const;

private:
  std::vector<TImageMapCell> FCells;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

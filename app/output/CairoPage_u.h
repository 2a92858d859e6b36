// A page drawn with Cairo, in millimetres, and written to a file whose
// extension names the format: PDF and SVG keep lines and text as vectors,
// PNG and JPEG are rasters at a chosen resolution. The text helpers draw in
// DejaVu Sans, which covers Cyrillic, with the same metrics on every page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <cairo.h>

#include "ReadableNumbers_u.h"
#include "bitmap32_u.h"

enum class TPageFormat { Pdf, Svg, Png, Jpeg };

// A rectangle on the page, millimetres.
struct TPageRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
};

// By the extension, letter case ignored: .pdf, .svg, .png, .jpg or .jpeg.
// Raises EBaseError for any other name; `what` names the picture in the message.
TPageFormat PageFormatOfFile(const std::string& filename, const std::string& what);
// The same for a picture, which is a raster only: .png, .jpg or .jpeg.
TPageFormat PictureFormatOfFile(const std::string& filename, const std::string& what);

// The lowest and highest resolutions of a raster page.
constexpr int32_t CMinPageDpi = 50;
constexpr int32_t CMaxPageDpi = 1200;

// One page of widthmm × heightmm; the context's units are millimetres, y
// downwards. A raster page starts white.
class TCairoPage {
public:
  // Raises EBaseError for a size or resolution out of range, EOutOfMemory
  // when the raster does not fit.
  TCairoPage(TPageFormat format, double widthmm, double heightmm, int32_t dpi);
  // A page drawn onto an existing raster at pixelspermm (its size is the
  // raster's): what a window shows.
  TCairoPage(TBitmap32& raster, double pixelspermm);
  ~TCairoPage();
  TCairoPage(const TCairoPage&) = delete;
  TCairoPage& operator=(const TCairoPage&) = delete;

  cairo_t* Context() const { return FContext; }
  TPageFormat Format() const { return FFormat; }
  bool IsRaster() const { return FFormat == TPageFormat::Png || FFormat == TPageFormat::Jpeg; }
  double PixelsPerMm() const { return FPixelsPerMm; }
  // Ends the drawing: a raster's pixels are complete afterwards, their unused
  // byte 0 as everywhere in the program. Raises EBaseError when Cairo failed.
  void Finish();
  // Finishes the page and writes it, replacing filename only when complete.
  // Raster files carry their resolution. Raises EFCreateError, EWriteError,
  // EBaseError when Cairo failed.
  void SaveTo(const std::string& filename);

private:
  void Start(double unitspermm);

  TPageFormat FFormat;
  double FPixelsPerMm = 0;
  int32_t FDpi = 0;
  std::unique_ptr<TBitmap32> FOwnRaster;
  TBitmap32* FRaster = nullptr;
  std::string FBytes;  // what the vector surfaces wrote
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FContext = nullptr;
};

// A raster wrapped as a Cairo image (no copy); the raster must outlive it.
struct TCairoSurfaceCloser {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using TCairoSurfacePtr = std::unique_ptr<cairo_surface_t, TCairoSurfaceCloser>;
TCairoSurfacePtr WrapRaster(const TBitmap32& raster);

// Writes the raster as a PNG or a JPEG, as PictureFormatOfFile names it,
// replacing filename only when complete. Raises EBaseError for another name
// or when Cairo failed, EFCreateError, EWriteError.
void SaveRasterPicture(const TBitmap32& raster, const std::string& filename, const std::string& what);

// Text in DejaVu Sans at sizemm (the em square), regular or bold.
void SetPageFont(cairo_t* cr, double sizemm, bool bold);
// Width of the text, and the height of its digits and capitals above the baseline.
double TextWidth(cairo_t* cr, const std::string& text);
double CapitalHeight(cairo_t* cr);
// Text placed by its baseline: at x (left), centred on x, or ending at x.
enum class TTextAlign { Left, Centre, Right };
void ShowTextAt(cairo_t* cr, const std::string& text, double x, double baseline, TTextAlign align);
// The font size (at most sizemm, at least 40 % of it) at which text fits in width.
double FittingFontSize(cairo_t* cr, const std::string& text, double sizemm, bool bold, double width);

void SetSourceColor(cairo_t* cr, IntColor color);

// NiceStep (ReadableNumbers_u): a step of a scale or of a legend's figures.
// A depth as a label, with a true minus sign before a height above the water.
std::string DepthLabel(double depth);

// The point at length arc along a line of Points, where Arc[k] is the
// length up to Points[k]: the isobaths that a label follows.
template <class TLine>
auto PointAt(const TLine& line, double arc) {
  const auto it = std::lower_bound(line.Arc.begin(), line.Arc.end(), arc);
  const size_t k = std::clamp<size_t>(static_cast<size_t>(it - line.Arc.begin()), 1, line.Points.size() - 1);
  const double length = line.Arc[k] - line.Arc[k - 1];
  const double t = length > 0 ? std::clamp((arc - line.Arc[k - 1]) / length, 0.0, 1.0) : 0;
  const auto &a = line.Points[k - 1], &b = line.Points[k];
  return std::remove_cvref_t<decltype(a)>{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// An isobath's depth label in the current font, centred on (x, y) along
// angle, in colour with a white edge of `edge` around its figures, which
// keeps them readable on the darkest colours and over the line.
void DrawHaloedLabel(cairo_t* cr, const std::string& text, double x, double y, double angle, IntColor colour,
                     double edge);

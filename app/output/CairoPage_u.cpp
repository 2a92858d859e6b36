/*
 * Draws one page through a Cairo context scaled so one unit is a millimetre. PDF and SVG surfaces
 * stream their bytes into FBytes through AppendBytes, while PNG and JPEG pages wrap a TBitmap32 as
 * an RGB24 image surface. The constructors check the size and resolution, create the surface and
 * call Start. SaveTo calls Finish and then writes the vector bytes, or encodes the raster with its
 * resolution added. The free helpers set an unhinted font so text keeps one width in every format,
 * and they place, fit and halo labels.
 */
#include "CairoPage_u.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <span>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <zlib.h>

#include "GeneralHelpers_u.h"
#include "JpegFile_u.h"

namespace {

constexpr double CMmPerInch = 25.4;
// 72 points per inch over 25.4 mm gives about 2.835 points per mm, so an A4 width of 210 mm
// becomes 595.3 pt.
constexpr double CPointsPerMm = 72 / CMmPerInch;
// Pages from a stamp to a wall chart.
constexpr double CMinPageSide = 20;
constexpr double CMaxPageSide = 2000;

// Cairo's write callback: closure is the std::string to grow, and the callback always reports
// success.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void CheckCairo(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw EBaseError(std::string("Cairo: ") + cairo_status_to_string(status));
}

// Writes v most significant byte first into bytes[pos..pos+3], which must already exist.
void PutBigEndian32(std::string& bytes, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[pos + size_t(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The pixel density as a PNG pHYs chunk after the header chunk, so that a
// printer gives the page its size.
void AddPngResolution(std::string& png, int32_t dpi) {
  // The 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC) gives 33. A PNG
  // shorter than that, or whose first chunk is not IHDR, is left unchanged.
  constexpr size_t afterHeader = 8 + 4 + 4 + 13 + 4;
  if (png.size() < afterHeader || png.compare(12, 4, "IHDR") != 0) return;
  // The chunk holds 4 length, 4 type, 9 data and 4 CRC bytes, 21 in all.
  std::string chunk(4 + 4 + 9 + 4, '\0');
  PutBigEndian32(chunk, 0, 9);
  chunk.replace(4, 4, "pHYs");
  // For example, 300 dpi / 0.0254 is 11811.02, rounded to 11811 pixels per metre on both axes.
  const auto perMetre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
  PutBigEndian32(chunk, 8, perMetre);
  PutBigEndian32(chunk, 12, perMetre);
  chunk[16] = 1;  // per metre
  // The CRC covers the type and the data but not the length field, hence offset 4 and 13 bytes.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + 9);
  PutBigEndian32(chunk, 17, static_cast<uint32_t>(crc));
  png.insert(afterHeader, chunk);
}

// The same in the JFIF header of a JPEG: dots per inch.
void SetJpegResolution(std::vector<uint8_t>& jpeg, int32_t dpi) {
  // Needs the APP0 marker at bytes 2 and 3 and "JFIF" with its terminator at byte 6; any other
  // JPEG is left as it is.
  if (jpeg.size() < 18 || jpeg[2] != 0xFF || jpeg[3] != 0xE0 || std::memcmp(jpeg.data() + 6, "JFIF", 5) != 0) return;
  // A unit of 1 means dots per inch; bytes 14–15 and 16–17 hold the X and Y densities big-endian,
  // so 300 becomes 0x01 0x2C.
  jpeg[13] = 1;
  jpeg[14] = jpeg[16] = static_cast<uint8_t>(dpi >> 8);
  jpeg[15] = jpeg[17] = static_cast<uint8_t>(dpi & 0xFF);
}

// The file name's extension with its dot, in lower case; empty without one.
std::string LowerExtension(const std::string& filename) {
  // The last dot of the name part starts the extension, so "Chart.PDF" gives ".pdf".
  const std::string name = ExtractFileName(filename);
  const size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

TPageFormat PageFormatOfFile(const std::string& filename, const std::string& what) {
  const std::string ext = LowerExtension(filename);
  if (ext == ".pdf") return TPageFormat::Pdf;
  if (ext == ".svg") return TPageFormat::Svg;
  if (ext == ".png") return TPageFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg") return TPageFormat::Jpeg;
  throw EBaseError("Cannot save " + what + " as \"" + filename + "\": the file name must end in .pdf, .svg, .png or .jpg");
}

TPageFormat PictureFormatOfFile(const std::string& filename, const std::string& what) {
  const std::string ext = LowerExtension(filename);
  if (ext == ".png") return TPageFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg") return TPageFormat::Jpeg;
  throw EBaseError("Cannot save " + what + " as \"" + filename + "\": the file name must end in .png or .jpg");
}

TCairoPage::TCairoPage(TPageFormat format, double widthmm, double heightmm, int32_t dpi)
    : FFormat(format), FPixelsPerMm(dpi / CMmPerInch), FDpi(dpi) {
  // Written negated so that a NaN size is rejected as well.
  if (!(widthmm >= CMinPageSide && widthmm <= CMaxPageSide && heightmm >= CMinPageSide && heightmm <= CMaxPageSide))
    throw EBaseError("A page must measure between " + FloatToStr(CMinPageSide) + " and " + FloatToStr(CMaxPageSide) +
                     " mm on each side, not " + FloatToStr(widthmm) + " x " + FloatToStr(heightmm) + " mm");
  if (dpi < CMinPageDpi || dpi > CMaxPageDpi)
    throw EBaseError("The resolution must lie between " + std::to_string(CMinPageDpi) + " and " +
                     std::to_string(CMaxPageDpi) + " dpi, not " + std::to_string(dpi));
  switch (format) {
    case TPageFormat::Pdf:
      // Vector surfaces measure in points, so Start scales by points per mm.
      FSurface = cairo_pdf_surface_create_for_stream(AppendBytes, &FBytes, widthmm * CPointsPerMm, heightmm * CPointsPerMm);
      Start(CPointsPerMm);
      break;
    case TPageFormat::Svg:
      FSurface = cairo_svg_surface_create_for_stream(AppendBytes, &FBytes, widthmm * CPointsPerMm, heightmm * CPointsPerMm);
      cairo_svg_surface_set_document_unit(FSurface, CAIRO_SVG_UNIT_PT);
      Start(CPointsPerMm);
      break;
    case TPageFormat::Png:
    case TPageFormat::Jpeg: {
      FOwnRaster = std::make_unique<TBitmap32>();
      // At 300 dpi there are 11.811 pixels per mm, so 210 mm gives 2480.3, rounded to 2480 pixels.
      FOwnRaster->SetSize(static_cast<int32_t>(std::lround(widthmm * FPixelsPerMm)),
                          static_cast<int32_t>(std::lround(heightmm * FPixelsPerMm)));
      FOwnRaster->FillAll(WhiteIntColor);
      FRaster = FOwnRaster.get();
      // The page owns the released surface until the destructor.
      FSurface = WrapRaster(*FRaster).release();
      Start(FPixelsPerMm);
      break;
    }
  }
}

// FDpi is derived from the density, e.g. 4 px/mm × 25.4 = 101.6, rounded to 102. Such a page
// counts as PNG.
TCairoPage::TCairoPage(TBitmap32& raster, double pixelspermm)
    : FFormat(TPageFormat::Png), FPixelsPerMm(pixelspermm), FDpi(static_cast<int32_t>(std::lround(pixelspermm * CMmPerInch))),
      FRaster(&raster) {
  // Overwrites whatever the raster held.
  FRaster->FillAll(WhiteIntColor);
  FSurface = WrapRaster(*FRaster).release();
  Start(FPixelsPerMm);
}

TCairoPage::~TCairoPage() {
  // The context goes first because it refers to the surface.
  if (FContext != nullptr) cairo_destroy(FContext);
  if (FSurface != nullptr) cairo_surface_destroy(FSurface);
}

void TCairoPage::Start(double unitspermm) {
  // Surface creation errors surface here, before any context is made.
  CheckCairo(cairo_surface_status(FSurface));
  FContext = cairo_create(FSurface);
  CheckCairo(cairo_status(FContext));
  cairo_scale(FContext, unitspermm, unitspermm);
}

void TCairoPage::Finish() {
  // A drawing error anywhere on the page is still held in the context's status and is raised here.
  CheckCairo(cairo_status(FContext));
  if (!IsRaster()) {
    // Finishing pushes the remaining vector output through AppendBytes into FBytes; no drawing is
    // possible afterwards.
    cairo_surface_finish(FSurface);
    CheckCairo(cairo_surface_status(FSurface));
    return;
  }
  // Flushing makes Cairo's pending drawing land in the raster before the pixels are edited
  // directly.
  cairo_surface_flush(FSurface);
  CheckCairo(cairo_surface_status(FSurface));
  // Cairo leaves RGB24's top byte undefined, so it is cleared to 0 in every pixel.
  for (const PRow row : FRaster->fRows)
    for (int32_t x = 0; x < FRaster->GetWidth(); ++x) row[x] &= 0x00FFFFFF;
  // Tells Cairo that its memory changed outside it.
  cairo_surface_mark_dirty(FSurface);
}

void TCairoPage::SaveTo(const std::string& filename) {
  Finish();
  if (FFormat == TPageFormat::Jpeg) {
    std::vector<uint8_t> jpeg = EncodeJpeg(FRaster->fRows[0], FRaster->GetWidth(), FRaster->GetWidth(), FRaster->GetHeight());
    SetJpegResolution(jpeg, FDpi);
    ReplaceFileWith(filename, jpeg);
    return;
  }
  if (FFormat == TPageFormat::Png) {
    // Raster pages reuse FBytes for the PNG stream; clearing it keeps a second SaveTo from
    // appending.
    FBytes.clear();
    CheckCairo(cairo_surface_write_to_png_stream(FSurface, AppendBytes, &FBytes));
    AddPngResolution(FBytes, FDpi);
  }
  ReplaceFileWith(filename, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(FBytes.data()), FBytes.size()));
}

TCairoSurfacePtr WrapRaster(const TBitmap32& raster) {
  const int32_t width = raster.GetWidth(), height = raster.GetHeight();
  // An empty raster has no fRows[0] to point at, so it gets a 0×0 surface of its own.
  if (width <= 0 || height <= 0) return TCairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0));
  // The raster's pixels are 0x00RRGGBB words, rows one after another: Cairo's RGB24.
  auto* pixels = reinterpret_cast<unsigned char*>(raster.fRows[0]);
  return TCairoSurfacePtr(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height,
                                                              width * static_cast<int32_t>(sizeof(IntColor))));
}

void SaveRasterPicture(const TBitmap32& raster, const std::string& filename, const std::string& what) {
  if (PictureFormatOfFile(filename, what) == TPageFormat::Jpeg) {
    // A JPEG is encoded by the raster itself, with no resolution set here.
    ReplaceFileWith(filename, raster.GetAsJpeg());
    return;
  }
  const TCairoSurfacePtr surface = WrapRaster(raster);
  std::string png;
  CheckCairo(cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png));
  ReplaceFileWith(filename, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
}

void SetPageFont(cairo_t* cr, double sizemm, bool bold) {
  // The size is in user units, millimetres on a page context.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, sizemm);
  // Unhinted outlines: text has the same width on paper, on screen and in a PNG.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The advance rather than the ink width, so that spacing includes the glyphs' side bearings.
  return extents.x_advance;
}

double CapitalHeight(cairo_t* cr) {
  cairo_text_extents_t extents;
  // The ink height of the digit 0 serves as the height of digits and capitals.
  cairo_text_extents(cr, "0", &extents);
  return extents.height;
}

void ShowTextAt(cairo_t* cr, const std::string& text, double x, double baseline, TTextAlign align) {
  const double width = TextWidth(cr, text);
  // For a width of 10 at x = 50, the left edge is 50, 45 or 40 for Left, Centre and Right.
  const double left = align == TTextAlign::Left ? x : align == TTextAlign::Centre ? x - width / 2 : x - width;
  cairo_move_to(cr, left, baseline);
  cairo_show_text(cr, text.c_str());
}

std::string DepthLabel(double depth) { return depth < 0 ? "\u2212" + FloatToStr(-depth) : FloatToStr(depth); }

void DrawHaloedLabel(cairo_t* cr, const std::string& text, double x, double y, double angle, IntColor colour,
                     double edge) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  // The baseline sits half a capital height below the centre, so the figures centre vertically on
  // (x, y).
  const double baseline = CapitalHeight(cr) / 2;
  cairo_move_to(cr, -TextWidth(cr, text) / 2, baseline);
  // The glyph outlines are stroked white at width edge, half of it outside the figures. The fill
  // drawn afterwards covers the inner half.
  cairo_text_path(cr, text.c_str());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, edge);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  SetSourceColor(cr, colour);
  ShowTextAt(cr, text, 0, baseline, TTextAlign::Centre);
  cairo_restore(cr);
}

double FittingFontSize(cairo_t* cr, const std::string& text, double sizemm, bool bold, double width) {
  SetPageFont(cr, sizemm, bold);
  const double natural = TextWidth(cr, text);
  // With sizemm 4, a natural width of 50 and width 30, the size is 2.4. With width 10 it would be
  // 0.8, which is raised to the floor of 1.6, so the text may overflow.
  const double size = natural > width ? std::max(0.4 * sizemm, sizemm * width / natural) : sizemm;
  SetPageFont(cr, size, bold);
  return size;
}

void SetSourceColor(cairo_t* cr, IntColor color) {
  // Only the low three bytes count: 0x336699 gives 0.2, 0.4 and 0.6.
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0);
}

/*
 * Draws the lake's area and volume curves with cairo onto a page from TCairoPage. SaveLakeCurves
 * makes a file page and RenderLakeCurves wraps a caller's raster, and both pass the context and
 * the page size in millimetres to the one DrawLakeCurves, so a saved file and a window share every
 * coordinate. DrawLakeCurves picks a round depth step and the depth at the plot's bottom and fixes
 * the plot rectangle in the layout. It then draws the title and figures line, the percent and
 * depth grid, the two curves clipped to the plot, and a key. The returned layout maps percent to x
 * and depth to y.
 */
#include "LakeCurves_u.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double CTextSize = 2.8;

// A number to about three figures.
std::string Figure(double value) {
  // Decimals fall as the magnitude grows, giving about three significant figures: 3.456 prints
  // with two (3.46), 45.6 with one, 456.7 with none.
  const double magnitude = std::fabs(value);
  return FormatFixed(value, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2);
}

std::string AreaText(double squaremetres) {
  // Under 10,000 m² the area stays in square metres, below 1e8 m² it is in hectares of 1e4 m²
  // (250,000 m² reads 25.0), and above that in square kilometres.
  if (squaremetres < 1e4) return Figure(squaremetres) + " м²";
  if (squaremetres < 1e8) return Figure(squaremetres / 1e4) + " га";
  return Figure(squaremetres / 1e6) + " км²";
}

std::string VolumeText(double cubicmetres) {
  // Under 10,000 m³ the volume is in cubic metres, below 1e7 in thousands (12,345 m³ reads 12.3),
  // and above that in millions.
  if (cubicmetres < 1e4) return Figure(cubicmetres) + " м³";
  if (cubicmetres < 1e7) return Figure(cubicmetres / 1e3) + " тыс. м³";
  return Figure(cubicmetres / 1e6) + " млн м³";
}

// 1, 2 or 5 times a power of ten, at least rough.
double RoundStep(double rough) {
  // power is the largest power of ten not above rough; the tolerance keeps a rough that is already
  // round from stepping up through rounding error. For rough 3.3, power is 1: 1 and 2 fall short,
  // so 5 is returned. For rough 7 the loop falls through to 10. rough must be positive.
  const double power = std::pow(10, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0})
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  return 10 * power;
}

TLakeCurvesLayout DrawLakeCurves(cairo_t* cr, const TLakeFigures& figures, double width, double height) {
  // A missing or non-positive depth is replaced by a 1 m scale, so the step and the divisions
  // below stay finite.
  const double deepest = figures.HasMaxDepth && figures.MaxDepth > 0 ? figures.MaxDepth : 1;
  // This gives about six intervals. For a deepest point of 14 m, rough is 2.33 and the step is 5.
  const double depthStep = RoundStep(deepest / 6);
  TLakeCurvesLayout layout;
  // The bottom is the first multiple of the step at or below the deepest point, so the curves end
  // inside the plot. With 14 m and step 5 the bottom is 15. The 1e-9 keeps an exact multiple such
  // as 15 from adding an empty interval.
  layout.DepthAtBottom = std::ceil(deepest / depthStep - 1e-9) * depthStep;
  // Margins are 16 mm on the left for the depth figures and the turned axis title, 28 mm on top
  // for the title, summary and percent labels, and 8 mm on the right and at the bottom. The plot
  // is at least 10 mm each way on a tiny page.
  layout.Plot = TPageRect{16, 28, std::max(10.0, width - 16 - 8), std::max(10.0, height - 28 - 8)};
  const TPageRect& plot = layout.Plot;

  cairo_set_source_rgb(cr, 0, 0, 0);
  SetPageFont(cr, 3.6, true);
  ShowTextAt(cr, "Площадь и объём по глубине", 6, 7, TTextAlign::Left);
  const std::string summary = "площадь " + AreaText(figures.Area) + " · объём " + VolumeText(figures.Volume) +
                              " · средняя глубина " + Figure(figures.MeanDepth) + " м · наибольшая " +
                              Figure(figures.HasMaxDepth ? figures.MaxDepth : 0) + " м";
  FittingFontSize(cr, summary, CTextSize, false, width - 12);
  ShowTextAt(cr, summary, 6, 12, TTextAlign::Left);

  // Percent across the top, depth down the side, a light grid between.
  SetPageFont(cr, CTextSize, false);
  const double capital = CapitalHeight(cr);
  cairo_set_line_width(cr, 0.15);
  // The colour is switched for each grid line and its label, because a stroke and a text both use
  // the current source.
  for (int percent = 0; percent <= 100; percent += 20) {
    const double x = layout.X(percent);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_move_to(cr, x, plot.Top);
    cairo_line_to(cr, x, plot.Bottom());
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    ShowTextAt(cr, std::to_string(percent), x, plot.Top - 1.5, TTextAlign::Centre);
  }
  ShowTextAt(cr, "доля площади и объёма, %", plot.Left + plot.Width / 2, plot.Top - 3 - capital, TTextAlign::Centre);
  // The relative tolerance lets the line at DepthAtBottom be drawn despite the error that builds
  // up from adding depthStep repeatedly.
  for (double depth = 0; depth <= layout.DepthAtBottom * (1 + 1e-9); depth += depthStep) {
    const double y = layout.Y(depth);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    cairo_move_to(cr, plot.Left, y);
    cairo_line_to(cr, plot.Right(), y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    ShowTextAt(cr, FloatToStr(depth), plot.Left - 1.5, y + capital / 2, TTextAlign::Right);
  }
  cairo_save(cr);
  // The origin moves to the middle of the left margin, then a quarter turn anticlockwise makes the
  // axis title read upwards along the side.
  cairo_translate(cr, 5.5, plot.Top + plot.Height / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  ShowTextAt(cr, "глубина, м", 0, 0, TTextAlign::Centre);
  cairo_restore(cr);
  cairo_set_line_width(cr, 0.25);
  cairo_rectangle(cr, plot.Left, plot.Top, plot.Width, plot.Height);
  cairo_stroke(cr);

  // The table's rows, ending at the deepest point with nothing below it.
  cairo_save(cr);
  // The clip keeps any part of a curve that leaves the plot, such as a percentage above 100, off
  // the margins.
  cairo_rectangle(cr, plot.Left, plot.Top, plot.Width, plot.Height);
  cairo_clip(cr);
  cairo_set_line_width(cr, 0.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The area curve is solid and the volume curve dashed; a dash count of 0 turns dashing off.
  for (const bool volume : {false, true}) {
    bool first = true;
    for (const TLakeLevel& level : figures.Levels) {
      const double x = layout.X(volume ? level.VolumePercent : level.AreaPercent), y = layout.Y(level.Depth);
      if (first)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
      first = false;
    }
    // After at least one level, the curve is taken to zero percent at the greatest depth, since
    // nothing lies below it. Without a known greatest depth the curve ends at its last level.
    if (!first && figures.HasMaxDepth) cairo_line_to(cr, layout.X(0), layout.Y(figures.MaxDepth));
    SetSourceColor(cr, volume ? CVolumeCurveColour : CAreaCurveColour);
    const double dash[] = {2.0, 1.2};
    // The dash is set on every pass because it stays in the context until the restore.
    cairo_set_dash(cr, dash, volume ? 2 : 0, 0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);

  // The key, in the plot's lower right corner where both curves have ended.
  const double keyX = plot.Right() - 46, keyY = plot.Bottom() - 10;
  cairo_set_line_width(cr, 0.5);
  for (const bool volume : {false, true}) {
    const double y = keyY + (volume ? 5 : 0);
    SetSourceColor(cr, volume ? CVolumeCurveColour : CAreaCurveColour);
    const double dash[] = {2.0, 1.2};
    cairo_set_dash(cr, dash, volume ? 2 : 0, 0);
    cairo_move_to(cr, keyX, y - capital / 2);
    cairo_line_to(cr, keyX + 7, y - capital / 2);
    cairo_stroke(cr);
    // Dashing is cleared so that nothing drawn after a key sample takes on the dash.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    ShowTextAt(cr, volume ? "объём ниже глубины" : "площадь глубже глубины", keyX + 9, y, TTextAlign::Left);
  }
  return layout;
}

}  // namespace

TLakeCurvesLayout SaveLakeCurves(const TLakeFigures& figures, const std::string& filename, double widthmm,
                                 double heightmm, int32_t dpi) {
  // The page format comes from the file name, so a bad name raises before anything is drawn.
  TCairoPage page(PageFormatOfFile(filename, "the curves"), widthmm, heightmm, dpi);
  const TLakeCurvesLayout layout = DrawLakeCurves(page.Context(), figures, widthmm, heightmm);
  // The file is written only after the whole drawing is done.
  page.SaveTo(filename);
  return layout;
}

TLakeCurvesLayout RenderLakeCurves(const TLakeFigures& figures, TBitmap32& raster, double pixelspermm) {
  TCairoPage page(raster, pixelspermm);
  // The raster's pixel size divided by pixelspermm gives the page in millimetres, so the layout
  // uses the same units as a saved page.
  const TLakeCurvesLayout layout =
      DrawLakeCurves(page.Context(), figures, raster.GetWidth() / pixelspermm, raster.GetHeight() / pixelspermm);
  page.Finish();
  return layout;
}

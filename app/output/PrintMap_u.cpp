/*
 * Lays out and paints a printable depth map page with cairo. SavePrintMap checks the survey, sizes
 * the page by orientation, and runs TPrintMapPainter::Paint in a fixed order. LayOut picks a
 * readable scale for the window's current view and places the map frame; every later step reads
 * the resulting TPrintMapLayout for its page-to-plane conversions. DrawMap has the survey redraw
 * itself into a raster at the page's resolution, swapping that raster and view in and back through
 * TPrintDrawScope. Vector isobaths follow, their labels placed by PlaceLabels and cut out of the
 * lines, then the coverage outline, graticule frame, title, legend, scale bar, north arrow and
 * foot line.
 */
#include "PrintMap_u.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>

#include "GisExport_u.h"
#include "Lotvane_u.h"

namespace {

// The page's layout, millimetres.
constexpr double CMargin = 10;
constexpr double CTitleSize = 5.6;
constexpr double CTitleBlock = 9;    // the title line and the gap under it
constexpr double CTickBand = 7;      // ticks and their labels outside the frame
constexpr double CPanelHeight = 20;  // legend, scale bar and north arrow under the map
constexpr double CFootBlock = 5;
constexpr double CTextSize = 2.6;
constexpr double CFootSize = 2.2;
constexpr double CLabelSize = 2.2;
constexpr double CTickLength = 1.8;
constexpr double CFrameLine = 0.3;

// Isobaths: thin, every fifth bolder, labelled about every CLabelSpacing
// along a line; labels keep CLabelGap from each other and from the frame.
constexpr IntColor CIsobathColour = 0x1A1A1A;
// The outline of the surveyed water.
constexpr IntColor COutlineColour = 0x3C5A78;
constexpr double COutlineLine = 0.3;
constexpr double CIsobathLine = 0.15;
constexpr double CIndexIsobathLine = 0.4;
constexpr double CLabelSpacing = 80;
constexpr double CLabelGap = 0.8;
// These are the padding between a label's text and its box, which is both the cut-out in the lines
// and the space checked for collisions.
constexpr double CLabelPadX = 0.6, CLabelPadY = 0.45;
// Vertices closer than this to the last one kept are dropped: invisible on
// paper, and they would only swell a PDF. Lines shorter than CShortestLine
// would print as specks.
constexpr double CVertexTolerance = 0.08;
constexpr double CShortestLine = 2.5;

// U+2212 is the typographic minus sign, used in coordinate and legend figures in place of a
// hyphen.
const std::string CMinus = "\u2212";

struct TPoint {
  double x = 0, y = 0;
};

// Rounds a millimetre position to a whole number of device pixels, so raster edges meet pixel
// boundaries. At 300 dpi a pixel is 0.0847 mm and 10 mm becomes 118 pixels, 9.991 mm.
double Snap(double mm, double pixel) { return std::round(mm / pixel) * pixel; }

// Whole numbers below 1e15 get a space every three digits from the right: 25000 gives 25 000 and
// -1234567 gives -1 234 567. The bound keeps the int64 conversion exact; fractions and larger
// values go to FloatToStr.
std::string GroupThousands(double value) {
  if (value != std::floor(value) || std::fabs(value) >= 1e15) return FloatToStr(value);
  std::string digits = std::to_string(static_cast<int64_t>(std::fabs(value)));
  for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3) digits.insert(static_cast<size_t>(pos), " ");
  return (value < 0 ? "-" : "") + digits;
}

// Degrees and minutes from hundredths of a minute: 60°06′, 60°06.5′, 60°06.25′.
std::string DegreesMinutes(int64_t hundredths, int decimals) {
  // A degree is 6000 hundredths of a minute. For 360650 the degrees are 60, the minutes 6 and the
  // fraction 50, so one decimal gives 60°06.5′.
  const int64_t v = std::llabs(hundredths);
  const int64_t degrees = v / 6000, minutes = v % 6000 / 100, fraction = v % 100;
  std::string text = (hundredths < 0 ? CMinus : "") + std::to_string(degrees) + "\u00B0";
  text += (minutes < 10 ? "0" : "") + std::to_string(minutes);
  if (decimals == 1) text += "." + std::to_string(fraction / 10);
  // Two decimals are built digit by digit so that a small fraction keeps its leading zero: 5
  // becomes .05.
  if (decimals == 2) text += std::string(".") + char('0' + fraction / 10) + char('0' + fraction % 10);
  return text + "\u2032";
}

std::string TodaysDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form, which fills the caller's tm.
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// The survey's drawing turned to the print's raster and view for one
// drawing, and back. The window shows the survey's own raster through its
// memory, which stays untouched.
class TPrintDrawScope {
public:
  // The member initialisers save the window's view, isobath switch and selected record before
  // anything is changed. After the swap the caller's unique_ptr holds the window's raster for the
  // scope's life, and the survey draws into the print raster.
  TPrintDrawScope(TScanTrackData& data, std::unique_ptr<TBitmap32>& raster, const TStandardCoordRecountRec& view)
      : FData(data), FRaster(raster), FView(data.FCoordToPixelsRecount.CoordRec),
        FIsobaths(data.FOptions.DrawIsobaths), FSelected(data.FSelectedTrackRec) {
    std::swap(FData.FBitmap, FRaster);
    FData.FCoordToPixelsRecount.CoordRec = view;
    // The isobaths are drawn as lines on the page, the current sounding's
    // mark is the window's pointer: neither belongs in the raster.
    FData.FOptions.DrawIsobaths = false;
    // -1 is set so that no record is marked in the print raster.
    FData.FSelectedTrackRec = -1;
  }
  // Undoes the constructor's changes, also when DrawOnBitmap throws, so the window gets its raster
  // and state back.
  ~TPrintDrawScope() {
    std::swap(FData.FBitmap, FRaster);
    FData.FCoordToPixelsRecount.CoordRec = FView;
    FData.FOptions.DrawIsobaths = FIsobaths;
    FData.FSelectedTrackRec = FSelected;
  }
  // A copy would swap and restore the survey's state a second time.
  TPrintDrawScope(const TPrintDrawScope&) = delete;
  TPrintDrawScope& operator=(const TPrintDrawScope&) = delete;

private:
  TScanTrackData& FData;
  std::unique_ptr<TBitmap32>& FRaster;
  // The view is held by value because the survey's own copy is overwritten while the scope lasts.
  const TStandardCoordRecountRec FView;
  const bool FIsobaths;
  const int32_t FSelected;
};

// A raster painted into a page rectangle, pixel for pixel where the page is
// a raster of the same resolution.
void PaintRaster(cairo_t* cr, const TBitmap32& raster, const TPageRect& rect, double scalex, double scaley) {
  // The clip bounds the paint to rect even when the scaled raster is larger, as with DrawMap's
  // extra row. Nearest filtering keeps pixels sharp instead of blending them when scaled.
  const TCairoSurfacePtr surface = WrapRaster(raster);
  cairo_save(cr);
  cairo_rectangle(cr, rect.Left, rect.Top, rect.Width, rect.Height);
  cairo_clip(cr);
  cairo_translate(cr, rect.Left, rect.Top);
  cairo_scale(cr, scalex, scaley);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Isobaths on the page and their labels

struct TPageLine {
  double Depth = 0;
  bool Bold = false;
  std::vector<TPoint> Points;
  std::vector<double> Arc;  // length along the line up to each point
};

// A rectangle turned by Angle around its centre.
struct TTurnedBox {
  TPoint Centre;
  double Angle = 0, HalfWidth = 0, HalfHeight = 0;

  // The corners go round the box in order, so they form a closed outline. Each is a corner of the
  // unit square scaled by the half sizes, turned by Angle and moved to Centre.
  std::array<TPoint, 4> Corners() const {
    const double c = std::cos(Angle), s = std::sin(Angle);
    std::array<TPoint, 4> corners;
    const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
      const double u = signs[k][0] * HalfWidth, v = signs[k][1] * HalfHeight;
      corners[size_t(k)] = TPoint{Centre.x + u * c - v * s, Centre.y + u * s + v * c};
    }
    return corners;
  }
  // Makes the box larger by `by` on every side, turned the same way.
  TTurnedBox Grown(double by) const { return TTurnedBox{Centre, Angle, HalfWidth + by, HalfHeight + by}; }
};

// Separating axes of two turned boxes.
bool BoxesOverlap(const TTurnedBox& a, const TTurnedBox& b) {
  // Two rectangles are apart exactly when their projections separate on one of the four edge
  // directions; each box gives its Angle and the perpendicular. Projections that only touch count
  // as overlapping.
  const auto ca = a.Corners(), cb = b.Corners();
  for (const TTurnedBox* box : {&a, &b})
    for (const double angle : {box->Angle, box->Angle + std::numbers::pi / 2}) {
      const double ux = std::cos(angle), uy = std::sin(angle);
      double minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
      for (const TPoint& p : ca) {
        minA = std::min(minA, p.x * ux + p.y * uy);
        maxA = std::max(maxA, p.x * ux + p.y * uy);
      }
      for (const TPoint& p : cb) {
        minB = std::min(minB, p.x * ux + p.y * uy);
        maxB = std::max(maxB, p.x * ux + p.y * uy);
      }
      if (maxA < minB || maxB < minA) return false;
    }
  return true;
}

// Whether the segment p–q passes through the box (Liang–Barsky in the box's frame).
bool SegmentCrossesBox(const TPoint& p, const TPoint& q, const TTurnedBox& box) {
  // Both ends are turned into the box's own frame, where the box is axis-aligned. The segment's
  // parameter range [t0, t1] is then clipped against the two pairs of sides, and the segment
  // crosses the box when some of the range is left.
  const double c = std::cos(box.Angle), s = std::sin(box.Angle);
  const auto local = [&](const TPoint& a) {
    const double dx = a.x - box.Centre.x, dy = a.y - box.Centre.y;
    return TPoint{dx * c + dy * s, -dx * s + dy * c};
  };
  const TPoint a = local(p), b = local(q);
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const auto cut = [&](double num, double den) {  // keeps den·t <= num
    // den 0 means the segment runs parallel to this side and lies inside only if num is
    // non-negative. A negative den raises the entry t0 and a positive one lowers the exit t1; once
    // the range would be empty, it returns false.
    if (den == 0) return num >= 0;
    const double t = num / den;
    if (den < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  return cut(box.HalfWidth + a.x, -dx) && cut(box.HalfWidth - a.x, dx) && cut(box.HalfHeight + a.y, -dy) &&
         cut(box.HalfHeight - a.y, dy) && t0 <= t1;
}

// The segments of every line by square cells of the page, for the labels'
// search of lines that would run through them.
class TSegmentGrid {
public:
  // Each segment is filed in every 4 mm cell its bounding rectangle touches, so a query tests only
  // nearby segments. Positions outside the area clamp to the border cells, so segments beyond the
  // frame are still found.
  TSegmentGrid(const std::vector<TPageLine>& lines, const TPageRect& area) : FLines(lines), FArea(area) {
    FColumns = std::max(1, static_cast<int>(std::ceil(area.Width / CCell)));
    FRows = std::max(1, static_cast<int>(std::ceil(area.Height / CCell)));
    FCells.resize(static_cast<size_t>(FColumns) * static_cast<size_t>(FRows));
    for (size_t l = 0; l < lines.size(); ++l)
      for (size_t k = 1; k < lines[l].Points.size(); ++k) {
        const TPoint &a = lines[l].Points[k - 1], &b = lines[l].Points[k];
        const TCellRange range = Cells(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
        for (int r = range.Row0; r <= range.Row1; ++r)
          for (int c = range.Column0; c <= range.Column1; ++c)
            FCells[Cell(c, r)].push_back(TSegmentRef{uint32_t(l), uint32_t(k)});
      }
  }

  // Whether a segment of another line, or of this line away from the arc
  // [from, to], runs through the box.
  bool Crossed(const TTurnedBox& box, size_t line, double from, double to) const {
    // The turned box's axis-aligned bounds choose the cells to search.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const TPoint& p : box.Corners()) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    const TCellRange range = Cells(x0, y0, x1, y1);
    for (int r = range.Row0; r <= range.Row1; ++r)
      for (int c = range.Column0; c <= range.Column1; ++c)
        for (const TSegmentRef& ref : FCells[Cell(c, r)]) {
          const TPageLine& other = FLines[ref.Line];
          // The line's own segments that overlap the arc [from, to] are skipped, since the label
          // sits on them. Arc[ref.Point - 1] and Arc[ref.Point] are the segment's start and end
          // lengths. A segment filed in several cells is only tested again.
          if (ref.Line == line && other.Arc[ref.Point] >= from && other.Arc[ref.Point - 1] <= to) continue;
          if (SegmentCrossesBox(other.Points[ref.Point - 1], other.Points[ref.Point], box)) return true;
        }
    return false;
  }

private:
  static constexpr double CCell = 4;
  struct TSegmentRef {
    uint32_t Line, Point;  // the segment ends at Points[Point]
  };
  struct TCellRange {
    int Column0, Column1, Row0, Row1;
  };

  TCellRange Cells(double x0, double y0, double x1, double y1) const {
    const auto column = [&](double x) {
      return std::clamp(static_cast<int>(std::floor((x - FArea.Left) / CCell)), 0, FColumns - 1);
    };
    const auto row = [&](double y) { return std::clamp(static_cast<int>(std::floor((y - FArea.Top) / CCell)), 0, FRows - 1); };
    return TCellRange{column(x0), column(x1), row(y0), row(y1)};
  }
  // Cells are stored row by row.
  size_t Cell(int column, int row) const { return static_cast<size_t>(row) * static_cast<size_t>(FColumns) + size_t(column); }

  const std::vector<TPageLine>& FLines;
  TPageRect FArea;
  int FColumns = 1, FRows = 1;
  std::vector<std::vector<TSegmentRef>> FCells;
};

// Labels along the lines: index isobaths and long lines first, one about
// every CLabelSpacing, each where the line runs nearly straight for the
// label's length, the box inside the frame, clear of the labels placed
// before and of every other line; a spot that fails is looked for a little
// along the line, or left without a label.
std::vector<TPrintMapLabel> PlaceLabels(cairo_t* cr, const std::vector<TPageLine>& lines, const TPageRect& frame) {
  std::vector<size_t> order(lines.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Bold index lines come before thin ones, and longer lines before shorter within each.
  // stable_sort keeps the input order on ties.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (lines[a].Bold != lines[b].Bold) return lines[a].Bold;
    return lines[a].Arc.back() > lines[b].Arc.back();
  });
  const TSegmentGrid grid(lines, frame);
  std::vector<TPrintMapLabel> labels;
  std::vector<TTurnedBox> boxes;
  // Label corners must stay CLabelGap inside the frame.
  const TPageRect inside{frame.Left + CLabelGap, frame.Top + CLabelGap, frame.Width - 2 * CLabelGap,
                         frame.Height - 2 * CLabelGap};
  for (const size_t l : order) {
    const TPageLine& line = lines[l];
    const std::string text = DepthLabel(line.Depth);
    SetPageFont(cr, CLabelSize, line.Bold);
    const double width = TextWidth(cr, text) + 2 * CLabelPadX, height = CapitalHeight(cr) + 2 * CLabelPadY;
    const double length = line.Arc.back();
    // Lines shorter than three label widths get no label: a 10 mm label needs a 30 mm line.
    if (length < 3 * width) continue;
    // There is one label per CLabelSpacing of length, at least one. A 250 mm line gets 3, aimed at
    // 41.7, 125 and 208.3 mm.
    const int count = std::max(1, static_cast<int>(length / CLabelSpacing));
    for (int n = 0; n < count; ++n) {
      const double target = (n + 0.5) * length / count;
      for (int attempt = 0; attempt <= 20; ++attempt) {
        // The spot moves in 2 mm steps to alternate sides of the target: 0, −2, +2, −4, +4 and so
        // on up to ±20 mm.
        const double s = target + (attempt % 2 == 0 ? 1 : -1) * ((attempt + 1) / 2) * 2.0;
        if (s - width / 2 < 0 || s + width / 2 > length) continue;
        const TPoint a = PointAt(line, s - width / 2), b = PointAt(line, s + width / 2);
        const double chord = std::hypot(b.x - a.x, b.y - a.y);
        // A chord under 90% of the width means the line bends too sharply there.
        if (chord < 0.9 * width) continue;
        // The line must keep close to the chord under the whole label.
        bool straight = true;
        for (size_t k = 0; k < line.Points.size() && straight; ++k) {
          if (line.Arc[k] <= s - width / 2 || line.Arc[k] >= s + width / 2) continue;
          const TPoint& p = line.Points[k];
          // The cross product divided by the chord is each inner vertex's distance from the chord,
          // which must stay within 30% of the box height.
          straight = std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / chord <= 0.3 * height;
        }
        if (!straight) continue;
        double angle = std::atan2(b.y - a.y, b.x - a.x);
        // The angle is folded into [−90°, 90°) so that the text never reads upside down.
        if (angle >= std::numbers::pi / 2) angle -= std::numbers::pi;
        if (angle < -std::numbers::pi / 2) angle += std::numbers::pi;
        const TTurnedBox box{PointAt(line, s), angle, width / 2, height / 2};
        bool fits = true;
        for (const TPoint& p : box.Corners())
          fits = fits && p.x >= inside.Left && p.x <= inside.Right() && p.y >= inside.Top && p.y <= inside.Bottom();
        // Each new box is grown by CLabelGap before it is tested against the boxes already placed.
        for (size_t k = 0; k < boxes.size() && fits; ++k) fits = !BoxesOverlap(box.Grown(CLabelGap), boxes[k]);
        // The excluded arc runs 1 mm past each end of the label, so the line's own segments under
        // and beside the box do not reject it.
        if (!fits || grid.Crossed(box, l, s - width / 2 - 1, s + width / 2 + 1)) continue;
        boxes.push_back(box);
        labels.push_back(TPrintMapLabel{text, line.Depth, line.Bold, box.Centre.x, box.Centre.y, angle, width, height});
        // The first spot that passes every test is kept, and the search moves on to the next
        // target.
        break;
      }
    }
  }
  return labels;
}

// ---------------------------------------------------------------------------

class TPrintMapPainter {
public:
  TPrintMapPainter(TScanTrackData& data, const TPrintMapSettings& settings, const TCairoPage& page, double pagewidth,
                   double pageheight)
      : FData(data), FSettings(settings), FCr(page.Context()), FPixel(25.4 / settings.Dpi) {
    FLayout.PageWidth = pagewidth;
    FLayout.PageHeight = pageheight;
  }

  TPrintMapLayout Paint() {
    // LayOut must run first, since every later step reads the frame, scale and conversions it
    // sets. DrawIsobaths must come before DrawLegend, which reads the FIsobathStep it sets. The
    // vector layers follow the raster so that they lie on top of it.
    LayOut();
    DrawMap();
    DrawIsobaths();
    DrawCoverageOutline();
    DrawFrame();
    DrawTitle();
    DrawLegend();
    DrawScaleBar();
    DrawNorthArrow();
    DrawFootLine();
    return FLayout;
  }

private:
  // The frame holds the current view at the readable scale next above the
  // one that would just fit, centred across the page.
  void LayOut() {
    const TStandardCoordRecountRec& view = FData.FCoordToPixelsRecount.CoordRec;
    // The window's visible extent in plane units, from inverting pixel = plane·XYK + Add at the
    // raster's edges; one XYK serves both axes.
    const double viewX0 = (0 - view.XAdd) / view.XYK, viewX1 = (FData.FBitmap->GetWidth() - view.XAdd) / view.XYK;
    const double viewY0 = (0 - view.YAdd) / view.XYK, viewY1 = (FData.FBitmap->GetHeight() - view.YAdd) / view.XYK;
    FFrameLatitude = FData.PlaneFrameLatitude();
    FMetres = TrueMetresOfPlaneFrame(FFrameLatitude, FData.FCurrentDataBorders.AveLat);
    const double groundWidth = (viewX1 - viewX0) * FMetres.PerPlaneX, groundHeight = (viewY1 - viewY0) * FMetres.PerPlaneY;

    const double roomLeft = CMargin + CTickBand, roomRight = FLayout.PageWidth - CMargin - CTickBand;
    const double roomTop = CMargin + CTitleBlock + CTickBand;
    const double roomBottom = FLayout.PageHeight - CMargin - CFootBlock - CPanelHeight - CTickBand;
    // Less than 20 mm of map room either way is refused.
    if (roomRight - roomLeft < 20 || roomBottom - roomTop < 20)
      throw EBaseError("The paper is too small for a map with its legend: " + FloatToStr(FLayout.PageWidth) + " x " +
                       FloatToStr(FLayout.PageHeight) + " mm");
    // This is the scale denominator at which the ground just fits the room, with the tighter axis
    // ruling. For 1500 m across 190 mm it is 1,500,000 / 190 ≈ 7895, which ReadableScale turns
    // into 1:10 000.
    const double needed = std::max(groundWidth / (roomRight - roomLeft), groundHeight / (roomBottom - roomTop)) * 1000;
    FLayout.ScaleDenominator = ReadableScale(needed);
    // At 1:10 000 this is 0.1 mm per metre.
    FMmPerMetre = 1000 / FLayout.ScaleDenominator;

    TPageRect& frame = FLayout.MapFrame;
    // The frame is the view's ground at the chosen scale, rounded to whole pixels and at least
    // one. The 1500 m width becomes 150 mm at 1:10 000, less than the room because the scale was
    // rounded up.
    frame.Width = std::max(1.0, std::round(groundWidth * FMmPerMetre / FPixel)) * FPixel;
    frame.Height = std::max(1.0, std::round(groundHeight * FMmPerMetre / FPixel)) * FPixel;
    // The map with its panel stands a third of the spare height down: the
    // eye takes that for the middle of a page.
    frame.Left = Snap(roomLeft + (roomRight - roomLeft - frame.Width) / 2, FPixel);
    frame.Top = Snap(roomTop + std::max(0.0, roomBottom - roomTop - frame.Height) / 3, FPixel);
    // The view's centre in plane units is stored with the per-axis millimetre factors that the
    // layout's conversions between page and plane use.
    FLayout.CentreX = (viewX0 + viewX1) / 2;
    FLayout.CentreY = (viewY0 + viewY1) / 2;
    FLayout.MmPerPlaneX = FMetres.PerPlaneX * FMmPerMetre;
    FLayout.MmPerPlaneY = FMetres.PerPlaneY * FMmPerMetre;
  }

  // The survey's own drawing at the page's resolution: pixels as wide as
  // the page's, rows a hair taller or shorter (true metres differ a little
  // between the axes; the survey draws with one scale for both).
  void DrawMap() {
    const TPageRect& frame = FLayout.MapFrame;
    const double pixelsPerMm = 1 / FPixel;
    // The ratio of millimetres per plane unit down to across. The survey's raster has one scale
    // for both axes, so its rows are painted stretched by this factor.
    const double rowStretch = FLayout.MmPerPlaneY / FLayout.MmPerPlaneX;
    FLayout.RasterWidth = static_cast<int32_t>(std::lround(frame.Width * pixelsPerMm));
    // Rows are counted at the stretched height, rounded up, plus one, so the raster reaches the
    // frame's bottom edge; PaintRaster's clip trims the surplus.
    FLayout.RasterHeight = static_cast<int32_t>(std::ceil(frame.Height * pixelsPerMm / rowStretch)) + 1;
    auto raster = std::make_unique<TBitmap32>();
    raster->SetSize(FLayout.RasterWidth, FLayout.RasterHeight);
    TStandardCoordRecountRec view;
    view.XYK = FLayout.MmPerPlaneX * pixelsPerMm;
    // Each pixel shows the survey at its centre.
    view.XAdd = -FLayout.PlaneX(frame.Left) * view.XYK - 0.5;
    view.YAdd = -FLayout.PlaneY(frame.Top) * view.XYK - 0.5;
    {
      // The braces end the scope before painting. The window's raster and view are back first, and
      // raster again holds the print drawing.
      const TPrintDrawScope scope(FData, raster, view);
      FData.DrawOnBitmap();
    }
    PaintRaster(FCr, *raster, frame, FPixel, FPixel * rowStretch);
  }

  // Where the surface ends because the survey ends (or the shore does): a
  // thin line, so that a reader tells "no data" from "shallow".
  void DrawCoverageOutline() {
    // The outline is drawn only when the model has data, FModelUseMaxFilledDist is set and a model
    // drawing mode is on.
    if (!FData.FModel->FHasData || !FData.FOptions.FModelUseMaxFilledDist || FData.FOptions.DrawModelMode == dmmNoDrawModel)
      return;
    const TPageRect& frame = FLayout.MapFrame;
    cairo_save(FCr);
    cairo_rectangle(FCr, frame.Left, frame.Top, frame.Width, frame.Height);
    cairo_clip(FCr);
    for (const TPlaneRing& ring : CoverageOutline(*FData.FModel)) {
      if (ring.size() < 2) continue;
      cairo_move_to(FCr, FLayout.PageX(ring[0].x), FLayout.PageY(ring[0].y));
      for (size_t k = 1; k < ring.size(); ++k) cairo_line_to(FCr, FLayout.PageX(ring[k].x), FLayout.PageY(ring[k].y));
      // Every ring is closed, and all are stroked together in one stroke.
      cairo_close_path(FCr);
    }
    SetSourceColor(FCr, COutlineColour);
    cairo_set_line_width(FCr, COutlineLine);
    cairo_set_line_join(FCr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(FCr);
    cairo_restore(FCr);
  }

  void DrawIsobaths() {
    const double step = FData.FOptions.IsobathStep;
    if (!FData.IsobathsShown() || !IsobathStepValid(step) || !FData.FModel->FHasData) return;
    const std::vector<TIsobathLine>& isobaths = FData.FIsobaths.Get(*FData.FModel, step);
    FIsobathStep = step;
    const TPageRect& frame = FLayout.MapFrame;
    std::vector<TPageLine> lines;
    for (const TIsobathLine& isobath : isobaths) {
      // Lines whose extent from Begx…Lastx and Begy…Lasty lies wholly off the frame are skipped
      // before any of their vertices are converted.
      if (FLayout.PageX(isobath.Lastx) < frame.Left || FLayout.PageX(isobath.Begx) > frame.Right() ||
          FLayout.PageY(isobath.Lasty) < frame.Top || FLayout.PageY(isobath.Begy) > frame.Bottom())
        continue;
      TPageLine& line = lines.emplace_back();
      line.Depth = isobath.Depth;
      // Every fifth multiple of the step is an index line. With a 1 m step, the 0, 5, 10 and 15 m
      // lines are bold.
      line.Bold = std::llround(isobath.Depth / step) % 5 == 0;
      for (size_t k = 0; k < isobath.Points.size(); ++k) {
        const TPoint p{FLayout.PageX(isobath.Points[k].x), FLayout.PageY(isobath.Points[k].y)};
        const bool last = k + 1 == isobath.Points.size();
        // Vertices closer than CVertexTolerance to the last one kept are dropped, but the final
        // vertex is kept so that the line ends where the isobath does.
        if (!line.Points.empty() && !last &&
            std::hypot(p.x - line.Points.back().x, p.y - line.Points.back().y) < CVertexTolerance)
          continue;
        line.Arc.push_back(line.Points.empty() ? 0
                                               : line.Arc.back() + std::hypot(p.x - line.Points.back().x,
                                                                              p.y - line.Points.back().y));
        line.Points.push_back(p);
      }
      // Lines left with one point or shorter than CShortestLine are removed before labelling.
      if (line.Points.size() < 2 || line.Arc.back() < CShortestLine) lines.pop_back();
    }
    FLayout.IsobathLabels = PlaceLabels(FCr, lines, frame);

    // The lines are cut where a label sits.
    cairo_save(FCr);
    // Under the even-odd rule, the frame rectangle plus the label boxes clip to the frame minus
    // the boxes, so strokes stop at the labels. Overlapping boxes would cancel each other, which
    // PlaceLabels prevents by keeping boxes apart.
    cairo_set_fill_rule(FCr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(FCr, frame.Left, frame.Top, frame.Width, frame.Height);
    for (const TPrintMapLabel& label : FLayout.IsobathLabels) {
      const auto corners = TTurnedBox{{label.X, label.Y}, label.Angle, label.Width / 2, label.Height / 2}.Corners();
      cairo_move_to(FCr, corners[0].x, corners[0].y);
      for (size_t k = 1; k < 4; ++k) cairo_line_to(FCr, corners[k].x, corners[k].y);
      cairo_close_path(FCr);
    }
    cairo_clip(FCr);
    SetSourceColor(FCr, CIsobathColour);
    cairo_set_line_join(FCr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(FCr, CAIRO_LINE_CAP_ROUND);
    // Thin lines are stroked first and bold ones after, so index lines lie on top. Each pass is
    // one stroke of many subpaths.
    for (const bool bold : {false, true}) {
      for (const TPageLine& line : lines) {
        if (line.Bold != bold) continue;
        cairo_move_to(FCr, line.Points[0].x, line.Points[0].y);
        for (size_t k = 1; k < line.Points.size(); ++k) cairo_line_to(FCr, line.Points[k].x, line.Points[k].y);
      }
      cairo_set_line_width(FCr, bold ? CIndexIsobathLine : CIsobathLine);
      cairo_stroke(FCr);
    }
    cairo_restore(FCr);

    // Labels are drawn after the restore removes the clip; inside the cut-outs they would not
    // show.
    for (const TPrintMapLabel& label : FLayout.IsobathLabels) {
      cairo_save(FCr);
      SetPageFont(FCr, CLabelSize, label.Bold);
      DrawHaloedLabel(FCr, label.Text, label.X, label.Y, label.Angle, CIsobathColour, 0.45);
      cairo_restore(FCr);
    }
  }

  // The frame with ticks every round number of minutes, labelled outside:
  // longitudes above and below, latitudes on the sides reading upwards.
  void DrawFrame() {
    const TPageRect& frame = FLayout.MapFrame;
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_set_line_width(FCr, CFrameLine);
    cairo_rectangle(FCr, frame.Left, frame.Top, frame.Width, frame.Height);
    cairo_stroke(FCr);
    SetPageFont(FCr, CTextSize, false);
    const double capital = CapitalHeight(FCr);
    cairo_set_line_width(FCr, 0.2);

    double lon0, lat0, lon1, lat1;
    // The frame's lower-left and upper-right corners give the longitude and latitude ranges to
    // tick.
    PlaneToLongLat(FFrameLatitude, FLayout.PlaneX(frame.Left), FLayout.PlaneY(frame.Bottom()), lon0, lat0);
    PlaneToLongLat(FFrameLatitude, FLayout.PlaneX(frame.Right()), FLayout.PlaneY(frame.Top), lon1, lat1);
    // A degree of latitude spans CLongLatMetersInGr plane units, and a degree of longitude that
    // times the cosine of the frame's latitude; these are turned into page millimetres.
    const double mmPerDegreeLon =
        FLayout.MmPerPlaneX * CLongLatMetersInGr * std::cos(FFrameLatitude * std::numbers::pi / 180);
    const double mmPerDegreeLat = FLayout.MmPerPlaneY * CLongLatMetersInGr;

    const auto ticks = [&](double from, double to, double mmPerDegree, auto place) {
      // The finest interval whose labels stand apart.
      static constexpr int64_t intervals[] = {1,   2,    5,    10,   20,    25,    50,    100,   200,
                                              500, 1000, 1500, 3000, 6000, 12000, 30000, 60000, 180000};
      for (const int64_t interval : intervals) {
        // Whole-minute intervals print without decimals, multiples of 0.1′ with one, and the rest
        // with two.
        const int decimals = interval % 100 == 0 ? 0 : interval % 10 == 0 ? 1 : 2;
        const double labelWidth = TextWidth(FCr, DegreesMinutes(static_cast<int64_t>(std::llround(to * 6000)), decimals));
        const double spacing = static_cast<double>(interval) / 6000 * mmPerDegree;
        // An interval is taken once its spacing on paper exceeds the label width plus 8 mm. The
        // coarsest interval is accepted regardless.
        if (spacing < labelWidth + 8 && interval != intervals[std::size(intervals) - 1]) continue;
        // These are the interval's multiples that lie within the range.
        const auto first = static_cast<int64_t>(std::ceil(from * 6000 / static_cast<double>(interval)));
        const auto last = static_cast<int64_t>(std::floor(to * 6000 / static_cast<double>(interval)));
        for (int64_t k = first; k <= last; ++k) place(k * interval, DegreesMinutes(k * interval, decimals));
        return;
      }
    };
    ticks(lon0, lon1, mmPerDegreeLon, [&](int64_t hundredths, const std::string& text) {
      double x, y;
      // Easting depends only on longitude in this projection, so latitude 0 serves for the
      // conversion.
      LongLatToPlane(FFrameLatitude, static_cast<double>(hundredths) / 6000, 0, x, y);
      const double px = FLayout.PageX(x);
      for (const double edge : {frame.Top, frame.Bottom()}) {
        const double outward = edge == frame.Top ? -1 : 1;
        cairo_move_to(FCr, px, edge);
        cairo_line_to(FCr, px, edge + outward * CTickLength);
        cairo_stroke(FCr);
        const double half = TextWidth(FCr, text) / 2;
        // A label that would reach more than 2 mm past the frame's corners is skipped; its tick is
        // still drawn.
        if (px - half < frame.Left - 2 || px + half > frame.Right() + 2) continue;
        ShowTextAt(FCr, text, px, edge == frame.Top ? edge - CTickLength - 0.8 : edge + CTickLength + 0.8 + capital,
                   TTextAlign::Centre);
      }
    });
    ticks(lat0, lat1, mmPerDegreeLat, [&](int64_t hundredths, const std::string& text) {
      double x, y;
      LongLatToPlane(FFrameLatitude, 0, static_cast<double>(hundredths) / 6000, x, y);
      const double py = FLayout.PageY(y);
      for (const double edge : {frame.Left, frame.Right()}) {
        const double outward = edge == frame.Left ? -1 : 1;
        cairo_move_to(FCr, edge, py);
        cairo_line_to(FCr, edge + outward * CTickLength, py);
        cairo_stroke(FCr);
        const double half = TextWidth(FCr, text) / 2;
        if (py - half < frame.Top - 2 || py + half > frame.Bottom() + 2) continue;
        cairo_save(FCr);
        // After the quarter turn anticlockwise the letters' tops face left. On the right side the
        // baseline is therefore set a capital height further out, keeping the same gap from the
        // tick.
        cairo_translate(FCr, edge == frame.Left ? edge - CTickLength - 0.8 : edge + CTickLength + 0.8 + capital, py);
        cairo_rotate(FCr, -std::numbers::pi / 2);
        ShowTextAt(FCr, text, 0, 0, TTextAlign::Centre);
        cairo_restore(FCr);
      }
    });
  }

  void DrawTitle() {
    const std::string title = FSettings.Title.empty() ? "Карта глубин" : FSettings.Title;
    cairo_set_source_rgb(FCr, 0, 0, 0);
    FittingFontSize(FCr, title, CTitleSize, true, FLayout.PageWidth - 2 * CMargin);
    ShowTextAt(FCr, title, FLayout.PageWidth / 2, CMargin + CTitleSize * 0.75, TTextAlign::Centre);
  }

  // The panel begins below the tick labels under the frame.
  double PanelTop() const { return FLayout.MapFrame.Bottom() + CTickBand; }
  double PanelWidth() const { return FLayout.PageWidth - 2 * CMargin; }

  // The colour ramp as the map uses it, with round values under it.
  void DrawLegend() {
    const TDrawModelMode mode = FData.FOptions.DrawModelMode;
    // The ramp shows reliability from 0 to 1 when ColorByReliability is on and the mode is not
    // dmmDrawModel. Otherwise its ends are the colour scaling's values at 0 and 1, through
    // UnderRecountVal.
    const bool reliability = FData.FOptions.ColorByReliability && mode != dmmDrawModel;
    const TStandardValuesRecountRec& scaling = FData.FCoordToPixelsRecount.ColValRecountRec;
    const double left = reliability ? 0 : scaling.UnderRecountVal(0);
    const double right = reliability ? 1 : scaling.UnderRecountVal(1);
    FLayout.LegendLeftValue = left;
    FLayout.LegendRightValue = right;
    const std::string title = reliability                    ? "Надёжность"
                              : mode == dmmDrawDifference    ? "Глубина " + CMinus + " поверхность, м"
                              : mode == dmmDrawAbsDifference ? "|Глубина " + CMinus + " поверхность|, м"
                                                             : "Глубина, м";
    TPageRect& ramp = FLayout.Legend;
    ramp.Left = Snap(CMargin, FPixel);
    ramp.Width = Snap(std::min(80.0, 0.42 * PanelWidth()), FPixel);
    ramp.Top = Snap(PanelTop() + 4.5, FPixel);
    ramp.Height = Snap(4, FPixel);

    cairo_set_source_rgb(FCr, 0, 0, 0);
    SetPageFont(FCr, CTextSize, false);
    ShowTextAt(FCr, title, ramp.Left, PanelTop() + 3, TTextAlign::Left);

    // One column per page pixel, each coloured at its centre: column c of 100 takes (c + 0.5) /
    // 100.
    const auto columns = static_cast<int32_t>(std::lround(ramp.Width / FPixel));
    TBitmap32 strip;
    strip.SetSize(columns, 1);
    for (int32_t c = 0; c < columns; ++c) {
      const double place = (c + 0.5) / columns;
      strip.fRows[0][c] = reliability ? StandColorMapRec.GetColorFromRange(place)
                                      : FData.FCoordToPixelsRecount.ColMapRec.GetColorFromRange(place);
    }
    // Scaled by FPixel across and by the ramp's height down, the one-row strip fills the ramp.
    PaintRaster(FCr, strip, ramp, FPixel, ramp.Height);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_set_line_width(FCr, 0.2);
    cairo_rectangle(FCr, ramp.Left, ramp.Top, ramp.Width, ramp.Height);
    cairo_stroke(FCr);

    // Ticks are drawn only for finite, distinct ends, since the position below divides by right −
    // left.
    if (std::isfinite(left) && std::isfinite(right) && left != right) {
      const double lo = std::min(left, right), hi = std::max(left, right);
      const double step = NiceStep((hi - lo) / 5);
      const bool signed_ = mode == dmmDrawDifference && !reliability;
      for (auto k = static_cast<int64_t>(std::ceil(lo / step)); static_cast<double>(k) * step <= hi; ++k) {
        const double value = static_cast<double>(k) * step;
        // Interpolating from left to right also places ticks correctly on a ramp whose left value
        // is the larger.
        const double x = ramp.Left + (value - left) / (right - left) * ramp.Width;
        cairo_move_to(FCr, x, ramp.Bottom());
        cairo_line_to(FCr, x, ramp.Bottom() + 1);
        cairo_stroke(FCr);
        std::string text = value < 0 ? CMinus + FloatToStr(-value) : FloatToStr(value);
        // A signed difference shows a plus sign on positive values.
        if (signed_ && value > 0) text = "+" + text;
        ShowTextAt(FCr, text, x, ramp.Bottom() + 1.5 + CapitalHeight(FCr), TTextAlign::Centre);
      }
    }
    // The isobath key appears only when DrawIsobaths drew lines, with a thin and a bold sample.
    if (FIsobathStep > 0) {
      const double y = ramp.Bottom() + 8.3;
      SetSourceColor(FCr, CIsobathColour);
      cairo_set_line_width(FCr, CIsobathLine);
      cairo_move_to(FCr, ramp.Left, y - 0.8);
      cairo_line_to(FCr, ramp.Left + 6, y - 0.8);
      cairo_stroke(FCr);
      cairo_set_line_width(FCr, CIndexIsobathLine);
      cairo_move_to(FCr, ramp.Left + 7, y - 0.8);
      cairo_line_to(FCr, ramp.Left + 13, y - 0.8);
      cairo_stroke(FCr);
      SetPageFont(FCr, CFootSize, false);
      ShowTextAt(FCr, "изобаты через " + FloatToStr(FIsobathStep) + " м, утолщённые через " + FloatToStr(5 * FIsobathStep) + " м",
                 ramp.Left + 15, y, TTextAlign::Left);
    }
  }

  // A bar of round true metres, cut into black and white parts.
  void DrawScaleBar() {
    const double room = std::min(60.0, 0.32 * PanelWidth());
    // The bar starts 14 mm to the right of the legend ramp, which takes the same width expression.
    const double left = CMargin + std::min(80.0, 0.42 * PanelWidth()) + 14;
    const TScaleBarChoice choice = ChooseScaleBar(room, FMmPerMetre);
    const double metres = choice.Metres;
    const int parts = choice.Parts;
    FLayout.ScaleBarMetres = metres;
    // The bar is as long as its metres at the page scale.
    FLayout.ScaleBar = TPageRect{left, PanelTop() + 5, metres * FMmPerMetre, 1.6};
    const TPageRect& bar = FLayout.ScaleBar;

    cairo_set_source_rgb(FCr, 0, 0, 0);
    SetPageFont(FCr, CTextSize, false);
    ShowTextAt(FCr, "Масштаб 1 : " + GroupThousands(FLayout.ScaleDenominator), left, PanelTop() + 3, TTextAlign::Left);
    for (int p = 0; p < parts; ++p) {
      cairo_rectangle(FCr, bar.Left + bar.Width * p / parts, bar.Top, bar.Width / parts, bar.Height);
      if (p % 2 == 0) cairo_fill_preserve(FCr);
      cairo_set_line_width(FCr, 0.2);
      cairo_stroke(FCr);
    }
    // Every division labelled where the figures have room, else the ends.
    const bool kilometres = metres >= 1000;
    const double unit = kilometres ? 1000 : 1;
    const double labelY = bar.Bottom() + 1.2 + CapitalHeight(FCr);
    // The test uses the full length, the longest figure; if it fits in one division with 1.5 mm to
    // spare, every division is labelled.
    const bool roomy = TextWidth(FCr, FloatToStr(metres / unit)) + 1.5 < bar.Width / parts;
    for (int p = 0; p <= parts; ++p) {
      if (!roomy && p != 0 && p != parts) continue;
      std::string text = FloatToStr(metres * p / parts / unit);
      const double x = bar.Left + bar.Width * p / parts;
      ShowTextAt(FCr, text, x, labelY, TTextAlign::Centre);
      // The unit follows the last figure, starting at its right end.
      if (p == parts) ShowTextAt(FCr, kilometres ? " км" : " м", x + TextWidth(FCr, text) / 2, labelY, TTextAlign::Left);
    }
  }

  void DrawNorthArrow() {
    const double x = FLayout.PageWidth - CMargin - 5, top = PanelTop() + 4.5, bottom = PanelTop() + 15;
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_set_line_width(FCr, 0.25);
    cairo_set_line_join(FCr, CAIRO_LINE_JOIN_MITER);
    // Two halves of an arrowhead: the western one filled.
    cairo_move_to(FCr, x, top);
    cairo_line_to(FCr, x - 2.6, bottom);
    cairo_line_to(FCr, x, bottom - 2.5);
    cairo_close_path(FCr);
    cairo_fill_preserve(FCr);
    cairo_stroke(FCr);
    cairo_move_to(FCr, x, top);
    cairo_line_to(FCr, x + 2.6, bottom);
    cairo_line_to(FCr, x, bottom - 2.5);
    cairo_close_path(FCr);
    cairo_stroke(FCr);
    SetPageFont(FCr, 3, true);
    ShowTextAt(FCr, "С", x, top - 0.8, TTextAlign::Centre);
  }

  void DrawFootLine() {
    const TScanTrackOptions& o = FData.FOptions;
    // An empty date in the settings takes today's local date.
    std::string text = (FSettings.Date.empty() ? TodaysDate() : FSettings.Date) + " · промеров: " +
                       GroupThousands(FData.FTrackRecs.FCount);
    if (FData.FModel->FHasData)
      text += " · сетка " + FloatToStr(o.FModelSqureLen) + " м, сглаживание " + FloatToStr(o.FModelSmoothCoef) +
              " (порядок " + std::to_string(o.FModelDerivN) + ")";
    text += " · координаты WGS 84, равнопромежуточная проекция по широте " + FormatFixed(FFrameLatitude, 4) + "\u00B0";
    cairo_set_source_rgb(FCr, 0.25, 0.25, 0.25);
    FittingFontSize(FCr, text, CFootSize, false, FLayout.PageWidth - 2 * CMargin);
    ShowTextAt(FCr, text, CMargin, FLayout.PageHeight - CMargin, TTextAlign::Left);
  }

  TScanTrackData& FData;
  const TPrintMapSettings& FSettings;
  cairo_t* FCr;
  const double FPixel;  // millimetres of one pixel at the page's resolution
  TPrintMapLayout FLayout;
  double FFrameLatitude = 0;
  TTrueMetres FMetres;
  double FMmPerMetre = 1;
  double FIsobathStep = 0;  // the interval of the isobaths drawn; 0: none
};

}  // namespace

// Names ignore letter case. A4 and A3 give portrait sizes; anything else must be WxH with an
// optional mm suffix, so "300X400mm" gives 300 by 400. Unparsable or non-positive sizes raise
// EBaseError.
void SetPrintPaper(TPrintMapSettings& settings, const std::string& paper) {
  std::string text;
  for (const char c : paper) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "a4") {
    settings.PaperWidth = 210;
    settings.PaperHeight = 297;
    return;
  }
  if (text == "a3") {
    settings.PaperWidth = 297;
    settings.PaperHeight = 420;
    return;
  }
  // The size test keeps "mm" alone from becoming empty.
  if (text.size() > 2 && text.ends_with("mm")) text.resize(text.size() - 2);
  const size_t x = text.find('x');
  double width = 0, height = 0;
  if (x == std::string::npos || !TryStrToFloat(text.substr(0, x), width) || !TryStrToFloat(text.substr(x + 1), height) ||
      !(width > 0) || !(height > 0))
    throw EBaseError("The paper is A4, A3 or WxH in millimetres (such as 300x400), not '" + paper + "'");
  settings.PaperWidth = width;
  settings.PaperHeight = height;
}

// Returns the default choice for a room or scale that is not positive and finite. The length is
// NiceStep of what fits, halved if it overshoots, then cut by NiceStep of a 2.5th until it fits.
TScaleBarChoice ChooseScaleBar(double room, double perMetre) {
  if (!(room > 0 && perMetre > 0 && std::isfinite(room) && std::isfinite(perMetre))) return {};
  double metres = NiceStep(room / perMetre);
  if (metres * perMetre > room) metres /= 2;
  while (metres * perMetre > room) metres = NiceStep(metres / 2.5);
  // The 1e-9 keeps log10 of a round value such as 1000 from landing just below an integer.
  const double mantissa = metres / std::pow(10, std::floor(std::log10(metres) + 1e-9));
  // A length with mantissa 2 (200 m, 2 km) is cut in 4 parts of 50 m or 500 m; others in 5, as 500
  // m in parts of 100 m.
  return TScaleBarChoice{metres, std::lround(mantissa) == 2 ? 4 : 5};
}

// Returns 1 for non-positive, NaN or infinite input. Otherwise it returns the first of 1, 1.5, 2,
// 2.5, 3, 4, 5 or 7.5 times a power of ten that is not below needed: 2600 gives 3000 and 7895
// gives 10 000.
double ReadableScale(double needed) {
  if (!(needed > 0) || !std::isfinite(needed)) return 1;
  const double power = std::pow(10, std::floor(std::log10(needed)));
  for (const double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 7.5})
    if (m * power >= needed * (1 - 1e-12)) return m * power;
  return 10 * power;
}

std::string SurveyTitleOfPath(const std::string& path) {
  std::filesystem::path name(path);
  if (!name.has_filename()) name = name.parent_path();  // a folder given with its slash
  std::error_code ec;
  // A folder gives its own name and a file its name without the last extension, so lake.csv gives
  // lake. With the error_code, a failed check counts as not a folder instead of throwing.
  return std::filesystem::is_directory(name, ec) ? name.filename().string() : name.stem().string();
}

void CheckPrintable(const TScanTrackData& data) {
  if (data.FTrackRecs.FCount == 0) throw EBaseError("There is no map to print: the survey holds no soundings");
  const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  // A positive, finite scale and a non-empty window raster are needed, since LayOut divides by XYK
  // and measures the raster.
  if (!(view.XYK > 0 && std::isfinite(view.XYK) && std::isfinite(view.XAdd) && std::isfinite(view.YAdd)) ||
      data.FBitmap->GetWidth() < 1 || data.FBitmap->GetHeight() < 1)
    throw EBaseError("There is no map to print: the view has not been fitted to the survey");
}

TPrintMapLayout SavePrintMap(TScanTrackData& data, const TPrintMapSettings& settings, const std::string& filename) {
  // The format is resolved first, so a bad name raises before any check or drawing.
  const TPageFormat format = PageFormatOfFile(filename, "the map");
  CheckPrintable(data);
  // Landscape swaps the paper's sides.
  const double width = settings.Landscape ? settings.PaperHeight : settings.PaperWidth;
  const double height = settings.Landscape ? settings.PaperWidth : settings.PaperHeight;
  TCairoPage page(format, width, height, settings.Dpi);
  // The painter keeps references to data, settings and the page's context, so it must not outlive
  // them.
  TPrintMapPainter painter(data, settings, page, width, height);
  const TPrintMapLayout layout = painter.Paint();
  page.SaveTo(filename);
  return layout;
}

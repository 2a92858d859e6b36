// The lake's curves: the share of the water area deeper than each depth and
// of the volume below it, against depth drawn downwards as limnologists plot
// them, under a line with the lake's figures. Drawn by the page unit, so a
// window shows the same picture that is saved.
#pragma once

#include <string>

#include "CairoPage_u.h"
#include "LakeFigures_u.h"

// Where the plot lies on its page (millimetres), for the caller and for checks.
struct TLakeCurvesLayout {
  TPageRect Plot;
  double DepthAtBottom = 1;  // metres at the plot's lower edge; 0 at its upper edge

  double X(double percent) const { return Plot.Left + percent / 100 * Plot.Width; }
  double Y(double depth) const { return Plot.Top + depth / DepthAtBottom * Plot.Height; }
};

// The curves' colours, for a reader of the picture.
constexpr IntColor CAreaCurveColour = 0x1F4FB4;
constexpr IntColor CVolumeCurveColour = 0xD2601A;

// Written as PNG or JPEG at dpi, or as SVG or PDF (by the name), replaced
// only when complete. Raises as TCairoPage does and for a bad name.
TLakeCurvesLayout SaveLakeCurves(const TLakeFigures& figures, const std::string& filename, double widthmm = 160,
                                 double heightmm = 110, int32_t dpi = 150);
// Drawn onto a raster of any size at pixelspermm: what a window shows.
TLakeCurvesLayout RenderLakeCurves(const TLakeFigures& figures, TBitmap32& raster, double pixelspermm);

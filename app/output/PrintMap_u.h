// A map to print: the survey's current view laid out on a page at a stated,
// readable scale, with its isobaths labelled by depth, a colour legend, a
// scale bar in true metres, a north arrow, a frame with longitude and
// latitude ticks, a title and a foot line. One drawing for the window and the
// batch; PDF and SVG keep lines and text as vectors with the map embedded as
// a raster at the chosen resolution, PNG and JPEG are that resolution's
// rasters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CairoPage_u.h"
#include "LakeFigures_u.h"

class TScanTrackData;

struct TPrintMapSettings {
  // The paper as it stands upright (portrait), millimetres.
  double PaperWidth = 210;
  double PaperHeight = 297;
  bool Landscape = false;
  int32_t Dpi = 150;
  std::string Title;  // empty: "Карта глубин"
  std::string Date;   // the foot line's date; empty: today's
};

// "A4", "A3" (letter case ignored) or "WxH" in millimetres ("300x400", also
// "300x400mm"). Raises EBaseError for anything else.
void SetPrintPaper(TPrintMapSettings& settings, const std::string& paper);

// One isobath label: its text centred on (X, Y), turned by Angle (radians,
// clockwise on the page, within [−π/2, π/2): never upside down), inside a
// box of Width × Height kept clear of the other labels.
struct TPrintMapLabel {
  std::string Text;
  double Depth = 0;
  bool Bold = false;  // an index isobath, every fifth interval
  double X = 0, Y = 0, Angle = 0;
  double Width = 0, Height = 0;
};

// What was laid out where, for the caller's report and for checks.
struct TPrintMapLayout {
  double PageWidth = 0, PageHeight = 0;
  double ScaleDenominator = 0;  // the stated scale, 1 : ScaleDenominator
  TPageRect MapFrame;
  int32_t RasterWidth = 0, RasterHeight = 0;  // the embedded map's pixels
  // Plane metres at the frame's centre and millimetres of paper per plane
  // metre along x and y (true metres differ a little between the axes).
  double CentreX = 0, CentreY = 0;
  double MmPerPlaneX = 0, MmPerPlaneY = 0;
  TPageRect Legend;  // the colour ramp
  double LegendLeftValue = 0, LegendRightValue = 0;
  TPageRect ScaleBar;
  double ScaleBarMetres = 0;  // true metres from end to end
  std::vector<TPrintMapLabel> IsobathLabels;

  double PageX(double planex) const { return MapFrame.Left + MapFrame.Width / 2 + (planex - CentreX) * MmPerPlaneX; }
  double PageY(double planey) const { return MapFrame.Top + MapFrame.Height / 2 + (planey - CentreY) * MmPerPlaneY; }
  double PlaneX(double pagex) const { return CentreX + (pagex - MapFrame.Left - MapFrame.Width / 2) / MmPerPlaneX; }
  double PlaneY(double pagey) const { return CentreY + (pagey - MapFrame.Top - MapFrame.Height / 2) / MmPerPlaneY; }
};

// The stated scale for a map that needs `needed` (metres of ground per metre
// of paper): the next of 1, 1.5, 2, 2.5, 3, 4, 5, 7.5 times a power of ten.
double ReadableScale(double needed);

// A scale bar of round true metres (1, 1.25, 2, 2.5 or 5 times a power of ten)
// no longer than `room` at `perMetre` units of the room a metre, and the
// black and white parts it is cut into: 4 for a length of 2 units, else 5.
// No bar (0 metres, 0 parts) unless both are positive and finite.
struct TScaleBarChoice {
  double Metres = 0;
  int32_t Parts = 0;
};
TScaleBarChoice ChooseScaleBar(double room, double perMetre);

// A page's title for a survey loaded from path: a folder's name, or a file's
// name without its extension.
std::string SurveyTitleOfPath(const std::string& path);

// Raises EBaseError, as SavePrintMap does, without soundings or a view.
void CheckPrintable(const TScanTrackData& data);

// The page of the survey's current view (its raster's size and transform),
// draw mode, colours and isobaths, written to filename (.pdf, .svg, .png,
// .jpg), replaced only when complete. The survey's view, raster and
// isobaths are as before afterwards. Raises EBaseError without soundings or
// a view, for a bad name, paper or resolution, and as the isobaths do.
TPrintMapLayout SavePrintMap(TScanTrackData& data, const TPrintMapSettings& settings, const std::string& filename);

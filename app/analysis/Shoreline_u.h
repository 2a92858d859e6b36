// A lake's shoreline: polygons in longitude and latitude (read from a GIS
// file by GisExport_u), the same rings in plane metres for the lake's
// figures, and depth-0 soundings along it that make the fitted surface meet
// the shore.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LakeFigures_u.h"
#include "Lotvane_u.h"

// The exterior ring first, then the holes (islands).
using TShorelinePolygon = std::vector<TLongLatRing>;

struct TShoreline {
  std::string Name;  // the file's name without its folder
  std::vector<TShorelinePolygon> Polygons;
};

// The mean latitude of every point of every ring.
double ShorelineMeanLatitude(const TShoreline& shoreline);

// Every ring in plane metres of the frame at framelatitude, converted as the
// survey converts its soundings, and oriented: exterior rings with a positive
// shoelace area, holes with a negative one. Rings of fewer than three points
// are left out.
TPlaneRings ShorelineToPlane(const TShoreline& shoreline, double framelatitude);

// Appends one track named after the shoreline, of soundings at depth 0 along
// every ring: its points, and between them points at most `spacing` plane
// metres apart (at the shoreline's own mean latitude). The
// soundings' extras are brought in step; the caller determines the ranges
// afterwards, as after a load. One undo step of the survey's history, as a
// load is. Returns the number of soundings appended (a shoreline without
// points appends no track).
// Raises EBaseError for a spacing that is not a positive number, or when the
// soundings would not fit in the survey.
int32_t AppendShorelineAsSoundings(TScanTrackData& data, const TShoreline& shoreline, double spacing);
// The track AppendShorelineAsSoundings appended for the shoreline: the last
// track of the shoreline's name without a source file; −1 when there is none.
int32_t ShorelineTrack(const TScanTrackData& data, const TShoreline& shoreline);

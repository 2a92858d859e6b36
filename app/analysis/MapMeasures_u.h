// What the map tells about a point and a line drawn on it: the coordinates
// and the surface's depth under the pointer, the length of a polyline, and
// the depths along a line (the surface and the soundings near it). Lengths
// are true metres on the WGS 84 ellipsoid, as the printed page and the
// lake's figures measure them.
#pragma once

#include <cstdint>
#include <vector>

#include "GeneralHelpers_u.h"
#include "LakeFigures_u.h"

class TScanTrackData;

// True metres per plane metre of the survey's plane frame, at its mean latitude.
TTrueMetres SurveyTrueMetres(const TScanTrackData& data);

// Degrees of a plane point and the depth the map's surface shows there.
struct TPointerReadout {
  double Longitude = 0;
  double Latitude = 0;
  bool HasDepth = false;  // the surface is fitted and shown at the point
  double Depth = 0;
};
TPointerReadout ReadPointer(const TScanTrackData& data, double planex, double planey);

// The true length of the polyline through the plane points, in metres.
double PolylineLength(const std::vector<TVect2d>& points, const TTrueMetres& metres);

// A point of a depth profile: Distance true metres from the line's start.
struct TProfilePoint {
  double Distance = 0;
  double Depth = 0;  // NaN for a surface sample where no surface is shown
  double Longitude = 0;
  double Latitude = 0;
};

// A sounding near the line: its index in the survey and how far it lies
// beside the line (true metres, at right angles).
struct TProfileSounding : TProfilePoint {
  int32_t Index = 0;
  double Offset = 0;
};

struct TDepthProfile {
  double Length = 0;  // true metres from start to end
  double Corridor = 0;  // the soundings' largest offset
  // From start to end, evenly spaced, at most a quarter of a grid square
  // apart (at most CMaxProfileSamples); none without a surface.
  std::vector<TProfilePoint> Surface;
  // The soundings within Corridor of the line and between its ends, by
  // distance along it (ties by index); the depths as the survey holds them.
  std::vector<TProfileSounding> Soundings;
};

constexpr int32_t CMaxProfileSamples = 4001;
constexpr double CProfileCorridor = 5;  // metres

// The profile along the line from plane point a to plane point b. A line of
// no length has no samples and no soundings.
TDepthProfile DepthProfileAlong(const TScanTrackData& data, const TVect2d& a, const TVect2d& b,
                                double corridor = CProfileCorridor);

// The lake's figures from the fitted surface: water area, volume, mean and
// maximum depth, and the hypsometric table (the area deeper than each depth
// and the volume of water below it). Integrated exactly over the surface's
// linear triangles, over the squares the map shows or inside a shoreline, and
// given in true metres of the WGS 84 ellipsoid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "PlaneModels_u.h"

class TScanTrackData;
struct TShoreline;

// The length of a degree of latitude and of a degree of longitude at a
// latitude, in metres on the WGS 84 ellipsoid.
void Wgs84MetresPerDegree(double latitude, double& perlatitude, double& perlongitude);

// True metres per plane metre along x and along y. The plane frame takes
// 110600 m for every degree and scales longitudes by the cosine of its
// latitude; within one lake the true lengths of a degree at its mean latitude
// are exact to far below the survey's own accuracy.
struct TTrueMetres {
  double PerPlaneX = 1;
  double PerPlaneY = 1;
  double PerPlaneSquare() const { return PerPlaneX * PerPlaneY; }
};
TTrueMetres TrueMetresOfPlaneFrame(double framelatitude, double meanlatitude);

// Closed rings in plane metres, oriented so that the winding number is 1
// inside and 0 outside: exterior rings with a positive shoelace area, holes
// (islands) with a negative one.
using TPlaneRing = std::vector<TVect2d>;
using TPlaneRings = std::vector<TPlaneRing>;

// One row of the hypsometric table.
struct TLakeLevel {
  double Depth = 0;          // m
  double Area = 0;           // m² where the bottom lies deeper than Depth
  double AreaPercent = 0;    // of the water area
  double Volume = 0;         // m³ of water below Depth
  double VolumePercent = 0;  // of the whole volume
};

struct TLakeFigures {
  bool ByShoreline = false;
  double Step = 1;
  // The measured region: the squares whose four nodes are visible, or the
  // shoreline's part on the surface's grid, dry land included.
  double RegionArea = 0;
  // The shoreline's own area (0 without one): more than RegionArea when the
  // surface does not reach all of it.
  double ShorelineArea = 0;
  // With a shoreline: its part that the survey covers (the nodes inside it
  // within the reach of a sounding or in a gap the fill closes, a square each).
  double CoveredArea = 0;
  double Area = 0;       // water: where the surface is deeper than 0
  double Volume = 0;
  double MeanDepth = 0;  // Volume / Area; 0 without water
  bool HasMaxDepth = false;
  double MaxDepth = 0;
  TVect2d MaxDepthAt;  // plane metres
  double MaxDepthLongitude = 0, MaxDepthLatitude = 0;
  // Depths 0, Step, 2·Step, ... up to the maximum depth.
  std::vector<TLakeLevel> Levels;
  // With a shoreline of several polygons (lakes): each one's figures, in the
  // shoreline's order; the figures above are those of all of them together.
  std::vector<TLakeFigures> Lakes;
};

// More rows than this from one step are refused.
constexpr int64_t CMaxLakeLevels = 1000000;

// Raises EBaseError unless step is a positive, finite number of metres.
void CheckStatsStep(double step);

// The figures of the surface over the squares whose four nodes are visible
// (shoreline null), or inside the shoreline's rings (in the surface's plane
// metres), with lengths converted by metres. Raises EBaseError without a
// surface, for a bad step or for more than CMaxLakeLevels rows. MaxDepthAt is
// filled, the longitude and latitude are not.
TLakeFigures ComputeLakeFigures(const TLinearTrianlesPlaneUnpackedModel& model, const TTrueMetres& metres,
                                double step, const TPlaneRings* shoreline);
// The survey's surface in the plane frame it was fitted in, whose latitude is
// also the survey's mean latitude; the shoreline in degrees, each of its
// polygons also on its own.
TLakeFigures ComputeLakeFigures(const TScanTrackData& data, double step, const TShoreline* shoreline);

// The table as CSV text (depth_m,area_m2,area_percent,volume_m3,volume_percent;
// CR LF line ends), and as a file replaced only when complete. With several
// lakes every row begins with its lake's number, "all" for them together.
std::string LakeFiguresCsv(const TLakeFigures& figures);
void SaveLakeFiguresCsv(const TLakeFigures& figures, const std::string& filename);

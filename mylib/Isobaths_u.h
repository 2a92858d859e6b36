// The isobaths (depth contours) of a triangle-grid surface at every multiple
// of an interval, kept in plane metres for drawing over the map and for
// files. GDAL's contour generator finds them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "GeneralHelpers_u.h"
#include "PlaneModels_u.h"

// More isobaths than this from one interval are refused: a tiny interval
// would otherwise bury the computer in lines.
constexpr int64_t CMaxIsobathLevels = 10000;

// One isobath: a polyline in plane metres along which the surface has depth
// Depth (a multiple of the interval), with its bounding box.
struct TIsobathLine {
  double Depth = 0;
  std::vector<TVect2d> Points;
  double Begx = 0, Lastx = 0, Begy = 0, Lasty = 0;
};

// Raises EBaseError unless step is a positive, finite number of metres.
void CheckIsobathStep(double step);
bool IsobathStepValid(double step);

// The isobaths of the visible surface at every multiple of step: GDAL's
// contour generator on the node grid (invisible nodes as nodata), kept only
// over the squares whose four nodes are visible, where the map shows the
// surface and the surface is linear along every grid line. Every vertex lies
// on a side of its square, moved along it to where the surface has the
// isobath's depth (GDAL places vertices next to a node that lies on a level up
// to 1e-6 m off). No surface gives no lines.
// Raises EBaseError for a bad step or more than CMaxIsobathLevels levels.
std::vector<TIsobathLine> ComputeIsobaths(const TLinearTrianlesPlaneUnpackedModel& model, double step);

// The isobaths of one surface at one interval, computed again only when the
// interval, the grid, the node visibility or a visible node's value differ
// from the last computation: a pan or a zoom of the map reuses them.
class TIsobathCache {
public:
  // Raises as ComputeIsobaths; the cache then keeps its last lines.
  const std::vector<TIsobathLine>& Get(const TLinearTrianlesPlaneUnpackedModel& model, double step);
  int32_t ComputeCount() const { return FComputeCount; }

private:
  bool Matches(const TLinearTrianlesPlaneUnpackedModel& model, double step) const;

  bool FValid = false;
  double FStep = 0;
  bool FHasData = false;
  int32_t FPXCount = 0, FPYCount = 0;
  double FPXBeg = 0, FPYBeg = 0, FPSqLen = 0;
  bool FTiled = false;
  // The nodes held, block by block, and where each block begins.
  std::vector<TModelPointRec> FNodes;
  std::vector<std::pair<int32_t, int32_t>> FBlocks;
  std::vector<TIsobathLine> FLines;
  int32_t FComputeCount = 0;
};


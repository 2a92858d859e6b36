// The fitted surface for GIS: a georeferenced depth raster (GeoTIFF), the
// isobaths (depth contours) as GeoPackage or GeoJSON, and the isobaths kept
// in plane metres for drawing over the map. GDAL does the file formats and
// the contours; nothing else of the program sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "PlaneModels_u.h"
#include "Shoreline_u.h"

class TScanTrackData;

// The GeoTIFF's value at a node that is not visible.
constexpr float CGisNoDataDepth = -9999;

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
  std::vector<TModelPointRec> FNodes;
  std::vector<TIsobathLine> FLines;
  int32_t FComputeCount = 0;
};

// The plane frame of a survey whose mean latitude is avelat, as a PROJ
// definition: an equirectangular projection with avelat as its standard
// parallel and 110600 length units per degree, so that easting = plane x and
// northing = −plane y, and longitude and latitude are the program's own.
std::string PlaneFrameProjDefinition(double avelat);
// Plane metres of that frame back to degrees: the inverse of the survey's
// conversion, in the same extended precision.
void PlaneToLongLat(double avelat, double x, double y, double& longitude, double& latitude);
// Degrees to plane metres of that frame: the survey's own conversion of its
// soundings, bit for bit.
void LongLatToPlane(double avelat, double longitude, double latitude, double& x, double& y);

// Raise EBaseError unless the name ends in .tif or .tiff, respectively .gpkg
// or .geojson (letter case ignored).
void CheckGeoTiffFileName(const std::string& filename);
void CheckIsobathsFileName(const std::string& filename);

// The surface as a GeoTIFF: one float32 band of depth in metres, positive
// down, one pixel centred on each node, CGisNoDataDepth at nodes that are not
// visible, in the plane frame the surface was fitted in; DEFLATE, tiled when
// large. Raises EBaseError (bad name, no surface, GDAL's failure),
// EFCreateError or EWriteError; the file is replaced only when complete.
void SaveSurfaceAsGeoTiff(const TScanTrackData& data, const std::string& filename);
// The polygons of every layer of a vector file that GDAL reads (GeoPackage,
// GeoJSON, Shapefile, KML, ...) as a shoreline in WGS 84 degrees; a layer in
// another reference system is transformed to it, one without any is taken to
// be in it. Raises EFOpenError for a file that cannot be opened, EBaseError
// when GDAL cannot read it, when it holds no polygon or when a point lies
// outside the longitudes and latitudes.
TShoreline ReadShoreline(const std::string& filename);

// The isobaths of the surface at interval step as line features with the
// attribute "depth", in longitude and latitude (EPSG:4326), as GeoPackage or
// GeoJSON by the name's extension. Raises as SaveSurfaceAsGeoTiff and for a
// bad step.
void SaveIsobaths(const TScanTrackData& data, const std::string& filename, double step);

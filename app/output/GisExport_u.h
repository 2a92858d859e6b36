// The fitted surface for GIS: a georeferenced depth raster (GeoTIFF), the
// isobaths (depth contours) as GeoPackage or GeoJSON, and the shoreline read
// from any vector file. GDAL does the file formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "IsobathTracks_u.h"
#include "Isobaths_u.h"
#include "PlaneModels_u.h"
#include "Shoreline_u.h"

class TScanTrackData;

// The GeoTIFF's value at a node that is not visible.
constexpr float CGisNoDataDepth = -9999;

// The plane frame of a survey whose mean latitude is avelat, as a PROJ
// definition: an equirectangular projection with avelat as its standard
// parallel and 110600 length units per degree, so that easting = plane x and
// northing = −plane y, and longitude and latitude are the program's own.
std::string PlaneFrameProjDefinition(double avelat);
// Raise EBaseError unless the name ends in .tif or .tiff, respectively .gpkg
// or .geojson, the isobaths also .gpx (letter case ignored).
void CheckGeoTiffFileName(const std::string& filename);
void CheckIsobathsFileName(const std::string& filename);
void CheckCoverageFileName(const std::string& filename);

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

// Raises EBaseError without a fitted surface: there is nothing to save.
void CheckSurfaceToSave(const TLinearTrianlesPlaneUnpackedModel& model);

// What a save of the isobaths wrote: its lines (GPX: tracks) and their points.
struct TIsobathsSaved {
  int32_t Lines = 0;
  int64_t Points = 0;
};

// The isobaths of the surface at interval step, in longitude and latitude
// (EPSG:4326), by the name's extension: GeoPackage or GeoJSON line features
// with the attribute "depth"; or GPX tracks named by their depth ("12 м"),
// made by IsobathTracks with at least `trackspacing` metres between points
// and at most CMaxTrackPoints per track, which a chart plotter imports as
// lines. Raises as SaveSurfaceAsGeoTiff and for a bad step or spacing.
TIsobathsSaved SaveIsobaths(const TScanTrackData& data, const std::string& filename, double step,
                            double trackspacing = CTrackPointSpacing);

// The outline of the surface's visible nodes (where the survey went, or the
// shoreline) as polygons with their holes, in longitude and latitude
// (EPSG:4326), as GeoPackage or GeoJSON by the name's extension: a shoreline
// for a survey that has none, to be edited in a GIS and read back. Raises as
// SaveSurfaceAsGeoTiff.
void SaveCoverage(const TScanTrackData& data, const std::string& filename);
// The edge of the surface the map shows (the squares whose four nodes are
// visible) in plane metres, every ring of every polygon (closed: the last
// point repeats the first); none without a surface.
TPlaneRings CoverageOutline(const TLinearTrianlesPlaneUnpackedModel& model);

/*
 * Exports the fitted surface to GIS files through GDAL and reads shorelines back. Each Save
 * function checks the file name and that a surface exists. It then builds the file whole in a
 * TMemFolder under a TGdalSession and only afterwards copies it over the user's file, so a failure
 * leaves the old file as it was. The surface goes out as a Float32 GeoTIFF in the plane frame from
 * PlaneFrameProjDefinition. Isobaths and the coverage outline go out as WGS 84 vector layers, with
 * plane points converted by PlaneToLongLat. TraceCoverage polygonizes a byte raster of visible
 * nodes for both the coverage file and CoverageOutline.
 */
#include "GisExport_u.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>

#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "GdalFiles_u.h"
#include "GdalSession_u.h"
#include "Lotvane_u.h"

namespace {

// Rasters with more nodes than this on a side are written in tiles.
constexpr int32_t CTiledAbove = 512;
// GeoTIFF tiles must be a multiple of 16 on a side; 256 is.
constexpr int CTileSide = 256;

const char* const CNoSurfaceMessage = "No surface has been fitted yet: there is nothing to save";

// Up to 17 significant digits, enough to give back a double exactly; the string ends where
// to_chars stopped writing.
std::string Significant17(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr);
}

// A model with FHasData set but no nodes on one axis still counts as having no surface.
bool HasSurface(const TLinearTrianlesPlaneUnpackedModel& model) {
  return model.FHasData && model.FPXCount > 0 && model.FPYCount > 0;
}

OGRSpatialReference PlaneFrameReference(double avelat) {
  OGRSpatialReference srs;
  // A definition PROJ cannot parse throws directly rather than through the session.
  if (srs.importFromProj4(PlaneFrameProjDefinition(avelat).c_str()) != OGRERR_NONE)
    throw EBaseError("GDAL cannot read the plane frame's definition");
  // Makes the first coordinate the easting, as the geotransform below assumes.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// A dense surface is written at once; a tiled one tile by tile into a
// sparse file, whose blocks that no tile reaches read as nodata.
void WriteGeoTiff(const TLinearTrianlesPlaneUnpackedModel& model, double avelat, const std::string& memname,
                  const TGdalSession& session) {
  const int32_t width = model.FPXCount, height = model.FPYCount;
  CPLStringList options;
  options.SetNameValue("COMPRESS", "DEFLATE");
  options.SetNameValue("PREDICTOR", "3");  // floating-point differencing: smooth depths compress well
  // For example, a 600 × 300 grid exceeds 512 on one side and is tiled in 256 × 256 blocks. A 400
  // × 400 model that is not tiled is written in strips.
  if (width > CTiledAbove || height > CTiledAbove || model.Tiled()) {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", std::to_string(CTileSide).c_str());
    options.SetNameValue("BLOCKYSIZE", std::to_string(CTileSide).c_str());
  }
  // Blocks that are never written stay absent, so the unheld parts of a tiled model take no space
  // and read as nodata.
  if (model.Tiled()) options.SetNameValue("SPARSE_OK", "TRUE");
  GDALDriver* const driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (driver == nullptr) throw EBaseError("GDAL has no GeoTIFF driver");
  // One band; the double depths are narrowed to float when written.
  GDALDatasetUniquePtr dataset(driver->Create(memname.c_str(), width, height, 1, GDT_Float32, options.List()));
  if (!dataset) session.Fail("GDAL cannot create the GeoTIFF");

  // The pixel of node (i, j) is centred on the node: easting x, northing −y.
  const double sq = model.FPSqLen;
  // The origin is the corner half a square up and left of node (0, 0). With FPXBeg 100, FPYBeg 40
  // and FPSqLen 2, the origin is (99, −39) with pixels 2 by −2, so the centre of pixel (0, 0) lies
  // at (100, −40).
  double transform[6] = {model.FPXBeg - sq / 2, sq, 0, -model.FPYBeg + sq / 2, 0, -sq};
  const OGRSpatialReference srs = PlaneFrameReference(avelat);
  GDALRasterBand* const band = dataset->GetRasterBand(1);
  // Chains the three setup steps; once ok is false, the block callback writes nothing more.
  bool ok = dataset->SetGeoTransform(transform) == CE_None && dataset->SetSpatialRef(&srs) == CE_None &&
            band->SetNoDataValue(CGisNoDataDepth) == CE_None;
  // Row j of the raster is node row j: plane y grows southwards, so row 0 is
  // the northern edge, as a raster wants it.
  std::vector<float> depths;
  // Each block the model holds is copied row-major into one reused buffer and written at its own
  // offset (i0, j0).
  model.ForEachHeldBlock([&](int32_t i0, int32_t j0, int32_t w, int32_t h) {
    if (!ok) return;
    // Multiplied in size_t so that large blocks cannot overflow int32.
    depths.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        const TModelPointRec& node = model.Node(i0 + i, j0 + j);
        // Hidden nodes get CGisNoDataDepth, the value declared as nodata above.
        depths[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] =
            node.visible ? static_cast<float>(node.val) : CGisNoDataDepth;
      }
    ok = band->RasterIO(GF_Write, i0, j0, w, h, depths.data(), w, h, GDT_Float32, 0, 0, nullptr) == CE_None;
  });
  band->SetDescription("Depth, m, positive down");
  band->SetUnitType("m");
  // Closing is where GDAL writes out what remains, so failures are checked only after it.
  dataset.reset();  // closing writes the rest of the file
  if (!ok || session.Failed()) session.Fail("GDAL cannot write the GeoTIFF");
}

// A line of plane points in longitude and latitude.
template <class TLine>
void SetLongLatPoints(TLine& geometry, const std::vector<TVect2d>& points, double avelat) {
  // FALSE skips zeroing, since every point is set below.
  geometry.setNumPoints(static_cast<int>(points.size()), FALSE);
  for (size_t k = 0; k < points.size(); ++k) {
    double longitude, latitude;
    PlaneToLongLat(avelat, points[k].x, points[k].y, longitude, latitude);
    geometry.setPoint(static_cast<int>(k), longitude, latitude);
  }
}

TIsobathsSaved WriteIsobaths(const std::vector<TIsobathLine>& lines, double avelat, const char* drivername,
                             const std::string& memname, const TGdalSession& session) {
  TVectorFile file(drivername, memname, "isobaths", wkbLineString, session);
  OGRFieldDefn depthField("depth", OFTReal);
  // depth is the layer's first field, hence SetField(0, …) below.
  if (file.Layer->CreateField(&depthField) != OGRERR_NONE) session.Fail("GDAL cannot create the depth field");
  // One transaction for the whole layer, committed by End.
  file.Begin();
  bool ok = true;
  TIsobathsSaved saved;
  for (const TIsobathLine& line : lines) {
    OGRFeature feature(file.Layer->GetLayerDefn());
    feature.SetField(0, line.Depth);
    OGRLineString geometry;
    SetLongLatPoints(geometry, line.Points, avelat);
    feature.SetGeometry(&geometry);
    // The first failed feature stops the loop. Lines and Points count only the features written
    // before it, and End then skips the commit.
    if (file.Layer->CreateFeature(&feature) != OGRERR_NONE) {
      ok = false;
      break;
    }
    ++saved.Lines;
    saved.Points += static_cast<int64_t>(line.Points.size());
  }
  // Fails when the commit or the close failed, or when GDAL reported an error along the way.
  if (!file.End(ok) || session.Failed()) session.Fail("GDAL cannot write the isobaths");
  return saved;
}

// GPX tracks: GDAL's GPX driver writes a layer named "tracks" of multi-line
// features as <trk> elements, each line a <trkseg>.
TIsobathsSaved WriteIsobathTracks(const std::vector<TIsobathTrack>& tracks, double avelat, const std::string& memname,
                                  const TGdalSession& session) {
  TVectorFile file("GPX", memname, "tracks", wkbMultiLineString, session);
  // The GPX driver defines its own track fields, so the name field's index is looked up rather
  // than created.
  const int nameField = file.Layer->GetLayerDefn()->GetFieldIndex("name");
  if (nameField < 0) session.Fail("GDAL's GPX tracks have no name");
  bool ok = true;
  TIsobathsSaved saved;
  for (const TIsobathTrack& track : tracks) {
    OGRFeature feature(file.Layer->GetLayerDefn());
    feature.SetField(nameField, IsobathTrackName(track.Depth).c_str());
    OGRLineString segment;
    SetLongLatPoints(segment, track.Points, avelat);
    OGRMultiLineString geometry;
    // addGeometry stores a copy, so the local segment stays owned here.
    geometry.addGeometry(&segment);
    feature.SetGeometry(&geometry);
    if (file.Layer->CreateFeature(&feature) != OGRERR_NONE) {
      ok = false;
      break;
    }
    ++saved.Lines;
    saved.Points += static_cast<int64_t>(track.Points.size());
  }
  if (!file.End(ok) || session.Failed()) session.Fail("GDAL cannot write the isobaths");
  return saved;
}

// The visible part as polygons in plane metres, each its outer ring and its
// holes, traced by GDAL's polygonizer. By nodes: each visible node a pixel of
// one square side centred on it, so that a polygon read back as a shoreline
// holds exactly the nodes it was made of. By squares: each square whose four
// nodes are visible, where the map shows the surface.
std::vector<std::vector<TPlaneRing>> TraceCoverage(const TLinearTrianlesPlaneUnpackedModel& model, bool bysquares,
                                                   const TGdalSession& session) {
  // A tiled surface is traced over the box of the nodes it shows.
  int32_t i0 = 0, j0 = 0, i1 = model.FPXCount - 1, j1 = model.FPYCount - 1;
  // When no held node is visible, i1 stays −1 and i0 stays INT32_MAX. The width then comes out
  // negative, and the function returns no polygons.
  if (model.Tiled()) {
    i0 = j0 = INT32_MAX;
    i1 = j1 = -1;
    model.ForEachHeldNode([&](int32_t i, int32_t j) {
      if (model.Node(i, j).visible) i0 = std::min(i0, i), i1 = std::max(i1, i), j0 = std::min(j0, j), j1 = std::max(j1, j);
    });
  }
  // By squares there is one cell fewer than nodes on each side: 5 nodes across give 4 squares.
  const int32_t width = i1 - i0 + 1 - (bysquares ? 1 : 0), height = j1 - j0 + 1 - (bysquares ? 1 : 0);
  if (width <= 0 || height <= 0) return {};
  const auto shown = [&](int32_t i, int32_t j) {
    i += i0;
    j += j0;
    // In node mode a cell is just its node; in square mode it needs all four corners visible.
    if (!bysquares) return model.Node(i, j).visible;
    return model.Node(i, j).visible && model.Node(i + 1, j).visible && model.Node(i, j + 1).visible &&
           model.Node(i + 1, j + 1).visible;
  };
  // Holds 1 or 0 per cell, row-major from the box's top-left corner.
  std::vector<uint8_t> covered(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i)
      covered[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = shown(i, j);
  GDALDriver* const memory = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* const memoryVector = GetGDALDriverManager()->GetDriverByName("Memory");
  if (memory == nullptr || memoryVector == nullptr) throw EBaseError("GDAL has no in-memory drivers");
  // An empty name keeps both datasets in memory only.
  const GDALDatasetUniquePtr raster(memory->Create("", width, height, 1, GDT_Byte, nullptr));
  const GDALDatasetUniquePtr plane(memoryVector->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  if (!raster || !plane) session.Fail("GDAL cannot set up the outline");
  // By nodes, the origin shifts half a square so that each pixel is centred on its node: with
  // FPXBeg 0, sq 2 and i0 3, pixel 0 spans 5..7 around the node at 6. By squares, a pixel spans
  // node to node. The pixel height is +sq, so traced points come out in plane metres with no flip.
  const double sq = model.FPSqLen, shift = bysquares ? 0 : sq / 2;
  double transform[6] = {model.FPXBeg + i0 * sq - shift, sq, 0, model.FPYBeg + j0 * sq - shift, 0, sq};
  GDALRasterBand* const band = raster->GetRasterBand(1);
  OGRLayer* const traced = plane->CreateLayer("coverage", nullptr, wkbPolygon, nullptr);
  OGRFieldDefn valueField("covered", OFTInteger);
  // The band is its own mask, so cells of 0 are left out and only covered regions become polygons,
  // with their value in field 0.
  if (raster->SetGeoTransform(transform) != CE_None || traced == nullptr ||
      traced->CreateField(&valueField) != OGRERR_NONE ||
      band->RasterIO(GF_Write, 0, 0, width, height, covered.data(), width, height, GDT_Byte, 0, 0, nullptr) != CE_None ||
      GDALPolygonize(band, band, traced, 0, nullptr, nullptr, nullptr) != CE_None)
    session.Fail("GDAL cannot trace the outline");
  std::vector<std::vector<TPlaneRing>> polygons;
  for (const auto& feature : *traced) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    // Features that are not polygons are skipped.
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPolygon) continue;
    std::vector<TPlaneRing>& polygon = polygons.emplace_back();
    // OGR yields the exterior ring first, then the holes; each ring keeps its repeated closing
    // point here.
    for (const OGRLinearRing* planeRing : *geometry->toPolygon()) {
      TPlaneRing& ring = polygon.emplace_back();
      for (const OGRPoint& p : *planeRing) ring.push_back(TVect2d{p.getX(), p.getY()});
    }
  }
  return polygons;
}

void WriteCoverage(const TLinearTrianlesPlaneUnpackedModel& model, double avelat, const char* drivername,
                   const std::string& memname, const TGdalSession& session) {
  // Traced by nodes, so the written outline encloses each visible node's whole square.
  const std::vector<std::vector<TPlaneRing>> polygons = TraceCoverage(model, false, session);
  TVectorFile file(drivername, memname, "coverage", wkbPolygon, session);
  file.Begin();
  bool ok = true;
  for (const std::vector<TPlaneRing>& rings : polygons) {
    OGRPolygon polygon;
    for (const TPlaneRing& planeRing : rings) {
      OGRLinearRing ring;
      for (const TVect2d& p : planeRing) {
        double longitude, latitude;
        PlaneToLongLat(avelat, p.x, p.y, longitude, latitude);
        ring.addPoint(longitude, latitude);
      }
      polygon.addRing(&ring);
    }
    OGRFeature feature(file.Layer->GetLayerDefn());
    feature.SetGeometry(&polygon);
    if (file.Layer->CreateFeature(&feature) != OGRERR_NONE) {
      ok = false;
      break;
    }
  }
  if (!file.End(ok) || session.Failed()) session.Fail("GDAL cannot write the outline");
}

// The rings of every polygon in a geometry, collections and curves included.
void AddShorelinePolygons(const OGRGeometry& geometry, TShoreline& shoreline) {
  // A curved geometry is handled as its straight-segment approximation; a failed conversion adds
  // nothing.
  if (geometry.hasCurveGeometry()) {
    const std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
    if (linear) AddShorelinePolygons(*linear, shoreline);
    return;
  }
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPolygon: {
      TShorelinePolygon& polygon = shoreline.Polygons.emplace_back();
      for (const OGRLinearRing* ring : *geometry.toPolygon()) {
        TLongLatRing& points = polygon.emplace_back();
        for (const OGRPoint& p : *ring) points.push_back(TLongLat{p.getX(), p.getY()});
        // The repeated closing point is dropped so that a ring stores each vertex once; a ring of
        // two equal points keeps one.
        if (points.size() > 1 && points.front().Longitude == points.back().Longitude &&
            points.front().Latitude == points.back().Latitude)
          points.pop_back();
      }
      break;
    }
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      // Recursion flattens nested collections into the one list of polygons.
      for (const OGRGeometry* part : *geometry.toGeometryCollection()) AddShorelinePolygons(*part, shoreline);
      break;
    default:
      break;  // points and lines bound no water
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string PlaneFrameProjDefinition(double avelat) {
  // On the sphere of the WGS 84 semi-major axis a plane metre (1 / 110600 of
  // a degree) is a length unit of a·π / (180 · 110600) metres. The sphere of
  // 110600 m per degree itself would state the same projection in metres, but
  // PROJ takes a sphere that small for another celestial body and refuses to
  // carry it to WGS 84.
  constexpr double earthRadius = 6378137;
  // to_meter tells PROJ how many sphere metres one plane unit is, so eqc at lat_ts yields plane
  // coordinates directly.
  const double unit = earthRadius * std::numbers::pi / (180 * CLongLatMetersInGr);
  // Seventeen digits keep both doubles exact in the definition text.
  return "+proj=eqc +lat_ts=" + Significant17(avelat) + " +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +R=" +
         Significant17(earthRadius) + " +to_meter=" + Significant17(unit) + " +no_defs +type=crs";
}

void CheckGeoTiffFileName(const std::string& filename) {
  const std::string ext = LowerCaseExtension(filename);
  // The extension is compared in lower case, so "Map.TIF" passes.
  if (ext != ".tif" && ext != ".tiff")
    throw EBaseError("Cannot save the surface as \"" + filename + "\": a GeoTIFF file name ends in .tif or .tiff");
}

namespace {

// Raises EBaseError unless the name ends in .gpkg or .geojson, or .gpx where
// allowed; `what` names the content in the message.
void CheckVectorFileName(const std::string& filename, const std::string& what, bool gpx) {
  const std::string ext = LowerCaseExtension(filename);
  // GPX is accepted only where the caller allows it.
  if (ext == ".gpkg" || ext == ".geojson" || (gpx && ext == ".gpx")) return;
  throw EBaseError("Cannot save " + what + " as \"" + filename + "\": the file name must end in " +
                   (gpx ? ".gpkg, .geojson or .gpx" : ".gpkg or .geojson"));
}

// A vector file written by `write(drivername, memname, session)` in GDAL's
// memory and put in place whole: GeoPackage or GeoJSON by the name's extension.
template <class TWrite>
auto SaveVectorFile(const std::string& filename, const std::string& stem, TWrite write) {
  // Any name not ending in .gpkg gets GeoJSON; the callers check names first, so this means
  // .geojson.
  const bool geopackage = LowerCaseExtension(filename) == ".gpkg";
  // The session and the folder outlive both write and SaveTo; the memory file is removed only
  // after the copy.
  const TGdalSession session;
  const TMemFolder folder;
  const std::string memname = folder.File(stem + (geopackage ? ".gpkg" : ".geojson"));
  // The write's result passes through, so one template serves the isobath counts and the
  // coverage's placeholder 0.
  const auto written = write(geopackage ? "GPKG" : "GeoJSON", memname, session);
  TMemFolder::SaveTo(memname, filename);
  return written;
}

}  // namespace

void CheckSurfaceToSave(const TLinearTrianlesPlaneUnpackedModel& model) {
  if (!HasSurface(model)) throw EBaseError(CNoSurfaceMessage);
}

void CheckIsobathsFileName(const std::string& filename) { CheckVectorFileName(filename, "isobaths", true); }

void CheckCoverageFileName(const std::string& filename) { CheckVectorFileName(filename, "the survey's outline", false); }

TShoreline ReadShoreline(const std::string& filename) {
  // Checked before GDAL, so an unreadable file reports the system's error rather than GDAL's.
  if (::access(filename.c_str(), R_OK) != 0) throw MakeFOpenError(filename, errno);
  const TGdalSession session;
  const GDALDatasetUniquePtr dataset(
      GDALDataset::Open(filename.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset) session.Fail("GDAL cannot read \"" + filename + "\" as vector data");
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  TShoreline shoreline;
  shoreline.Name = ExtractFileName(filename);
  for (OGRLayer* layer : dataset->GetLayers()) {
    const OGRSpatialReference* srs = layer->GetSpatialRef();
    std::unique_ptr<OGRCoordinateTransformation> toWgs84;
    // A layer without a spatial reference is taken as already in WGS 84, as is one whose reference
    // matches it.
    if (srs != nullptr && !srs->IsSame(&wgs84)) {
      toWgs84.reset(OGRCreateCoordinateTransformation(srs, &wgs84));
      if (!toWgs84) session.Fail("GDAL cannot transform \"" + filename + "\" to WGS 84");
    }
    for (const auto& feature : *layer) {
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (geometry == nullptr) continue;
      if (!toWgs84) {
        AddShorelinePolygons(*geometry, shoreline);
        continue;
      }
      // The clone is transformed, so the dataset's own geometry stays unchanged.
      const std::unique_ptr<OGRGeometry> transformed(geometry->clone());
      if (transformed->transform(toWgs84.get()) != OGRERR_NONE)
        session.Fail("GDAL cannot transform \"" + filename + "\" to WGS 84");
      AddShorelinePolygons(*transformed, shoreline);
    }
  }
  // Errors GDAL reported during reading still fail the read, even if every call returned success.
  if (session.Failed()) session.Fail("GDAL cannot read \"" + filename + "\"");
  if (shoreline.Polygons.empty())
    throw EBaseError("\"" + filename + "\" holds no polygon: a shoreline is read from polygons");
  // Every vertex must lie within ±180 and ±90; the negated test also rejects NaN.
  for (const TShorelinePolygon& polygon : shoreline.Polygons)
    for (const TLongLatRing& ring : polygon)
      for (const TLongLat& p : ring)
        if (!(std::fabs(p.Longitude) <= 180 && std::fabs(p.Latitude) <= 90))
          throw EBaseError("\"" + filename + "\" has a point at " + FloatToStr(p.Longitude) + ", " +
                           FloatToStr(p.Latitude) + ": not a longitude and latitude in WGS 84 degrees");
  return shoreline;
}

void SaveSurfaceAsGeoTiff(const TScanTrackData& data, const std::string& filename) {
  CheckGeoTiffFileName(filename);
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  CheckSurfaceToSave(model);
  const TGdalSession session;
  const TMemFolder folder;
  const std::string memname = folder.File("surface.tif");
  WriteGeoTiff(model, data.FModelFrameAveLat, memname, session);
  TMemFolder::SaveTo(memname, filename);
}

TIsobathsSaved SaveIsobaths(const TScanTrackData& data, const std::string& filename, double step,
                            double trackspacing) {
  CheckIsobathsFileName(filename);
  CheckIsobathStep(step);
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  CheckSurfaceToSave(model);
  // Computed once and shared by both branches.
  const std::vector<TIsobathLine> lines = ComputeIsobaths(model, step);
  // GPX bypasses SaveVectorFile: the lines are thinned into tracks at trackspacing, cut at
  // CMaxTrackPoints, and written by the GPX driver.
  if (LowerCaseExtension(filename) == ".gpx") {
    const std::vector<TIsobathTrack> tracks = IsobathTracks(lines, trackspacing, CMaxTrackPoints);
    const TGdalSession session;
    const TMemFolder folder;
    const std::string memname = folder.File("isobaths.gpx");
    const TIsobathsSaved saved = WriteIsobathTracks(tracks, data.FModelFrameAveLat, memname, session);
    TMemFolder::SaveTo(memname, filename);
    return saved;
  }
  return SaveVectorFile(filename, "isobaths", [&](const char* driver, const std::string& memname, const TGdalSession& session) {
    return WriteIsobaths(lines, data.FModelFrameAveLat, driver, memname, session);
  });
}

void SaveCoverage(const TScanTrackData& data, const std::string& filename) {
  CheckCoverageFileName(filename);
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  CheckSurfaceToSave(model);
  // The lambda returns 0 only because SaveVectorFile passes a value through.
  SaveVectorFile(filename, "coverage", [&](const char* driver, const std::string& memname, const TGdalSession& session) {
    WriteCoverage(model, data.FModelFrameAveLat, driver, memname, session);
    return 0;
  });
}

TPlaneRings CoverageOutline(const TLinearTrianlesPlaneUnpackedModel& model) {
  TPlaneRings rings;
  // No surface yields no rings rather than an error, unlike the Save functions.
  if (!HasSurface(model)) return rings;
  const TGdalSession session;
  // Traced by squares, where the map draws the surface; each polygon's rings, holes included, are
  // flattened into one list.
  for (std::vector<TPlaneRing>& polygon : TraceCoverage(model, true, session))
    for (TPlaneRing& ring : polygon) rings.push_back(std::move(ring));
  return rings;
}

// The surface for GIS, read back through GDAL itself: the GeoTIFF's values,
// nodata and georeference, the isobaths' vertices and files, the isobaths on
// the map, and the error cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "GeneratedSurvey.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "TestSupport.h"

namespace {

// Tests the program's GIS exports by writing each file and reading it back through GDAL: the
// GeoTIFF's pixel values, nodata, tiling and georeference, the isobath lines computed from the
// fitted grid, GeoPackage and GeoJSON isobath files, GDAL's command-line tools over the outputs,
// the messages of failed saves, and isobaths drawn on the map bitmap. GisTest holds the survey
// data and a temporary directory for each test; most tests call FitSurvey first and then read the
// grid through Model, NodeX and NodeY. ProgramPlane converts degrees with the program's own
// conversion, so its result depends on the frame set before it is called. The drawing tests share
// IsobathPixels, which draws the map twice and keeps the pixels that differ.
class GisTest : public ::testing::Test {
protected:
  // The tests that need a fitted surface with holes call this before anything reads Model().
  void FitSurvey() { ASSERT_TRUE(FitHoledSurvey(data)); }

  const TLinearTrianlesPlaneUnpackedModel& Model() const { return *data.FModel; }
  // Nodes are FPSqLen apart from FPXBeg: with FPXBeg 100 and FPSqLen 10, column 3 lies at x = 130;
  // NodeY does the same along rows from FPYBeg.
  double NodeX(int32_t i) const { return Model().FPXBeg + i * Model().FPSqLen; }
  double NodeY(int32_t j) const { return Model().FPYBeg + j * Model().FPSqLen; }

  // The program's own plane position of a longitude and latitude: appended as
  // a sounding, converted in the frame of the last DetermineCurRangesAndAveVals.
  TVect2d ProgramPlane(double longitude, double latitude) {
    // The sounding is appended, read back converted, and the count set back, so the track list
    // ends as long as it began.
    data.FTrackRecs.Add(TOriginalTrackRec{longitude, latitude, 0, 0, false});
    const TBasicTrackRec p = data.GetBasTrackRec(data.FTrackRecs.FCount - 1);
    data.FTrackRecs.SetCount(data.FTrackRecs.FCount - 1);
    return TVect2d{p.x, p.y};
  }

  TRegistryScope registry;
  TScanTrackData data;
  TTempDir dir;
};

struct TCommandResult {
  // Stays -1 when the command did not end with an exit, for example when a signal stopped it.
  int status = -1;
  std::string out, err;
};

// Output comes back through the pipe and stderr through a file in dir; that file is removed before
// returning so later counts of the directory's entries do not see it.
TCommandResult RunCommand(const std::string& command, const TTempDir& dir) {
  TCommandResult r;
  const std::string errFile = dir.file("stderr.txt");
  FILE* pipe = popen((command + " 2>" + errFile).c_str(), "r");
  char buf[4096];
  // Reads until fread returns 0 at the end of output, appending only the n bytes each call filled.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = pclose(pipe);
  // WIFEXITED is false when a signal ended the command, and the status then stays -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFileBytes(errFile);
  std::filesystem::remove(errFile);
  return r;
}

// Registers GDAL's drivers before each open and opens read-only, with kind choosing raster or
// vector; the unique_ptr deletes the dataset when it goes out of scope.
std::unique_ptr<GDALDataset> OpenWithGdal(const std::string& filename, unsigned kind) {
  GDALAllRegister();
  return std::unique_ptr<GDALDataset>(
      GDALDataset::Open(filename.c_str(), kind | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr));
}

// The surface at a vertex. A vertex on the grid's last node column or row,
// where evaluation gives no value, is taken a micrometre along the line
// towards its neighbour (a change far below the tolerance on these slopes).
bool DepthAtVertex(const TLinearTrianlesPlaneUnpackedModel& model, const TVect2d& vertex, const TVect2d& toward,
                   double& depth) {
  // A vertex where evaluation succeeds keeps its own depth; otherwise the position moves 1e-6 m
  // along the unit vector (dx/len, dy/len), so toward must differ from vertex. With vertex (130,
  // 215) and toward (125, 215), dx is -5, len is 5, and the second try is at (129.999999, 215).
  if (model.CalculateValueForAlgorithm(vertex.x, vertex.y, depth)) return true;
  const double dx = toward.x - vertex.x, dy = toward.y - vertex.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  return model.CalculateValueForAlgorithm(vertex.x + dx / len * 1e-6, vertex.y + dy / len * 1e-6, depth);
}

// ---------------------------------------------------------------------------

TEST_F(GisTest, GeoTiffHoldsEveryNodeExactlyAndPlacesItWhereTheProgramDoes) {
  FitSurvey();
  const std::string tif = dir.file("surface.tif");
  SaveSurfaceAsGeoTiff(data, tif);

  const auto ds = OpenWithGdal(tif, GDAL_OF_RASTER);
  ASSERT_TRUE(ds);
  // One pixel per node, not per square, so the raster is exactly as wide and tall as the node
  // counts.
  const int32_t w = Model().FPXCount, h = Model().FPYCount;
  ASSERT_EQ(ds->GetRasterXSize(), w);
  ASSERT_EQ(ds->GetRasterYSize(), h);
  ASSERT_EQ(ds->GetRasterCount(), 1);
  GDALRasterBand* band = ds->GetRasterBand(1);
  EXPECT_EQ(band->GetRasterDataType(), GDT_Float32);
  int hasNoData = 0;
  EXPECT_EQ(band->GetNoDataValue(&hasNoData), CGisNoDataDepth);
  EXPECT_TRUE(hasNoData);
  EXPECT_STREQ(band->GetDescription(), "Depth, m, positive down");
  EXPECT_STREQ(band->GetUnitType(), "m");
  // GDAL reports the GeoTIFF's compression in the IMAGE_STRUCTURE metadata domain.
  EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");

  // The size_t products keep w * h from overflowing int on large grids.
  std::vector<float> values(size_t(w) * size_t(h));
  // Zero pixel and line spacing ask for a packed row-major buffer, so pixel (i, j) lands at j * w
  // + i.
  ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0, nullptr), CE_None);
  int visible = 0, hidden = 0;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      const TModelPointRec& node = Model().Node(i, j);
      // The file stores Float32, so the node's double value is cast the same way and compared
      // exactly; a hidden node must carry the nodata value.
      const float expected = node.visible ? static_cast<float>(node.val) : CGisNoDataDepth;
      // Raster row j holds node row j, so the first row of the file is the row at FPYBeg.
      ASSERT_EQ(values[size_t(j) * size_t(w) + size_t(i)], expected) << i << "," << j;
      (node.visible ? visible : hidden)++;
    }
  // Both bounds matter: they make sure both branches of the comparison above ran on many nodes.
  EXPECT_GT(visible, w * h / 4);
  EXPECT_GT(hidden, w * h / 10);  // the fixture has holes

  // Every node's pixel centre through the raster's own reference system to
  // longitude and latitude, both its own geographic system and WGS 84 (what a
  // GIS overlays it with), then through the program's conversion to plane
  // metres: the node's own position within 1 cm.
  double gt[6];
  // The transform is read as north-up: gt[2] and gt[4] are never used below.
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  // The geographic system under the raster's projected one, owned here and released by the
  // unique_ptr.
  std::unique_ptr<OGRSpatialReference> ownGeographic(srs->CloneGeogCS());
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  for (OGRSpatialReference* target : {ownGeographic.get(), &wgs84}) {
    // Traditional GIS order makes Transform take and return longitude before latitude, the order
    // ProgramPlane expects; without it EPSG 4326 would give latitude first.
    target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(srs, target));
    ASSERT_TRUE(toDegrees);
    double worst = 0;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        // Pixel centres, (i + 0.5) cells from the raster's corner, must fall on the nodes, so the
        // raster's edge lies half a square outside the outermost nodes.
        double e = gt[0] + (i + 0.5) * gt[1], n = gt[3] + (j + 0.5) * gt[5];
        // Converts in place: afterwards e holds the longitude and n the latitude.
        ASSERT_TRUE(toDegrees->Transform(1, &e, &n));
        const TVect2d p = ProgramPlane(e, n);
        worst = std::max({worst, std::fabs(p.x - NodeX(i)), std::fabs(p.y - NodeY(j))});
      }
    // Checked once per target system, so a wrong datum in either conversion shows up with that
    // system's name.
    EXPECT_LT(worst, 0.01) << target->GetName();
  }
}

TEST_F(GisTest, GeoTiffIsTiledOnlyWhenLarge) {
  struct Case {
    int32_t width, height;
    int blockWidth, blockHeight;
  };
  // A 512-pixel-wide raster is stored in strips as wide as the image; 513 wide, or 600 tall at
  // only 30 wide, is stored in 256 by 256 tiles. A blockHeight of 0 leaves the strip's height
  // unchecked.
  const Case cases[] = {{512, 40, 512, 0}, {513, 40, 256, 256}, {30, 600, 256, 256}};
  data.DetermineCurRangesAndAveVals();
  for (const Case& c : cases) {
    TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
    // Each case reshapes the model in place into an unfitted grid of 2 m squares and saves over
    // the same file name.
    model.SetCount(c.width, c.height);
    model.SetPSqLen(2);
    model.FPXBeg = 1.5e6;
    model.FPYBeg = -6.6e6;
    model.FHasData = true;
    model.SetFilledZones(false, 0);
    const std::string tif = dir.file("tiles.tif");
    SaveSurfaceAsGeoTiff(data, tif);
    const auto ds = OpenWithGdal(tif, GDAL_OF_RASTER);
    ASSERT_TRUE(ds);
    int bw = 0, bh = 0;
    ds->GetRasterBand(1)->GetBlockSize(&bw, &bh);
    EXPECT_EQ(bw, c.blockWidth) << c.width << "x" << c.height;
    if (c.blockHeight > 0) {
      EXPECT_EQ(bh, c.blockHeight) << c.width << "x" << c.height;
    }
  }
}

TEST_F(GisTest, EveryIsobathVertexLiesOnItsDepthOverTheVisibleSurface) {
  FitSurvey();
  // Three intervals, so that levels at 0.25 m and 0.7 m steps are checked as well as whole metres.
  for (const double step : {1.0, 0.25, 0.7}) {
    const std::vector<TIsobathLine> lines = ComputeIsobaths(Model(), step);
    ASSERT_GT(lines.size(), 5u) << step;
    double worst = 0;
    // An edge is keyed by (column, 2j) when it lies along node row j, and by (column, 2j + 1) when
    // it runs up a node column from row j to row j + 1, so both kinds of edge share one integer
    // without clashing.
    std::set<std::pair<long, std::pair<long, long>>> crossings;  // (level, edge) of every vertex
    for (const TIsobathLine& line : lines) {
      ASSERT_GE(line.Points.size(), 2u);
      // A line's depth must be a whole number of steps: at step 0.7 a depth near 2.1 gives k = 3.
      const double k = std::round(line.Depth / step);
      EXPECT_NEAR(line.Depth, k * step, 1e-12) << line.Depth;
      // The depth must print in at most five characters, so 3 × 0.7 appears as 2.1 and not as its
      // long binary expansion.
      EXPECT_LE(FloatToStr(line.Depth).size(), 5u) << "a tidy depth, not " << line.Depth;
      for (size_t v = 0; v < line.Points.size(); ++v) {
        const TVect2d& p = line.Points[v];
        // Each vertex lies inside the line's own bounding box, Begx to Lastx and Begy to Lasty.
        EXPECT_TRUE(p.x >= line.Begx && p.x <= line.Lastx && p.y >= line.Begy && p.y <= line.Lasty);
        double depth;
        // The neighbour for the micrometre step is the previous vertex, or the second one for the
        // first, so the step always runs along the line.
        ASSERT_TRUE(DepthAtVertex(Model(), p, line.Points[v == 0 ? 1 : v - 1], depth));
        worst = std::max(worst, std::fabs(depth - line.Depth));
        if (v > 0) {
          const TVect2d& q = line.Points[v - 1];
          // The midpoint of each segment must evaluate over the visible surface, so no segment
          // crosses a hidden square.
          ASSERT_TRUE(Model().CalculateValueVis((p.x + q.x) / 2, (p.y + q.y) / 2, depth))
              << "a segment over a hidden square, step " << step;
        }
        // Every vertex sits on a grid line: on a node row or a node column.
        const double fi = (p.x - Model().FPXBeg) / Model().FPSqLen, fj = (p.y - Model().FPYBeg) / Model().FPSqLen;
        // A vertex exactly on a node is on both a column and a row, and the column key is the one
        // recorded for it.
        const bool onColumn = std::fabs(fi - std::round(fi)) < 1e-9, onRow = std::fabs(fj - std::round(fj)) < 1e-9;
        ASSERT_TRUE(onColumn || onRow) << fi << " " << fj;
        // A column vertex at fi = 3, fj = 4.4 is keyed (3, 9): the edge from node (3, 4) up to
        // node (3, 5).
        const long edge = onColumn ? 2 * std::lround(std::floor(fj)) + 1 : 2 * std::lround(fj);
        crossings.insert({std::lround(k), {onColumn ? std::lround(fi) : std::lround(std::floor(fi)), edge}});
      }
    }
    EXPECT_LE(worst, 1e-6) << step;

    // And no crossing is missing: every grid edge of a fully visible square
    // whose ends lie clearly on both sides of a level holds a vertex of it.
    const auto& m = Model();
    // Square (i, j) has corners (i, j) to (i + 1, j + 1); indices outside the grid give false, so
    // an edge on the border counts only its one inner square.
    const auto squareVisible = [&](int32_t i, int32_t j) {
      return i >= 0 && j >= 0 && i < m.FPXCount - 1 && j < m.FPYCount - 1 && m.Node(i, j).visible &&
             m.Node(i + 1, j).visible && m.Node(i, j + 1).visible && m.Node(i + 1, j + 1).visible;
    };
    int expected = 0;
    for (int32_t j = 0; j < m.FPYCount; ++j)
      for (int32_t i = 0; i < m.FPXCount; ++i) {
        struct Edge {
          int32_t i2, j2;
          bool used;
          std::pair<long, long> key;
        };
        // A row edge to (i + 1, j) is used when the square above or below it is visible, and a
        // column edge to (i, j + 1) when the square on either side is. On the last column or row
        // both squares are outside the grid, so the edge is skipped before Node reads past it.
        const Edge edges[] = {{i + 1, j, squareVisible(i, j) || squareVisible(i, j - 1), {i, 2L * j}},
                              {i, j + 1, squareVisible(i, j) || squareVisible(i - 1, j), {i, 2L * j + 1}}};
        for (const Edge& e : edges) {
          if (!e.used) continue;
          const double a = m.Node(i, j).val, b = m.Node(e.i2, e.j2).val;
          // Levels run from the first multiple of step at or above the lower end to the last at or
          // below the upper end: ends 1.2 and 2.6 at step 0.5 give k = 3, 4 and 5, that is 1.5,
          // 2.0 and 2.5.
          for (long k = std::lround(std::ceil(std::min(a, b) / step)); k * step <= std::max(a, b); ++k) {
            // A level within 1e-5 of an end node is skipped: a line through a node may run along
            // either edge that meets there.
            if (std::fabs(a - k * step) < 1e-5 || std::fabs(b - k * step) < 1e-5) continue;
            ++expected;
            EXPECT_TRUE(crossings.count({k, e.key})) << "level " << k * step << " edge " << i << "," << j;
          }
        }
      }
    // More than 100 expected crossings, so the search above cannot pass while checking almost
    // nothing.
    EXPECT_GT(expected, 100) << step;
  }
}

TEST_F(GisTest, IsobathsThroughNodesOnALevelAndOfTheWholeGrid) {
  // Every node of this 4 x 4 grid lies exactly on a level, where GDAL moves
  // node values by 1e-6 m; and lines meet the grid's border everywhere.
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  // A 4 × 4 grid of 10 m squares spanning x 100 to 130 and y 200 to 230, filled row by row from
  // values[j][i].
  model.SetCount(4, 4);
  model.SetPSqLen(10);
  model.FPXBeg = 100;
  model.FPYBeg = 200;
  model.FHasData = true;
  model.SetFilledZones(false, 0);
  const double values[4][4] = {{1, 2, 3, 4}, {2, 2, 3, 5}, {3, 3, 3, 6}, {4, 5, 6, 7}};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) model.SetPoint(i, j, values[j][i]);
  std::set<double> depths;
  for (const TIsobathLine& line : ComputeIsobaths(model, 1)) {
    depths.insert(line.Depth);
    for (size_t v = 0; v < line.Points.size(); ++v) {
      double depth;
      ASSERT_TRUE(DepthAtVertex(model, line.Points[v], line.Points[v == 0 ? 1 : v - 1], depth));
      EXPECT_NEAR(depth, line.Depth, 1e-6);
      EXPECT_TRUE(line.Points[v].x >= 100 && line.Points[v].x <= 130 && line.Points[v].y >= 200 && line.Points[v].y <= 230);
    }
  }
  // Levels 1 and 7 are the single corner minimum and maximum and are not required; 2 to 6 must
  // each give a line.
  for (const double level : {2, 3, 4, 5, 6}) EXPECT_TRUE(depths.count(level)) << level;

  model.Clear();
  // An empty model gives no lines and no exception.
  EXPECT_TRUE(ComputeIsobaths(model, 1).empty());
}

TEST_F(GisTest, IsobathIntervalMustBeSensible) {
  FitSurvey();
  struct Case {
    double step;
    std::string message;
  };
  // The NaN case expects the text NAN; the 1e-4 case compares only the opening of its message,
  // since the rest depends on the surface's depth range.
  const Case cases[] = {
      {0, "The isobath interval must be a positive number of metres, not 0"},
      {-1, "The isobath interval must be a positive number of metres, not -1"},
      {NAN, "The isobath interval must be a positive number of metres, not NAN"},
      {1e-4, "An isobath interval of 0.0001 m gives more than 10000 isobaths between "},
  };
  for (const Case& c : cases) {
    try {
      ComputeIsobaths(Model(), c.step);
      // Reached only when ComputeIsobaths returned without throwing.
      ADD_FAILURE() << c.step;
    } catch (const EBaseError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST_F(GisTest, IsobathFilesHoldEveryLineWithItsDepthInLongitudeAndLatitude) {
  FitSurvey();
  const std::vector<TIsobathLine> lines = ComputeIsobaths(Model(), 0.5);
  // The upper-case name checks that the extension is matched regardless of case and still picks
  // the GeoJSON driver.
  for (const std::string name : {"iso.gpkg", "iso.geojson", "ISO.GeoJSON"}) {
    const std::string file = dir.file(name);
    SaveIsobaths(data, file, 0.5);
    const auto ds = OpenWithGdal(file, GDAL_OF_VECTOR);
    ASSERT_TRUE(ds) << name;
    EXPECT_STREQ(ds->GetDriverName(), name == "iso.gpkg" ? "GPKG" : "GeoJSON");
    ASSERT_EQ(ds->GetLayerCount(), 1);
    OGRLayer* layer = ds->GetLayer(0);
    ASSERT_NE(layer->GetSpatialRef(), nullptr);
    EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "4326") << name;
    // One feature per computed line, read in the same order as the vector.
    ASSERT_EQ(layer->GetFeatureCount(), static_cast<GIntBig>(lines.size())) << name;
    size_t index = 0;
    double worst = 0;
    for (const auto& feature : *layer) {
      const TIsobathLine& line = lines[index++];
      // The depth field must hold the line's depth exactly, not a rounded copy.
      EXPECT_EQ(feature->GetFieldAsDouble("depth"), line.Depth);
      const OGRLineString* geometry = feature->GetGeometryRef()->toLineString();
      ASSERT_EQ(geometry->getNumPoints(), static_cast<int>(line.Points.size()));
      for (int v = 0; v < geometry->getNumPoints(); ++v) {
        // Vertices are read in degrees and converted back with the program's conversion, so this
        // checks the degrees written and the conversion together.
        const TVect2d p = ProgramPlane(geometry->getX(v), geometry->getY(v));
        worst = std::max({worst, std::fabs(p.x - line.Points[v].x), std::fabs(p.y - line.Points[v].y)});
      }
    }
    EXPECT_LT(worst, 1e-6) << name;  // metres, after the round trip through degrees in the file
  }
}

TEST_F(GisTest, FilesOpenInGdalToolsWithoutWarnings) {
  FitSurvey();
  SaveSurfaceAsGeoTiff(data, dir.file("surface.tif"));
  SaveIsobaths(data, dir.file("iso.gpkg"), 1);
  SaveIsobaths(data, dir.file("iso.geojson"), 1);
  // gdalinfo -stats reads every pixel; ogrinfo -al -so summarises every layer without listing
  // features.
  const std::string commands[] = {"gdalinfo -stats " + dir.file("surface.tif"), "ogrinfo -al -so " + dir.file("iso.gpkg"),
                                  "ogrinfo -al -so " + dir.file("iso.geojson")};
  for (const std::string& command : commands) {
    const TCommandResult r = RunCommand(command, dir);
    EXPECT_EQ(r.status, 0) << command;
    // GDAL tools print warnings to stderr, so any text there fails the test.
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << command << "\n" << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << command << "\n" << r.out;
  }
  std::filesystem::remove(dir.file("surface.tif.aux.xml"));  // -stats keeps its figures beside the file
  // Nothing but the three files: no temporary, journal or side file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST_F(GisTest, SavesFailWithOneMessageAndWriteNothing) {
  // A save that does not throw returns "no error", which fails the comparison without ending the
  // loop.
  const auto attempt = [&](const std::function<void()>& save) -> std::string {
    try {
      save();
    } catch (const EBaseError& e) {
      return e.what();
    }
    return "no error";
  };
  const std::string missing = dir.file("no/such/folder/x.tif");
  struct Case {
    const char* name;
    std::function<void()> save;
    std::string message;
  };
  // Before FitSurvey there is no surface, and both saves must refuse with the same message.
  const Case before[] = {
      {"GeoTIFF without a surface", [&] { SaveSurfaceAsGeoTiff(data, dir.file("s.tif")); },
       "No surface has been fitted yet: there is nothing to save"},
      {"isobaths without a surface", [&] { SaveIsobaths(data, dir.file("i.gpkg"), 1); },
       "No surface has been fitted yet: there is nothing to save"},
  };
  for (const Case& c : before) EXPECT_EQ(attempt(c.save), c.message) << c.name;

  FitSurvey();
  // A file already present under the name that the bad-interval save targets; it must still hold
  // its text afterwards.
  std::ofstream(dir.file("kept.gpkg")) << "user data";
  const Case after[] = {
      {"GeoTIFF by another name", [&] { SaveSurfaceAsGeoTiff(data, dir.file("s.png")); },
       "Cannot save the surface as \"" + dir.file("s.png") + "\": a GeoTIFF file name ends in .tif or .tiff"},
      {"isobaths by another name", [&] { SaveIsobaths(data, dir.file("i.shp"), 1); },
       "Cannot save isobaths as \"" + dir.file("i.shp") + "\": the file name must end in .gpkg, .geojson or .gpx"},
      {"isobaths without an extension", [&] { SaveIsobaths(data, dir.file("gpkg"), 1); },
       "Cannot save isobaths as \"" + dir.file("gpkg") + "\": the file name must end in .gpkg, .geojson or .gpx"},
      {"GeoTIFF in a missing folder", [&] { SaveSurfaceAsGeoTiff(data, missing); },
       "Cannot create file \"" + missing + "\". No such file or directory"},
      {"isobaths in a missing folder", [&] { SaveIsobaths(data, dir.file("no/i.geojson"), 1); },
       "Cannot create file \"" + dir.file("no/i.geojson") + "\". No such file or directory"},
      {"isobaths at a bad interval", [&] { SaveIsobaths(data, dir.file("kept.gpkg"), 0); },
       "The isobath interval must be a positive number of metres, not 0"},
  };
  for (const Case& c : after) EXPECT_EQ(attempt(c.save), c.message) << c.name;
  EXPECT_EQ(ReadFileBytes(dir.file("kept.gpkg")), "user data");
  // Only kept.gpkg remains: none of the failed saves created a file or any of the missing folders.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// ---------------------------------------------------------------------------

// The map's pixels that are black with isobaths on and were not without them.
std::vector<TMyPoint> IsobathPixels(TScanTrackData& data) {
  // Draws without isobaths and copies each row, then draws again with them, leaving DrawIsobaths
  // on; every pixel that changed must be black.
  data.FOptions.DrawIsobaths = false;
  data.DrawOnBitmap();
  std::vector<IntColor> plain;
  for (int32_t y = 0; y < data.FBitmap->GetHeight(); ++y)
    plain.insert(plain.end(), data.FBitmap->fRows[size_t(y)], data.FBitmap->fRows[size_t(y)] + data.FBitmap->GetWidth());
  data.FOptions.DrawIsobaths = true;
  data.DrawOnBitmap();
  std::vector<TMyPoint> changed;
  for (int32_t y = 0; y < data.FBitmap->GetHeight(); ++y)
    for (int32_t x = 0; x < data.FBitmap->GetWidth(); ++x) {
      const IntColor now = data.FBitmap->fRows[size_t(y)][x];
      if (now == plain[size_t(y) * size_t(data.FBitmap->GetWidth()) + size_t(x)]) continue;
      EXPECT_EQ(now, 0u) << "isobaths are black";
      changed.push_back(TMyPoint{x, y});
    }
  return changed;
}

// Projects the point onto the segment and clamps t to [0, 1], so the nearest point is never beyond
// an end; a zero-length segment measures to a. For p (1, 1), a (0, 0) and b (2, 0), t is 0.5 and
// the distance is 1.
double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Over the surface's views; over the soundings alone they would hide them.
TEST_F(GisTest, IsobathsAreDrawnOverTheSurfaceWhereTheLinesRunAndNowhereElse) {
  FitSurvey();
  data.FOptions.IsobathStep = 0.5;
  // Each surface view must show more than 200 isobath pixels, while the soundings-only view must
  // show none.
  for (const TDrawModelMode mode : {dmmDrawModel, dmmDrawDifference, dmmDrawAbsDifference}) {
    data.FOptions.DrawModelMode = mode;
    EXPECT_GT(IsobathPixels(data).size(), 200u) << int(mode);
  }
  data.FOptions.DrawModelMode = dmmNoDrawModel;
  EXPECT_EQ(IsobathPixels(data).size(), 0u);

  // Zoomed in three times around a point: lines leave the raster on all sides.
  data.FCoordToPixelsRecount.CoordRec.ZoomIn(3, 150, 120);
  data.FOptions.DrawModelMode = dmmDrawModel;
  const std::vector<TMyPoint> pixels = IsobathPixels(data);
  const std::vector<TIsobathLine> lines = ComputeIsobaths(Model(), 0.5);
  const TStandardCoordRecountRec& c = data.FCoordToPixelsRecount.CoordRec;
  std::vector<std::array<double, 4>> segments;
  std::vector<TMyPoint> vertices;
  for (const TIsobathLine& line : lines)
    for (size_t v = 0; v < line.Points.size(); ++v) {
      const TVect2d& p = line.Points[v];
      // Vertices are rounded to pixels for the check below, while segments keep exact pixel
      // coordinates for distances; both axes scale by XYK.
      vertices.push_back(c.ReoountCoordsToPixels(p.x, p.y));
      if (v > 0)
        segments.push_back({line.Points[v - 1].x * c.XYK + c.XAdd, line.Points[v - 1].y * c.XYK + c.YAdd,
                            p.x * c.XYK + c.XAdd, p.y * c.XYK + c.YAdd});
    }
  // Every drawn pixel lies within a pixel of a line...
  for (const TMyPoint& p : pixels) {
    double nearest = 1e9;
    for (const auto& s : segments) nearest = std::min(nearest, DistanceToSegment(p.x, p.y, s[0], s[1], s[2], s[3]));
    // A drawn pixel more than one pixel from every segment fails.
    ASSERT_LE(nearest, 1.0) << p.x << "," << p.y;
  }
  // ...and every line vertex inside the raster has a drawn pixel within one.
  std::set<std::pair<int32_t, int32_t>> drawn;
  for (const TMyPoint& p : pixels) drawn.insert({p.x, p.y});
  int inside = 0;
  for (const TMyPoint& v : vertices) {
    // Vertices within a pixel of the edge are skipped, so the 3 × 3 neighbourhood checked below
    // lies inside the raster.
    if (v.x < 1 || v.y < 1 || v.x >= data.FBitmap->GetWidth() - 1 || v.y >= data.FBitmap->GetHeight() - 1) continue;
    ++inside;
    bool near = false;
    for (int dy = -1; dy <= 1 && !near; ++dy)
      for (int dx = -1; dx <= 1 && !near; ++dx) near = drawn.count({v.x + dx, v.y + dy}) > 0;
    EXPECT_TRUE(near) << v.x << "," << v.y;
  }
  EXPECT_GT(inside, 100);
  // Fewer vertices inside than in all: with the zoom some lie beyond the raster.
  EXPECT_LT(inside, int(vertices.size()));  // some run off the raster
}

TEST_F(GisTest, IsobathsAreComputedAgainOnlyWhenTheSurfaceOrTheIntervalChanges) {
  FitSurvey();
  data.FOptions.DrawModelMode = dmmDrawModel;  // isobaths show over the surface
  data.FOptions.DrawIsobaths = true;
  data.DrawOnBitmap();
  // The first draw computes the isobaths once.
  EXPECT_EQ(data.FIsobaths.ComputeCount(), 1);
  const std::vector<TMyPoint> before = IsobathPixels(data);

  // A pan moves the drawn lines by whole pixels, from the same computation.
  data.FCoordToPixelsRecount.CoordRec.ShiftXYAdd(7, -5);
  data.FCoordToPixelsRecount.CoordRec.ZoomIn(1, 0, 0);
  const std::vector<TMyPoint> after = IsobathPixels(data);
  EXPECT_EQ(data.FIsobaths.ComputeCount(), 1);
  std::set<std::pair<int32_t, int32_t>> moved;
  for (const TMyPoint& p : after) moved.insert({p.x - 7, p.y + 5});
  int kept = 0;
  for (const TMyPoint& p : before)
    if (p.x < data.FBitmap->GetWidth() - 7 && p.y >= 5) {
      EXPECT_TRUE(moved.count({p.x, p.y})) << p.x << "," << p.y;
      ++kept;
    }
  EXPECT_GT(kept, 100);

  struct Step {
    const char* name;
    std::function<void()> change;
    int computeCount;
  };
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  // The first hidden node is searched from the start and the first visible one from the middle;
  // the fixture's holes provide both.
  size_t hidden = 0, shown = model.FPoints.size() / 2;
  while (model.FPoints[hidden].visible) ++hidden;
  while (!model.FPoints[shown].visible) ++shown;
  // The steps run in order and their counts add up, so moving a step changes the numbers after it.
  // Setting the same draw mode keeps the count at 1, and moving a hidden node keeps it at 3.
  const Step steps[] = {
      {"other draw mode", [&] { data.FOptions.DrawModelMode = dmmDrawModel; }, 1},
      {"other interval", [&] { data.FOptions.IsobathStep = 0.5; }, 2},
      {"a visible node moved", [&] { model.FPoints[shown].val += 0.01; }, 3},
      {"a hidden node moved", [&] { model.FPoints[hidden].val += 1; }, 3},
      {"visibility", [&] { model.SetFilledZones(false, 0); }, 4},
      {"a new fit", [&] { data.ComputeModel([](double) { return true; }); }, 5},
  };
  for (const Step& s : steps) {
    s.change();
    data.DrawOnBitmap();
    EXPECT_EQ(data.FIsobaths.ComputeCount(), s.computeCount) << s.name;
  }

  // An interval the window has not checked yet draws no isobaths and raises nothing.
  data.FOptions.IsobathStep = 0;
  data.FOptions.DrawModelMode = dmmNoDrawModel;
  EXPECT_TRUE(IsobathPixels(data).empty());
}

}  // namespace

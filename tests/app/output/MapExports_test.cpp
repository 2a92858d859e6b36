// The maps for the water and the text exports, read back through GDAL:
// isobath tracks in GPX, the covered nodes and the soundings as text, the
// KMZ super-overlay with its isobaths and legend, the MBTiles with their
// zoom levels, bounds and transparency outside the surface, and the Garmin
// map: its OpenStreetMap source read back by GDAL, and mkgmap's image.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "GarminMap_u.h"
#include "GeneratedSurvey.h"
#include "GisExport_u.h"
#include "IsobathTracks_u.h"
#include "Lotvane_u.h"
#include "SurveyText_u.h"
#include "TestSupport.h"
#include "TiledMaps_u.h"

namespace {

// Tests the map and text exports by writing each and reading it back: GPX isobath tracks and the
// thinning and cutting that make them, grid and sounding text with ISO 8601 times, a KMZ
// super-overlay read through GDAL inside its zip, MBTiles with their zoom levels, bounds and
// alpha, a Garmin map's OpenStreetMap source and the image mkgmap compiles from it, and the
// messages of failed saves. MapExportTest fits the holed survey, converts degrees to plane metres
// at the model frame's average latitude, and ShownSquares gives the bounds, in degrees, of the
// fully visible grid squares, the reference for the bounds checks. Style supplies the colours, the
// 0.5 m interval and the name that the tiled exports use. ErrorOf turns an EBaseError into its
// message, or "no error" when nothing throws.
std::unique_ptr<GDALDataset> OpenWithGdal(const std::string& filename, unsigned kind) {
  GDALAllRegister();
  return std::unique_ptr<GDALDataset>(
      GDALDataset::Open(filename.c_str(), kind | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr));
}

// Only EBaseError is caught; any other exception reaches gtest and fails the test.
std::string ErrorOf(const std::function<void()>& save) {
  try {
    save();
  } catch (const EBaseError& e) {
    return e.what();
  }
  return "no error";
}

class MapExportTest : public ::testing::Test {
protected:
  void FitSurvey() { ASSERT_TRUE(FitHoledSurvey(data)); }

  const TLinearTrianlesPlaneUnpackedModel& Model() const { return *data.FModel; }
  // Converts with LongLatToPlane at FModelFrameAveLat, the same frame the model's nodes are placed
  // in.
  TVect2d Plane(double longitude, double latitude) const {
    TVect2d p;
    LongLatToPlane(data.FModelFrameAveLat, longitude, latitude, p.x, p.y);
    return p;
  }
  // The surface's range over the squares the map shows, in degrees.
  TMapBounds ShownSquares() const {
    const auto& m = Model();
    // The infinities give way to the first visible square; if no square were visible they would
    // stay infinite.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int32_t j = 0; j + 1 < m.FPYCount; ++j)
      for (int32_t i = 0; i + 1 < m.FPXCount; ++i)
        if (m.Node(i, j).visible && m.Node(i + 1, j).visible && m.Node(i, j + 1).visible && m.Node(i + 1, j + 1).visible) {
          x0 = std::min(x0, m.FPXBeg + i * m.FPSqLen), x1 = std::max(x1, m.FPXBeg + (i + 1) * m.FPSqLen);
          y0 = std::min(y0, m.FPYBeg + j * m.FPSqLen), y1 = std::max(y1, m.FPYBeg + (j + 1) * m.FPSqLen);
        }
    TMapBounds b;
    // Corners are converted in pairs: the least x with the greatest y gives West and South, the
    // greatest x with the least y gives East and North.
    PlaneToLongLat(data.FModelFrameAveLat, x0, y1, b.West, b.South);
    PlaneToLongLat(data.FModelFrameAveLat, x1, y0, b.East, b.North);
    return b;
  }
  TTiledMapStyle Style() const {
    TTiledMapStyle style;
    style.Colours.SetStandMap();
    style.IsobathStep = 0.5;
    // The MBTiles test reads this name back from the file's metadata.
    style.Name = "Тестовое озеро";
    return style;
  }

  TRegistryScope registry;
  TScanTrackData data;
  TTempDir dir;
};

// ---------------------------------------------------------------------------
// Isobath tracks

TEST(IsobathTracksTest, ThinnedToTheSpacingAndCutIntoBoundedTracks) {
  const auto straight = [](int points, double step) {
    TIsobathLine line;
    line.Depth = 3;
    // Points k × step apart along the x axis, all at depth 3.
    for (int k = 0; k < points; ++k) line.Points.push_back(TVect2d{k * step, 0});
    return line;
  };
  TIsobathLine ring;
  ring.Depth = 2.5;
  // 41 points, every π/20 round a circle of radius 10, with the first and last at the same place.
  // Neighbours are about 1.57 m apart, so at a 2 m spacing every second point is kept and 21
  // remain.
  for (int k = 0; k <= 40; ++k) ring.Points.push_back(TVect2d{10 * std::cos(k * M_PI / 20), 10 * std::sin(k * M_PI / 20)});
  struct Case {
    const char* name;
    TIsobathLine line;
    double spacing;
    size_t maxpoints;
    std::vector<size_t> sizes;  // of the tracks made
  };
  // With 11 points 1 m apart and a 2 m spacing, points 0, 2, …, 10 remain. With 12 the last, at
  // 11, is kept and 10 is dropped as 1 m from it. A 1 m line at 2 m gives no track. At most 4
  // points per piece gives 0–3, 3–6, 6–9 and 9–10, of 4, 4, 4 and 2 points.
  const Case cases[] = {
      {"every point of 1 m kept at 1 m", straight(11, 1), 1, 100, {11}},
      {"every second point at 2 m", straight(11, 1), 2, 100, {6}},
      {"the last point kept, the one too near it left", straight(12, 1), 2, 100, {6}},
      {"shorter than the spacing: left out", straight(3, 0.5), 2, 100, {}},
      {"a ring stays closed", ring, 2, 100, {21}},
      {"cut into pieces sharing their ends", straight(11, 1), 1, 4, {4, 4, 4, 2}},
      {"exactly one full piece", straight(4, 1), 1, 4, {4}},
  };
  for (const Case& c : cases) {
    const std::vector<TIsobathTrack> tracks = IsobathTracks({c.line}, c.spacing, c.maxpoints);
    std::vector<size_t> sizes;
    for (const TIsobathTrack& t : tracks) sizes.push_back(t.Points.size());
    EXPECT_EQ(sizes, c.sizes) << c.name;
    if (tracks.empty()) continue;
    // Thinning never drops a line's first or last point.
    EXPECT_EQ(tracks.front().Points.front().x, c.line.Points.front().x) << c.name;
    EXPECT_EQ(tracks.back().Points.back().x, c.line.Points.back().x) << c.name;
    EXPECT_EQ(tracks.back().Points.back().y, c.line.Points.back().y) << c.name;
    for (size_t t = 0; t < tracks.size(); ++t) {
      EXPECT_EQ(tracks[t].Depth, c.line.Depth) << c.name;
      if (t > 0) {
        // Each piece starts where the one before it ended, so the cut tracks join up.
        EXPECT_EQ(tracks[t].Points.front().x, tracks[t - 1].Points.back().x) << c.name;
      }
      for (size_t k = 1; k < tracks[t].Points.size(); ++k) {
        const TVect2d &a = tracks[t].Points[k - 1], &b = tracks[t].Points[k];
        // Neighbouring points are at least the spacing apart, allowing a relative 1e-12 for
        // rounding.
        EXPECT_GE(std::hypot(a.x - b.x, a.y - b.y), c.spacing * (1 - 1e-12)) << c.name;
      }
    }
  }
  // The name is the depth as written, with no trailing zeros, then a space and the unit.
  EXPECT_EQ(IsobathTrackName(12), "12 м");
  EXPECT_EQ(IsobathTrackName(2.5), "2.5 м");
  // A zero spacing or a one-point limit is refused even when there are no lines to process.
  EXPECT_THROW(IsobathTracks({}, 0, 100), EBaseError);
  EXPECT_THROW(IsobathTracks({}, 2, 1), EBaseError);
}

TEST_F(MapExportTest, GpxTracksAreTheMapsIsobathsNamedByDepthOnTheSurface) {
  FitSurvey();
  const std::string gpx = dir.file("iso.gpx");
  const TIsobathsSaved saved = SaveIsobaths(data, gpx, 0.5);
  // The expected tracks use a 2 m spacing and CMaxTrackPoints, and the file must hold them one to
  // one and in order.
  const std::vector<TIsobathTrack> tracks = IsobathTracks(ComputeIsobaths(Model(), 0.5), 2, CMaxTrackPoints);
  ASSERT_GT(tracks.size(), 10u);
  EXPECT_EQ(saved.Lines, static_cast<int32_t>(tracks.size()));

  const auto ds = OpenWithGdal(gpx, GDAL_OF_VECTOR);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->GetDriverName(), "GPX");
  OGRLayer* layer = ds->GetLayerByName("tracks");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->GetFeatureCount(), static_cast<GIntBig>(tracks.size()));
  size_t index = 0;
  int64_t points = 0;
  double worstDepth = 0, closest = INFINITY;
  for (const auto& feature : *layer) {
    const TIsobathTrack& track = tracks[index++];
    EXPECT_EQ(feature->GetFieldAsString("name"), IsobathTrackName(track.Depth));
    // GDAL reads each GPX track as a multilinestring; each must hold exactly one segment.
    const OGRMultiLineString* lines = feature->GetGeometryRef()->toMultiLineString();
    ASSERT_EQ(lines->getNumGeometries(), 1);
    const OGRLineString* line = lines->getGeometryRef(0);
    ASSERT_EQ(line->getNumPoints(), static_cast<int>(track.Points.size()));
    // No track may exceed 10000 points.
    ASSERT_LE(line->getNumPoints(), 10000);
    points += line->getNumPoints();
    for (int v = 0; v < line->getNumPoints(); ++v) {
      const TVect2d p = Plane(line->getX(v), line->getY(v));
      if (v > 0) {
        const TVect2d q = Plane(line->getX(v - 1), line->getY(v - 1));
        closest = std::min(closest, std::hypot(p.x - q.x, p.y - q.y));
      }
      double depth;
      // A vertex on the grid's last column or row has no value: a hair inside.
      if (!Model().CalculateValueForAlgorithm(p.x, p.y, depth) &&
          !Model().CalculateValueForAlgorithm(p.x - 1e-6, p.y - 1e-6, depth))
        continue;
      worstDepth = std::max(worstDepth, std::fabs(depth - track.Depth));
    }
  }
  EXPECT_EQ(points, saved.Points);
  // Read back from the degrees, neighbouring track points stay at least the 2 m spacing apart.
  EXPECT_GE(closest, 2 - 1e-6);    // metres between a track's points
  EXPECT_LT(worstDepth, 1e-4);     // the points are the isobaths' own, at 1e-9 degrees in the file
}

// ---------------------------------------------------------------------------
// Text

TEST_F(MapExportTest, GridTextHoldsEveryCoveredNodeInDegrees) {
  FitSurvey();
  int64_t visible = 0;
  for (int32_t j = 0; j < Model().FPYCount; ++j)
    for (int32_t i = 0; i < Model().FPXCount; ++i) visible += Model().Node(i, j).visible;
  ASSERT_LT(visible, int64_t{Model().FPXCount} * Model().FPYCount);  // the fixture has holes
  for (const std::string name : {"grid.csv", "grid.xyz", "grid.txt"}) {
    const std::string file = dir.file(name);
    EXPECT_EQ(SaveGridText(data, file), visible) << name;
    std::istringstream text(ReadFileBytes(file));
    std::string line;
    // Only the .csv file opens with a header line; all three are then read as comma-separated
    // lines.
    if (name == "grid.csv") {
      std::getline(text, line);
      EXPECT_EQ(line, "longitude,latitude,depth");
    }
    int64_t lines = 0;
    double worst = 0;
    while (std::getline(text, line)) {
      double longitude, latitude, depth;
      char comma1, comma2;
      // Each line parses as longitude, latitude and depth; only the first separator is checked to
      // be a comma.
      ASSERT_TRUE(std::istringstream(line) >> longitude >> comma1 >> latitude >> comma2 >> depth) << line;
      ASSERT_EQ(comma1, ',');
      const TVect2d p = Plane(longitude, latitude);
      // The nearest node by rounding: each position must land on a node, within 1e-6 m, and that
      // node must be visible.
      const auto i = static_cast<int32_t>(std::lround((p.x - Model().FPXBeg) / Model().FPSqLen));
      const auto j = static_cast<int32_t>(std::lround((p.y - Model().FPYBeg) / Model().FPSqLen));
      ASSERT_TRUE(i >= 0 && j >= 0 && i < Model().FPXCount && j < Model().FPYCount) << line;
      EXPECT_TRUE(Model().Node(i, j).visible) << line;
      // The depth is compared exactly, so the text must write the node's value so that it reads
      // back unchanged.
      EXPECT_EQ(depth, Model().Node(i, j).val) << line;
      worst = std::max({worst, std::fabs(p.x - (Model().FPXBeg + i * Model().FPSqLen)),
                        std::fabs(p.y - (Model().FPYBeg + j * Model().FPSqLen))});
      ++lines;
    }
    EXPECT_EQ(lines, visible) << name;
    EXPECT_LT(worst, 1e-6) << name;
  }
  // GIS tools read it as points: GDAL's CSV driver with its longitude and latitude.
  const auto csv = OpenWithGdal(dir.file("grid.csv"), GDAL_OF_VECTOR);
  ASSERT_TRUE(csv);
  // GDAL makes one point per data line; the header is not counted.
  EXPECT_EQ(csv->GetLayer(0)->GetFeatureCount(), visible);
}

TEST(IsoUtcTextTest, TimesInIso8601Utc) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Milliseconds appear only when the time has a fraction. 4102444799.9996 rounds up to the next
  // second, and the carry reaches the new year. -1 gives the last second before 1970, and
  // 951782400 the leap day of 2000.
  const Case cases[] = {{0, "1970-01-01T00:00:00Z"},
                        {1717243205, "2024-06-01T12:00:05Z"},
                        {1717243205.25, "2024-06-01T12:00:05.250Z"},
                        {951782400, "2000-02-29T00:00:00Z"},
                        {-1, "1969-12-31T23:59:59Z"},
                        {4102444799.9996, "2100-01-01T00:00:00Z"}};
  for (const Case& c : cases) EXPECT_EQ(IsoUtcText(c.seconds), c.text) << c.seconds;
}

TEST_F(MapExportTest, SoundingsTextHoldsEachSoundingWithItsTimeAndTrack) {
  AddGeneratedSurvey(data, TSurveyGenOptions{300, 2, 3});
  // A track name with a comma and quotes: the expected line encloses it in quotes and doubles each
  // inner quote.
  data.FTracks.FItems[1].Name = "north, \"second\"";
  // A sounding without a time leaves its time field empty.
  data.FTrackRecExtras[5].Time = NAN;
  data.DetermineCurRangesAndAveVals();
  const int32_t count = data.FTrackRecs.FCount;
  for (const std::string name : {"s.csv", "s.XYZ"}) {
    const std::string file = dir.file(name);
    ASSERT_EQ(SaveSoundingsText(data, file), count) << name;
    std::istringstream text(ReadFileBytes(file));
    std::string line;
    if (name == "s.csv") {
      std::getline(text, line);
      EXPECT_EQ(line, "longitude,latitude,depth,time,track");
    }
    for (int32_t k = 0; k < count; ++k) {
      ASSERT_TRUE(std::getline(text, line)) << k;
      const TOriginalTrackRec& rec = data.FTrackRecs.FItems[k];
      const double time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
      // A sounding belongs to the second track from that track's first record onward.
      const bool second = k >= data.FTracks.FItems[1].begtrackrec;
      const auto shortest = [](double v) {
        char buf[32];
        // to_chars without a precision writes the shortest text that reads back as the same
        // double.
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      };
      EXPECT_EQ(line, shortest(rec.Longitudegrx) + "," + shortest(rec.Latitudegry) + "," + shortest(rec.Depthm) + "," +
                          (std::isfinite(time) ? IsoUtcText(time) : "") + "," +
                          (second ? "\"north, \"\"second\"\"\"" : data.FTracks.FItems[0].Name))
          << name << " " << k;
    }
    // One line per sounding and nothing after the last.
    EXPECT_FALSE(std::getline(text, line)) << name;
  }
  // The soundings are refused as .txt, an extension the grid text accepts.
  EXPECT_EQ(ErrorOf([&] { SaveSoundingsText(data, dir.file("s.txt")); }),
            "Cannot save the soundings as \"" + dir.file("s.txt") + "\": the file name must end in .csv or .xyz");
}

// ---------------------------------------------------------------------------
// KMZ

// The names in a zip archive, in its order.
std::vector<std::string> ZipNames(const std::string& file) {
  std::vector<std::string> names;
  // GDAL's /vsizip/ prefix lists the paths inside the archive; an unreadable archive gives a null
  // list and so no names.
  char** list = VSIReadDirRecursive(("/vsizip/" + file).c_str());
  for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry) names.push_back(*entry);
  CSLDestroy(list);
  return names;
}

TEST_F(MapExportTest, KmzHoldsTheSurfaceTransparentOutsideItsIsobathsAndTheLegend) {
  FitSurvey();
  const std::string kmz = dir.file("map.kmz");
  const TKmzSaved saved = SaveSurfaceAsKmz(data, Style(), kmz);
  const TMapBounds shown = ShownSquares();
  // Only West and North are compared exactly with the shown squares.
  EXPECT_EQ(saved.Bounds.West, shown.West);
  EXPECT_EQ(saved.Bounds.North, shown.North);

  const std::vector<std::string> names = ZipNames(kmz);
  ASSERT_FALSE(names.empty());
  // A viewer opens the first entry of a KMZ, so doc.kml must come first.
  EXPECT_EQ(names.front(), "doc.kml");  // what a viewer opens
  for (const char* name : {"layers/legend.png", "layers/surface/doc.kml", "layers/surface.kml", "layers/isobaths.kml"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  // The super-overlay through GDAL's own reader: its extent and pixels.
  const auto raster = OpenWithGdal("/vsizip/" + kmz + "/layers/surface/doc.kml", GDAL_OF_RASTER);
  ASSERT_TRUE(raster);
  double gt[6];
  ASSERT_EQ(raster->GetGeoTransform(gt), CE_None);
  const int w = raster->GetRasterXSize(), h = raster->GetRasterYSize();
  EXPECT_EQ(w, saved.Width);
  EXPECT_EQ(h, saved.Height);
  // All four edges of the raster lie within 2e-6 degrees of the shown squares.
  EXPECT_NEAR(gt[0], shown.West, 2e-6);
  EXPECT_NEAR(gt[3], shown.North, 2e-6);
  EXPECT_NEAR(gt[0] + w * gt[1], shown.East, 2e-6);
  EXPECT_NEAR(gt[3] + h * gt[5], shown.South, 2e-6);
  // Four bands, with band 4 as alpha.
  ASSERT_EQ(raster->GetRasterCount(), 4);
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
  ASSERT_EQ(raster->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0, nullptr), CE_None);
  int opaque = 0, clear = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const TVect2d p = Plane(gt[0] + (c + 0.5) * gt[1], gt[3] + (r + 0.5) * gt[5]);
      double depth;
      const bool over = Model().CalculateValueVis(p.x, p.y, depth);
      // Alpha is all or nothing: 255 exactly where a pixel's centre lies over the visible surface
      // and 0 elsewhere.
      ASSERT_EQ(alpha[static_cast<size_t>(r) * w + c], over ? 255 : 0) << c << "," << r;
      (over ? opaque : clear)++;
    }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 100);

  // The isobaths named by depth, and the legend shown on the screen.
  const auto vector = OpenWithGdal(kmz, GDAL_OF_VECTOR);
  ASSERT_TRUE(vector);
  OGRLayer* isobaths = vector->GetLayerByName("isobaths");
  ASSERT_NE(isobaths, nullptr);
  // One feature per computed line, and the count the save reports matches.
  EXPECT_EQ(isobaths->GetFeatureCount(), static_cast<GIntBig>(ComputeIsobaths(Model(), 0.5).size()));
  EXPECT_EQ(isobaths->GetFeatureCount(), saved.Isobaths);
  for (const auto& feature : *isobaths) {
    const std::string name = feature->GetFieldAsString("name");
    // The suffix is three bytes: a space and the two UTF-8 bytes of м.
    ASSERT_EQ(name.substr(name.size() - 3), " м") << name;
    // stod reads the leading number and stops at the space.
    const double depth = std::stod(name);
    const OGRLineString* line = feature->GetGeometryRef()->toLineString();
    const TVect2d p = Plane(line->getX(0), line->getY(0));
    double at;
    // Only a first vertex where the surface has a value is checked, to within 1 mm.
    if (Model().CalculateValueForAlgorithm(p.x, p.y, at)) {
      EXPECT_NEAR(at, depth, 1e-3) << name;
    }
  }
  VSILFILE* file = VSIFOpenL(("/vsizip/" + kmz + "/layers/surface.kml").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Reads at most 4096 bytes of surface.kml; the tags looked for must fall within them.
  std::string kml(4096, '\0');
  kml.resize(VSIFReadL(kml.data(), 1, kml.size(), file));
  VSIFCloseL(file);
  EXPECT_NE(kml.find("<ScreenOverlay>"), std::string::npos) << kml;
  EXPECT_NE(kml.find("<href>legend.png</href>"), std::string::npos) << kml;
  EXPECT_NE(kml.find("<href>surface/doc.kml</href>"), std::string::npos) << kml;
}

// ---------------------------------------------------------------------------
// MBTiles

TEST(ZoomForResolutionTest, TheLevelWhosePixelIsNearest) {
  struct Case {
    double metres, latitude;
    int32_t zoom;
  };
  // 156543.03392804097 m is the equator's pixel at zoom 0 in the 256-pixel Web Mercator tiling,
  // and pixels halve with each level and shrink by cos(latitude). At 60° zoom 15's pixel is about
  // 2.39 m and zoom 14's about 4.78 m, so 3 m gives 15. The last two cases show the levels held
  // between 0 and 22.
  const Case cases[] = {{156543.03392804097, 0, 0}, {3, 60, 15}, {20, 60, 12}, {2.39, 0, 16}, {0.001, 0, 22}, {1e9, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ZoomForResolution(c.metres, c.latitude), c.zoom) << c.metres << " " << c.latitude;
}

TEST_F(MapExportTest, MbtilesHoldTheZoomLevelsBoundsAndTransparencyOutsideTheSurface) {
  FitSurvey();
  const std::string file = dir.file("map.mbtiles");
  const TMbtilesSaved saved = SaveSurfaceAsMbtiles(data, Style(), file);
  const TMapBounds shown = ShownSquares();
  // The finest level is the one nearest 20 m pixels at the shown squares' middle latitude, with
  // four coarser levels below it.
  EXPECT_EQ(saved.MaxZoom, ZoomForResolution(20, (shown.North + shown.South) / 2));
  EXPECT_EQ(saved.MinZoom, saved.MaxZoom - 4);
  // The painted raster holds the shown squares within a pixel (below 40 m at zoom 12).
  const double pixelDegrees = 360.0 / (256 << saved.MaxZoom);
  // West and East lie outside the shown squares by less than a pixel; North and South only need to
  // contain them.
  EXPECT_LE(saved.Bounds.West, shown.West);
  EXPECT_GT(saved.Bounds.West, shown.West - pixelDegrees);
  EXPECT_GE(saved.Bounds.East, shown.East);
  EXPECT_LT(saved.Bounds.East, shown.East + pixelDegrees);
  EXPECT_GE(saved.Bounds.North, shown.North);
  EXPECT_LE(saved.Bounds.South, shown.South);

  const auto ds = OpenWithGdal(file, GDAL_OF_RASTER);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->GetDriverName(), "MBTiles");
  EXPECT_EQ(std::stoi(ds->GetMetadataItem("minzoom")), saved.MinZoom);
  EXPECT_EQ(std::stoi(ds->GetMetadataItem("maxzoom")), saved.MaxZoom);
  EXPECT_STREQ(ds->GetMetadataItem("name"), "Тестовое озеро");
  double west, south, east, north;
  ASSERT_EQ(std::sscanf(ds->GetMetadataItem("bounds"), "%lf,%lf,%lf,%lf", &west, &south, &east, &north), 4);
  EXPECT_NEAR(west, saved.Bounds.West, 1e-6);
  EXPECT_NEAR(south, saved.Bounds.South, 1e-6);
  EXPECT_NEAR(east, saved.Bounds.East, 1e-6);
  EXPECT_NEAR(north, saved.Bounds.North, 1e-6);
  ASSERT_EQ(ds->GetRasterCount(), 4);

  // The finest level, pixel by pixel: transparent where the map does not show the surface.
  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
  ASSERT_EQ(ds->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, w, h, alpha.data(), w, h, GDT_Byte, 0, 0, nullptr), CE_None);
  int opaque = 0, clear = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const double x = gt[0] + (c + 0.5) * gt[1], y = gt[3] + (r + 0.5) * gt[5];
      // Inverse spherical Web Mercator at radius 6378137: longitude from x / R, latitude from
      // atan(sinh(y / R)).
      const double longitude = x / 6378137 * 180 / M_PI, latitude = std::atan(std::sinh(y / 6378137)) * 180 / M_PI;
      const TVect2d p = Plane(longitude, latitude);
      double depth;
      const bool over = Model().CalculateValueVis(p.x, p.y, depth);
      ASSERT_EQ(alpha[static_cast<size_t>(r) * w + c], over ? 255 : 0) << c << "," << r;
      (over ? opaque : clear)++;
    }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 100);
  // Every level read as GDAL reads one zoom level: halving down to the
  // coarsest, whose pixels are clear wherever all 16 × 16 pixels under them are.
  for (int32_t zoom = saved.MinZoom; zoom <= saved.MaxZoom; ++zoom) {
    // GDAL's ZOOM_LEVEL open option reads the file at a single zoom level.
    const std::string level = "ZOOM_LEVEL=" + std::to_string(zoom);
    const char* const options[] = {level.c_str(), nullptr};
    const std::unique_ptr<GDALDataset> at(
        GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr));
    ASSERT_TRUE(at) << zoom;
    // Each level below the finest halves the size: with the finest at 12, level 9 is 8 times
    // smaller, give or take a pixel.
    const int factor = 1 << (saved.MaxZoom - zoom);
    EXPECT_NEAR(at->GetRasterXSize(), double(w) / factor, 1) << zoom;
    EXPECT_NEAR(at->GetRasterYSize(), double(h) / factor, 1) << zoom;
    if (zoom != saved.MinZoom) continue;
    const int cw = at->GetRasterXSize(), ch = at->GetRasterYSize();
    std::vector<uint8_t> coarse(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    ASSERT_EQ(at->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, cw, ch, coarse.data(), cw, ch, GDT_Byte, 0, 0, nullptr), CE_None);
    int opaqueCoarse = 0;
    for (int r = 0; r < ch; ++r)
      for (int c = 0; c < cw; ++c) {
        bool any = false;
        // At the coarsest level, four below the finest, a pixel covers 16 × 16 fine pixels; the
        // window is widened by 16 on each side, and the pixel must be clear only when the whole
        // widened window is clear, so resampling at edges is allowed.
        for (int y = std::max(0, 16 * r - 16); y < std::min(h, 16 * r + 32); ++y)
          for (int x = std::max(0, 16 * c - 16); x < std::min(w, 16 * c + 32); ++x) any = any || alpha[static_cast<size_t>(y) * w + x] != 0;
        opaqueCoarse += coarse[static_cast<size_t>(r) * cw + c] != 0;
        if (!any) {
          EXPECT_EQ(coarse[static_cast<size_t>(r) * cw + c], 0) << c << "," << r;
        }
      }
    // At least one coarse pixel is opaque, so the coarsest level is not empty.
    EXPECT_GT(opaqueCoarse, 0);
  }
}

// ---------------------------------------------------------------------------
// Garmin

// A tag's value in the other_tags of GDAL's OSM driver ("k"=>"v",...); empty when absent.
std::string OsmTag(const std::string& othertags, const std::string& key) {
  std::smatch m;
  // The key sits in quotes followed by =>, so in "contour"=>"depth","depth"=>"2.5" the key depth
  // gives 2.5 and is not confused with the value depth.
  if (!std::regex_search(othertags, m, std::regex("\"" + key + "\"=>\"([^\"]*)\""))) return "";
  return m[1].str();
}

TEST_F(MapExportTest, GarminSourceHoldsTheMapsIsobathsLabelledByDepthAndTheOutline) {
  FitSurvey();
  const std::string osm = dir.file("map.osm");
  const TGarminSource source = WriteGarminSource(data, 0.5, osm);
  const std::vector<TIsobathTrack> tracks = IsobathTracks(ComputeIsobaths(Model(), 0.5), 2, CMaxTrackPoints);
  ASSERT_GT(tracks.size(), 10u);
  EXPECT_EQ(source.Contours, static_cast<int32_t>(tracks.size()));
  EXPECT_EQ(source.OutlineRings, static_cast<int32_t>(CoverageOutline(Model()).size()));
  EXPECT_GT(source.OutlineRings, 0);

  const auto ds = OpenWithGdal(osm, GDAL_OF_VECTOR);
  ASSERT_TRUE(ds);
  EXPECT_STREQ(ds->GetDriverName(), "OSM");
  OGRLayer* lines = ds->GetLayerByName("lines");
  ASSERT_NE(lines, nullptr);
  const TMapBounds shown = ShownSquares();
  int32_t contours = 0, outlines = 0, majors = 0;
  double worstDepth = 0;
  for (const auto& feature : *lines) {
    const std::string tags = feature->GetFieldAsString("other_tags");
    const OGRLineString* line = feature->GetGeometryRef()->toLineString();
    for (int v = 0; v < line->getNumPoints(); ++v) {
      // Every vertex of every line, contour or outline, lies within the shown squares, give or
      // take 1e-6 degrees.
      ASSERT_GE(line->getX(v), shown.West - 1e-6) << tags;
      ASSERT_LE(line->getX(v), shown.East + 1e-6) << tags;
      ASSERT_GE(line->getY(v), shown.South - 1e-6) << tags;
      ASSERT_LE(line->getY(v), shown.North + 1e-6) << tags;
    }
    // Coverage outlines are tagged lotvane=coverage and must be closed rings; they do not take a
    // place in the track sequence.
    if (OsmTag(tags, "lotvane") == "coverage") {
      ++outlines;
      EXPECT_TRUE(line->get_IsClosed()) << tags;
      continue;
    }
    ASSERT_EQ(OsmTag(tags, "contour"), "depth") << tags;
    // Contour features come in the same order as the expected tracks.
    const TIsobathTrack& track = tracks[static_cast<size_t>(contours++)];
    EXPECT_EQ(OsmTag(tags, "depth"), FloatToStr(track.Depth)) << tags;
    // Every fifth level is major: 2.5 m is level 5 and major, 3.0 m is level 6 and minor.
    const bool major = std::llround(track.Depth / 0.5) % 5 == 0;
    majors += major;
    EXPECT_EQ(OsmTag(tags, "contour_ext"), major ? "depth_major" : "depth_minor") << tags;
    ASSERT_EQ(line->getNumPoints(), static_cast<int>(track.Points.size())) << tags;
    for (int v = 0; v < line->getNumPoints(); ++v) {
      const TVect2d p = Plane(line->getX(v), line->getY(v));
      double depth;
      if (!Model().CalculateValueForAlgorithm(p.x, p.y, depth) &&
          !Model().CalculateValueForAlgorithm(p.x - 1e-6, p.y - 1e-6, depth))
        continue;
      worstDepth = std::max(worstDepth, std::fabs(depth - track.Depth));
    }
  }
  EXPECT_EQ(contours, source.Contours);
  EXPECT_EQ(outlines, source.OutlineRings);
  EXPECT_GT(majors, 0);
  EXPECT_LT(worstDepth, 0.01);  // the nodes at 1e-7 degrees, about a centimetre
}

// The image mkgmap compiles: Garmin's disk image header (the IMG format as
// the OpenStreetMap wiki's reverse engineering describes it), the map's
// name as its description and its tile numbered by the family, with mkgmap
// having reported no error. A name that reads like an option is only a name.
TEST_F(MapExportTest, GarminMapIsCompiledByMkgmapIntoAGarminImage) {
  FitSurvey();
  TGarminMapOptions options;
  options.Name = "--style-file=/none";
  options.FamilyId = 4321;
  options.IsobathStep = 0.5;
  // A file name beginning "-c " must not be read by the compiler as an option.
  const std::string img = dir.file("-c lake.img");
  const TGarminMapSaved saved = SaveGarminMap(data, options, img);
  EXPECT_EQ(saved.Source.Contours,
            static_cast<int32_t>(IsobathTracks(ComputeIsobaths(Model(), 0.5), 2, CMaxTrackPoints).size()));
  EXPECT_EQ(saved.Log.find("SEVERE"), std::string::npos) << saved.Log;
  EXPECT_EQ(saved.Log.find("ERROR"), std::string::npos) << saved.Log;
  // mkgmap reports that no exception stopped it.
  EXPECT_NE(saved.Log.find("Number of ExitExceptions: 0"), std::string::npos) << saved.Log;

  const std::string bytes = ReadFileBytes(img);
  ASSERT_GE(bytes.size(), 4096u);
  EXPECT_EQ(bytes[0], '\0');  // not XORed
  EXPECT_EQ(bytes.substr(0x10, 7), std::string("DSKIMG\0", 7));
  EXPECT_EQ(bytes.substr(0x41, 7), std::string("GARMIN\0", 7));
  // The 18-character name is padded with two blanks to fill 20 bytes.
  EXPECT_EQ(bytes.substr(0x49, 20), "--style-file=/none  ");  // the description, padded with blanks
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x1FE]), 0x55);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x1FF]), 0xAA);
  // The directory names the tile's subfiles by the family's tile number.
  for (const char* subfile : {"TRE", "RGN", "LBL"})
    EXPECT_NE(bytes.find(std::to_string(GarminTileNumber(4321)) + subfile), std::string::npos) << subfile;
  // Only the image remains: mkgmap's working files are not left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// mkgmap's failures are errors in its own words, whatever its exit status,
// and leave the old file; it gets options and the temporary folder's paths
// only, never the user's file name.
TEST_F(MapExportTest, GarminMapFailsInMkgmapsWordsAndKeepsTheOldFile) {
  FitSurvey();
  std::filesystem::create_directories(dir.file("bin"));
  // Writes a shell script into bin, makes it executable for the owner, and returns its path to
  // stand as the compiler.
  const auto compiler = [&](const std::string& name, const std::string& body) {
    const std::string file = dir.file("bin/" + name);
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  };
  const std::string img = dir.file("lake.img");
  std::ofstream(img) << "old";
  const std::string failed = "mkgmap could not make the Garmin map ";
  struct Case {
    const char* name;
    std::string compiler;
    std::string message;
  };
  // bin/mkgmap is never written, so this compiler does not exist. A SEVERE line fails even with
  // status 0; standard output and error are joined with "; "; the missing-JVM line becomes its own
  // message; kill -9 $$ stops the script itself with signal 9; the last script writes each
  // argument on its own line.
  const Case cases[] = {
      {"not installed", dir.file("bin/mkgmap"),
       "mkgmap, which makes the Garmin maps, is not installed: install the Debian package mkgmap (apt-get install "
       "mkgmap)"},
      {"a SEVERE line and status 0", compiler("severe", "echo 'SEVERE (global): Bad file format: x' >&2\n"),
       failed + "(exit status 0): SEVERE (global): Bad file format: x"},
      {"status 3", compiler("three", "echo starting\necho 'it broke' >&2\nexit 3\n"),
       failed + "(exit status 3): starting; it broke"},
      {"no Java", compiler("nojava", "echo 'No valid JVM found to run mkgmap.'\nexit 1\n"),
       failed + "(exit status 1): mkgmap finds no Java: install the Debian package default-jre-headless"},
      {"no image", compiler("silent", "exit 0\n"), "mkgmap wrote no gmapsupp.img"},
      {"killed", compiler("killed", "kill -9 $$\n"), "mkgmap was stopped (signal 9) before it made the Garmin map"},
      {"its arguments", compiler("args", "printf '%s\\n' \"$@\" > " + dir.file("args.txt") + "\nexit 1\n"),
       failed + "(exit status 1)"},
  };
  for (const Case& c : cases) {
    TGarminMapOptions options;
    options.Compiler = c.compiler;
    // A name with a newline; the arguments show it passed with a space instead.
    options.Name = "Lake\nname";
    EXPECT_EQ(ErrorOf([&] { SaveGarminMap(data, options, img); }), c.message) << c.name;
    // Each failure leaves the earlier image holding "old".
    EXPECT_EQ(ReadFileBytes(img), "old") << c.name;
  }
  std::istringstream args(ReadFileBytes(dir.file("args.txt")));
  std::vector<std::string> given;
  for (std::string arg; std::getline(args, arg);) given.push_back(arg);
  ASSERT_FALSE(given.empty());
  for (const std::string& arg : given) {
    // Each argument is an option or an absolute path containing "/lotvane-", and none names the
    // user's file.
    EXPECT_TRUE(arg.rfind("--", 0) == 0 || (arg.rfind("/", 0) == 0 && arg.find("/lotvane-") != std::string::npos)) << arg;
    EXPECT_EQ(arg.find("lake.img"), std::string::npos) << arg;
  }
  EXPECT_NE(std::find(given.begin(), given.end(), "--description=Lake name"), given.end());
  EXPECT_NE(std::find(given.begin(), given.end(), "--family-id=" + std::to_string(CDefaultGarminFamilyId)), given.end());
  // The OpenStreetMap source, map.osm, is the last argument.
  EXPECT_EQ(given.back().substr(given.back().size() - 8), "/map.osm");
}

// ---------------------------------------------------------------------------

TEST_F(MapExportTest, SavesFailWithOneMessageAndWriteNothing) {
  const std::string noSurface = "No surface has been fitted yet: there is nothing to save";
  struct Case {
    const char* name;
    std::function<void()> save;
    std::string message;
  };
  const Case before[] = {
      {"GPX without a surface", [&] { SaveIsobaths(data, dir.file("i.gpx"), 1); }, noSurface},
      {"grid without a surface", [&] { SaveGridText(data, dir.file("g.xyz")); }, noSurface},
      {"KMZ without a surface", [&] { SaveSurfaceAsKmz(data, Style(), dir.file("m.kmz")); }, noSurface},
      {"MBTiles without a surface", [&] { SaveSurfaceAsMbtiles(data, Style(), dir.file("m.mbtiles")); }, noSurface},
      {"Garmin without a surface", [&] { SaveGarminMap(data, TGarminMapOptions{}, dir.file("m.img")); }, noSurface},
  };
  // Before FitSurvey, each export refuses with the same message.
  for (const Case& c : before) EXPECT_EQ(ErrorOf(c.save), c.message) << c.name;

  FitSurvey();
  TTiledMapStyle badStep = Style();
  badStep.IsobathStep = 0;
  const Case after[] = {
      {"KMZ by another name", [&] { SaveSurfaceAsKmz(data, Style(), dir.file("m.kml")); },
       "Cannot save the map for Google Earth as \"" + dir.file("m.kml") + "\": the file name must end in .kmz"},
      {"MBTiles by another name", [&] { SaveSurfaceAsMbtiles(data, Style(), dir.file("m.mb")); },
       "Cannot save the map tiles as \"" + dir.file("m.mb") + "\": the file name must end in .mbtiles"},
      {"isobaths by another name", [&] { SaveIsobaths(data, dir.file("i.kml"), 1); },
       "Cannot save isobaths as \"" + dir.file("i.kml") + "\": the file name must end in .gpkg, .geojson or .gpx"},
      {"KMZ at a bad interval", [&] { SaveSurfaceAsKmz(data, badStep, dir.file("m.kmz")); },
       "The isobath interval must be a positive number of metres, not 0"},
      {"MBTiles with too many coarser levels", [&] { SaveSurfaceAsMbtiles(data, Style(), dir.file("m.mbtiles"), 11); },
       "The coarser zoom levels must number 0 to 10, not 11"},
      {"MBTiles in a missing folder", [&] { SaveSurfaceAsMbtiles(data, Style(), dir.file("no/m.mbtiles")); },
       "Cannot create file \"" + dir.file("no/m.mbtiles") + "\". No such file or directory"},
      {"GPX with a bad spacing", [&] { SaveIsobaths(data, dir.file("i.gpx"), 1, 0); },
       "The least distance between a track's points must be a positive number of metres, not 0"},
      {"Garmin by another name", [&] { SaveGarminMap(data, TGarminMapOptions{}, dir.file("m.gmap")); },
       "Cannot save the Garmin map as \"" + dir.file("m.gmap") + "\": the file name must end in .img"},
      {"Garmin of family 0", [&] { SaveGarminMap(data, TGarminMapOptions{"", 0}, dir.file("m.img")); },
       "A Garmin map's family ID must be a whole number from 1 to 65535, not 0"},
      {"Garmin in a missing folder", [&] { SaveGarminMap(data, TGarminMapOptions{}, dir.file("no/m.img")); },
       "Cannot create file \"" + dir.file("no/m.img") + "\". No such file or directory"},
  };
  for (const Case& c : after) EXPECT_EQ(ErrorOf(c.save), c.message) << c.name;
  // No entries at all: none of the failed saves created a file or any of the missing folders.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

}  // namespace

// The shoreline: read from GIS files through GDAL, turned into plane rings
// as the survey turns its soundings, and appended as depth-0 soundings that
// make the fitted surface meet the shore.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "BowlLake.h"
#include "GisExport_u.h"
#include "History_u.h"
#include "LakeFigures_u.h"
#include "Lotvane_u.h"
#include "Shoreline_u.h"
#include "TestSupport.h"

namespace {

class ShorelineTest : public ::testing::Test {
protected:
  TRegistryScope registry;
  TScanTrackData data;
  TTempDir dir;
};

TEST_F(ShorelineTest, PolygonsOfAnyLayerAreRead) {
  // A lake with an island, and a second lake of two parts; lines and points
  // are no shore.
  std::ofstream(dir.file("lakes.geojson")) << R"({"type": "FeatureCollection", "features": [
    {"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [
      [[30.0, 60.0], [30.01, 60.0], [30.01, 60.005], [30.0, 60.005], [30.0, 60.0]],
      [[30.004, 60.002], [30.004, 60.003], [30.005, 60.003], [30.004, 60.002]]]}},
    {"type": "Feature", "properties": {}, "geometry": {"type": "LineString", "coordinates": [[30, 60], [31, 61]]}},
    {"type": "Feature", "properties": {}, "geometry": {"type": "MultiPolygon", "coordinates": [
      [[[30.1, 60.1], [30.11, 60.1], [30.11, 60.11], [30.1, 60.1]]],
      [[[30.2, 60.1], [30.21, 60.1], [30.21, 60.11], [30.2, 60.1]]]]}}]})";
  const TShoreline shoreline = ReadShoreline(dir.file("lakes.geojson"));
  EXPECT_EQ(shoreline.Name, "lakes.geojson");
  ASSERT_EQ(shoreline.Polygons.size(), 3u);
  ASSERT_EQ(shoreline.Polygons[0].size(), 2u);
  ASSERT_EQ(shoreline.Polygons[0][0].size(), 4u);  // the closing point is the first one
  EXPECT_EQ(shoreline.Polygons[0][0][1].Longitude, 30.01);
  EXPECT_EQ(shoreline.Polygons[0][0][1].Latitude, 60.0);
  EXPECT_EQ(shoreline.Polygons[0][1].size(), 3u);
  EXPECT_EQ(shoreline.Polygons[2][0][0].Longitude, 30.2);

  // A GeoPackage in UTM metres: transformed to degrees.
  GDALAllRegister();
  OGRSpatialReference wgs84, utm;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.importFromEPSG(32636);
  const std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
  const TLongLat corners[] = {{33.0, 60.0}, {33.01, 60.0}, {33.01, 60.004}};
  {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDatasetUniquePtr ds(driver->Create(dir.file("utm.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = ds->CreateLayer("shore", &utm, wkbPolygon, nullptr);
    OGRFeature feature(layer->GetLayerDefn());
    OGRPolygon polygon;
    OGRLinearRing ring;
    for (const TLongLat& c : corners) {
      double e = c.Longitude, n = c.Latitude;
      ASSERT_TRUE(toUtm->Transform(1, &e, &n));
      ring.addPoint(e, n);
    }
    ring.closeRings();
    polygon.addRing(&ring);
    feature.SetGeometry(&polygon);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
  const TShoreline fromUtm = ReadShoreline(dir.file("utm.gpkg"));
  ASSERT_EQ(fromUtm.Polygons.size(), 1u);
  ASSERT_EQ(fromUtm.Polygons[0][0].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(fromUtm.Polygons[0][0][k].Longitude, corners[k].Longitude, 1e-9) << k;
    EXPECT_NEAR(fromUtm.Polygons[0][0][k].Latitude, corners[k].Latitude, 1e-9) << k;
  }
}

TEST_F(ShorelineTest, FilesWithoutAShoreAreRefused) {
  std::ofstream(dir.file("lines.geojson"))
      << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, "geometry":
         {"type": "LineString", "coordinates": [[30, 60], [31, 61]]}}]})";
  std::ofstream(dir.file("metres.geojson"))
      << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, "geometry":
         {"type": "Polygon", "coordinates": [[[500000, 6600000], [500100, 6600000], [500100, 6600100]]]}}]})";
  std::ofstream(dir.file("notes.geojson")) << "a shore, somewhere\n";
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {dir.file("none.gpkg"), "Cannot open file \"" + dir.file("none.gpkg") + "\". No such file or directory"},
      {dir.file("lines.geojson"), "\"" + dir.file("lines.geojson") + "\" holds no polygon: a shoreline is read from polygons"},
      {dir.file("metres.geojson"), "\"" + dir.file("metres.geojson") +
                                       "\" has a point at 500000, 6600000: not a longitude and latitude in WGS 84 degrees"},
      {dir.file("notes.geojson"), "GDAL"},
  };
  for (const Case& c : cases) {
    try {
      ReadShoreline(c.file);
      ADD_FAILURE() << c.file;
    } catch (const EBaseError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST_F(ShorelineTest, PlaneRingsAreTheSurveysOwnPositionsOriented) {
  TShoreline shoreline;
  // The exterior given clockwise and the island anticlockwise (in plane metres, y south).
  shoreline.Polygons.push_back({{{30.0, 60.0}, {30.01, 60.0}, {30.01, 60.005}, {30.0, 60.005}},
                                {{30.004, 60.002}, {30.005, 60.003}, {30.004, 60.003}}});
  shoreline.Polygons.push_back({{{30.02, 60.0}, {30.03, 60.0}}});  // too few points for a ring
  data.FTrackRecs.Add(TOriginalTrackRec{30.1, 60.17, 3, 0, false});
  data.DetermineCurRangesAndAveVals();
  const TPlaneRings rings = ShorelineToPlane(shoreline, data.PlaneFrameLatitude());
  ASSERT_EQ(rings.size(), 2u);
  const auto area = [](const TPlaneRing& ring) {
    double twice = 0;
    for (size_t k = 0; k < ring.size(); ++k)
      twice += ring[k].x * ring[(k + 1) % ring.size()].y - ring[(k + 1) % ring.size()].x * ring[k].y;
    return twice / 2;
  };
  EXPECT_GT(area(rings[0]), 0);
  EXPECT_LT(area(rings[1]), 0);
  // Every point where the survey itself puts a sounding at that place.
  for (size_t r = 0; r < 2; ++r)
    for (const TLongLat& p : shoreline.Polygons[0][r]) {
      data.FTrackRecs.Add(TOriginalTrackRec{p.Longitude, p.Latitude, 0, 0, false});
      const TBasicTrackRec s = data.GetBasTrackRec(data.FTrackRecs.FCount - 1);
      data.FTrackRecs.SetCount(data.FTrackRecs.FCount - 1);
      bool found = false;
      for (const TVect2d& q : rings[r]) found = found || (q.x == s.x && q.y == s.y);
      EXPECT_TRUE(found) << p.Longitude << " " << p.Latitude;
    }
}

TEST_F(ShorelineTest, SoundingsAlongTheShoreAreATrackOfTheirOwn) {
  AddBowlSoundings(data, TBowlLake{}, 10, 5, 1e9);
  const int32_t before = data.FTrackRecs.FCount;
  const TShoreline shoreline = BowlShoreline(TBowlLake{}, 7);
  const double spacing = 1.5;
  const int32_t added = AppendShorelineAsSoundings(data, shoreline, spacing);
  EXPECT_EQ(data.FTrackRecs.FCount, before + added);
  EXPECT_EQ(data.FTrackRecExtras.size(), static_cast<size_t>(data.FTrackRecs.FCount));
  ASSERT_EQ(data.FTracks.FCount, 2);
  const TTrack& track = data.FTracks.FItems[1];
  EXPECT_EQ(track.Name, "shore.geojson");
  EXPECT_EQ(track.FileName, "");  // nothing to copy with the track files
  EXPECT_EQ(track.begtrackrec, before);
  EXPECT_EQ(track.lasttrackrec, data.FTrackRecs.FCount - 1);

  // Depth 0, every corner of the ring, and gaps of the spacing in plane
  // metres: never wider, and as wide as the sides of 52 m allow (35 gaps each).
  data.DetermineCurRangesAndAveVals();
  for (int32_t k = before; k < data.FTrackRecs.FCount; ++k) {
    EXPECT_EQ(data.FTrackRecs.FItems[k].Depthm, 0);
    const TBasicTrackRec a = data.GetBasTrackRec(k);
    const TBasicTrackRec b = data.GetBasTrackRec(k + 1 < data.FTrackRecs.FCount ? k + 1 : before);
    // The shoreline's own latitude sets the spacing; the frame's differs by a hair.
    const double gap = std::hypot(a.x - b.x, a.y - b.y);
    EXPECT_LE(gap, spacing * (1 + 1e-4)) << k;
    EXPECT_GE(gap, spacing * 0.95) << k;
  }
  for (const TLongLat& corner : shoreline.Polygons[0][0]) {
    int32_t found = 0;
    for (int32_t k = before; k < data.FTrackRecs.FCount; ++k)
      found += data.FTrackRecs.FItems[k].Longitudegrx == corner.Longitude &&
               data.FTrackRecs.FItems[k].Latitudegry == corner.Latitude;
    EXPECT_EQ(found, 1);
  }

  for (const double bad : {0.0, -1.0, double(NAN)})
    EXPECT_THROW(AppendShorelineAsSoundings(data, shoreline, bad), EBaseError) << bad;
}

// The shore's soundings come as one undoable load and go as one undoable
// removal of their track, the selection of the other soundings untouched.
TEST_F(ShorelineTest, TheShoresTrackComesAndGoesAsUndoSteps) {
  AddBowlSoundings(data, TBowlLake{}, 10, 5, 1e9);
  data.DetermineCurRangesAndAveVals();
  const int32_t survey = data.FTrackRecs.FCount;
  for (int32_t k = 0; k < survey; k += 2) data.FTrackRecs.FItems[k].Selected = true;
  const auto selection = [&] {
    std::vector<bool> selected;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) selected.push_back(data.FTrackRecs.FItems[k].Selected);
    return selected;
  };
  const std::vector<bool> surveySelection = selection();
  const TShoreline shoreline = BowlShoreline(TBowlLake{}, 7);
  TShoreline other = shoreline;
  other.Name = "other.geojson";
  EXPECT_EQ(ShorelineTrack(data, shoreline), -1);

  const int32_t added = AppendShorelineAsSoundings(data, shoreline, 2);
  ASSERT_GT(added, 0);
  EXPECT_EQ(data.FHistory->UndoCount(), 1);
  EXPECT_EQ(data.FHistory->UndoDescription(), SoundingsPhrase("загрузка берега", added));
  EXPECT_EQ(ShorelineTrack(data, shoreline), 1);
  EXPECT_EQ(ShorelineTrack(data, other), -1);

  data.RemoveTrackSoundings(ShorelineTrack(data, shoreline));
  EXPECT_EQ(data.FTrackRecs.FCount, survey);
  EXPECT_EQ(data.FTracks.FCount, 1);
  EXPECT_EQ(ShorelineTrack(data, shoreline), -1);
  EXPECT_EQ(selection(), surveySelection);
  EXPECT_EQ(data.FHistory->UndoDescription(), SoundingsPhrase("удаление", added));

  // Back unselected, as they came, and gone again with the load undone.
  data.FHistory->Undo();
  EXPECT_EQ(ShorelineTrack(data, shoreline), 1);
  std::vector<bool> withShore = surveySelection;
  withShore.resize(static_cast<size_t>(survey + added), false);
  EXPECT_EQ(selection(), withShore);
  data.FHistory->Undo();
  EXPECT_EQ(data.FTrackRecs.FCount, survey);
  EXPECT_EQ(ShorelineTrack(data, shoreline), -1);
}

// A boat that kept 18 m off the shore: without the shore the surface ends
// at the last soundings (or runs on flat from them); with it, the surface
// meets depth 0 all along the shore, and the lake measured inside its
// shoreline has the shoreline's area.
TEST_F(ShorelineTest, TheSurfaceMeetsTheShoreWhenTheShoreIsSounded) {
  const TBowlLake bowl;
  const TShoreline shoreline = BowlShoreline(bowl, 256);
  const auto fit = [&](bool withShore) {
    data.FTrackRecs.SetCount(0);
    TTracksArray_FineClearItemsAndFree(data.FTracks);
    data.FTracks.Initialize();
    AddBowlSoundings(data, bowl, 75, 1.5, 0.7 * bowl.Radius);
    if (withShore) AppendShorelineAsSoundings(data, shoreline, 3);
    data.DetermineCurRangesAndAveVals();
    data.FOptions.FModelSqureLen = 3;
    data.FOptions.FModelInitSquareMult = 4;
    data.FOptions.FModelSmoothCoef = 0.001;
    data.FOptions.FModelUseExactSolver = true;
    ASSERT_TRUE(data.ComputeModel(nullptr));
  };
  // The shore's points where the surface lies within `near` of depth 0, and
  // where it has no value.
  const auto atShore = [&](double near, int& nearZero, int& noValue) {
    nearZero = noValue = 0;
    for (const TLongLat& p : shoreline.Polygons[0][0]) {
      TVect2d q;
      LongLatToPlane(data.FModelFrameAveLat, p.Longitude, p.Latitude, q.x, q.y);
      double depth = 0;
      if (!data.FModel->CalculateValueForAlgorithm(q.x, q.y, depth))
        ++noValue;
      else
        nearZero += std::fabs(depth) < near;
    }
  };
  int nearZero = 0, noValue = 0;
  fit(false);
  atShore(1, nearZero, noValue);
  EXPECT_EQ(nearZero, 0);
  EXPECT_GT(noValue, 0);
  fit(true);
  atShore(0.3, nearZero, noValue);
  EXPECT_EQ(nearZero, 256);
  EXPECT_EQ(noValue, 0);

  const TLakeFigures f = ComputeLakeFigures(data, 1, &shoreline);
  EXPECT_TRUE(f.ByShoreline);
  const double polygonArea = 256 / 2.0 * bowl.Radius * bowl.Radius * std::sin(2 * std::numbers::pi / 256);
  EXPECT_NEAR(f.ShorelineArea / polygonArea, 1, 1e-5);
  EXPECT_NEAR(f.RegionArea / polygonArea, 1, 1e-5);  // the grid covers the whole lake
  EXPECT_NEAR(f.Area / polygonArea, 1, 0.02);
  EXPECT_NEAR(f.MaxDepth, bowl.Depth, 0.1);
}

}  // namespace

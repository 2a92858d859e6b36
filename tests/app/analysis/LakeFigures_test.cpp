// The lake's figures: the ellipsoid's lengths of a degree, a fitted
// paraboloid lake against its closed forms, a plane measured exactly inside
// shorelines and over the visible squares, the CSV table, the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

#include "BowlLake.h"
#include "LakeFigures_u.h"
#include "Lotvane_u.h"
#include "TestSupport.h"

namespace {

TEST(LakeFiguresTest, DegreesHaveTheirWgs84Lengths) {
  struct Case {
    double latitude, perLatitude, perLongitude;  // published, to the metre
  };
  const Case cases[] = {{0, 110574, 111319}, {45, 111132, 78847}, {60, 111412, 55800}, {-60, 111412, 55800}};
  for (const Case& c : cases) {
    double perLatitude, perLongitude;
    Wgs84MetresPerDegree(c.latitude, perLatitude, perLongitude);
    EXPECT_NEAR(perLatitude, c.perLatitude, 1) << c.latitude;
    EXPECT_NEAR(perLongitude, c.perLongitude, 1) << c.latitude;
  }
  // The plane frame gives 110600 m to a degree and scales longitudes by the
  // cosine of its own latitude, which need not be the lake's.
  for (const double frame : {60.0, 59.0}) {
    const TTrueMetres m = TrueMetresOfPlaneFrame(frame, 60);
    EXPECT_NEAR(m.PerPlaneY * 110600, 111412, 1) << frame;
    EXPECT_NEAR(m.PerPlaneX * 110600 * std::cos(frame * std::numbers::pi / 180), 55800, 1) << frame;
  }
}

class LakeFiguresFit : public ::testing::Test {
protected:
  TRegistryScope registry;
  TScanTrackData data;
};

TEST_F(LakeFiguresFit, AFittedParaboloidLakeHasItsAnalyticAreaAndVolume) {
  const TBowlLake bowl;
  AddBowlSoundings(data, bowl, 75, 1, 1e9);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelSqureLen = 1.5;
  data.FOptions.FModelInitSquareMult = 8;
  data.FOptions.FModelSmoothCoef = 0.001;  // noise-free soundings: the fit needs little smoothing
  data.FOptions.FModelUseExactSolver = true;
  ASSERT_TRUE(data.ComputeModel(nullptr));
  // The finished fit refines once more: the 1.5 m surface on a grid of half the side.
  ASSERT_EQ(data.FModel->FPSqLen, 0.75);

  const TLakeFigures f = ComputeLakeFigures(data, 0.5, nullptr);
  EXPECT_FALSE(f.ByShoreline);
  EXPECT_NEAR(f.Area / bowl.AreaDeeperThan(0), 1, 0.005);
  EXPECT_NEAR(f.Volume / bowl.VolumeBelow(0), 1, 0.01);
  EXPECT_NEAR(f.MeanDepth, bowl.Depth / 2, 0.04);
  ASSERT_TRUE(f.HasMaxDepth);
  EXPECT_NEAR(f.MaxDepth, bowl.Depth, 0.05);
  EXPECT_NEAR((f.MaxDepthLongitude - CBowlLongitude) * CBowlMetresPerLongitude, 0, 1.5);
  EXPECT_NEAR((f.MaxDepthLatitude - CBowlLatitude) * CBowlMetresPerLatitude, 0, 1.5);
  // The region is the whole grid, the dry corners beyond the shore included.
  EXPECT_GT(f.RegionArea, 1.5 * f.Area);

  // Every row of the table follows the cap, down to the last metre.
  ASSERT_EQ(f.Levels.size(), static_cast<size_t>(std::floor(f.MaxDepth / 0.5)) + 1);
  for (const TLakeLevel& level : f.Levels) {
    if (level.Depth > bowl.Depth - 1) break;
    EXPECT_NEAR(level.Area, bowl.AreaDeeperThan(level.Depth), 0.005 * f.Area) << level.Depth;
    EXPECT_NEAR(level.Volume, bowl.VolumeBelow(level.Depth), 0.01 * f.Volume) << level.Depth;
  }
}

// Two lakes 400 m apart in one shoreline file: each has its own figures, and
// together they are what each gives fitted on its own. A lake sounded only
// near its middle is covered only there.
TEST_F(LakeFiguresFit, EveryLakeOfAShorelineHasItsFiguresAndTheirSum) {
  const TBowlLake bowl;
  const auto fitted = [&bowl](TScanTrackData& survey, const std::vector<double>& lakes) {
    for (const double east : lakes) AddBowlSoundings(survey, bowl, 70, 1.5, 70, east);
    survey.DetermineCurRangesAndAveVals();
    survey.FOptions.FModelSqureLen = 1.5;
    survey.FOptions.FModelInitSquareMult = 8;
    survey.FOptions.FModelSmoothCoef = 0.001;
    survey.FOptions.FModelUseExactSolver = true;
    ASSERT_TRUE(survey.ComputeModel(nullptr));
  };
  fitted(data, {0, 400});
  TShoreline shores = BowlShoreline(bowl, 64);
  shores.Polygons.push_back(BowlShoreline(bowl, 64, 400).Polygons[0]);
  const TLakeFigures both = ComputeLakeFigures(data, 0.5, &shores);
  ASSERT_EQ(both.Lakes.size(), 2u);
  EXPECT_NEAR(both.Lakes[0].Area + both.Lakes[1].Area, both.Area, 1e-6 * both.Area);
  EXPECT_NEAR(both.Lakes[0].Volume + both.Lakes[1].Volume, both.Volume, 1e-6 * both.Volume);
  for (size_t k = 0; k < 2; ++k) {
    TRegistryScope alone;
    TScanTrackData survey;
    fitted(survey, {k == 0 ? 0.0 : 400.0});
    const TShoreline shore = BowlShoreline(bowl, 64, k == 0 ? 0 : 400);
    const TLakeFigures own = ComputeLakeFigures(survey, 0.5, &shore);
    EXPECT_TRUE(own.Lakes.empty());
    EXPECT_NEAR(both.Lakes[k].Area / own.Area, 1, 0.002) << k;
    EXPECT_NEAR(both.Lakes[k].Volume / own.Volume, 1, 0.005) << k;
    EXPECT_NEAR(both.Lakes[k].Area / bowl.AreaDeeperThan(0), 1, 0.01) << k;
    EXPECT_NEAR(both.Lakes[k].CoveredArea / both.Lakes[k].ShorelineArea, 1, 0.03) << k;
  }
  const std::string csv = LakeFiguresCsv(both);
  EXPECT_EQ(csv.substr(0, csv.find('\r')), "lake,depth_m,area_m2,area_percent,volume_m3,volume_percent");
  EXPECT_NE(csv.find("\r\n1,0,"), std::string::npos);
  EXPECT_NE(csv.find("\r\n2,0,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nall,0,"), std::string::npos);

  // Soundings within 30 m of the middle: the 20 m reach around them is covered.
  TRegistryScope middle;
  TScanTrackData survey;
  AddBowlSoundings(survey, bowl, 70, 1.5, 30);
  survey.DetermineCurRangesAndAveVals();
  survey.FOptions.FModelSqureLen = 3;
  survey.FOptions.FModelUseExactSolver = true;
  ASSERT_TRUE(survey.ComputeModel(nullptr));
  const TShoreline shore = BowlShoreline(bowl, 64);
  const TLakeFigures part = ComputeLakeFigures(survey, 0.5, &shore);
  EXPECT_NEAR(part.CoveredArea / (M_PI * 50 * 50), 1, 0.05);
  EXPECT_NEAR(part.ShorelineArea / (M_PI * 60 * 60), 1, 0.01);
}

// ---------------------------------------------------------------------------
// A plane over the grid: every triangle is exact, so the figures inside any
// polygon are the polygon's own, computed here by cutting convex polygons.

struct TPlane {
  double z0 = 1, gx = 0.2, gy = -0.15;  // depth at (1000, -5000) and its slopes
  double At(const TVect2d& p) const { return z0 + gx * (p.x - 1000) + gy * (p.y + 5000); }
};

using TPolygon = std::vector<TVect2d>;

// The part of a convex polygon where f ≥ 0, for an affine f.
TPolygon CutConvex(const TPolygon& polygon, const std::function<double(const TVect2d&)>& f) {
  TPolygon out;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const TVect2d& s = polygon[k];
    const TVect2d& e = polygon[(k + 1) % polygon.size()];
    const double fs = f(s), fe = f(e);
    if (fs >= 0) out.push_back(s);
    if ((fs >= 0) != (fe >= 0)) {
      const double t = fs / (fs - fe);
      out.push_back(TVect2d{s.x + t * (e.x - s.x), s.y + t * (e.y - s.y)});
    }
  }
  return out;
}

// Area (of either orientation, positive) and centroid.
double AreaAndCentroid(const TPolygon& polygon, TVect2d& centroid) {
  double twice = 0, cx = 0, cy = 0;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const TVect2d& a = polygon[k];
    const TVect2d& b = polygon[(k + 1) % polygon.size()];
    const double cross = a.x * b.y - b.x * a.y;
    twice += cross;
    cx += (a.x + b.x) * cross;
    cy += (a.y + b.y) * cross;
  }
  if (twice == 0) return 0;
  centroid = TVect2d{cx / (3 * twice), cy / (3 * twice)};
  return std::fabs(twice) / 2;
}

// The grid's rectangle: 41 × 41 nodes 2 m apart from (1000, -5000).
TPolygon OnGrid(const TPolygon& polygon) {
  TPolygon p = CutConvex(polygon, [](const TVect2d& q) { return q.x - 1000; });
  p = CutConvex(p, [](const TVect2d& q) { return 1080 - q.x; });
  p = CutConvex(p, [](const TVect2d& q) { return q.y + 5000; });
  return CutConvex(p, [](const TVect2d& q) { return -4920 - q.y; });
}

TPolygon Rectangle(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST_F(LakeFiguresFit, APlaneIsMeasuredExactlyInsideShorelinesAndOverTheVisibleSquares) {
  const TPlane plane;
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  model.SetCount(41, 41);
  model.SetPSqLen(2);
  model.FPXBeg = 1000;
  model.FPYBeg = -5000;
  model.FHasData = true;
  for (int32_t j = 0; j < 41; ++j)
    for (int32_t i = 0; i < 41; ++i) model.Node(i, j).val = plane.At(TVect2d{1000.0 + 2 * i, -5000.0 + 2 * j});
  const TTrueMetres metres{1.01, 1.02};

  struct Case {
    const char* name;
    std::vector<TPolygon> exteriors, holes;  // convex; the program gets them oriented
    bool byVisibleNodes = false;
  };
  const TPolygon square = Rectangle(1010.3, -4990.2, 1050.7, -4950.1);
  const Case cases[] = {
      {"a square off the grid lines", {square}, {}},
      {"a diamond", {{{1065.3, -4960}, {1040, -4934.7}, {1014.7, -4960}, {1040, -4985.3}}}, {}},
      {"a square with an island", {square}, {Rectangle(1020.5, -4980.5, 1030.5, -4970.5)}},
      {"two lakes, one partly off the grid", {square, Rectangle(1060.2, -4970.3, 1095.5, -4930.8)}, {}},
      {"the visible squares", {Rectangle(1006, -4990, 1040, -4940)}, {}, true},
  };
  for (const Case& c : cases) {
    TPlaneRings rings;
    const auto addRing = [&](TPolygon ring, bool exterior) {
      double twice = 0;
      for (size_t k = 0; k < ring.size(); ++k)
        twice += ring[k].x * ring[(k + 1) % ring.size()].y - ring[(k + 1) % ring.size()].x * ring[k].y;
      if ((twice > 0) != exterior) std::reverse(ring.begin(), ring.end());
      rings.push_back(ring);
    };
    for (const TPolygon& p : c.exteriors) addRing(p, true);
    for (const TPolygon& p : c.holes) addRing(p, false);
    for (int32_t j = 0; j < 41; ++j)
      for (int32_t i = 0; i < 41; ++i) model.Node(i, j).visible = i >= 3 && i <= 20 && j >= 5 && j <= 30;
    const TLakeFigures f = ComputeLakeFigures(model, metres, 0.5, c.byVisibleNodes ? nullptr : &rings);

    const double scale = metres.PerPlaneX * metres.PerPlaneY;
    const auto measure = [&](double d, double& area, double& volume, double& region, double& deepest) {
      area = volume = region = 0;
      deepest = -1e9;
      for (int hole = 0; hole <= 1; ++hole)
        for (const TPolygon& p : hole ? c.holes : c.exteriors) {
          const double sign = hole ? -1 : 1;
          const TPolygon onGrid = OnGrid(p);
          TVect2d centre;
          region += sign * AreaAndCentroid(onGrid, centre) * scale;
          if (!hole)
            for (const TVect2d& q : onGrid) deepest = std::max(deepest, plane.At(q));
          const TPolygon deeper = CutConvex(onGrid, [&](const TVect2d& q) { return plane.At(q) - d; });
          const double a = AreaAndCentroid(deeper, centre);
          area += sign * a * scale;
          volume += sign * a * (plane.At(centre) - d) * scale;
        }
    };
    double area, volume, region, deepest;
    measure(0, area, volume, region, deepest);
    EXPECT_NEAR(f.RegionArea, region, 1e-8 * region) << c.name;
    EXPECT_NEAR(f.Area, area, 1e-8 * area) << c.name;
    EXPECT_NEAR(f.Volume, volume, 1e-8 * volume) << c.name;
    EXPECT_NEAR(f.MaxDepth, deepest, 1e-9) << c.name;
    EXPECT_NEAR(plane.At(f.MaxDepthAt), deepest, 1e-9) << c.name;
    EXPECT_EQ(f.ByShoreline, !c.byVisibleNodes) << c.name;
    ASSERT_EQ(f.Levels.size(), static_cast<size_t>(std::floor(deepest / 0.5)) + 1) << c.name;
    const double totalArea = f.Area, totalVolume = f.Volume;
    for (const TLakeLevel& level : f.Levels) {
      measure(level.Depth, area, volume, region, deepest);
      EXPECT_NEAR(level.Area, area, 1e-8 * totalArea) << c.name << " at " << level.Depth;
      EXPECT_NEAR(level.Volume, volume, 1e-8 * totalVolume) << c.name << " at " << level.Depth;
      EXPECT_NEAR(level.AreaPercent, 100 * area / totalArea, 1e-6) << c.name;
      EXPECT_NEAR(level.VolumePercent, 100 * volume / totalVolume, 1e-6) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------

TEST_F(LakeFiguresFit, TheTableIsWrittenAsCsvWithMonotonicColumns) {
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  model.SetCount(30, 20);
  model.SetPSqLen(3);
  model.FHasData = true;
  model.SetFilledZones(false, 0);
  for (int32_t j = 0; j < 20; ++j)
    for (int32_t i = 0; i < 30; ++i) model.Node(i, j).val = 9.3 - 0.02 * ((i - 14) * (i - 14) + 2 * (j - 9) * (j - 9));
  const TLakeFigures f = ComputeLakeFigures(model, TTrueMetres{1.001, 1.007}, 0.7, nullptr);
  const std::string text = LakeFiguresCsv(f);
  const std::vector<std::string> lines = SplitCrLfLines(text);
  ASSERT_EQ(lines.size(), f.Levels.size() + 1);
  ASSERT_EQ(f.Levels.size(), 14u);  // 0 ... 9.1 m
  EXPECT_EQ(lines[0], "depth_m,area_m2,area_percent,volume_m3,volume_percent");
  EXPECT_EQ(lines[4].substr(0, 4), "2.1,");  // 3 × 0.7, tidily
  double previousArea = INFINITY, previousVolume = INFINITY;
  for (size_t k = 1; k < lines.size(); ++k) {
    std::vector<double> v;
    std::stringstream row(lines[k]);
    for (std::string field; std::getline(row, field, ',');) v.push_back(StrToFloat(field));
    ASSERT_EQ(v.size(), 5u) << lines[k];
    EXPECT_NEAR(v[0], 0.7 * double(k - 1), 1e-12);
    EXPECT_LE(v[1], previousArea) << lines[k];  // the whole bottom lies deeper than 0.7 m
    EXPECT_LT(v[3], previousVolume) << lines[k];
    EXPECT_NEAR(v[1], f.Levels[k - 1].Area, 0.005);
    EXPECT_NEAR(v[3], f.Levels[k - 1].Volume, 0.005);
    EXPECT_NEAR(v[2], 100 * v[1] / f.Area, 1e-4);
    EXPECT_NEAR(v[4], 100 * v[3] / f.Volume, 1e-4);
    previousArea = v[1];
    previousVolume = v[3];
  }
  EXPECT_EQ(lines[1].substr(0, 2), "0,");
  EXPECT_NE(lines[1].find(",100.0000,"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), ",100.0000");

  TTempDir dir;
  SaveLakeFiguresCsv(f, dir.file("table.csv"));
  EXPECT_EQ(ReadFileBytes(dir.file("table.csv")), text);
}

TEST_F(LakeFiguresFit, BadStepsAndAMissingSurfaceAreRefused) {
  const auto attempt = [&](double step) -> std::string {
    try {
      ComputeLakeFigures(data, step, nullptr);
    } catch (const EBaseError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(attempt(1), "No surface has been fitted yet: there is nothing to measure");
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  model.SetCount(3, 3);
  model.SetPSqLen(1);
  model.FHasData = true;
  model.FillWithVals(20);
  struct Case {
    double step;
    std::string message;
  };
  const Case cases[] = {
      {0, "The depth step of the lake's table must be a positive number of metres, not 0"},
      {-0.5, "The depth step of the lake's table must be a positive number of metres, not -0.5"},
      {NAN, "The depth step of the lake's table must be a positive number of metres, not NAN"},
      {INFINITY, "The depth step of the lake's table must be a positive number of metres, not INF"},
      {1e-5, "A step of 0.00001 m gives more than 1000000 rows down to 20 m"},
  };
  for (const Case& c : cases) EXPECT_EQ(attempt(c.step), c.message) << c.step;
  EXPECT_EQ(attempt(1e-4), "no error");  // 200 000 rows
}

}  // namespace

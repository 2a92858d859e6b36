// What the map tells about a point and a line: degrees and the surface's
// depth under the pointer, a polyline's true length, and the depth profile
// along a line (the surface sampled along it, the soundings beside it), and
// the profile as a .csv file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DepthProfileFile_u.h"
#include "Lotvane_u.h"
#include "MapMeasures_u.h"
#include "TestSupport.h"

namespace {

constexpr double CLongitude = 30, CLatitude = 60;

// Published lengths of a degree at 60° on WGS 84, to the metre.
constexpr double CPerLatitude60 = 111412, CPerLongitude60 = 55800;

TVect2d Plane(const TScanTrackData& data, double longitude, double latitude) {
  TVect2d p;
  LongLatToPlane(data.PlaneFrameLatitude(), longitude, latitude, p.x, p.y);
  return p;
}

// Soundings `along` true metres east of (30°, 60°) and `beside` metres north
// of the parallel there, placed with the ellipsoid's own lengths of a degree;
// their latitudes average 60° when the offsets cancel, so the plane frame is
// that parallel.
struct TPlaced {
  double Along, Beside, Depth;
};
void AddPlaced(TScanTrackData& data, const std::vector<TPlaced>& soundings) {
  double perLatitude, perLongitude;
  Wgs84MetresPerDegree(CLatitude, perLatitude, perLongitude);
  const int32_t first = data.FTrackRecs.FCount;
  for (const TPlaced& s : soundings)
    data.FTrackRecs.Add(TOriginalTrackRec{CLongitude + s.Along / perLongitude, CLatitude + s.Beside / perLatitude,
                                          s.Depth, 0, false});
  data.FTracks.AddElement();
  TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
  track.begtrackrec = first;
  track.lasttrackrec = data.FTrackRecs.FCount - 1;
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
  data.FHasData = true;
}

// A surface of the plane depth(x, y) = 10 + 0.01·(x − x0) over a grid of
// 2 m squares from (x0 − 10, y0 − 10), shown only on the nodes west of
// x0 + 300: linear triangles give the plane back exactly where shown.
constexpr double CSquare = 2;
double PlaneDepth(double x, double x0) { return 10 + 0.01 * (x - x0); }
void AddPlaneSurface(TScanTrackData& data, const TVect2d& origin) {
  TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  model.SetCount(400, 20);
  model.SetPSqLen(CSquare);
  model.FPXBeg = origin.x - 10;
  model.FPYBeg = origin.y - 10;
  for (int32_t j = 0; j < 20; ++j)
    for (int32_t i = 0; i < 400; ++i) {
      const double x = model.FPXBeg + i * CSquare;
      model.Node(i, j).val = PlaneDepth(x, origin.x);
      model.Node(i, j).visible = x <= origin.x + 300;
    }
  model.FHasData = true;
}

TEST(MapMeasuresTest, ThePointerReadsDegreesAndTheShownSurface) {
  TScanTrackData data;
  AddPlaced(data, {{0, 0, 5}, {400, 0, 6}});
  const TVect2d origin = Plane(data, CLongitude, CLatitude);
  // Without a surface: degrees only.
  const TPointerReadout bare = ReadPointer(data, origin.x, origin.y);
  EXPECT_NEAR(bare.Longitude, CLongitude, 1e-12);
  EXPECT_NEAR(bare.Latitude, CLatitude, 1e-12);
  EXPECT_FALSE(bare.HasDepth);

  AddPlaneSurface(data, origin);
  struct Case {
    const char* name;
    double dx, dy;  // plane metres from the origin
    bool hasDepth;
  };
  const Case cases[] = {
      {"on a node", 0, 0, true},
      {"inside a triangle", 123.3, 4.1, true},
      {"on a square with a hidden corner", 301, 0, false},
      {"beyond the shown nodes", 500, 0, false},
      {"off the grid", 10, -50, false},
  };
  for (const Case& c : cases) {
    const TVect2d p{origin.x + c.dx, origin.y + c.dy};
    const TPointerReadout r = ReadPointer(data, p.x, p.y);
    const TVect2d back = Plane(data, r.Longitude, r.Latitude);
    EXPECT_NEAR(back.x, p.x, 1e-6) << c.name;
    EXPECT_NEAR(back.y, p.y, 1e-6) << c.name;
    ASSERT_EQ(r.HasDepth, c.hasDepth) << c.name;
    if (c.hasDepth) {
      EXPECT_NEAR(r.Depth, PlaneDepth(p.x, origin.x), 1e-9) << c.name;
    }
  }
}

TEST(MapMeasuresTest, APolylineIsMeasuredInTrueMetres) {
  TScanTrackData data;
  AddPlaced(data, {{0, 0, 5}, {1000, 0, 6}});
  const TTrueMetres metres = SurveyTrueMetres(data);
  // 0.01° east, then 0.01° north, then back west: the published lengths of a
  // degree at 60°, to a metre in a kilometre and a half.
  const std::vector<TVect2d> line = {Plane(data, 30, 60), Plane(data, 30.01, 60), Plane(data, 30.01, 60.01),
                                     Plane(data, 30, 60.01)};
  EXPECT_NEAR(PolylineLength(line, metres), 2 * 0.01 * CPerLongitude60 + 0.01 * CPerLatitude60, 1);
  // A diagonal is no sum of its legs.
  const std::vector<TVect2d> diagonal = {line[0], line[2]};
  EXPECT_NEAR(PolylineLength(diagonal, metres), std::hypot(0.01 * CPerLongitude60, 0.01 * CPerLatitude60), 1);
  EXPECT_EQ(PolylineLength({line[0]}, metres), 0);
  EXPECT_EQ(PolylineLength({}, metres), 0);
}

TEST(MapMeasuresTest, TheProfileTakesTheSurfaceAlongTheLineAndTheSoundingsBesideIt) {
  struct Case {
    const char* name;
    TPlaced sounding;
    bool taken;
  };
  const Case cases[] = {
      {"on the line", {10, 0, 7}, true},
      {"4.9 m north", {20, 4.9, 8}, true},
      {"4.9 m south", {30, -4.9, 9}, true},
      {"5.1 m north", {40, 5.1, 1}, false},
      {"5.1 m south", {50, -5.1, 1}, false},
      {"before the start", {-1, 0, 1}, false},
      {"after the end", {401, 0, 1}, false},
      {"at the same distance as the first", {10, -1, 6}, true},
      {"near the end", {399.5, 1, 11}, true},
  };
  std::vector<TPlaced> placed;
  for (const Case& c : cases) placed.push_back(c.sounding);
  TScanTrackData data;
  AddPlaced(data, placed);
  double perLatitude, perLongitude;
  Wgs84MetresPerDegree(CLatitude, perLatitude, perLongitude);
  const TVect2d a = Plane(data, CLongitude, CLatitude), b = Plane(data, CLongitude + 400 / perLongitude, CLatitude);
  AddPlaneSurface(data, a);

  const TDepthProfile profile = DepthProfileAlong(data, a, b);
  EXPECT_NEAR(profile.Length, 400, 1e-6);
  EXPECT_EQ(profile.Corridor, 5);
  std::vector<int32_t> expected;
  for (size_t k = 0; k < std::size(cases); ++k)
    if (cases[k].taken) expected.push_back(static_cast<int32_t>(k));
  // By distance along the line, the tie by the soundings' order.
  std::sort(expected.begin(), expected.end(), [&](int32_t p, int32_t q) {
    return cases[p].sounding.Along < cases[q].sounding.Along ||
           (cases[p].sounding.Along == cases[q].sounding.Along && p < q);
  });
  ASSERT_EQ(profile.Soundings.size(), expected.size());
  for (size_t n = 0; n < expected.size(); ++n) {
    const TProfileSounding& s = profile.Soundings[n];
    const Case& c = cases[expected[n]];
    EXPECT_EQ(s.Index, expected[n]) << c.name;
    EXPECT_NEAR(s.Distance, c.sounding.Along, 1e-6) << c.name;
    EXPECT_NEAR(s.Offset, std::fabs(c.sounding.Beside), 1e-6) << c.name;
    EXPECT_EQ(s.Depth, c.sounding.Depth) << c.name;
    EXPECT_EQ(s.Longitude, data.FTrackRecs.FItems[s.Index].Longitudegrx) << c.name;
  }

  // A quarter of a square apart, from the start to the end; the plane's
  // depth where its squares are shown, none beyond.
  const double planeLength = b.x - a.x;
  const size_t samples = static_cast<size_t>(std::ceil(planeLength / (CSquare / 4))) + 1;
  ASSERT_EQ(profile.Surface.size(), samples);
  EXPECT_EQ(profile.Surface.front().Distance, 0);
  EXPECT_NEAR(profile.Surface.back().Distance, 400, 1e-9);
  int shown = 0;
  for (size_t k = 0; k < samples; ++k) {
    const TProfilePoint& p = profile.Surface[k];
    const double x = a.x + planeLength * static_cast<double>(k) / static_cast<double>(samples - 1);
    EXPECT_NEAR(p.Distance, 400 * static_cast<double>(k) / static_cast<double>(samples - 1), 1e-6) << k;
    EXPECT_NEAR(p.Latitude, CLatitude, 1e-9) << k;
    if (x < a.x + 298) {
      ASSERT_TRUE(std::isfinite(p.Depth)) << k;
      EXPECT_NEAR(p.Depth, PlaneDepth(x, a.x), 1e-9) << k;
      ++shown;
    } else if (x > a.x + 300) {
      EXPECT_TRUE(std::isnan(p.Depth)) << k;
    }
  }
  EXPECT_GT(shown, 500);

  // The same line the other way: the distances from its other end.
  const TDepthProfile back = DepthProfileAlong(data, b, a);
  ASSERT_EQ(back.Soundings.size(), expected.size());
  EXPECT_NEAR(back.Soundings.front().Distance, 400 - cases[expected.back()].sounding.Along, 1e-6);
  EXPECT_EQ(back.Soundings.front().Index, expected.back());
}

TEST(MapMeasuresTest, ALineOfNoLengthHasNoProfile) {
  TScanTrackData data;
  AddPlaced(data, {{0, 0, 5}, {10, 0, 6}});
  const TVect2d a = Plane(data, CLongitude, CLatitude);
  AddPlaneSurface(data, a);
  const TDepthProfile profile = DepthProfileAlong(data, a, a);
  EXPECT_EQ(profile.Length, 0);
  EXPECT_TRUE(profile.Surface.empty());
  EXPECT_TRUE(profile.Soundings.empty());
}

TEST(MapMeasuresTest, ALongLineKeepsItsSamplesBounded) {
  TScanTrackData data;
  AddPlaced(data, {{0, 0, 5}, {10, 0, 6}});
  const TVect2d a = Plane(data, CLongitude, CLatitude);
  AddPlaneSurface(data, a);
  const TDepthProfile profile = DepthProfileAlong(data, a, TVect2d{a.x + 1e6, a.y});
  EXPECT_EQ(profile.Surface.size(), static_cast<size_t>(CMaxProfileSamples));
}

TEST(DepthProfileFileTest, TheCsvListsTheSurfaceThenTheSoundings) {
  TDepthProfile profile;
  profile.Length = 12.5;
  profile.Surface = {{0, 10.004, 30.1234564, 60.5}, {12.5, std::nan(""), 30.2, 60.25}};
  TProfileSounding s;
  s.Distance = 3.456;
  s.Depth = 9.87;
  s.Longitude = 30.15;
  s.Latitude = 60.4;
  s.Index = 41;
  s.Offset = 1.234;
  profile.Soundings = {s};
  TTempDir dir;
  const std::string file = dir.file("profile.csv");
  SaveDepthProfileCsv(profile, file);
  EXPECT_EQ(ReadFileBytes(file),
            "kind,distance_m,depth_m,longitude,latitude,offset_m,sounding\n"
            "surface,0.00,10.00,30.123456,60.500000,,\n"
            "surface,12.50,,30.200000,60.250000,,\n"
            "sounding,3.46,9.87,30.150000,60.400000,1.23,42\n");
  EXPECT_THROW(SaveDepthProfileCsv(profile, dir.file("no/such/folder/profile.csv")), EFCreateError);
}

}  // namespace

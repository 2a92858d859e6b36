// Crossings of tracks: found once per place where two tracks pass close, at
// their closest soundings, with each track's own depth there; and the
// figures per track that the track list shows.
#include "Crossings_u.h"

#include <gtest/gtest.h>

#include <cmath>

#include "LineSurvey.h"
#include "TestSupport.h"

namespace {

constexpr double CBottom = 10;

// Adds `offset` to every depth of track t.
void ShiftTrack(TScanTrackData& data, int32_t t, double offset) {
  const TTrack& track = data.FTracks.FItems[t];
  for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) data.FTrackRecs.FItems[k].Depthm += offset;
}

double PlaneDistance(const TScanTrackData& data, int32_t a, int32_t b) {
  const TBasicTrackRec p = data.GetBasTrackRec(a), q = data.GetBasTrackRec(b);
  return std::hypot(p.x - q.x, p.y - q.y);
}

// Two straight lines of 400 m with pings every 4 m that cross at 60° in their
// middles, where both have a sounding; the first reads 0.3 m deeper, and
// the second has one stray echo right at the crossing.
TEST(Crossings, TwoLinesAtSixtyDegreesCrossOnceAtTheirMiddles) {
  TRegistryScope registry;
  TScanTrackData data;
  const double c = std::cos(M_PI / 3) * 200, s = std::sin(M_PI / 3) * 200;
  AddLineSurvey(data, {{0, 0, 400, 0}, {200 - c, -s, 200 + c, s}}, 4, [](double, double) { return CBottom; });
  ShiftTrack(data, 0, 0.3);
  const int32_t middleA = data.FTracks.FItems[0].begtrackrec + 50, middleB = data.FTracks.FItems[1].begtrackrec + 50;
  data.FTrackRecs.FItems[middleB].Depthm = 25;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) data.FTrackRecExtras[static_cast<size_t>(k)].Time = 1000.0 + k;
  data.DetermineCurRangesAndAveVals();
  ASSERT_LT(PlaneDistance(data, middleA, middleB), 0.01);

  const std::vector<TCrossing> crossings = FindCrossings(data, DefaultCrossingDistance(data));
  ASSERT_EQ(crossings.size(), 1u);
  const TCrossing& x = crossings[0];
  EXPECT_EQ(x.TrackA, 0);
  EXPECT_EQ(x.TrackB, 1);
  EXPECT_EQ(x.SoundingA, middleA);
  EXPECT_EQ(x.SoundingB, middleB);
  const TBasicTrackRec place = data.GetBasTrackRec(middleA);
  EXPECT_NEAR(x.X, place.x, 0.01);
  EXPECT_NEAR(x.Y, place.y, 0.01);
  EXPECT_EQ(x.TimeA, 1000.0 + middleA);
  EXPECT_EQ(x.TimeB, 1000.0 + middleB);
  EXPECT_NEAR(x.DepthA, CBottom + 0.3, 1e-9);
  EXPECT_NEAR(x.DepthB, CBottom, 1e-9);  // the stray echo is one of five
  EXPECT_NEAR(x.Difference(), 0.3, 1e-9);
}

// The crossing is found alike from the survey's kept plane positions and
// from positions worked out for soundings added since; a sounding whose
// longitude is lost (a plane y but no x) is left out.
TEST(Crossings, TheSameFromKeptAndNewPositions) {
  TRegistryScope registry;
  TScanTrackData data;
  const double c = std::cos(M_PI / 3) * 200, s = std::sin(M_PI / 3) * 200;
  AddLineSurvey(data, {{0, 0, 400, 0}, {200 - c, -s, 200 + c, s}}, 4, [](double, double) { return CBottom; });
  const int32_t lost = data.FTracks.FItems[0].begtrackrec + 5;
  data.FTrackRecs.FItems[lost].Longitudegrx = NAN;
  data.DetermineCurRangesAndAveVals();
  ASSERT_TRUE(std::isnan(data.GetBasTrackRec(lost).x));
  ASSERT_TRUE(std::isfinite(data.GetBasTrackRec(lost).y));
  const std::vector<TCrossing> kept = FindCrossings(data, DefaultCrossingDistance(data));
  ASSERT_EQ(kept.size(), 1u);

  AddLineSurvey(data, {{0, 5000, 400, 5000}}, 4, [](double, double) { return CBottom; });  // far away
  ASSERT_LT(data.KeptPlanePositions().size(), static_cast<size_t>(data.FTrackRecs.FCount));
  const std::vector<TCrossing> found = FindCrossings(data, DefaultCrossingDistance(data));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].SoundingA, kept[0].SoundingA);
  EXPECT_EQ(found[0].SoundingB, kept[0].SoundingB);
  EXPECT_EQ(found[0].X, kept[0].X);
  EXPECT_EQ(found[0].Y, kept[0].Y);
  EXPECT_EQ(found[0].DepthA, kept[0].DepthA);
  EXPECT_EQ(found[0].DepthB, kept[0].DepthB);
}

// Lawn-mower lines 100 m apart and two cross lines: each line crosses each
// cross line once, the lines never cross each other, and a line that runs
// 15 m beside another, but never meets it, still passes within the distance.
TEST(Crossings, LinesAndCrossLinesGiveOneCrossingPerMeeting) {
  TRegistryScope registry;
  TScanTrackData data;
  std::vector<TSurveyLine> lines;
  for (int l = 0; l < 5; ++l) lines.push_back({0, 100.0 * l, 600, 100.0 * l});  // tracks 0 … 4
  lines.push_back({150, -20, 150, 420});                                          // 5
  lines.push_back({450, 420, 450, -20});                                          // 6
  lines.push_back({100, 415, 500, 415});                                          // 7: beside line 4
  AddLineSurvey(data, lines, 2, [](double x, double y) { return 5 + x / 100 + y / 200; });
  ShiftTrack(data, 6, -0.5);
  data.DetermineCurRangesAndAveVals();

  const std::vector<TCrossing> crossings = FindCrossings(data, 20);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const TCrossing& x : crossings) pairs.emplace_back(x.TrackA, x.TrackB);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 5}, {0, 6}, {1, 5}, {1, 6}, {2, 5}, {2, 6}, {3, 5},
                                                             {3, 6}, {4, 5}, {4, 6}, {4, 7}, {5, 7}, {6, 7}};
  EXPECT_EQ(pairs, expected);
  for (const TCrossing& x : crossings)
    if (x.TrackB == 6 && x.TrackA != 4) {
      EXPECT_NEAR(x.Difference(), 0.5, 0.05) << x.TrackA;
    }

  const std::vector<TTrackCrossings> byTrack = CrossingsByTrack(crossings, data.FTracks.FCount);
  EXPECT_EQ(byTrack[0].Count, 2);
  EXPECT_EQ(byTrack[5].Count, 6);
  EXPECT_EQ(byTrack[6].Count, 6);
  EXPECT_NEAR(byTrack[6].MedianDifference, -0.5, 0.05);

  // A shorter distance than their gap leaves lines 4 and 7 apart.
  for (const TCrossing& x : FindCrossings(data, 10)) EXPECT_FALSE(x.TrackA == 4 && x.TrackB == 7);
}

TEST(Crossings, NoneWithoutTwoTracksOrADistance) {
  TRegistryScope registry;
  TScanTrackData data;
  AddLineSurvey(data, {{0, 0, 400, 0}}, 4, [](double, double) { return CBottom; });
  data.DetermineCurRangesAndAveVals();
  EXPECT_TRUE(FindCrossings(data, 20).empty());
  AddLineSurvey(data, {{200, -100, 200, 100}}, 4, [](double, double) { return CBottom; });
  data.DetermineCurRangesAndAveVals();
  EXPECT_EQ(FindCrossings(data, 20).size(), 1u);
  EXPECT_TRUE(FindCrossings(data, 0).empty());
  EXPECT_TRUE(FindCrossings(data, NAN).empty());
  EXPECT_TRUE(std::isnan(CrossingsByTrack({}, 1)[0].MedianDifference));
}

}  // namespace

// The facts of a picked sounding: its track and place there, its time, its
// difference to the surface against the robust scatter of its neighbours,
// the bad stretch it lies in and the nearest crossing of its track.
#include "PickedSounding_u.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GridSurvey.h"
#include "Outliers_u.h"
#include "TestSupport.h"

namespace {

// A 40 x 30 m patch of soundings 1 m apart near 60 N 30 E, north-south lines
// as tracks "T0" … "T39", over a sloping bottom with uniform noise of ±0.2 m.
class PickedSoundingTest : public ::testing::Test {
protected:
  void SetUp() override {
    AddGridSurvey(data, 40, 30, [](int32_t i, int32_t j) { return 8 + 0.05 * i + GridNoise(i, j, 0.2); });
  }
  static int32_t At(int32_t i, int32_t j) { return i * 30 + j; }
  void Fit() {
    data.FOptions.FModelUseExactSolver = true;
    ASSERT_TRUE(data.ComputeModel([](double) { return false; }));
  }

  TRegistryScope registry;
  TScanTrackData data;
};

TEST_F(PickedSoundingTest, TrackPlaceAndTime) {
  const int32_t k = At(7, 12);
  data.FTrackRecExtras[static_cast<size_t>(k)].Time = 1717243200;  // 2024-06-01 12:00 UTC
  const TPickedSoundingFacts f = PickedSoundingFacts(data, k, {}, {}, 5);
  EXPECT_EQ(f.Sounding, k);
  EXPECT_EQ(f.Track, 7);
  EXPECT_EQ(f.TrackName, "T7");
  EXPECT_EQ(f.PlaceInTrack, 13);
  EXPECT_EQ(f.TrackSoundings, 30);
  EXPECT_EQ(f.Time, 1717243200);
  EXPECT_EQ(f.Depth, data.FTrackRecs.FItems[k].Depthm);
  EXPECT_EQ(f.Longitude, data.FTrackRecs.FItems[k].Longitudegrx);
  EXPECT_EQ(f.Latitude, data.FTrackRecs.FItems[k].Latitudegry);
  EXPECT_TRUE(std::isnan(PickedSoundingFacts(data, k + 1, {}, {}, 5).Time));
  // Without a surface there is nothing to compare with.
  EXPECT_FALSE(f.HasSurface);
  EXPECT_TRUE(std::isnan(f.LocalSigma));
  EXPECT_THROW(PickedSoundingFacts(data, data.FTrackRecs.FCount, {}, {}, 5), EBaseError);
  EXPECT_THROW(PickedSoundingFacts(data, -1, {}, {}, 5), EBaseError);
}

TEST_F(PickedSoundingTest, DifferenceAndTheRobustScatterOfItsNeighbours) {
  Fit();
  const int32_t k = At(20, 15);
  const TPickedSoundingFacts f = PickedSoundingFacts(data, k, {}, {}, 5);
  ASSERT_TRUE(f.HasSurface);
  const TBasicTrackRec at = data.GetBasTrackRec(k);
  double surface = 0;
  ASSERT_TRUE(data.FModel->CalculateValueForAlgorithm(at.x, at.y, surface));
  EXPECT_EQ(f.Surface, surface);
  EXPECT_EQ(f.DepthMinusSurface, at.Depthm - surface);

  // The same σ counted here by hand: 1.4826 × the median absolute deviation
  // of depth − surface over the soundings within 25 m.
  std::vector<double> d;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
    const TBasicTrackRec p = data.GetBasTrackRec(i);
    double m = 0;
    if (std::hypot(p.x - at.x, p.y - at.y) <= CLocalScatterRadius && data.FModel->CalculateValueForAlgorithm(p.x, p.y, m))
      d.push_back(p.Depthm - m);
  }
  ASSERT_GT(d.size(), 1000u);
  EXPECT_EQ(f.LocalCount, static_cast<int32_t>(d.size()));
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double centre = median(d);
  for (double& v : d) v = std::fabs(v - centre);
  EXPECT_NEAR(f.LocalSigma, 1.4826 * median(d), 1e-12);
  // Uniform noise of ±0.2 m: σ = 1.4826 × 0.1 = 0.15, give or take what the
  // surface follows of it and misses of the bottom.
  EXPECT_GT(f.LocalSigma, 0.10);
  EXPECT_LT(f.LocalSigma, 0.20);
}

TEST_F(PickedSoundingTest, BadStretchAndNearestCrossingOfItsTrack) {
  const int32_t k = At(3, 10);
  TBadStretch other, mine;
  other.Track = 2;
  other.First = At(2, 0);
  other.Last = At(2, 29);
  mine.Track = 3;
  mine.First = At(3, 8);
  mine.Last = At(3, 11);
  const TBasicTrackRec at = data.GetBasTrackRec(k);
  // Three crossings: one of other tracks right there, one of its track 3 m
  // off and one 1 m off.
  const auto crossing = [&](int32_t a, int32_t b, double dy, double depthA, double depthB) {
    TCrossing c;
    c.TrackA = a;
    c.TrackB = b;
    c.X = at.x;
    c.Y = at.y + dy;
    c.DepthA = depthA;
    c.DepthB = depthB;
    return c;
  };
  const std::vector<TCrossing> crossings{crossing(1, 2, 0, 5, 5), crossing(3, 9, 3, 5, 6), crossing(0, 3, -1, 5, 5.25)};
  TPickedSoundingFacts f = PickedSoundingFacts(data, k, {other, mine}, crossings, 5);
  EXPECT_EQ(f.BadStretch, 1);
  EXPECT_EQ(f.Crossing, 2);
  EXPECT_NEAR(f.CrossingDistance, 1, 1e-9);
  EXPECT_EQ(f.OtherTrack, 0);
  EXPECT_DOUBLE_EQ(f.TrackDeeperBy, 0.25);  // track 3 is B there: it reads 0.25 m deeper
  // Within 0.5 m none of them.
  f = PickedSoundingFacts(data, k, {other}, crossings, 0.5);
  EXPECT_EQ(f.BadStretch, -1);
  EXPECT_EQ(f.Crossing, -1);
  // Only the one of its own track 3 m off is within 4 m once the nearer is gone.
  f = PickedSoundingFacts(data, k, {}, {crossings[0], crossings[1]}, 4);
  EXPECT_EQ(f.Crossing, 1);
  EXPECT_EQ(f.OtherTrack, 9);
  EXPECT_DOUBLE_EQ(f.TrackDeeperBy, -1);
}

}  // namespace

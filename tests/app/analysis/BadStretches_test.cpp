// Bad stretches: a line that followed a second echo for 500 soundings and
// one that read weed 2 m above the bottom for 100 are found whole, with
// almost nothing of the good soundings around them; and they do not leak
// into the offsets of the lines that cross them.
#include "BadStretches_u.h"

#include <gtest/gtest.h>

#include <cmath>

#include "LineSurvey.h"
#include "TestSupport.h"
#include "WaterLevel_u.h"

namespace {

// 11 lines east-west 50 m apart and 5 cross lines 200 m apart, a sounding
// every metre, over a smooth bottom with a little noise. Line 5 (track 5)
// reads twice the depth from 200 m to 700 m along it; line 8 reads 2 m
// shallower from 460 m to 560 m, across the cross line at 500 m.
class BadStretches : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<TSurveyLine> lines;
    for (int l = 0; l < 11; ++l) lines.push_back({0, 50.0 * l, 1000, 50.0 * l});
    for (int l = 0; l < 5; ++l) lines.push_back({100 + 200.0 * l, -10, 100 + 200.0 * l, 510});
    int n = 0;
    AddLineSurvey(data, lines, 1, [&](double x, double y) { return 10 + x / 200 + std::sin(y / 80) + 0.03 * std::sin(7.7 * ++n); });
    Plant(5, 200, 700, [](double depth) { return 2 * depth; });
    Plant(8, 460, 560, [](double depth) { return depth - 2; });
    data.DetermineCurRangesAndAveVals();
  }

  // Soundings `from` … `to` metres along track t read depth(…) instead.
  template <class TDepth>
  void Plant(int32_t t, int from, int to, TDepth depth) {
    const int32_t begin = data.FTracks.FItems[t].begtrackrec;
    for (int32_t k = begin + from; k <= begin + to; ++k) {
      data.FTrackRecs.FItems[k].Depthm = static_cast<float>(depth(data.FTrackRecs.FItems[k].Depthm));
      planted.push_back(k);
    }
  }

  TRegistryScope registry;
  TScanTrackData data;
  std::vector<int32_t> planted;
};

TEST_F(BadStretches, AreFoundWholeWithHardlyAGoodSounding) {
  const TBadStretchResult result = SelectBadStretches(data, TBadStretchOptions{}, nullptr);
  ASSERT_FALSE(result.Stopped);
  int32_t found = 0, good = 0;
  std::vector<uint8_t> bad(static_cast<size_t>(data.FTrackRecs.FCount), 0);
  for (const int32_t k : planted) bad[static_cast<size_t>(k)] = 1;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    if (!data.FTrackRecs.FItems[k].Selected) continue;
    ++(bad[static_cast<size_t>(k)] ? found : good);
  }
  EXPECT_GE(found, 0.95 * static_cast<double>(planted.size()));
  EXPECT_LE(good, 0.005 * static_cast<double>(data.FTrackRecs.FCount - static_cast<int32_t>(planted.size())));
  EXPECT_EQ(result.Selected, found + good);
  ASSERT_EQ(result.Stretches.size(), 2u);
  EXPECT_EQ(result.Stretches[0].Track, 5);
  EXPECT_GT(result.Stretches[0].MedianDifference, 8);
  EXPECT_EQ(result.Stretches[1].Track, 8);
  EXPECT_NEAR(result.Stretches[1].MedianDifference, -2, 0.2);
}

TEST_F(BadStretches, LeaveTheOffsetsOfTheLinesCrossingThemAlone) {
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, TOffsetEstimateOptions{}, nullptr);
  for (int32_t t = 11; t < 16; ++t) EXPECT_LE(std::fabs(estimate.Tracks[t].Offset), 0.05) << t;
}

TEST(BadStretchOptions, AreChecked) {
  for (const TBadStretchOptions& wrong : {TBadStretchOptions{0, 5, 10}, TBadStretchOptions{NAN, 5, 10}, TBadStretchOptions{1, 0, 10},
                                          TBadStretchOptions{1, 5, 0}})
    EXPECT_THROW(CheckBadStretchOptions(wrong), EBaseError);
  EXPECT_NO_THROW(CheckBadStretchOptions(TBadStretchOptions{}));
}

}  // namespace

#include "Outliers_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "GridSurvey.h"
#include "History_u.h"
#include "TestSupport.h"

namespace {

// A 100 x 60 m patch of soundings 1 m apart near 60 N 30 E, north-south lines
// as tracks; `bottom` gives the depth at a point in metres east and north.
class OutliersTest : public ::testing::Test {
protected:
  void Survey(const std::function<double(int32_t, int32_t)>& bottom) { AddGridSurvey(data, 100, 60, bottom); }
  static int32_t At(int32_t i, int32_t j) { return i * 60 + j; }
  std::set<int32_t> Selected() const {
    std::set<int32_t> s;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k)
      if (data.FTrackRecs.FItems[k].Selected) s.insert(k);
    return s;
  }
  double Difference(int32_t k) const {
    const TBasicTrackRec p = data.GetBasTrackRec(k);
    double m = 0;
    EXPECT_TRUE(data.FModel->CalculateValueForAlgorithm(p.x, p.y, m));
    return p.Depthm - m;
  }

  TRegistryScope registry;
  TScanTrackData data;
};

TEST_F(OutliersTest, PlantedSpikesAreSelectedAndNothingElse) {
  // A sloping bottom with 3 cm of noise; a double echo, surface clutter, and
  // soundings 0.8 m too deep and 0.6 m too shallow.
  const std::map<int32_t, double> spikes = {{At(20, 20), 2.0}, {At(50, 30), 0}, {At(70, 10), 0.8}, {At(80, 45), -0.6}};
  Survey([&](int32_t i, int32_t j) {
    const double depth = 5 + GridNoise(i, j, 0.03);
    const auto spike = spikes.find(At(i, j));
    if (spike == spikes.end()) return depth;
    return spike->second == 2.0 ? 2 * depth : spike->second == 0 ? 0.6 : depth + spike->second;
  });
  data.FSelectedTrackRec = 5;
  data.FTrackRecs.FItems[At(1, 1)].Selected = true;  // replaced by what is found

  const TOutlierResult found = SelectOutliers(data, TOutlierOptions{}, nullptr);
  EXPECT_FALSE(found.Stopped);
  std::set<int32_t> expected;
  for (const auto& [k, spike] : spikes) expected.insert(k);
  EXPECT_EQ(Selected(), expected);
  EXPECT_EQ(found.Count, 4);
  double largest = 0;
  for (const int32_t k : expected) largest = std::max(largest, std::fabs(Difference(k)));
  EXPECT_EQ(found.MaxAbsDifference, largest);
  EXPECT_GT(largest, 4.5);  // the double echo of about 5 m
  EXPECT_EQ(data.FTrackRecs.FCount, 6000);  // nothing is removed
}

TEST_F(OutliersTest, TheScaleFollowsTheNoiseAroundEachWindow) {
  // Calm water in the west, rough in the east; the same 0.4 m error stands
  // out in the calm and not in the rough.
  Survey([](int32_t i, int32_t j) {
    const double depth = 8 + GridNoise(i, j, i < 50 ? 0.02 : 0.5);
    return (i == 15 || i == 85) && j == 30 ? depth + 0.4 : depth;
  });
  SelectOutliers(data, TOutlierOptions{3.5, 0.1, 10}, nullptr);
  // Windows of 10 m whose neighbours reach across the change see some of
  // both; those further off see one kind of water only.
  std::set<int32_t> away;
  for (const int32_t k : Selected())
    if (k / 60 < 38 || k / 60 >= 70) away.insert(k);
  EXPECT_EQ(away, std::set<int32_t>{At(15, 30)});
}

TEST_F(OutliersTest, AnErrorsNeighboursAreNotBlamedForItsPull) {
  // A 20 m error pulls the surface up around it, so that good soundings
  // nearby lie well beyond the floor below it. Two errors of the other sign
  // lie close by: one so small against the large one that it may be pull as
  // well (left for a later look), one too large for that.
  Survey([](int32_t i, int32_t j) {
    const double depth = 5 + GridNoise(i, j, 0.02);
    if (i == 50 && j == 30) return depth + 20;
    if (i == 52 && j == 32) return depth - 6;
    if (i == 48 && j == 28) return depth - 11;
    return depth;
  });
  SelectOutliers(data, TOutlierOptions{}, nullptr);
  EXPECT_EQ(Selected(), (std::set<int32_t>{At(50, 30), At(48, 28)}));
  int32_t pulled = 0;
  for (int32_t i = 46; i <= 54; ++i)
    for (int32_t j = 26; j <= 34; ++j) pulled += !data.FTrackRecs.FItems[At(i, j)].Selected && Difference(At(i, j)) < -0.1;
  EXPECT_GT(pulled, 5);
}

TEST_F(OutliersTest, TheFloorKeepsSmallDifferencesWhereTheScaleIsZero) {
  // A plane without noise: the scale is 0 everywhere, and only the floor
  // decides. One sounding lies 0.08 m off.
  Survey([](int32_t i, int32_t j) { return 4 + (i == 40 && j == 20 ? 0.08 : 0); });
  const std::pair<double, size_t> cases[] = {{0.1, 0}, {0.05, 1}};
  for (const auto& [floor, count] : cases) {
    SelectOutliers(data, TOutlierOptions{3.5, floor, 50}, nullptr);
    EXPECT_EQ(Selected().size(), count) << floor;
  }
  EXPECT_EQ(*Selected().begin(), At(40, 20));
}

TEST_F(OutliersTest, TheExactFitComesFirstWhenTheSurfaceDoesNotFit) {
  Survey([](int32_t i, int32_t j) { return 6 + GridNoise(i, j, 0.02) + (i == 30 && j == 30 ? 3 : 0); });
  // A stop during that fit selects nothing and leaves the selection alone.
  data.FTrackRecs.FItems[0].Selected = true;
  const TOutlierResult stopped = SelectOutliers(data, TOutlierOptions{}, [](double) { return true; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(Selected(), std::set<int32_t>{0});

  EXPECT_FALSE(data.FOptions.FModelUseExactSolver);
  SelectOutliers(data, TOutlierOptions{}, nullptr);
  EXPECT_TRUE(data.FModel->FHasData);
  EXPECT_FALSE(data.FOptions.FModelUseExactSolver);  // the survey's options stay as they were
  EXPECT_EQ(Selected(), std::set<int32_t>{At(30, 30)});
  EXPECT_TRUE(SurfaceFitsSurvey(data));
  // Soundings added far to the north move the plane frame: the surface no
  // longer lies under the soundings.
  data.FTrackRecs.Add(TOriginalTrackRec{30, 61, 6, 0, false});
  data.DetermineCurRangesAndAveVals();
  EXPECT_FALSE(SurfaceFitsSurvey(data));
}

TEST_F(OutliersTest, OptionsAndWindowsThatCannotWorkAreRefused) {
  Survey([](int32_t i, int32_t) { return 5 + 0.01 * i; });
  const TOutlierOptions bad[] = {
      {0, 0.1, 50}, {-1, 0.1, 50}, {NAN, 0.1, 50}, {3.5, -0.1, 50}, {3.5, INFINITY, 50}, {3.5, 0.1, 0}, {3.5, 0.1, NAN},
  };
  for (const TOutlierOptions& o : bad) EXPECT_THROW(CheckOutlierOptions(o), EBaseError) << o.Sigma << " " << o.Floor << " " << o.Window;
  data.FTrackRecs.FItems[3].Selected = true;
  try {
    SelectOutliers(data, TOutlierOptions{3.5, 0.1, 0.01}, nullptr);
    ADD_FAILURE() << "a window of 1 cm over 100 m";
  } catch (const EBaseError& e) {
    EXPECT_NE(std::string(e.what()).find("take a larger window"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Selected(), std::set<int32_t>{3});
}

TEST_F(OutliersTest, AutoCleanRemovesEachPassAsOneUndoStepAndFitsAgain) {
  Survey([](int32_t i, int32_t j) {
    const double depth = 5 + GridNoise(i, j, 0.03);
    return At(i, j) % 97 == 0 ? 2 * depth : depth;
  });
  const int32_t planted = 6000 / 97 + 1;
  const TSurveyState loaded = data.SurveyState();
  std::vector<TCleanPass> seen;
  std::vector<std::set<int32_t>> marked;
  const TAutoCleanResult result = AutoClean(data, TOutlierOptions{}, 5, nullptr, [&](const TCleanPass& pass) {
    seen.push_back(pass);
    marked.push_back(Selected());
  });
  ASSERT_EQ(result.Passes.size(), 2u);
  EXPECT_EQ(result.Passes[0].Found, planted);
  EXPECT_EQ(result.Passes[1].Found, 0);
  EXPECT_EQ(result.Removed, planted);
  EXPECT_FALSE(result.Stopped);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Pass, 1);
  EXPECT_EQ(marked[0].size(), static_cast<size_t>(planted));  // the map can show what a pass found
  EXPECT_EQ(data.FTrackRecs.FCount, 6000 - planted);
  // The surface was fitted again without them: nothing is far off any more.
  for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 7) EXPECT_LT(std::fabs(Difference(k)), 0.2) << k;

  EXPECT_EQ(data.FHistory->UndoDescription(), SoundingsPhrase("удаление", planted));
  data.FHistory->Undo();
  EXPECT_EQ(data.FTrackRecs.FCount, 6000);
  EXPECT_EQ(data.SurveyState().Borders.lastdepth, loaded.Borders.lastdepth);
}

TEST_F(OutliersTest, AutoCleanKeepsTheScalesOfItsFirstLook) {
  // Every fifth sounding of the western half 50 m off: the surface there is
  // pulled about, and the scale of the windows around is wide. Two soundings
  // lie 0.3 m off, one among the errors and one in calm water whose windows
  // reach into the errors' half.
  Survey([](int32_t i, int32_t j) {
    const double depth = 5 + GridNoise(i, j, 0.02);
    if ((i == 25 || i == 75) && j == 31) return depth + 0.3;
    return i < 50 && At(i, j) % 5 == 0 ? depth + 50 : depth;
  });
  const TAutoCleanResult result = AutoClean(data, TOutlierOptions{}, 5, nullptr, nullptr);
  ASSERT_EQ(result.Passes.size(), 2u);
  EXPECT_EQ(result.Removed, 600);
  EXPECT_EQ(result.Passes[1].Found, 0);
  // The passes after the first measure against the first look's scales, so
  // that taking the errors away does not narrow them pass by pass; a new look
  // measures them anew and finds the two.
  const TOutlierResult again = SelectOutliers(data, TOutlierOptions{}, nullptr);
  EXPECT_EQ(again.Count, 2);
  for (const int32_t k : Selected()) EXPECT_NEAR(Difference(k), 0.3, 0.05) << k;
}

TEST_F(OutliersTest, AutoCleanStopsAndEndsAfterItsPasses) {
  Survey([](int32_t i, int32_t j) { return 5 + GridNoise(i, j, 0.03) + (i == 50 && j == 30 ? 4 : 0) + (i == 10 && j == 5 ? -3 : 0); });
  // Stopped after the first selection: it stays selected, nothing is removed.
  const TAutoCleanResult stopped = AutoClean(data, TOutlierOptions{}, 5, [](double percent) { return percent > 0; }, nullptr);
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(stopped.Passes.size(), 1u);
  EXPECT_EQ(stopped.Removed, 0);
  EXPECT_EQ(Selected(), (std::set<int32_t>{At(10, 5), At(50, 30)}));
  EXPECT_EQ(data.FHistory->UndoCount(), 0);

  const TAutoCleanResult once = AutoClean(data, TOutlierOptions{}, 1, nullptr, nullptr);
  EXPECT_FALSE(once.Stopped);
  ASSERT_EQ(once.Passes.size(), 1u);
  EXPECT_EQ(once.Removed, 2);
  EXPECT_EQ(data.FHistory->UndoCount(), 1);
}

}  // namespace

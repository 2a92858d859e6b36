/*
 * Tests a grid index laid over an array of points. InitAndAttachToArray puts a grid of square
 * sectors over the points' box, with origin FBegX/FBegY, side FStep and FXCount × FYCount cells,
 * and lists each point's array index in the sector its position falls in (FSectors,
 * FSectorPoints). Each test builds a points array, calls Init and then InitAndAttachToArray,
 * checks the geometry and the sector lists, and ends with arr.Finalize. TRegistryScope and
 * TMessageRecorder capture registry and assertion messages, so a test can demand that no assertion
 * fired. ExpectEveryPointInItsSector recomputes each point's sector from the geometry alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "LakeSurveyPoints.h"
#include "TestSupport.h"
#include "UniversalArrays_u.h"

namespace {

// Adds the points in vector order, so the i-th point of the list has array index i, which the
// sector checks rely on; the caller must Finalize the returned array.
TRiAnyStandardArray<TXYVYpoint> MakePoints(const std::vector<TXYVYpoint>& points) {
  TRiAnyStandardArray<TXYVYpoint> arr;
  arr.Initialize();
  for (const TXYVYpoint& p : points) arr.Add(p);
  return arr;
}

int64_t TotalPointsCount(const TRiXYVYPointsArrayOptimizer& index) {
  int64_t total = 0;
  // Counts listings over all sectors; it equals the array's count when each point is listed once,
  // though a missed point and a duplicate would cancel, which ExpectEveryPointInItsSector catches.
  for (const TXYVYSector& sector : index.FSectors) total += sector.pointscount;
  return total;
}

// Every point is listed once, in the sector its position gives (cut to the
// grid), and every list is ascending.
void ExpectEveryPointInItsSector(const TRiXYVYPointsArrayOptimizer& index, const TRiAnyStandardArray<TXYVYpoint>& arr,
                                 const char* name) {
  // seen[i] counts how often index i turns up across all sector lists; the last loop demands
  // exactly one each.
  std::vector<int> seen(static_cast<size_t>(arr.Count()), 0);
  for (int32_t sy = 0; sy < index.FYCount; ++sy) {
    for (int32_t sx = 0; sx < index.FXCount; ++sx) {
      const TXYVYSector& sector = index.Sector(sx, sy);
      const TIndex* list = index.SectorPoints(sector);
      for (int32_t k = 0; k < sector.pointscount; ++k) {
        const TXYVYpoint p = arr.GetItem(list[k]);
        // Recomputes the column from the geometry: floor((x − FBegX) / FStep), cut to 0..FXCount −
        // 1 as edge points are. In the four-corner grid x = 100 gives 100.0000000001 /
        // 25.00000000005, just under 4, so column 3.
        EXPECT_EQ(std::clamp(static_cast<int32_t>(std::floor((p.x - index.FBegX) / index.FStep)), 0, index.FXCount - 1), sx)
            << name;
        EXPECT_EQ(std::clamp(static_cast<int32_t>(std::floor((p.y - index.FBegY) / index.FStep)), 0, index.FYCount - 1), sy)
            << name;
        if (k > 0) {
          // Strictly increasing indices within a list also rule out a point listed twice in one
          // sector.
          EXPECT_LT(list[k - 1], list[k]) << name;
        }
        ++seen[static_cast<size_t>(list[k])];
      }
    }
  }
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << name << " point " << i;
}

TEST(TRiXYVYPointsArrayOptimizer, FourCornerPointsWithAveragedCountFour) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = MakePoints({{0, 0, 1}, {100, 0, 2}, {0, 100, 3}, {100, 100, 4}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  // Four points and an averaged count of 4 give a 4 × 4 grid over the 100 × 100 box.
  index.InitAndAttachToArray(arr, 4);
  EXPECT_EQ(index.FXCount, 4);
  EXPECT_EQ(index.FYCount, 4);
  // The box is widened by 1e-10 at each end: FBegX is the minimum less 1e-10, and the step is (100
  // + 2e-10) / 4 = 25.00000000005.
  EXPECT_EQ(index.FBegX, -1e-10);
  EXPECT_EQ(index.FBegY, -1e-10);
  EXPECT_NEAR(index.FStep, 25.00000000005, 1e-12);
  // Corners are listed in the order the points were added, so corner i must hold exactly point
  // index i.
  const int32_t corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
  for (int32_t i = 0; i < 4; ++i) {
    const TXYVYSector& sector = index.Sector(corners[i][0], corners[i][1]);
    ASSERT_EQ(sector.pointscount, 1) << "corner " << i;
    EXPECT_EQ(index.SectorPoints(sector)[0], i);
  }
  EXPECT_EQ(TotalPointsCount(index), 4);
  arr.Finalize();
}

TEST(TRiXYVYPointsArrayOptimizer, EveryPointOfASurveyListedOnceInItsSector) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = LakeSurveyPoints(5000);
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 400);
  // About 400² sectors for any shape of box.
  EXPECT_GT(static_cast<int64_t>(index.FXCount) * index.FYCount, 400 * 400 * 9 / 10);
  EXPECT_LT(static_cast<int64_t>(index.FXCount) * index.FYCount, 400 * 400 * 11 / 10);
  // Together with ExpectEveryPointInItsSector this shows the sectors partition the 5000 points.
  EXPECT_EQ(TotalPointsCount(index), arr.Count());
  ExpectEveryPointInItsSector(index, arr, "lake survey");
  EXPECT_EQ(index.Frodataarray.FItems, arr.FItems);  // a shared view, not a copy
  arr.Finalize();
}

// With plane metres in the millions the 1e-10 widening is lost: a point on
// the box's right or bottom edge, an exact multiple of the step away, would
// come out one column or row beyond ceil(side / step). The grid takes it in:
// valid data raise no assertion.
TEST(TRiXYVYPointsArrayOptimizer, APointOnTheFarEdgeStaysInsideTheGridWhenTheWideningIsLost) {
  TRegistryScope registry;
  TMessageRecorder recorder;
  // The box is 400 wide (1600000..1600400) and 100 high (−6636000..−6635900). Doubles near 1.6e6
  // are about 2.3e-10 apart, so 1600000 − 1e-10 rounds back to 1600000.
  TRiAnyStandardArray<TXYVYpoint> arr =
      MakePoints({{1600000, -6636000, 1}, {1600400, -6635950, 2}, {1600200, -6635900, 3}, {1600100, -6635999, 4}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 400);
  // At step 0.5 the 400 × 100 box takes 800 × 200 = 160000 = 400² sectors; the extra column and
  // row hold the points lying exactly 800 steps from FBegX (x = 1600400) and 200 steps from FBegY
  // (y = −6635900).
  EXPECT_EQ(index.FStep, 0.5);
  EXPECT_EQ(index.FXCount, 801);
  EXPECT_EQ(index.FYCount, 201);
  // (1600400 − 1600000) / 0.5 = 800 exactly, the last of 801 columns.
  EXPECT_EQ(index.SafeXSectorNum(1600400), 800);
  EXPECT_EQ(index.SafeYSectorNum(-6635900), 200);
  // Point 1 (1600400, −6635950) lies in row (−6635950 + 6636000) / 0.5 = 100 of the last column;
  // point 2 (1600200, −6635900) in column 400 of the last row.
  const TXYVYSector& lastColumn = index.Sector(800, 100);
  ASSERT_EQ(lastColumn.pointscount, 1);
  EXPECT_EQ(index.SectorPoints(lastColumn)[0], 1);
  const TXYVYSector& lastRow = index.Sector(400, 200);
  ASSERT_EQ(lastRow.pointscount, 1);
  EXPECT_EQ(index.SectorPoints(lastRow)[0], 2);
  EXPECT_EQ(TotalPointsCount(index), 4);
  // The edge points count as inside the grid, so they raise no assertion.
  EXPECT_EQ(recorder.AssertCount(), 0u);
  arr.Finalize();
}

// A point outside the grid (a coordinate that is not a number) is reported
// and kept inside it.
TEST(TRiXYVYPointsArrayOptimizer, APointThatIsNotANumberIsReportedAndKeptInsideTheGrid) {
  TRegistryScope registry;
  TMessageRecorder recorder;
  // The third point's y is NaN, so no row follows from its position; the index still lists it in
  // some sector and the total stays 3.
  TRiAnyStandardArray<TXYVYpoint> arr = MakePoints({{0, 0, 1}, {100, 100, 2}, {50, NAN, 3}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 4);
  EXPECT_EQ(TotalPointsCount(index), 3);
  EXPECT_GT(recorder.AssertCount(), 0u);
  ASSERT_FALSE(recorder.texts.empty());
  // The first recorded message is an assertion failure naming UniversalArrays_u.
  EXPECT_NE(recorder.texts[0].find("Assertion failure UniversalArrays_u"), std::string::npos) << recorder.texts[0];
  arr.Finalize();
}

// Boxes without extent in one or both directions: the grid stays within
// 3 × averagedcount² + 1 sectors and every point is found.
TEST(TRiXYVYPointsArrayOptimizer, DegenerateBoxesGiveABoundedGrid) {
  struct TCase {
    const char* name;
    std::function<TXYVYpoint(int)> point;
    int32_t xcount, ycount;  // expected, or -1: at most averagedcount² + 1
  };
  // Each case makes 2000 points from i. Near the origin the 1e-10 widening gives a single place a
  // tiny box, gridded about 400 × 400 as the next test shows; at 1600000 the widening is lost and
  // the grid is one sector. The lines are 999.5 long, and the strip is only 1.999e-6 wide but
  // 19990 tall.
  const TCase cases[] = {
      {"one place", [](int) { return TXYVYpoint{5, 7, 1}; }, -1, -1},
      {"one place, far away", [](int) { return TXYVYpoint{1600000, -6636000, 1}; }, 1, 1},
      {"vertical line", [](int i) { return TXYVYpoint{5, i * 0.5, 1}; }, 1, -1},
      {"horizontal line, far away", [](int i) { return TXYVYpoint{1600000 + i * 0.5, -6636000, 1}; }, -1, 1},
      {"thin diagonal strip", [](int i) { return TXYVYpoint{i * 1e-9, i * 10.0, 1}; }, -1, -1},
  };
  const int32_t averaged = 400;
  for (const TCase& c : cases) {
    TRegistryScope registry;
    TMessageRecorder recorder;
    TRiAnyStandardArray<TXYVYpoint> arr;
    arr.Initialize();
    for (int i = 0; i < 2000; ++i) arr.Add(c.point(i));
    TRiXYVYPointsArrayOptimizer index;
    index.Init();
    index.InitAndAttachToArray(arr, averaged);
    if (c.xcount >= 0) {
      EXPECT_EQ(index.FXCount, c.xcount) << c.name;
    }
    if (c.ycount >= 0) {
      EXPECT_EQ(index.FYCount, c.ycount) << c.name;
    }
    // Neither side may exceed averagedcount² + 1 sectors, however thin the box.
    EXPECT_LE(index.FXCount, averaged * averaged + 1) << c.name;
    EXPECT_LE(index.FYCount, averaged * averaged + 1) << c.name;
    // The whole sector table stays within 3 × 400² + 1 entries.
    EXPECT_LE(index.FSectors.size(), 3u * averaged * averaged + 1) << c.name;
    EXPECT_GT(index.FStep, 0) << c.name;
    EXPECT_EQ(TotalPointsCount(index), arr.Count()) << c.name;
    // Even on these boxes each point lies in the sector its coordinates give, with no assertion.
    ExpectEveryPointInItsSector(index, arr, c.name);
    EXPECT_EQ(recorder.AssertCount(), 0u) << c.name;
    arr.Finalize();
  }
}

TEST(TRiXYVYPointsArrayOptimizer, AllPointsAtOnePlaceShareOneSectorOfAFullGrid) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = MakePoints({{5, 7, 1}, {5, 7, 2}, {5, 7, 3}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 400);
  // Three points at (5, 7): the box is just the 2e-10 widening, yet the grid is about 400 per
  // side, and all three share one sector.
  EXPECT_NEAR(index.FXCount, 400, 1);
  EXPECT_NEAR(index.FYCount, 400, 1);
  // SafeXSectorNum and SafeYSectorNum turn a coordinate into a column and a row of the grid.
  const TXYVYSector& sector = index.Sector(index.SafeXSectorNum(5), index.SafeYSectorNum(7));
  EXPECT_EQ(sector.pointscount, 3);
  arr.Finalize();
}

TEST(TRiXYVYPointsArrayOptimizer, FindXYSectorsIntervalsCutsOnlyTowardsTheGrid) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = MakePoints({{0, 0, 1}, {100, 0, 2}, {0, 100, 3}, {100, 100, 4}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 4);  // sectors of 25 m from -1e-10
  struct TCase {
    const char* name;
    double begx, lastx, begy, lasty;
    int32_t sbx, slx, sby, sly;
  };
  // The begin is only raised to 0 and the last only lowered to count − 1. Right of the grid 120 /
  // 25 = 4.8 gives begin 4 while 160 is cut to 3, so begin > last, an empty interval; left of it
  // −40 / 25 = −1.6 floors to −2. Inside, 30 → 1, 60 → 2 and 74 / 25 = 2.96 → 2.
  const TCase cases[] = {
      {"whole box and more", -50, 150, -50, 150, 0, 3, 0, 3},
      {"inside", 30, 60, 10, 74, 1, 2, 0, 2},
      {"right of the grid", 120, 160, 10, 20, 4, 3, 0, 0},
      {"left of the grid", -90, -40, 10, 20, 0, -2, 0, 0},
      {"above the grid", 10, 20, 210, 300, 0, 0, 8, 3},
  };
  for (const TCase& c : cases) {
    int32_t sbx = 0, slx = 0, sby = 0, sly = 0;
    // Results come back through the four reference arguments.
    index.FindXYSectorsIntervals(c.begx, c.lastx, c.begy, c.lasty, sbx, slx, sby, sly);
    EXPECT_EQ(sbx, c.sbx) << c.name;
    EXPECT_EQ(slx, c.slx) << c.name;
    EXPECT_EQ(sby, c.sby) << c.name;
    EXPECT_EQ(sly, c.sly) << c.name;
  }

  // An index after Init alone has no grid: both intervals come out with begin beyond last, so
  // loops over them run zero times.
  TRiXYVYPointsArrayOptimizer empty;
  empty.Init();
  int32_t sbx = 0, slx = 0, sby = 0, sly = 0;
  empty.FindXYSectorsIntervals(-10, 10, -10, 10, sbx, slx, sby, sly);
  EXPECT_GT(sbx, slx);
  EXPECT_GT(sby, sly);
  arr.Finalize();
}

TEST(TRiXYVYPointsArrayOptimizer, AssignCopiesListsOfItsOwn) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = LakeSurveyPoints(1000);
  TRiXYVYPointsArrayOptimizer source;
  source.Init();
  // An averaged count of 20 gives the source roughly 400 sectors over 1000 survey points.
  source.InitAndAttachToArray(arr, 20);
  TRiXYVYPointsArrayOptimizer copy;
  copy.Init();
  // Assign copies the geometry and the sector lists but not the points array, which stays empty in
  // the copy.
  copy.Assign(source);
  EXPECT_EQ(copy.FXCount, source.FXCount);
  EXPECT_EQ(copy.FYCount, source.FYCount);
  EXPECT_EQ(copy.FBegX, source.FBegX);
  EXPECT_EQ(copy.FBegY, source.FBegY);
  EXPECT_EQ(copy.FStep, source.FStep);
  EXPECT_EQ(copy.FSectorPoints, source.FSectorPoints);
  EXPECT_EQ(copy.Frodataarray.Count(), 0);  // the data array is not copied

  // Writing through the copy must leave the source untouched, so the copy's lists and sectors have
  // storage of their own.
  copy.FSectorPoints[0] = 999;
  copy.FSectors[0].pointscount = 77;
  EXPECT_NE(source.FSectorPoints[0], 999);
  EXPECT_NE(source.FSectors[0].pointscount, 77);
  // Clear drops the copy's grid (FXCount 0) but keeps FStep, and leaves the source's lists whole.
  copy.Clear();
  EXPECT_EQ(TotalPointsCount(source), 1000);
  EXPECT_EQ(copy.FXCount, 0);
  EXPECT_EQ(copy.FStep, source.FStep);  // Clear keeps the geometry
  arr.Finalize();
}

TEST(TRiXYVYPointsArrayOptimizer, EmptyArrayLeavesTheIndexAsItWas) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> arr = MakePoints({{0, 0, 1}, {100, 50, 2}});
  TRiXYVYPointsArrayOptimizer index;
  index.Init();
  index.InitAndAttachToArray(arr, 10);
  const int32_t xcount = index.FXCount, ycount = index.FYCount;
  TRiAnyStandardArray<TXYVYpoint> empty;
  empty.Initialize();
  // An empty array changes neither the grid nor the sector lists, which still hold the two earlier
  // points, though the index's data view becomes empty.
  index.InitAndAttachToArray(empty, 10);
  EXPECT_EQ(index.FXCount, xcount);
  EXPECT_EQ(index.FYCount, ycount);
  EXPECT_EQ(TotalPointsCount(index), 2);
  EXPECT_EQ(index.Frodataarray.Count(), 0);

  double begx = 1, lastx = 2, begy = 3, lasty = 4;
  // hfGetBorders returns false on an empty array and leaves the four outputs as they were; on data
  // it returns true with the minima and maxima, here 0..100 in x and 0..50 in y.
  EXPECT_FALSE(hfGetBorders(empty, begx, lastx, begy, lasty));
  EXPECT_EQ(begx, 1);
  EXPECT_EQ(lastx, 2);
  EXPECT_EQ(begy, 3);
  EXPECT_EQ(lasty, 4);
  EXPECT_TRUE(hfGetBorders(arr, begx, lastx, begy, lasty));
  EXPECT_EQ(begx, 0);
  EXPECT_EQ(lastx, 100);
  EXPECT_EQ(begy, 0);
  EXPECT_EQ(lasty, 50);
  arr.Finalize();
}

}  // namespace

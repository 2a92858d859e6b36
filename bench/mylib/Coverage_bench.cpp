// The coverage of the generated lake survey of 1,000,000 soundings on a grid
// of 1000 × 700 nodes over its box, with the window's reach and gap fill:
//   BM_Coverage1000x700
// and the coverage of the finished surface of the passage survey
// (1,000,000 soundings along 300 km of winding tracks in a box of
// 40 × 40 km) on squares of 1.5 m, wall time of both its threads:
//   BM_CoveragePassage
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "Coverage_u.h"
#include "LakeSurveyPoints.h"

namespace {

struct TBox {
  double BegX = 1e300, LastX = -1e300, BegY = 1e300, LastY = -1e300;
};
TBox BoxOf(const TRiAnyStandardArray<TXYVYpoint>& points) {
  TBox box;
  for (int32_t k = 0; k < points.Count(); ++k) {
    box.BegX = std::min(box.BegX, points.FItems[k].x);
    box.LastX = std::max(box.LastX, points.FItems[k].x);
    box.BegY = std::min(box.BegY, points.FItems[k].y);
    box.LastY = std::max(box.LastY, points.FItems[k].y);
  }
  return box;
}

void Cover(benchmark::State& state, const TRiAnyStandardArray<TXYVYpoint>& points, const TNodeGrid& grid) {
  int64_t covered = 0;
  // The window keeps its computer as the options change.
  TCoverageComputer computer;
  for (auto _ : state) {
    covered = 0;
    computer.Compute(points.FItems, points.Count(), grid, 20, 150, [&](const TCoverageWindow& window) {
      covered += std::count(window.Covered, window.Covered + static_cast<size_t>(window.XCount) * window.YCount, 1);
    });
  }
  state.counters["square_m"] = grid.SqLen;
  state.counters["covered_nodes"] = static_cast<double>(covered);
  state.counters["covered_share"] = static_cast<double>(covered) / (static_cast<double>(grid.XCount) * grid.YCount);
}

void BM_Coverage1000x700(benchmark::State& state) {
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(1000000);
  const TBox box = BoxOf(points);
  const double sqlen = std::max((box.LastX - box.BegX) / 999, (box.LastY - box.BegY) / 699);
  Cover(state, points, TNodeGrid{1000, 700, box.BegX, box.BegY, sqlen});
  points.Finalize();
}
BENCHMARK(BM_Coverage1000x700)->Unit(benchmark::kMillisecond);

void BM_CoveragePassage(benchmark::State& state) {
  TRiAnyStandardArray<TXYVYpoint> points = SurveyPoints(GeneratePassageSurvey(TPassageGenOptions{}));
  const TBox box = BoxOf(points);
  const double sqlen = 1.5;
  const TNodeGrid grid{static_cast<int32_t>(std::ceil((box.LastX - box.BegX) / sqlen)) + 1,
                       static_cast<int32_t>(std::ceil((box.LastY - box.BegY) / sqlen)) + 1, box.BegX, box.BegY, sqlen};
  Cover(state, points, grid);
  points.Finalize();
}
BENCHMARK(BM_CoveragePassage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

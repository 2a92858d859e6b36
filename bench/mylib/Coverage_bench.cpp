// The coverage of the generated lake survey of 1,000,000 soundings on a grid
// of 1000 × 700 nodes over its box, with the window's reach and gap fill:
//   BM_Coverage1000x700
#include <benchmark/benchmark.h>

#include <algorithm>

#include "Coverage_u.h"
#include "LakeSurveyPoints.h"

namespace {

void BM_Coverage1000x700(benchmark::State& state) {
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(1000000);
  double begx = 1e300, lastx = -1e300, begy = 1e300, lasty = -1e300;
  for (int32_t k = 0; k < points.Count(); ++k) {
    begx = std::min(begx, points.FItems[k].x);
    lastx = std::max(lastx, points.FItems[k].x);
    begy = std::min(begy, points.FItems[k].y);
    lasty = std::max(lasty, points.FItems[k].y);
  }
  const double sqlen = std::max((lastx - begx) / 999, (lasty - begy) / 699);
  const TNodeGrid grid{1000, 700, begx, begy, sqlen};
  int64_t covered = 0;
  // The window keeps its computer as the options change.
  TCoverageComputer computer;
  for (auto _ : state) {
    covered = 0;
    computer.Compute(points.FItems, points.Count(), grid, 20, 150, [&](const TCoverageWindow& window) {
      covered += std::count(window.Covered, window.Covered + static_cast<size_t>(window.XCount) * window.YCount, 1);
    });
  }
  state.counters["square_m"] = sqlen;
  state.counters["covered_share"] = static_cast<double>(covered) / (1000.0 * 700);
  points.Finalize();
}
BENCHMARK(BM_Coverage1000x700)->Unit(benchmark::kMillisecond);

}  // namespace

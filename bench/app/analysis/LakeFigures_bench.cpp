// The lake's figures of a 1000 x 700 node surface: the whole table at 0.5 m
// steps over the visible squares, and inside a shoreline of 4000 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "BenchLakeSurface.h"
#include "LakeFigures_u.h"

namespace {

TScanTrackData& Surface() {
  static const std::unique_ptr<TScanTrackData> data = MakeBenchLakeSurface();
  return *data;
}

void BM_LakeStats1000x700(benchmark::State& state) {
  const TScanTrackData& data = Surface();
  size_t rows = 0;
  for (auto _ : state) rows = ComputeLakeFigures(data, 0.5, nullptr).Levels.size();
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LakeStats1000x700)->Unit(benchmark::kMillisecond);

// An ellipse round the lake's middle, crossing some 4000 squares.
void BM_LakeStatsShoreline1000x700(benchmark::State& state) {
  const TLinearTrianlesPlaneUnpackedModel& model = *Surface().FModel;
  const double cx = model.FPXBeg + CBenchNodesX / 2 * CBenchSquare, cy = model.FPYBeg + CBenchNodesY / 2 * CBenchSquare;
  TPlaneRings rings(1);
  for (int k = 0; k < 4000; ++k) {
    const double angle = 2 * std::numbers::pi * k / 4000;
    rings[0].push_back(TVect2d{cx + 600 * std::cos(angle), cy + 400 * std::sin(angle)});
  }
  size_t rows = 0;
  for (auto _ : state) rows = ComputeLakeFigures(model, TTrueMetres{}, 0.5, &rings).Levels.size();
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LakeStatsShoreline1000x700)->Unit(benchmark::kMillisecond);

}  // namespace

// The exact fit of the generated lake survey of 1,000,000 soundings with the
// window's default options otherwise, each timed whole (set-up, assembly,
// factorisation, solve, every level and the final refinement):
//   BM_ExactFit1M       first differences
//   BM_ExactFit1M_D2    second differences
//   BM_ExactRefit1M     the survey without every 200th sounding (0.5 %),
//                       fitted again after a fit of the whole survey
//   BM_ExactFit1MCovered  the lake fitted only where it is surveyed (the
//                       window's default: a reach of 20 m, gaps of 150 m)
//   BM_ExactFitPassage1M  1,000,000 soundings along 300 km of winding tracks
//                       in a box of 40 × 40 km, fitted where they are; the
//                       peak resident memory of the process is reported
//                       (run it alone for its own figure)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

#include "ExactFit_u.h"
#include "GeneralHelpers_u.h"
#include "LakeSurveyPoints.h"

namespace {

constexpr int64_t CSoundings = 1000000;

TRiAnyStandardArray<TXYVYpoint>& Survey() {
  static TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(CSoundings);
  return points;
}

void SetCounters(benchmark::State& state, const TLinearTrianlesPlaneUnpackedModel& model, const TExactPlaneFit& fit) {
  state.counters["finished_nodes"] = static_cast<double>(model.HeldNodes());
  state.counters["soundings"] = static_cast<double>(model.Frodataarray.Count());
  state.counters["q"] = model.FCurProcessData.Curq;
  state.counters["reused_levels"] = fit.ReusedLevels();
}

void ExactFit(benchmark::State& state, int32_t derivn) {
  TFitParams params;  // the window's defaults
  params.derivn = derivn;
  TLinearTrianlesPlaneUnpackedModel model;
  for (auto _ : state) {
    // Each fit starts without anything kept from an earlier one.
    state.PauseTiming();
    auto fit = std::make_unique<TExactPlaneFit>();
    state.ResumeTiming();
    fit->FitByDataArray(model, Survey(), params, nullptr);
    state.PauseTiming();
    SetCounters(state, model, *fit);
    fit.reset();
    state.ResumeTiming();
  }
}
void BM_ExactFit1M(benchmark::State& state) { ExactFit(state, 1); }
void BM_ExactFit1M_D2(benchmark::State& state) { ExactFit(state, 2); }
BENCHMARK(BM_ExactFit1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExactFit1M_D2)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExactRefit1M(benchmark::State& state) {
  TRiAnyStandardArray<TXYVYpoint> fewer;
  fewer.Initialize();
  for (int32_t i = 0; i < Survey().Count(); ++i)
    if (i % 200 != 100) fewer.Add(Survey().FItems[i]);
  const TFitParams params;
  TLinearTrianlesPlaneUnpackedModel model;
  TExactPlaneFit fit;
  for (auto _ : state) {
    state.PauseTiming();
    fit.FitByDataArray(model, Survey(), params, nullptr);
    state.ResumeTiming();
    fit.FitByDataArray(model, fewer, params, nullptr);
  }
  SetCounters(state, model, fit);
  fewer.Finalize();
}
BENCHMARK(BM_ExactRefit1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void RegionFit(benchmark::State& state, TRiAnyStandardArray<TXYVYpoint>& points) {
  const TFitParams params;
  const TFitRegion region;  // the window's reach and gap fill
  TLinearTrianlesPlaneUnpackedModel model;
  for (auto _ : state) {
    state.PauseTiming();
    auto fit = std::make_unique<TExactPlaneFit>();
    state.ResumeTiming();
    fit->FitByDataArray(model, points, params, nullptr, &region);
    state.PauseTiming();
    SetCounters(state, model, *fit);
    fit.reset();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["rectangle_nodes"] = static_cast<double>(model.FPXCount) * model.FPYCount;
}

void BM_ExactFit1MCovered(benchmark::State& state) { RegionFit(state, Survey()); }
BENCHMARK(BM_ExactFit1MCovered)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExactFitPassage1M(benchmark::State& state) {
  TRiAnyStandardArray<TXYVYpoint> points = SurveyPoints(GeneratePassageSurvey(TPassageGenOptions{}));
  RegionFit(state, points);
  points.Finalize();
}
BENCHMARK(BM_ExactFitPassage1M)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The fit on the generated lake survey of 1,000,000 soundings with the
// window's default options, on a fit run that starts at the finest level
// (square side 3 m):
//   BM_CalculateQ1M               the model's CalculateQ(QR, QD)
//   BM_FitCalculateQ1M            the same Q as the fit evaluates it (points placed once per level)
//   BM_DerivPass1M / _NoTags      the derivatives of all nodes, with and without the profiler's six tags per node
//   BM_FitIteration1M / _NoTags   one whole iteration, with and without the tags
// The tick source runs as in the program (StartFastTickSource).
#include <benchmark/benchmark.h>

#include <memory>

#include "GeneralHelpers_u.h"
#include "LakeSurveyPoints.h"
#include "PlaneModels_u.h"
#include "SpeedManager_u.h"

namespace {

constexpr int64_t CSoundings = 1000000;
// Iterations run before timing, past the first steps from the flat start
// surface, which fail one after another while the step comes down from 10000.
constexpr int CWarmUpIterations = 60;

// The survey, a surface and a fit run at the finest level, built once for all benchmarks.
struct TFinestLevel {
  TRiAnyStandardArray<TXYVYpoint> points;
  TLinearTrianlesPlaneUnpackedModel model;
  std::unique_ptr<TModelFitRun> run;

  TFinestLevel() : points(LakeSurveyPoints(CSoundings)) {
    StartFastTickSource();
    ProjectSpeedManager.Initialize("/dev/null");
    Restart();
  }
  ~TFinestLevel() {
    run.reset();
    points.Finalize();
    StopFastTickSource();
  }
  // A fresh fit that starts at the finest level, brought past its first steps.
  void Restart() {
    RandSeed(1);
    TFitParams params;
    params.initsquaremult = 1;
    run.reset();
    run = std::make_unique<TModelFitRun>(model, points, params);
    for (int i = 0; i < CWarmUpIterations; ++i) run->Iterate(nullptr);
  }
};

TFinestLevel& FinestLevel() {
  static TFinestLevel level;
  return level;
}

void SetNodeCounters(benchmark::State& state, const TLinearTrianlesPlaneUnpackedModel& model) {
  state.counters["nodes"] = model.FPXCount * model.FPYCount;
  state.counters["soundings"] = static_cast<double>(model.Frodataarray.Count());
}

void BM_CalculateQ1M(benchmark::State& state) {
  TFinestLevel& level = FinestLevel();
  for (auto _ : state) {
    double qr = 0, qd = 0;
    benchmark::DoNotOptimize(level.model.CalculateQ(qr, qd));
  }
  SetNodeCounters(state, level.model);
}
BENCHMARK(BM_CalculateQ1M)->Unit(benchmark::kMillisecond);

// The same Q as the fit evaluates it, with every point placed once per level.
void BM_FitCalculateQ1M(benchmark::State& state) {
  TFinestLevel& level = FinestLevel();
  for (auto _ : state) {
    double qr = 0, qd = 0;
    benchmark::DoNotOptimize(level.run->CalculateQ(qr, qd));
  }
  SetNodeCounters(state, level.model);
}
BENCHMARK(BM_FitCalculateQ1M)->Unit(benchmark::kMillisecond);

void DerivPass(benchmark::State& state, bool tags) {
  TFinestLevel& level = FinestLevel();
  level.run->FPlaceProfilerTags = tags;
  for (auto _ : state) {
    level.run->CalculateAllDerivs();
    benchmark::DoNotOptimize(level.run->Derivs().FItems.data());
  }
  level.run->FPlaceProfilerTags = true;
  SetNodeCounters(state, level.model);
}
void BM_DerivPass1M(benchmark::State& state) { DerivPass(state, true); }
void BM_DerivPass1M_NoTags(benchmark::State& state) { DerivPass(state, false); }
BENCHMARK(BM_DerivPass1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DerivPass1M_NoTags)->Unit(benchmark::kMillisecond);

// Each timed call is one iteration of the running fit: successful ones
// evaluate Q once (the previous Q is known), failed ones twice.
void FitIteration(benchmark::State& state, bool tags) {
  TFinestLevel& level = FinestLevel();
  level.run->FPlaceProfilerTags = tags;
  int64_t failed = 0;
  for (auto _ : state) {
    const double qBefore = level.model.FCurProcessData.Curq;
    if (!level.run->Iterate(nullptr)) {
      state.PauseTiming();
      level.Restart();
      level.run->FPlaceProfilerTags = tags;
      state.ResumeTiming();
      continue;
    }
    failed += level.model.FCurProcessData.Curq == qBefore;  // a failed step publishes the old Q
  }
  level.run->FPlaceProfilerTags = true;
  state.counters["failed_share"] = static_cast<double>(failed) / static_cast<double>(state.iterations());
  SetNodeCounters(state, level.model);
}
void BM_FitIteration1M(benchmark::State& state) { FitIteration(state, true); }
void BM_FitIteration1M_NoTags(benchmark::State& state) { FitIteration(state, false); }
BENCHMARK(BM_FitIteration1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitIteration1M_NoTags)->Unit(benchmark::kMillisecond);

}  // namespace

// Outliers of the generated lake survey of 1,000,000 soundings with 1 % of
// extra spikes (10,000 more), the window's model options and the default
// outlier options:
//   BM_SelectOutliers1M  one look, with a fitted surface
//   BM_AutoClean1M       three passes from a fitted surface (finding, removing
//                        and fitting again each); compare with BM_ExactFit1M
//   BM_SelectBadStretches1M  the bad stretches found where the tracks cross
//                        and selected; compare with BM_SelectOutliers1M
#include <benchmark/benchmark.h>

#include "BadStretches_u.h"
#include "GeneratedSurvey.h"
#include "History_u.h"
#include "Outliers_u.h"

namespace {

void LoadSpikedSurvey(TScanTrackData& data) {
  TSurveyGenOptions options{1000000, 20, 1};
  options.SpikesFraction = 0.01;
  static const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  AddGeneratedTracks(data, tracks);
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelUseExactSolver = true;
}

void BM_SelectOutliers1M(benchmark::State& state) {
  TScanTrackData data;
  LoadSpikedSurvey(data);
  data.ComputeModel(nullptr);
  for (auto _ : state) {
    const TOutlierResult found = SelectOutliers(data, TOutlierOptions{}, nullptr);
    state.counters["found"] = found.Count;
  }
}
BENCHMARK(BM_SelectOutliers1M)->Unit(benchmark::kMillisecond);

void BM_AutoClean1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      LoadSpikedSurvey(data);
      data.ComputeModel(nullptr);
      state.ResumeTiming();
      const TAutoCleanResult result = AutoClean(data, TOutlierOptions{}, 3, nullptr, nullptr);
      state.PauseTiming();
      state.counters["passes"] = static_cast<double>(result.Passes.size());
      state.counters["removed"] = result.Removed;
      state.counters["reused_levels"] = data.FExactFit->ReusedLevels();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AutoClean1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectBadStretches1M(benchmark::State& state) {
  TScanTrackData data;
  LoadSpikedSurvey(data);
  for (auto _ : state) {
    const TBadStretchResult found = SelectBadStretches(data, TBadStretchOptions{}, nullptr);
    state.counters["stretches"] = static_cast<double>(found.Stretches.size());
  }
}
BENCHMARK(BM_SelectBadStretches1M)->Unit(benchmark::kMillisecond);

}  // namespace

#include <benchmark/benchmark.h>

#include "GeneratedSurvey.h"
#include "Lotvane_u.h"

namespace {

// A generated survey of 1,000,000 soundings fitted into a 1920 x 1080 raster.
std::unique_ptr<TScanTrackData> MakeSurvey() {
  auto data = std::make_unique<TScanTrackData>();
  AddGeneratedSurvey(*data, TSurveyGenOptions{1000000, 100, 11});
  data->FitDataForImage(1920, 1080);
  return data;
}

TScanTrackData& Survey() {
  static const std::unique_ptr<TScanTrackData> data = MakeSurvey();
  return *data;
}

void BM_RedrawPoints1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  data.FOptions = TScanTrackOptions{};
  for (auto _ : state) data.RedrawPointsOnBitmap();
}
BENCHMARK(BM_RedrawPoints1M)->Unit(benchmark::kMillisecond);

void BM_RedrawPointsLines1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  data.FOptions = TScanTrackOptions{};
  data.FOptions.DrawLines = true;
  for (auto _ : state) data.RedrawPointsOnBitmap();
}
BENCHMARK(BM_RedrawPointsLines1M)->Unit(benchmark::kMillisecond);

// "Fit for current view" over a million soundings in view: the values and
// their 0.5th and 99.5th percentiles by selection.
void BM_FitColourRangeToView1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  data.FOptions = TScanTrackOptions{};
  for (auto _ : state) benchmark::DoNotOptimize(data.FitColourRangeToView());
}
BENCHMARK(BM_FitColourRangeToView1M)->Unit(benchmark::kMillisecond);

// What a load of a million soundings does after reading them: the ranges,
// the view and the depths' colour range.
void BM_FitDataForImage1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  data.FOptions = TScanTrackOptions{};
  for (auto _ : state) data.FitDataForImage(1920, 1080);
}
BENCHMARK(BM_FitDataForImage1M)->Unit(benchmark::kMillisecond);

// Every pixel of a surface at the finest level: one level at the 3 m side,
// stopped after a few iterations (the drawing cost does not depend on how far
// the fit went).
void BM_RedrawModelFullHD(benchmark::State& state) {
  TScanTrackData& data = Survey();
  data.FOptions = TScanTrackOptions{};
  data.FOptions.FModelInitSquareMult = 1;
  data.FOptions.FModelUseMaxFilledDist = false;  // every pixel shows the surface
  int iterations = 0;
  data.ComputeModel([&](double) { return ++iterations >= 5; });
  data.FOptions.DrawModelMode = dmmDrawModel;
  for (auto _ : state) data.RedrawModelOnBitmap();
  state.counters["nodes"] = data.FModel->FPXCount * data.FModel->FPYCount;
}
BENCHMARK(BM_RedrawModelFullHD)->Unit(benchmark::kMillisecond);

}  // namespace

// The map to print of a 1000 x 700 node surface with isobaths every metre,
// labelled: an A4 page at 150 dpi as PNG, and as PDF.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "BenchLakeSurface.h"
#include "PrintMap_u.h"

namespace {

// The surface with the generated survey's soundings (the view and the foot
// line need them), shown as the model with 1 m isobaths.
TScanTrackData& Survey() {
  static const std::unique_ptr<TScanTrackData> data = [] {
    std::unique_ptr<TScanTrackData> survey = MakeBenchLakeSurface();
    for (const TGenTrack& track : GenerateLakeSurvey(TSurveyGenOptions{40000, 20, 1}))
      for (const TGenSounding& s : track.Soundings)
        survey->FTrackRecs.Add(TOriginalTrackRec{s.Longitude, s.Latitude, s.Depth, 0, false});
    survey->DetermineCurRangesAndAveVals();
    survey->FOptions.DrawModelMode = dmmDrawModel;
    survey->FOptions.DrawIsobaths = true;
    survey->FOptions.IsobathStep = 1;
    survey->FCoordToPixelsRecount.ColValRecountRec.SetIntervals(0, 25);
    return survey;
  }();
  return *data;
}

void BM_PrintMap(benchmark::State& state, const char* extension) {
  TScanTrackData& data = Survey();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(getpid()) + extension)).string();
  TPrintMapSettings settings;
  settings.Date = "2024-07-15";
  size_t labels = 0;
  for (auto _ : state) labels = SavePrintMap(data, settings, file).IsobathLabels.size();
  state.counters["labels"] = double(labels);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}

void BM_PrintMapA4_150dpi(benchmark::State& state) { BM_PrintMap(state, ".png"); }
BENCHMARK(BM_PrintMapA4_150dpi)->Unit(benchmark::kMillisecond);

void BM_PrintMapA4_150dpi_Pdf(benchmark::State& state) { BM_PrintMap(state, ".pdf"); }
BENCHMARK(BM_PrintMapA4_150dpi_Pdf)->Unit(benchmark::kMillisecond);

}  // namespace

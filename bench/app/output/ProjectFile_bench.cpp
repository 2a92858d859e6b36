// The project file of a season's work: 1,000,000 soundings with times in 100
// tracks and a fitted 1000 x 700 surface, saved whole and opened again; and
// the copy a recovery write takes on the window's thread before it writes
// beside it (the time the window stops for).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "BenchLakeSurface.h"
#include "GeneratedSurvey.h"
#include "ProjectFile_u.h"

namespace {

TScanTrackData& Survey() {
  static const std::unique_ptr<TScanTrackData> data = [] {
    std::unique_ptr<TScanTrackData> d = MakeBenchLakeSurface();
    AddGeneratedSurvey(*d, TSurveyGenOptions{1000000, 100, 1});
    d->DetermineCurRangesAndAveVals();
    // The surface holds the points it was fitted to, as after a fit.
    TRiAnyStandardArray<TXYVYpoint> points;
    points.InitAndSetCount(d->FTrackRecs.FCount);
    for (int32_t k = 0; k < d->FTrackRecs.FCount; ++k) {
      const TBasicTrackRec p = d->GetBasTrackRec(k);
      points.FItems[k] = TXYVYpoint{p.x, p.y, p.Depthm};
    }
    d->FModel->AttachData(points);
    points.Finalize();
    return d;
  }();
  return *data;
}

std::string ProjectFileName() {
  return (std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(getpid()) + ".lvproj")).string();
}

void BM_SaveProject1M(benchmark::State& state) {
  const TScanTrackData& data = Survey();
  const std::string file = ProjectFileName();
  for (auto _ : state) SaveProject(data, {}, file);
  state.counters["megabytes"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveProject1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the window takes it every few minutes: into the memory of the copy before.
void BM_ProjectSnapshot1M(benchmark::State& state) {
  const TScanTrackData& data = Survey();
  const std::shared_ptr<TProjectSnapshot> snapshot = MakeProjectSnapshot();
  FillProjectSnapshot(*snapshot, data, {});
  for (auto _ : state) FillProjectSnapshot(*snapshot, data, {});
}
BENCHMARK(BM_ProjectSnapshot1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenProject1M(benchmark::State& state) {
  const std::string file = ProjectFileName();
  SaveProject(Survey(), {}, file);
  TScanTrackData opened;
  for (auto _ : state) OpenProject(opened, file);
  state.counters["soundings"] = opened.FTrackRecs.FCount;
  std::filesystem::remove(file);
}
BENCHMARK(BM_OpenProject1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

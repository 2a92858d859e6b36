#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "History_u.h"
#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"

namespace {

// A generated survey of 1,000,000 soundings in 100 tracks, written once as
// .acu files and as one .csv file into a temporary folder.
class TBenchSurvey {
public:
  TBenchSurvey() {
    std::random_device rd;
    FDir = std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(rd()));
    const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{1000000, 100, 11});
    WriteAcuFolder(tracks, AcuDir());
    WriteCsvFile(tracks, CsvFile());
    FAcuFiles = GetFilesInDir(AcuDir(), "*.acu", false);
  }
  ~TBenchSurvey() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::string AcuDir() const { return (FDir / "acu").string(); }
  std::string CsvFile() const { return (FDir / "survey.csv").string(); }
  std::string OutFile() const { return (FDir / "out.csv").string(); }
  const std::vector<std::string>& AcuFiles() const { return FAcuFiles; }

private:
  std::filesystem::path FDir;
  std::vector<std::string> FAcuFiles;
};

const TBenchSurvey& Survey() {
  static TBenchSurvey survey;
  return survey;
}

void BM_LoadAcu1M(benchmark::State& state) {
  const auto& files = Survey().AcuFiles();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      state.ResumeTiming();
      data.LoadFromFilesACU(files);
      benchmark::DoNotOptimize(data.FTrackRecs.FCount);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_LoadAcu1M)->Unit(benchmark::kMillisecond);

void BM_LoadCsv1M(benchmark::State& state) {
  const std::string file = Survey().CsvFile();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      state.ResumeTiming();
      data.LoadFromFileCSV(file);
      benchmark::DoNotOptimize(data.FTrackRecs.FCount);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_LoadCsv1M)->Unit(benchmark::kMillisecond);

// A damaged export: 64 MB of one line without a line end.
void BM_LoadCsvLongLine64MB(benchmark::State& state) {
  const std::string file = Survey().OutFile() + ".line";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, '7');
    for (int i = 0; i < 64; ++i) out << block;
  }
  for (auto _ : state) {
    TScanTrackData data;
    data.LoadFromFileCSV(file);
    benchmark::DoNotOptimize(data.FTrackRecs.FCount);
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * (int64_t(64) << 20));
}
BENCHMARK(BM_LoadCsvLongLine64MB)->Unit(benchmark::kMillisecond);

void BM_SaveCsv1M(benchmark::State& state) {
  TScanTrackData data;
  data.LoadFromFilesACU(Survey().AcuFiles());
  for (auto _ : state) data.SaveTracksToCsv(Survey().OutFile());
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SaveCsv1M)->Unit(benchmark::kMillisecond);

void BM_RemoveHalfSelected1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      data.LoadFromFilesACU(Survey().AcuFiles());
      data.DetermineCurRangesAndAveVals();
      for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 2) data.FTrackRecs.FItems[k].Selected = true;
      state.ResumeTiming();
      data.RemoveSelectedPoints();
      benchmark::DoNotOptimize(data.FTrackRecs.FCount);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveHalfSelected1M)->Unit(benchmark::kMillisecond);

// The undo of removing every other sounding of 1,000,000; each undo is
// followed by an untimed redo.
void BM_Undo1M_RemoveHalf(benchmark::State& state) {
  TScanTrackData data;
  data.LoadFromFilesACU(Survey().AcuFiles());
  data.DetermineCurRangesAndAveVals();
  for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 2) data.FTrackRecs.FItems[k].Selected = true;
  data.RemoveSelectedPoints();
  for (auto _ : state) {
    data.FHistory->Undo();
    benchmark::DoNotOptimize(data.FTrackRecs.FCount);
    state.PauseTiming();
    data.FHistory->Redo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Undo1M_RemoveHalf)->Unit(benchmark::kMillisecond);

void BM_Reliability1M(benchmark::State& state) {
  TScanTrackData data;
  data.LoadFromFilesACU(Survey().AcuFiles());
  data.DetermineCurRangesAndAveVals();
  for (auto _ : state) data.DetermineReliability();
}
BENCHMARK(BM_Reliability1M)->Unit(benchmark::kMillisecond);

}  // namespace

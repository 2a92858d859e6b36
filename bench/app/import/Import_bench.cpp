// The import of echo-sounder logs from generated files in a temporary folder
// (written once, so that they are in the page cache as a log just copied from
// a card is). Besides the time, each benchmark reports the import's peak
// resident memory beyond the soundings' own arrays (extra_MB), measured once
// before the timed runs from the kernel's high-water mark.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "LogImport_u.h"
#include "LogWriter_u.h"
#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"

namespace {

constexpr double CStartTime = 1685613600;  // 2023-06-01T10:00:00Z
constexpr int64_t CMillion = 1000000;

class TBenchFolder {
public:
  TBenchFolder() {
    std::random_device rd;
    FDir = std::filesystem::temp_directory_path() / ("lotvane_import_bench_" + std::to_string(rd()));
    std::filesystem::create_directories(FDir);
  }
  ~TBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  std::string File(const std::string& name) const { return (FDir / name).string(); }

private:
  std::filesystem::path FDir;
};

const TBenchFolder& Folder() {
  static TBenchFolder folder;
  return folder;
}

const std::vector<TLogSounding>& MillionSoundings() {
  static const auto soundings = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{CMillion, 100, 11}), CStartTime);
  return soundings;
}

// 256 MB of a chart plotter's log: two channels, 1 KB of echo samples a frame.
const std::string& Sl2File() {
  static const std::string file = [] {
    const size_t frameBytes = 144 + 1024;
    const int64_t pings = ((int64_t(256) << 20) - 8) / static_cast<int64_t>(2 * frameBytes);
    const std::string name = Folder().File("chart.sl2");
    WriteSlLog(name, LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{pings, 20, 5}), CStartTime),
               TSlWriteOptions{2, {0, 2}, 1024});
    return name;
  }();
  return file;
}

const std::string& NmeaFile() {
  static const std::string file = [] {
    const std::string name = Folder().File("sounder.nmea");
    WriteNmeaLog(name, MillionSoundings());
    return name;
  }();
  return file;
}

const std::string& DelimitedFile() {
  static const std::string file = [] {
    const std::string name = Folder().File("export.csv");
    WriteDelimitedLog(name, MillionSoundings(), ',', true);
    return name;
  }();
  return file;
}

const std::string& GpxFile() {
  static const std::string file = [] {
    const std::string name = Folder().File("track.gpx");
    WriteGpxLog(name, MillionSoundings());
    return name;
  }();
  return file;
}

// A line of /proc/self/status in kB.
int64_t StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
  return -1;
}

// The import's peak resident memory beyond what the survey's soundings and
// their extras take, in MB: the kernel's high-water mark is reset to the
// resident memory of now (clear_refs 5) just before the import.
double ExtraPeakMB(const std::string& file) {
  TScanTrackData data;
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = StatusKb("VmRSS:");
  ImportLogFiles(data, {file}, TLogImportOptions{});
  const int64_t peak = StatusKb("VmHWM:");
  const double arrays = static_cast<double>(data.FTrackRecs.FCount) * (sizeof(TOriginalTrackRec) + sizeof(TSoundingExtra));
  return (static_cast<double>(peak - before) * 1024 - arrays) / (1 << 20);
}

void BenchImport(benchmark::State& state, const std::string& file) {
  const double extra = ExtraPeakMB(file);
  int64_t soundings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      state.ResumeTiming();
      const TLogImportResult result = ImportLogFiles(data, {file}, TLogImportOptions{});
      benchmark::DoNotOptimize(result.Files.data());
      soundings = data.FTrackRecs.FCount;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["soundings"] = static_cast<double>(soundings);
  state.counters["extra_MB"] = extra;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}

void BM_ImportSl2_256MB(benchmark::State& state) { BenchImport(state, Sl2File()); }
BENCHMARK(BM_ImportSl2_256MB)->Unit(benchmark::kMillisecond);

void BM_ImportNmea1M(benchmark::State& state) { BenchImport(state, NmeaFile()); }
BENCHMARK(BM_ImportNmea1M)->Unit(benchmark::kMillisecond);

// The same log again into a survey that holds it already: a million
// soundings taken in from the survey and a million compared and left out.
void BM_ImportNmea1MAgain(benchmark::State& state) {
  int64_t duplicates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      TScanTrackData data;
      ImportLogFiles(data, {NmeaFile()}, TLogImportOptions{});
      state.ResumeTiming();
      const TLogImportResult result = ImportLogFiles(data, {NmeaFile()}, TLogImportOptions{});
      duplicates = result.Files[0].Skipped.Duplicates;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_ImportNmea1MAgain)->Unit(benchmark::kMillisecond);

void BM_ImportDelimited1M(benchmark::State& state) { BenchImport(state, DelimitedFile()); }
BENCHMARK(BM_ImportDelimited1M)->Unit(benchmark::kMillisecond);

void BM_ImportGpx1M(benchmark::State& state) { BenchImport(state, GpxFile()); }
BENCHMARK(BM_ImportGpx1M)->Unit(benchmark::kMillisecond);

}  // namespace

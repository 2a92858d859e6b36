// The maps for the water from the 1000 x 700 node surface: the isobaths at
// 1 m as GPX tracks, the KMZ super-overlay and the MBTiles down to the grid's
// own zoom level.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "BenchLakeSurface.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "TiledMaps_u.h"

namespace {

TScanTrackData& Surface() {
  static const std::unique_ptr<TScanTrackData> data = MakeBenchLakeSurface();
  return *data;
}

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(getpid()) + "_" + name)).string();
}

TTiledMapStyle Style() {
  TTiledMapStyle style;
  style.Colours.SetStandMap();
  style.IsobathStep = 1;
  return style;
}

void BM_SaveIsobathsGpx(benchmark::State& state) {
  TScanTrackData& data = Surface();
  const std::string file = TempFile("isobaths.gpx");
  TIsobathsSaved saved;
  for (auto _ : state) saved = SaveIsobaths(data, file, 1);
  state.counters["tracks"] = saved.Lines;
  state.counters["points"] = double(saved.Points);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveIsobathsGpx)->Unit(benchmark::kMillisecond);

void BM_SaveKmz1000x700(benchmark::State& state) {
  TScanTrackData& data = Surface();
  const std::string file = TempFile("map.kmz");
  for (auto _ : state) SaveSurfaceAsKmz(data, Style(), file);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveKmz1000x700)->Unit(benchmark::kMillisecond);

void BM_SaveMbtiles1000x700(benchmark::State& state) {
  TScanTrackData& data = Surface();
  const std::string file = TempFile("map.mbtiles");
  TMbtilesSaved saved;
  for (auto _ : state) saved = SaveSurfaceAsMbtiles(data, Style(), file);
  state.counters["max_zoom"] = saved.MaxZoom;
  state.counters["pixels"] = double(saved.Width) * saved.Height;
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveMbtiles1000x700)->Unit(benchmark::kMillisecond);

}  // namespace

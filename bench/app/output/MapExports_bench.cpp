// The maps for the water from the 1000 x 700 node surface: the isobaths at
// 1 m as GPX tracks, the KMZ super-overlay, the MBTiles down to the grid's
// own zoom level, and the Garmin map that mkgmap compiles (its Java start-up
// included; skipped without mkgmap).
#include <benchmark/benchmark.h>


#include "BenchLakeSurface.h"
#include "GarminMap_u.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "TiledMaps_u.h"

namespace {

// Standard map colours with isobaths every metre. The style is built anew on each call, so where
// it is called inside a timed loop, its construction is timed too.
TTiledMapStyle Style() {
  TTiledMapStyle style;
  style.Colours.SetStandMap();
  style.IsobathStep = 1;
  return style;
}

void BM_SaveIsobathsGpx(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  const std::string file = BenchTempFile("isobaths.gpx");
  TIsobathsSaved saved;
  // saved is overwritten on every iteration, so the counters report the last run.
  for (auto _ : state) saved = SaveIsobaths(data, file, 1);
  state.counters["tracks"] = saved.Lines;
  state.counters["points"] = double(saved.Points);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveIsobathsGpx)->Unit(benchmark::kMillisecond);

void BM_SaveKmz1000x700(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  const std::string file = BenchTempFile("map.kmz");
  // Style() is evaluated on each iteration, inside the timed region.
  for (auto _ : state) SaveSurfaceAsKmz(data, Style(), file);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveKmz1000x700)->Unit(benchmark::kMillisecond);

void BM_SaveMbtiles1000x700(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  const std::string file = BenchTempFile("map.mbtiles");
  TMbtilesSaved saved;
  for (auto _ : state) saved = SaveSurfaceAsMbtiles(data, Style(), file);
  state.counters["max_zoom"] = saved.MaxZoom;
  // The product is taken in double, so a large tile set cannot wrap in integer arithmetic.
  state.counters["pixels"] = double(saved.Width) * saved.Height;
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveMbtiles1000x700)->Unit(benchmark::kMillisecond);

void BM_SaveGarmin1000x700(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  // The compiler check runs before any timing; on EBaseError the benchmark is marked skipped with
  // its message and no file is written.
  try {
    CheckGarminCompiler();
  } catch (const EBaseError& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::string file = BenchTempFile("gmapsupp.img");
  TGarminMapOptions options;
  options.IsobathStep = 1;
  TGarminMapSaved saved;
  for (auto _ : state) saved = SaveGarminMap(data, options, file);
  state.counters["contours"] = saved.Source.Contours;
  state.counters["points"] = double(saved.Source.Points);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
// Held to three iterations, each one including mkgmap's Java start-up.
BENCHMARK(BM_SaveGarmin1000x700)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

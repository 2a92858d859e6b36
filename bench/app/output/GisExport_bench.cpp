// The surface for GIS on a 1000 x 700 node grid: the GeoTIFF, the isobaths at
// 1 m, their files, and drawing them over a 1920 x 1080 map once computed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "BenchLakeSurface.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"

namespace {

void BM_SaveGeoTiff1000x700(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  const std::string file = BenchTempFile("depth.tif");
  for (auto _ : state) SaveSurfaceAsGeoTiff(data, file);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveGeoTiff1000x700)->Unit(benchmark::kMillisecond);

void BM_ComputeIsobaths1m1000x700(benchmark::State& state) {
  const TLinearTrianlesPlaneUnpackedModel& model = *BenchLakeSurface().FModel;
  size_t lines = 0, vertices = 0;
  for (auto _ : state) {
    const std::vector<TIsobathLine> isobaths = ComputeIsobaths(model, 1);
    lines = isobaths.size();
    vertices = 0;
    for (const TIsobathLine& line : isobaths) vertices += line.Points.size();
  }
  state.counters["lines"] = double(lines);
  state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_ComputeIsobaths1m1000x700)->Unit(benchmark::kMillisecond);

// Computed once before timing: what a redraw costs, the check that the
// surface and the interval are unchanged included.
void BM_DrawIsobaths1mFullHD(benchmark::State& state) {
  TScanTrackData& data = BenchLakeSurface();
  data.FOptions.IsobathStep = 1;
  data.FBitmap->FillAll(WhiteIntColor);
  data.DrawIsobathsOnBitmap();
  for (auto _ : state) data.DrawIsobathsOnBitmap();
  state.counters["computed"] = data.FIsobaths.ComputeCount();
}
BENCHMARK(BM_DrawIsobaths1mFullHD)->Unit(benchmark::kMillisecond);

void BM_SaveIsobaths1m(benchmark::State& state, const char* extension) {
  TScanTrackData& data = BenchLakeSurface();
  const std::string file = BenchTempFile(std::string("isobaths") + extension);
  for (auto _ : state) SaveIsobaths(data, file, 1);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK_CAPTURE(BM_SaveIsobaths1m, gpkg, ".gpkg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveIsobaths1m, geojson, ".geojson")->Unit(benchmark::kMillisecond);

}  // namespace

// The surface for GIS on a 1000 x 700 node grid: the GeoTIFF, the isobaths at
// 1 m, their files, and drawing them over a 1920 x 1080 map once computed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"

namespace {

constexpr int32_t CNodesX = 1000;
constexpr int32_t CNodesY = 700;
constexpr double CSquare = 1.5;  // the generated lake, 1.5 x 1 km, fills the grid

// A reproducible centimetre of roughness, as a fit leaves on a flat bottom.
double Roughness(int32_t i, int32_t j) {
  uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return (double(h % 2001) / 1000 - 1) * 0.01;
}

// The generated basin on the grid, visible only inside the shore (the
// empty zones of a real survey); north up as in the program's plane frame.
std::unique_ptr<TScanTrackData> MakeSurface() {
  auto data = std::make_unique<TScanTrackData>();
  TLinearTrianlesPlaneUnpackedModel& model = *data->FModel;
  model.SetCount(CNodesX, CNodesY);
  model.SetPSqLen(CSquare);
  model.FPXBeg = std::cos(60.1 * M_PI / 180) * 110600 * 30.1 - CNodesX / 2 * CSquare;
  model.FPYBeg = -110600 * 60.1 - CNodesY / 2 * CSquare;
  for (int32_t j = 0; j < CNodesY; ++j)
    for (int32_t i = 0; i < CNodesX; ++i) {
      const double depth = LakeDepthAt((i - CNodesX / 2) * CSquare, (CNodesY / 2 - j) * CSquare);
      TModelPointRec& node = model.Node(i, j);
      node.val = depth + Roughness(i, j);
      node.visible = depth > 2;
    }
  model.FHasData = true;
  data->FModelFrameAveLat = 60.1;
  data->UpdateBitmapSize(1920, 1080);
  TStandardCoordRecountRec& view = data->FCoordToPixelsRecount.CoordRec;
  view.XYK = std::min(1920 / (CNodesX * CSquare), 1080 / (CNodesY * CSquare));
  view.XAdd = 960 - (model.FPXBeg + CNodesX * CSquare / 2) * view.XYK;
  view.YAdd = 540 - (model.FPYBeg + CNodesY * CSquare / 2) * view.XYK;
  return data;
}

TScanTrackData& Surface() {
  static const std::unique_ptr<TScanTrackData> data = MakeSurface();
  return *data;
}

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(getpid()) + "_" + name)).string();
}

void BM_SaveGeoTiff1000x700(benchmark::State& state) {
  TScanTrackData& data = Surface();
  const std::string file = TempFile("depth.tif");
  for (auto _ : state) SaveSurfaceAsGeoTiff(data, file);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveGeoTiff1000x700)->Unit(benchmark::kMillisecond);

void BM_ComputeIsobaths1m1000x700(benchmark::State& state) {
  const TLinearTrianlesPlaneUnpackedModel& model = *Surface().FModel;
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
  TScanTrackData& data = Surface();
  data.FOptions.IsobathStep = 1;
  data.FBitmap->FillAll(WhiteIntColor);
  data.DrawIsobathsOnBitmap();
  for (auto _ : state) data.DrawIsobathsOnBitmap();
  state.counters["computed"] = data.FIsobaths.ComputeCount();
}
BENCHMARK(BM_DrawIsobaths1mFullHD)->Unit(benchmark::kMillisecond);

void BM_SaveIsobaths1m(benchmark::State& state, const char* extension) {
  TScanTrackData& data = Surface();
  const std::string file = TempFile(std::string("isobaths") + extension);
  for (auto _ : state) SaveIsobaths(data, file, 1);
  state.counters["bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK_CAPTURE(BM_SaveIsobaths1m, gpkg, ".gpkg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveIsobaths1m, geojson, ".geojson")->Unit(benchmark::kMillisecond);

}  // namespace

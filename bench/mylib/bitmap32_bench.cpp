#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "GeneralHelpers_u.h"
#include "bitmap32_u.h"

namespace {

constexpr int FullHDWidth = 1920;
constexpr int FullHDHeight = 1080;

struct TPoint {
  int32_t x, y;
};

// Positions spread over the raster and a little beyond, as zoomed soundings are.
std::vector<TPoint> RandomPoints(size_t count) {
  RandSeed(11);
  std::vector<TPoint> points(count);
  for (auto& p : points)
    p = {static_cast<int32_t>(Random() * (FullHDWidth + 40)) - 20,
         static_cast<int32_t>(Random() * (FullHDHeight + 40)) - 20};
  return points;
}

// A map-like picture: the depth model's smooth colours, soundings and tracks.
void DrawMapLikePicture(TBitmap32& bmp) {
  TExtendedColorMapRec map;
  map.SetStandMap();
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x)
      bmp.fRows[y][x] = map.GetColorFromRange(0.5 + 0.25 * std::sin(x * 0.01) + 0.25 * std::cos(y * 0.013));
  const std::vector<TPoint> points = RandomPoints(20000);
  for (const TPoint& p : points) bmp.PutSquare(p.x, p.y, 5, map.GetColorFromRange(p.x / double(FullHDWidth)));
  for (size_t i = 1; i < 2000; ++i) bmp.PutSimpleLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, 1, 0);
}

void BM_SaveJpegFullHD(benchmark::State& state) {
  TBitmap32 bmp;
  bmp.SetSize(FullHDWidth, FullHDHeight);
  DrawMapLikePicture(bmp);
  const std::string filename =
      (std::filesystem::temp_directory_path() / ("bench_bitmap32_" + std::to_string(getpid()) + ".jpg")).string();
  for (auto _ : state) SaveToJPGFile(bmp, filename);
  state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(filename)) / 1024;
  std::filesystem::remove(filename);
}
BENCHMARK(BM_SaveJpegFullHD)->Unit(benchmark::kMillisecond);

void BM_PutSquare1M(benchmark::State& state) {
  TBitmap32 bmp;
  bmp.SetSize(FullHDWidth, FullHDHeight);
  const std::vector<TPoint> points = RandomPoints(1000000);
  for (auto _ : state) {
    for (const TPoint& p : points) bmp.PutSquare(p.x, p.y, 5, 0x00FF00);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_PutSquare1M)->Unit(benchmark::kMillisecond);

void BM_PutSimpleSphere100k(benchmark::State& state) {
  TBitmap32 bmp;
  bmp.SetSize(FullHDWidth, FullHDHeight);
  const std::vector<TPoint> points = RandomPoints(100000);
  for (auto _ : state) {
    for (const TPoint& p : points) bmp.PutSimpleSphere(p.x + 0.3, p.y - 0.2, 4, 0x0000FF);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_PutSimpleSphere100k)->Unit(benchmark::kMillisecond);

void BM_FillAllFullHD(benchmark::State& state) {
  TBitmap32 bmp;
  bmp.SetSize(FullHDWidth, FullHDHeight);
  for (auto _ : state) {
    bmp.FillAll(WhiteIntColor);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FullHDWidth * FullHDHeight * 4);
}
BENCHMARK(BM_FillAllFullHD)->Unit(benchmark::kMicrosecond);

// Track lines between neighbouring soundings: up to 20 pixels in every
// direction, some partly outside, and one in a thousand from a far-off point.
void BM_PutSimpleLine100k(benchmark::State& state) {
  TBitmap32 bmp;
  bmp.SetSize(FullHDWidth, FullHDHeight);
  const std::vector<TPoint> starts = RandomPoints(100000);
  std::vector<TPoint> ends = RandomPoints(100000);
  for (size_t i = 0; i < ends.size(); ++i)
    ends[i] = i % 1000 == 0
                  ? TPoint{-2000000000, 1999999999}
                  : TPoint{starts[i].x + (ends[i].x + 20) % 41 - 20, starts[i].y + (ends[i].y + 20) % 41 - 20};
  for (auto _ : state) {
    for (size_t i = 0; i < starts.size(); ++i) bmp.PutSimpleLine(starts[i].x, starts[i].y, ends[i].x, ends[i].y, 1, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(starts.size()));
}
BENCHMARK(BM_PutSimpleLine100k)->Unit(benchmark::kMillisecond);

}  // namespace

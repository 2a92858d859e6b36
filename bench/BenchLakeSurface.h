// The generated lake on a 1000 x 700 node grid with a 1.5 m square (it fills
// the grid), visible only inside the shore as the empty zones of a real
// survey leave it, with a centimetre of roughness as a fit leaves on a flat
// bottom; north up as in the program's plane frame, and a view of it on a
// 1920 x 1080 raster.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"

constexpr int32_t CBenchNodesX = 1000;
constexpr int32_t CBenchNodesY = 700;
constexpr double CBenchSquare = 1.5;

// A reproducible centimetre of roughness.
inline double BenchRoughness(int32_t i, int32_t j) {
  uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull ^ uint64_t(j) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return (double(h % 2001) / 1000 - 1) * 0.01;
}

inline std::unique_ptr<TScanTrackData> MakeBenchLakeSurface() {
  auto data = std::make_unique<TScanTrackData>();
  TLinearTrianlesPlaneUnpackedModel& model = *data->FModel;
  model.SetCount(CBenchNodesX, CBenchNodesY);
  model.SetPSqLen(CBenchSquare);
  model.FPXBeg = std::cos(60.1 * M_PI / 180) * 110600 * 30.1 - CBenchNodesX / 2 * CBenchSquare;
  model.FPYBeg = -110600 * 60.1 - CBenchNodesY / 2 * CBenchSquare;
  for (int32_t j = 0; j < CBenchNodesY; ++j)
    for (int32_t i = 0; i < CBenchNodesX; ++i) {
      const double depth = LakeDepthAt((i - CBenchNodesX / 2) * CBenchSquare, (CBenchNodesY / 2 - j) * CBenchSquare);
      TModelPointRec& node = model.Node(i, j);
      node.val = depth + BenchRoughness(i, j);
      node.visible = depth > 2;
    }
  model.FHasData = true;
  data->FModelFrameAveLat = 60.1;
  data->UpdateBitmapSize(1920, 1080);
  TStandardCoordRecountRec& view = data->FCoordToPixelsRecount.CoordRec;
  view.XYK = std::min(1920 / (CBenchNodesX * CBenchSquare), 1080 / (CBenchNodesY * CBenchSquare));
  view.XAdd = 960 - (model.FPXBeg + CBenchNodesX * CBenchSquare / 2) * view.XYK;
  view.YAdd = 540 - (model.FPYBeg + CBenchNodesY * CBenchSquare / 2) * view.XYK;
  return data;
}

// The surface above, made once for every benchmark of a program.
inline TScanTrackData& BenchLakeSurface() {
  static const std::unique_ptr<TScanTrackData> data = MakeBenchLakeSurface();
  return *data;
}

// A file of the benchmark's own in the temporary folder.
inline std::string BenchTempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("lotvane_bench_" + std::to_string(getpid()) + "_" + name)).string();
}

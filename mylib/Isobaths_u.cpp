#include "Isobaths_u.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <memory>

#include <gdal_alg.h>

#include "GdalSession_u.h"

namespace {

// The contour generator's value at a node that is not visible.
constexpr double CNoDataDepth = -9999;

// GDAL's level k · step, rounded to 12 significant digits: 3 × 0.7 is the
// depth 2.1, not 2.0999999999999996, in a GIS's labels.
double TidyLevel(double level) {
  char buf[32];
  const auto written = std::to_chars(buf, buf + sizeof buf, level, std::chars_format::general, 12);
  double tidy = level;
  std::from_chars(buf, written.ptr, tidy);
  return tidy;
}

bool HasSurface(const TLinearTrianlesPlaneUnpackedModel& model) {
  return model.FHasData && model.FPXCount > 0 && model.FPYCount > 0;
}

bool SquareVisible(const TLinearTrianlesPlaneUnpackedModel& model, int32_t i, int32_t j) {
  return model.Node(i, j).visible && model.Node(i + 1, j).visible && model.Node(i, j + 1).visible &&
         model.Node(i + 1, j + 1).visible;
}

// Receives GDAL's contour lines (in pixel coordinates, node (i, j) at
// (i + 0.5, j + 0.5)) and keeps their parts over fully visible squares.
struct TContourCollector {
  const TLinearTrianlesPlaneUnpackedModel& Model;
  std::vector<TIsobathLine>& Lines;
  // The node of the raster GDAL was fed as its pixel (0, 0).
  int32_t I0 = 0, J0 = 0;

  struct TSquare {
    int32_t i = 0, j = 0;
  };

  // The segment from vertex a to vertex b lies inside one square, between two
  // of its sides; its midpoint tells which. False when that square is not
  // fully visible or lies in GDAL's half-node border around the grid.
  bool SegmentSquare(const double* px, const double* py, int a, int b, TSquare& square) const {
    const double mx = (px[a] + px[b]) / 2 - 0.5, my = (py[a] + py[b]) / 2 - 0.5;
    if (!(mx > 0 && my > 0)) return false;
    const double fi = std::floor(mx) + I0, fj = std::floor(my) + J0;
    if (fi > Model.FPXCount - 2 || fj > Model.FPYCount - 2) return false;
    square = TSquare{static_cast<int32_t>(fi), static_cast<int32_t>(fj)};
    return SquareVisible(Model, square.i, square.j);
  }

  // Where the level crosses the side of `square` from node `first` to node
  // `first` + 1 along one axis, in grid units; the nearer node when it does
  // not (GDAL's vertex then lies on a node that is within 1e-6 m of the level).
  static double Crossing(double level, double along, int32_t first, double a, double b) {
    if (a != b && (a - level) * (b - level) <= 0) return first + (level - a) / (b - a);
    return along - first < 0.5 ? first : first + 1;
  }

  // GDAL raises node values that lie within 1e-6 m of a level by 1e-6 m and
  // places vertices by the raised values; a vertex is moved along its grid
  // side to where the level crosses our surface, so that it lies on its depth.
  TVect2d Snap(double level, double px, double py, const TSquare& square) const {
    double gi = px - 0.5 + I0, gj = py - 0.5 + J0;  // GDAL's vertices keep the node coordinate exact
    const bool onColumn = gi == std::floor(gi), onRow = gj == std::floor(gj);
    if (onRow && !onColumn) {
      const auto row = static_cast<int32_t>(gj);
      gi = Crossing(level, gi, square.i, Model.Node(square.i, row).val, Model.Node(square.i + 1, row).val);
    } else if (onColumn && !onRow) {
      const auto column = static_cast<int32_t>(gi);
      gj = Crossing(level, gj, square.j, Model.Node(column, square.j).val, Model.Node(column, square.j + 1).val);
    }
    return TVect2d{Model.FPXBeg + gi * Model.FPSqLen, Model.FPYBeg + gj * Model.FPSqLen};
  }

  void Add(double gdallevel, const double* px, const double* py, int n) {
    if (n < 2) return;
    const double level = TidyLevel(gdallevel);
    // A closed line that must be cut starts after its first dropped segment,
    // so that the part running through its start stays one line.
    const bool closed = px[0] == px[n - 1] && py[0] == py[n - 1];
    const int segments = n - 1;
    int start = 0;
    TSquare square;
    if (closed) {
      while (start < segments && SegmentSquare(px, py, start, start + 1, square)) ++start;
      start = start == segments ? 0 : start + 1;
    }
    const auto vertex = [&](int k) { return closed ? k % segments : k; };
    TIsobathLine* current = nullptr;
    for (int s = 0; s < segments; ++s) {
      const int a = vertex(start + s), b = vertex(start + s + 1);
      if (!SegmentSquare(px, py, a, b, square)) {
        EndLine(current);
        continue;
      }
      if (current == nullptr) {
        current = &Lines.emplace_back();
        current->Depth = level;
        AddPoint(*current, Snap(level, px[a], py[a], square));
      }
      AddPoint(*current, Snap(level, px[b], py[b], square));
    }
    EndLine(current);
  }

  // Two vertices snapped onto the same node make one.
  static void AddPoint(TIsobathLine& line, const TVect2d& p) {
    if (line.Points.empty()) {
      line.Begx = line.Lastx = p.x;
      line.Begy = line.Lasty = p.y;
    } else if (line.Points.back().x == p.x && line.Points.back().y == p.y) {
      return;
    }
    line.Begx = std::min(line.Begx, p.x);
    line.Lastx = std::max(line.Lastx, p.x);
    line.Begy = std::min(line.Begy, p.y);
    line.Lasty = std::max(line.Lasty, p.y);
    line.Points.push_back(p);
  }

  // A line that shrank to one point is no line.
  void EndLine(TIsobathLine*& current) {
    if (current != nullptr && current->Points.size() < 2) Lines.pop_back();
    current = nullptr;
  }

  static CPLErr Write(double level, int n, double* px, double* py, void* self) {
    static_cast<TContourCollector*>(self)->Add(level, px, py, n);
    return CE_None;
  }
};

struct TContourGeneratorCloser {
  void operator()(void* generator) const { GDAL_CG_Destroy(generator); }
};

}  // namespace

bool IsobathStepValid(double step) { return step > 0 && std::isfinite(step); }

void CheckIsobathStep(double step) {
  if (!IsobathStepValid(step))
    throw EBaseError("The isobath interval must be a positive number of metres, not " + FloatToStr(step));
}

std::vector<TIsobathLine> ComputeIsobaths(const TLinearTrianlesPlaneUnpackedModel& model, double step) {
  CheckIsobathStep(step);
  std::vector<TIsobathLine> lines;
  if (!HasSurface(model) || model.FPXCount < 2 || model.FPYCount < 2) return lines;
  // The depths shown, and the box of the nodes that show them: a tiled
  // surface is contoured over that box only.
  double lo = INFINITY, hi = -INFINITY;
  int32_t i0 = INT32_MAX, i1 = -1, j0 = INT32_MAX, j1 = -1;
  model.ForEachHeldNode([&](int32_t i, int32_t j) {
    const TModelPointRec& node = model.Node(i, j);
    if (!node.visible || !std::isfinite(node.val)) return;
    lo = std::min(lo, node.val);
    hi = std::max(hi, node.val);
    i0 = std::min(i0, i), i1 = std::max(i1, i), j0 = std::min(j0, j), j1 = std::max(j1, j);
  });
  if (lo > hi) return lines;
  const double levels = std::floor(hi / step) - std::ceil(lo / step) + 1;
  if (levels > CMaxIsobathLevels)
    throw EBaseError("An isobath interval of " + FloatToStr(step) + " m gives more than " +
                     std::to_string(CMaxIsobathLevels) + " isobaths between " + FloatToStr(lo) + " and " +
                     FloatToStr(hi) + " m");
  if (!model.Tiled()) {
    i0 = j0 = 0;
    i1 = model.FPXCount - 1;
    j1 = model.FPYCount - 1;
  }

  TContourCollector collector{model, lines, i0, j0};
  {
    const TGdalSession session;
    const int32_t width = i1 - i0 + 1, height = j1 - j0 + 1;
    const std::unique_ptr<void, TContourGeneratorCloser> generator(
        GDAL_CG_Create(width, height, TRUE, CNoDataDepth, step, 0, &TContourCollector::Write, &collector));
    if (!generator) session.Fail("GDAL cannot start the contour generator");
    std::vector<double> row(static_cast<size_t>(width));
    for (int32_t j = j0; j <= j1; ++j) {
      for (int32_t i = i0; i <= i1; ++i) {
        const TModelPointRec& node = model.Node(i, j);
        row[static_cast<size_t>(i - i0)] = node.visible && std::isfinite(node.val) ? node.val : CNoDataDepth;
      }
      if (GDAL_CG_FeedLine(generator.get(), row.data()) != CE_None) session.Fail("GDAL's contour generator failed");
    }
  }  // the generator hands over its last open lines when it ends
  return lines;
}

// ---------------------------------------------------------------------------

bool TIsobathCache::Matches(const TLinearTrianlesPlaneUnpackedModel& model, double step) const {
  if (!FValid || std::bit_cast<uint64_t>(step) != std::bit_cast<uint64_t>(FStep) || model.FHasData != FHasData ||
      model.FPXCount != FPXCount || model.FPYCount != FPYCount || model.FPXBeg != FPXBeg || model.FPYBeg != FPYBeg ||
      model.FPSqLen != FPSqLen || model.Tiled() != FTiled || model.HeldNodes() != static_cast<int64_t>(FNodes.size()))
    return false;
  size_t k = 0, block = 0;
  bool same = true;
  model.ForEachHeldBlock([&](int32_t i0, int32_t j0, int32_t w, int32_t h) {
    if (!same) return;
    same = block < FBlocks.size() && FBlocks[block++] == std::pair{i0, j0};
    for (int32_t j = j0; same && j < j0 + h; ++j)
      for (int32_t i = i0; same && i < i0 + w; ++i, ++k) {
        const TModelPointRec& now = model.Node(i, j);
        const TModelPointRec& then = FNodes[k];
        same = now.visible == then.visible &&
               (!now.visible || std::bit_cast<uint64_t>(now.val) == std::bit_cast<uint64_t>(then.val));
      }
  });
  return same;
}

const std::vector<TIsobathLine>& TIsobathCache::Get(const TLinearTrianlesPlaneUnpackedModel& model, double step) {
  if (Matches(model, step)) return FLines;
  FLines = ComputeIsobaths(model, step);
  FValid = true;
  FStep = step;
  FHasData = model.FHasData;
  FPXCount = model.FPXCount;
  FPYCount = model.FPYCount;
  FPXBeg = model.FPXBeg;
  FPYBeg = model.FPYBeg;
  FPSqLen = model.FPSqLen;
  FTiled = model.Tiled();
  FNodes.clear();
  FBlocks.clear();
  model.ForEachHeldBlock([&](int32_t i0, int32_t j0, int32_t w, int32_t h) {
    FBlocks.emplace_back(i0, j0);
    for (int32_t j = j0; j < j0 + h; ++j)
      for (int32_t i = i0; i < i0 + w; ++i) FNodes.push_back(model.Node(i, j));
  });
  ++FComputeCount;
  return FLines;
}

// ---------------------------------------------------------------------------


#include "Coverage_u.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PlaneModels_u.h"

namespace {

// Windows of this many nodes a side; each is computed with a margin around
// it that holds every point and node its own nodes depend on.
constexpr int32_t CWindowSide = 2048;
// A window with its margin holds at most this many nodes (some hundred
// megabytes of work arrays).
constexpr double CMaxWindowNodes = 64.0 * 1024 * 1024;

constexpr double CInf = std::numeric_limits<double>::infinity();

// The lower envelope of the parabolas (p − q)² + f[q] over q = 0 … n − 1
// (Felzenszwalb and Huttenlocher): d[p] = min over q, arg[p] the q that
// gives it, −1 where every f is infinite. Linear in n.
class TParabolaEnvelope {
public:
  void Transform(const double* f, int32_t n, double* d, int32_t* arg) {
    FV.resize(static_cast<size_t>(n));
    FZ.resize(static_cast<size_t>(n) + 1);
    int32_t k = -1;
    for (int32_t q = 0; q < n; ++q) {
      if (f[q] == CInf) continue;
      const double fq = f[q] + static_cast<double>(q) * q;
      double s = -CInf;
      while (k >= 0) {
        const int32_t v = FV[static_cast<size_t>(k)];
        s = (fq - (f[v] + static_cast<double>(v) * v)) / (2.0 * (q - v));
        if (s > FZ[static_cast<size_t>(k)]) break;
        --k;
      }
      ++k;
      FV[static_cast<size_t>(k)] = q;
      FZ[static_cast<size_t>(k)] = k == 0 ? -CInf : s;
      FZ[static_cast<size_t>(k) + 1] = CInf;
    }
    if (k < 0) {
      std::fill(d, d + n, CInf);
      std::fill(arg, arg + n, -1);
      return;
    }
    int32_t j = 0;
    for (int32_t p = 0; p < n; ++p) {
      while (FZ[static_cast<size_t>(j) + 1] < p) ++j;
      const int32_t v = FV[static_cast<size_t>(j)];
      d[p] = static_cast<double>(p - v) * (p - v) + f[v];
      arg[p] = v;
    }
  }

private:
  std::vector<int32_t> FV;
  std::vector<double> FZ;
};

// The nodes of one window and of the margin around it, with the work arrays
// of its two distance transforms; reused from window to window.
class TCoverageWork {
public:
  TCoverageWork(const TXYVYpoint* points, const TNodeGrid& grid, double reach, double gap)
      : FPoints(points), FGrid(grid), FReach(reach), FGap(gap) {}

  // The coverage of the nodes [i0, i0 + w) × [j0, j0 + h), from the points
  // listed (those whose nearest node lies in the margin [ei0, ei1) × [ej0, ej1)
  // or near it).
  const uint8_t* Compute(int32_t i0, int32_t j0, int32_t w, int32_t h, int32_t ei0, int32_t ej0, int32_t ei1,
                         int32_t ej1, const std::vector<int32_t>& candidates);

private:
  size_t At(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(FW) + static_cast<size_t>(x); }
  void PlaceSeeds(const std::vector<int32_t>& candidates);
  // Per node, the nearest node of its column for which marked(node) holds
  // (FNearRow, −1 for none) and its squared distance (FColumn); row by row,
  // so that the passes run along memory.
  template <class TMarked>
  void NearestInColumns(TMarked marked);
  // Each node's distance in metres to the point held by its nearest seed.
  void PointDistances();
  // Each node's squared distance in nodes to the nearest node outside `inside`.
  void OutsideDistances();

  const TXYVYpoint* FPoints;
  const TNodeGrid FGrid;
  const double FReach, FGap;
  int32_t FX0 = 0, FY0 = 0, FW = 0, FH = 0;  // the window with its margin, in grid nodes
  std::vector<int32_t> FSeed;                  // per node: the point it holds, −1 for none
  std::vector<double> FSeedD2;                 // that point's squared distance to the node
  std::vector<int32_t> FNearRow;               // per node: the nearest seed in its column
  std::vector<double> FColumn;                 // per node: the squared distance to it, in nodes
  std::vector<double> FDistance;               // per node: metres to the nearest point
  std::vector<uint8_t> FInside;                // per node: within the closing's dilation
  std::vector<double> FLineD;
  std::vector<int32_t> FLineArg;
  std::vector<uint8_t> FOut;
  TParabolaEnvelope FEnvelope;
};

void TCoverageWork::PlaceSeeds(const std::vector<int32_t>& candidates) {
  FSeed.assign(static_cast<size_t>(FW) * static_cast<size_t>(FH), -1);
  FSeedD2.resize(FSeed.size());
  const double sq = FGrid.SqLen;
  for (const int32_t k : candidates) {
    const TXYVYpoint& p = FPoints[k];
    const double fi = std::nearbyint((p.x - FGrid.XBeg) / sq), fj = std::nearbyint((p.y - FGrid.YBeg) / sq);
    if (!(fi >= FX0 && fi < FX0 + FW && fj >= FY0 && fj < FY0 + FH)) continue;
    const int32_t x = static_cast<int32_t>(fi) - FX0, y = static_cast<int32_t>(fj) - FY0;
    const double dx = FGrid.XBeg + fi * sq - p.x, dy = FGrid.YBeg + fj * sq - p.y;
    const double d2 = dx * dx + dy * dy;
    const size_t n = At(x, y);
    if (FSeed[n] < 0 || d2 < FSeedD2[n]) {
      FSeed[n] = k;
      FSeedD2[n] = d2;
    }
  }
}

template <class TMarked>
void TCoverageWork::NearestInColumns(TMarked marked) {
  FLineArg.assign(static_cast<size_t>(FW), -1);
  for (int32_t y = 0; y < FH; ++y)
    for (int32_t x = 0; x < FW; ++x) {
      const size_t n = At(x, y);
      if (marked(n)) FLineArg[static_cast<size_t>(x)] = y;
      FNearRow[n] = FLineArg[static_cast<size_t>(x)];
    }
  FLineArg.assign(static_cast<size_t>(FW), -1);
  for (int32_t y = FH - 1; y >= 0; --y)
    for (int32_t x = 0; x < FW; ++x) {
      const size_t n = At(x, y);
      int32_t& below = FLineArg[static_cast<size_t>(x)];
      if (marked(n)) below = y;
      int32_t& near = FNearRow[n];
      if (below >= 0 && (near < 0 || below - y < y - near)) near = below;
      FColumn[n] = near < 0 ? CInf : static_cast<double>(y - near) * (y - near);
    }
}

void TCoverageWork::PointDistances() {
  const size_t nodes = FSeed.size();
  FNearRow.resize(nodes);
  FColumn.resize(nodes);
  FDistance.resize(nodes);
  NearestInColumns([this](size_t n) { return FSeed[n] >= 0; });
  // Along each row: the nearest of the columns' nearest, and the point it holds.
  FLineD.resize(static_cast<size_t>(FW));
  const double sq = FGrid.SqLen;
  for (int32_t y = 0; y < FH; ++y) {
    FEnvelope.Transform(&FColumn[At(0, y)], FW, FLineD.data(), FLineArg.data());
    const double ny = FGrid.YBeg + static_cast<double>(FY0 + y) * sq;
    for (int32_t x = 0; x < FW; ++x) {
      const int32_t column = FLineArg[static_cast<size_t>(x)];
      double& distance = FDistance[At(x, y)];
      if (column < 0) {
        distance = CInf;
        continue;
      }
      const TXYVYpoint& p = FPoints[FSeed[At(column, FNearRow[At(column, y)])]];
      const double dx = FGrid.XBeg + static_cast<double>(FX0 + x) * sq - p.x, dy = ny - p.y;
      distance = std::sqrt(dx * dx + dy * dy);
    }
  }
}

void TCoverageWork::OutsideDistances() {
  // Squared node distances to the nearest node outside: along the columns,
  // then the rows' envelope. FColumn and FDistance are reused.
  NearestInColumns([this](size_t n) { return !FInside[n]; });
  for (int32_t y = 0; y < FH; ++y)
    FEnvelope.Transform(&FColumn[At(0, y)], FW, &FDistance[At(0, y)], FLineArg.data());
}

const uint8_t* TCoverageWork::Compute(int32_t i0, int32_t j0, int32_t w, int32_t h, int32_t ei0, int32_t ej0,
                                      int32_t ei1, int32_t ej1, const std::vector<int32_t>& candidates) {
  FX0 = ei0;
  FY0 = ej0;
  FW = ei1 - ei0;
  FH = ej1 - ej0;
  PlaceSeeds(candidates);
  PointDistances();
  const double reach = std::max(FReach, FGrid.SqLen);
  const double half = FGap / 2;
  FOut.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (half > 0) {
    FInside.resize(FSeed.size());
    for (size_t n = 0; n < FSeed.size(); ++n) FInside[n] = FDistance[n] <= reach + half;
    // Within the reach the node is covered whatever the closing gives.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        FOut[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            FDistance[At(i0 - FX0 + x, j0 - FY0 + y)] <= reach;
    OutsideDistances();
    const double halfNodes = half / FGrid.SqLen;
    const double limit = halfNodes * halfNodes;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t& out = FOut[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        out = out || FDistance[At(i0 - FX0 + x, j0 - FY0 + y)] > limit;
      }
    return FOut.data();
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      FOut[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          FDistance[At(i0 - FX0 + x, j0 - FY0 + y)] <= reach;
  return FOut.data();
}

}  // namespace

void ComputeCoverage(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach, double gap,
                     const std::function<void(const TCoverageWindow&)>& take) {
  if (count <= 0 || grid.XCount <= 0 || grid.YCount <= 0 || !(grid.SqLen > 0)) return;
  const double r = std::max(reach, grid.SqLen);
  const double g = std::max(gap, 0.0);
  // A node depends on the points within r + g of it; the closing looks
  // beyond the grid's edge by half the gap, where no point lies.
  const double marginNodes = std::ceil((r + g) / grid.SqLen) + 2;
  const double padNodes = std::ceil(g / 2 / grid.SqLen) + 1;
  const double width = std::min(CWindowSide + 2 * marginNodes, grid.XCount + 2 * padNodes);
  const double height = std::min(CWindowSide + 2 * marginNodes, grid.YCount + 2 * padNodes);
  if (!(width * height <= CMaxWindowNodes))
    throw EGridTooLarge("Covering the survey with a gap fill of " + FloatToStr(gap) + " m and a reach of " +
                        FloatToStr(reach) + " m would take " + FloatToStr(std::round(width * height)) +
                        " nodes at a time on squares of " + FloatToStr(grid.SqLen) + " m");
  const int32_t margin = static_cast<int32_t>(marginNodes), pad = static_cast<int32_t>(padNodes);

  // The points by the window of their nearest node.
  const int32_t wx = (grid.XCount + CWindowSide - 1) / CWindowSide, wy = (grid.YCount + CWindowSide - 1) / CWindowSide;
  const auto windowOf = [&](const TXYVYpoint& p) {
    const double fi = std::clamp(std::nearbyint((p.x - grid.XBeg) / grid.SqLen), 0.0, grid.XCount - 1.0);
    const double fj = std::clamp(std::nearbyint((p.y - grid.YBeg) / grid.SqLen), 0.0, grid.YCount - 1.0);
    if (!(fi == fi && fj == fj)) return -1;  // not a number: no place
    return static_cast<int32_t>(fj) / CWindowSide * wx + static_cast<int32_t>(fi) / CWindowSide;
  };
  std::vector<int32_t> firstOf(static_cast<size_t>(wx) * static_cast<size_t>(wy) + 1, 0);
  std::vector<int32_t> windowOfPoint(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    windowOfPoint[static_cast<size_t>(k)] = windowOf(points[k]);
    if (windowOfPoint[static_cast<size_t>(k)] >= 0) ++firstOf[static_cast<size_t>(windowOfPoint[static_cast<size_t>(k)]) + 1];
  }
  for (size_t w = 1; w < firstOf.size(); ++w) firstOf[w] += firstOf[w - 1];
  std::vector<int32_t> byWindow(static_cast<size_t>(firstOf.back()));
  {
    std::vector<int32_t> next(firstOf.begin(), firstOf.end() - 1);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t w = windowOfPoint[static_cast<size_t>(k)];
      if (w >= 0) byWindow[static_cast<size_t>(next[static_cast<size_t>(w)]++)] = k;
    }
  }

  const int32_t reachWindows = (margin + CWindowSide - 1) / CWindowSide;
  TCoverageWork work(points, grid, reach, g);
  std::vector<int32_t> candidates;
  for (int32_t by = 0; by < wy; ++by)
    for (int32_t bx = 0; bx < wx; ++bx) {
      candidates.clear();
      for (int32_t ny = std::max(0, by - reachWindows); ny <= std::min(wy - 1, by + reachWindows); ++ny)
        for (int32_t nx = std::max(0, bx - reachWindows); nx <= std::min(wx - 1, bx + reachWindows); ++nx) {
          const size_t w = static_cast<size_t>(ny) * static_cast<size_t>(wx) + static_cast<size_t>(nx);
          candidates.insert(candidates.end(), byWindow.begin() + firstOf[w], byWindow.begin() + firstOf[w + 1]);
        }
      if (candidates.empty()) continue;
      const int32_t i0 = bx * CWindowSide, j0 = by * CWindowSide;
      const int32_t w = std::min(CWindowSide, grid.XCount - i0), h = std::min(CWindowSide, grid.YCount - j0);
      const int32_t ei0 = std::max(i0 - margin, -pad), ej0 = std::max(j0 - margin, -pad);
      const int32_t ei1 = std::min(i0 + w + margin, grid.XCount + pad), ej1 = std::min(j0 + h + margin, grid.YCount + pad);
      const uint8_t* covered = work.Compute(i0, j0, w, h, ei0, ej0, ei1, ej1, candidates);
      take(TCoverageWindow{i0, j0, w, h, covered});
    }
}

std::vector<uint8_t> CoverageMask(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach,
                                  double gap) {
  std::vector<uint8_t> mask(static_cast<size_t>(std::max(grid.XCount, 0)) * static_cast<size_t>(std::max(grid.YCount, 0)), 0);
  ComputeCoverage(points, count, grid, reach, gap, [&](const TCoverageWindow& window) {
    for (int32_t y = 0; y < window.YCount; ++y)
      std::copy_n(window.Covered + static_cast<size_t>(y) * static_cast<size_t>(window.XCount), window.XCount,
                  mask.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(window.J0 + y) * static_cast<size_t>(grid.XCount) +
                                                             static_cast<size_t>(window.I0)));
  });
  return mask;
}

void ComputeRingsSpans(const std::vector<std::vector<TVect2d>>& rings, const TNodeGrid& grid,
                       const std::function<void(int32_t, int32_t, int32_t)>& take) {
  if (grid.XCount <= 0 || grid.YCount <= 0 || !(grid.SqLen > 0)) return;
  std::vector<std::pair<int32_t, double>> crossings;  // row, x
  for (const std::vector<TVect2d>& ring : rings)
    for (size_t k = 0; k < ring.size(); ++k) {
      const TVect2d& a = ring[k];
      const TVect2d& b = ring[(k + 1) % ring.size()];
      const double ja = (a.y - grid.YBeg) / grid.SqLen, jb = (b.y - grid.YBeg) / grid.SqLen;
      const double lo = std::max(std::floor(std::min(ja, jb)), 0.0);
      const double hi = std::min(std::ceil(std::max(ja, jb)), grid.YCount - 1.0);
      for (double j = lo; j <= hi; ++j) {
        const double y = grid.YBeg + j * grid.SqLen;
        // Half-open in y, so that a vertex on the row counts once.
        if ((a.y <= y) == (b.y <= y)) continue;
        crossings.emplace_back(static_cast<int32_t>(j), a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
  std::sort(crossings.begin(), crossings.end());
  for (size_t c = 0; c + 1 < crossings.size();) {
    if (crossings[c].first != crossings[c + 1].first) {
      ++c;  // a row's odd crossing, at a ring that is not closed in it
      continue;
    }
    const double from = std::ceil((crossings[c].second - grid.XBeg) / grid.SqLen);
    const double to = std::floor((crossings[c + 1].second - grid.XBeg) / grid.SqLen);
    const double i0 = std::max(from, 0.0), i1 = std::min(to, grid.XCount - 1.0);
    if (i0 <= i1) take(crossings[c].first, static_cast<int32_t>(i0), static_cast<int32_t>(i1));
    c += 2;
  }
}

std::vector<uint8_t> RingsMask(const std::vector<std::vector<TVect2d>>& rings, const TNodeGrid& grid) {
  const size_t xcount = static_cast<size_t>(std::max(grid.XCount, 0));
  std::vector<uint8_t> mask(xcount * static_cast<size_t>(std::max(grid.YCount, 0)), 0);
  ComputeRingsSpans(rings, grid, [&](int32_t j, int32_t i0, int32_t i1) {
    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * xcount + static_cast<size_t>(i0)),
              mask.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * xcount + static_cast<size_t>(i1) + 1), 1);
  });
  return mask;
}

#include "Coverage_u.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "PlaneModels_u.h"

namespace {

// Windows of this many nodes a side; each is computed with a margin around
// it that holds every point and node its own nodes depend on.
constexpr int32_t CWindowSide = 1024;
// A window with its margin holds at most this many nodes (some hundred
// megabytes of work arrays).
constexpr double CMaxWindowNodes = 64.0 * 1024 * 1024;

constexpr float CInf = std::numeric_limits<float>::infinity();

// The nearest node along one axis of a point at t square sides from node 0;
// a point before −0.5 (or not a number) has none there: −1. Rounding by
// conversion keeps the hot loops free of library calls.
inline int64_t NearestNode(double t) { return t >= -0.5 && t < 9e18 ? static_cast<int64_t>(t + 0.5) : -1; }

// The lower envelope of the parabolas (p − q)² + f[q] over q = 0 … n − 1
// (Felzenszwalb and Huttenlocher): d[p] = min over q, arg[p] the q that
// gives it, −1 where every f is infinite; either may be left out (null).
// Linear in n.
class TParabolaEnvelope {
public:
  void Transform(const float* f, int32_t n, float* d, int32_t* arg) {
    if (n <= 0) return;
    FV.resize(static_cast<size_t>(n));
    FZ.resize(static_cast<size_t>(n) + 1);
    int32_t k = -1;
    for (int32_t q = 0; q < n; ++q) {
      if (f[q] == CInf) continue;
      const double fq = static_cast<double>(f[q]) + static_cast<double>(q) * q;
      double s = -INFINITY;
      while (k >= 0) {
        const int32_t v = FV[static_cast<size_t>(k)];
        s = (fq - (static_cast<double>(f[v]) + static_cast<double>(v) * v)) / (2.0 * (q - v));
        if (s > FZ[static_cast<size_t>(k)]) break;
        --k;
      }
      ++k;
      FV[static_cast<size_t>(k)] = q;
      FZ[static_cast<size_t>(k)] = k == 0 ? -INFINITY : s;
      FZ[static_cast<size_t>(k) + 1] = INFINITY;
    }
    if (k < 0) {
      if (d != nullptr) std::fill(d, d + n, CInf);
      if (arg != nullptr) std::fill(arg, arg + n, -1);
      return;
    }
    if (d == nullptr) {
      Read(n, [&](int32_t p, int32_t v) { arg[p] = v; });
    } else if (arg == nullptr) {
      Read(n, [&](int32_t p, int32_t v) { d[p] = static_cast<float>(static_cast<double>(p - v) * (p - v) + f[v]); });
    } else {
      Read(n, [&](int32_t p, int32_t v) {
        d[p] = static_cast<float>(static_cast<double>(p - v) * (p - v) + f[v]);
        arg[p] = v;
      });
    }
  }

private:
  // take(p, v) for every p, v the parabola lowest at p.
  template <class TTake>
  void Read(int32_t n, TTake take) const {
    int32_t j = 0;
    for (int32_t p = 0; p < n; ++p) {
      while (FZ[static_cast<size_t>(j) + 1] < p) ++j;
      take(p, FV[static_cast<size_t>(j)]);
    }
  }

  std::vector<int32_t> FV;
  std::vector<double> FZ;
};

}  // namespace

// The nodes of one window and of the margin around it, with the work arrays
// of its two distance transforms; kept from window to window and call to call.
class TCoverageComputer::TWork {
public:
  // The coverage of the nodes [i0, i0 + w) × [j0, j0 + h) within the margin
  // [ei0, ei1) × [ej0, ej1), from the points (those whose nearest node may lie in the margin; all `count` of
  // them without a list).
  const uint8_t* Compute(const TXYVYpoint* points, const TNodeGrid& grid, double reach, double gap, int32_t i0,
                         int32_t j0, int32_t w, int32_t h, int32_t ei0, int32_t ej0, int32_t ei1, int32_t ej1,
                         const std::vector<int32_t>* candidates, int32_t count);

private:
  // Blocks of CBlock × CBlock nodes: only those within reach and gap of a
  // seed are worked on, so that a thin track costs its own band, not its
  // window. The work of a row runs along its active runs of blocks.
  static constexpr int32_t CBlock = 16;
  struct TRun {
    int32_t x0, x1;  // nodes x0 … x1 − 1
  };

  size_t At(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(FW) + static_cast<size_t>(x); }
  void PlaceSeeds(const TXYVYpoint* points, const TNodeGrid& grid, const std::vector<int32_t>* candidates,
                  int32_t count);
  // The blocks that may hold a node within `reach` nodes of a seed, as runs per row of blocks.
  void FindRuns(double reach);
  const TRun* RunsBegin(int32_t y) const { return FRuns.data() + FRunBegin[static_cast<size_t>(y / CBlock)]; }
  const TRun* RunsEnd(int32_t y) const { return FRuns.data() + FRunBegin[static_cast<size_t>(y / CBlock) + 1]; }
  // Per node of the runs, the nearest node of its column for which
  // marked(node) holds (FNearRow, −1 for none) and its squared distance in
  // nodes (FColumn); row by row, so that the passes run along memory. With
  // `outsideMarked` every node outside the runs counts as marked.
  template <class TMarked>
  void NearestInColumns(TMarked marked, bool outsideMarked);

  int32_t FX0 = 0, FY0 = 0, FW = 0, FH = 0;  // the window with its margin, in grid nodes
  // Per node the nearest point whose nearest node it is: the point's offset
  // from the node in metres and its squared distance (infinite: none). Kept
  // beside the node, the point is read where the transform reads its node.
  TBulkVector<float> FSeedD2;
  TBulkVector<float> FSeedDX, FSeedDY;
  std::vector<uint8_t> FBlockSeed;             // per block: holds a seed
  std::vector<TRun> FRuns;                     // the active runs of each row of blocks
  std::vector<size_t> FRunBegin;               // per row of blocks: its first run
  std::vector<uint8_t> FColumnActive;          // per column: in a run of the row of blocks before
  TBulkVector<int32_t> FNearRow;               // per node: the nearest marked node in its column
  TBulkVector<float> FColumn;                  // per node: the squared distance to it, in nodes
  TBulkVector<uint8_t> FInside;                // per node: within the closing's dilation
  std::vector<float> FLine, FLineF;
  std::vector<int32_t> FLineArg;
  TBulkVector<uint8_t> FOut;
  TParabolaEnvelope FEnvelope;
};

void TCoverageComputer::TWork::PlaceSeeds(const TXYVYpoint* points, const TNodeGrid& grid,
                                          const std::vector<int32_t>* candidates, int32_t count) {
  const size_t nodes = static_cast<size_t>(FW) * static_cast<size_t>(FH);
  FSeedD2.assign(nodes, CInf);
  FSeedDX.resize(nodes);
  FSeedDY.resize(nodes);
  FBlockSeed.assign(static_cast<size_t>((FW + CBlock - 1) / CBlock) * static_cast<size_t>((FH + CBlock - 1) / CBlock), 0);
  const double sq = grid.SqLen, perSquare = 1 / sq;
  const int32_t n0 = candidates != nullptr ? static_cast<int32_t>(candidates->size()) : count;
  for (int32_t c = 0; c < n0; ++c) {
    const TXYVYpoint& p = points[candidates != nullptr ? (*candidates)[static_cast<size_t>(c)] : c];
    const int64_t i = NearestNode((p.x - grid.XBeg) * perSquare), j = NearestNode((p.y - grid.YBeg) * perSquare);
    if (!(i >= FX0 && i < FX0 + FW && j >= FY0 && j < FY0 + FH)) continue;
    const double dx = p.x - (grid.XBeg + static_cast<double>(i) * sq), dy = p.y - (grid.YBeg + static_cast<double>(j) * sq);
    const float d2 = static_cast<float>(dx * dx + dy * dy);
    const int32_t x = static_cast<int32_t>(i) - FX0, y = static_cast<int32_t>(j) - FY0;
    const size_t n = At(x, y);
    FBlockSeed[static_cast<size_t>(y / CBlock) * static_cast<size_t>((FW + CBlock - 1) / CBlock) + static_cast<size_t>(x / CBlock)] = 1;
    if (d2 < FSeedD2[n]) {
      FSeedD2[n] = d2;
      FSeedDX[n] = static_cast<float>(dx);
      FSeedDY[n] = static_cast<float>(dy);
    }
  }
}

void TCoverageComputer::TWork::FindRuns(double reach) {
  const int32_t bw = (FW + CBlock - 1) / CBlock, bh = (FH + CBlock - 1) / CBlock;
  FRuns.clear();
  FRunBegin.assign(static_cast<size_t>(bh) + 1, 0);
  std::vector<uint8_t> near(static_cast<size_t>(bw));
  // Two blocks b blocks apart along an axis hold nodes (b − 1) · CBlock
  // apart at the least: the blocks within the reach of a seed's block form a
  // disc of blocks, narrower than its square along a slanting track.
  const int32_t rows = static_cast<int32_t>(reach / CBlock) + 1;
  for (int32_t by = 0; by < bh; ++by) {
    std::fill(near.begin(), near.end(), 0);
    for (int32_t sy = std::max(0, by - rows); sy <= std::min(bh - 1, by + rows); ++sy) {
      const double gapY = std::max(std::abs(by - sy) - 1, 0) * static_cast<double>(CBlock);
      const int32_t columns = static_cast<int32_t>(std::sqrt(std::max(reach * reach - gapY * gapY, 0.0)) / CBlock) + 1;
      for (int32_t bx = 0; bx < bw; ++bx)
        if (FBlockSeed[static_cast<size_t>(sy) * static_cast<size_t>(bw) + static_cast<size_t>(bx)])
          for (int32_t nx = std::max(0, bx - columns); nx <= std::min(bw - 1, bx + columns); ++nx) near[static_cast<size_t>(nx)] = 1;
    }
    for (int32_t bx = 0; bx < bw;) {
      if (!near[static_cast<size_t>(bx)]) {
        ++bx;
        continue;
      }
      const int32_t first = bx;
      while (bx < bw && near[static_cast<size_t>(bx)]) ++bx;
      FRuns.push_back(TRun{first * CBlock, std::min(bx * CBlock, FW)});
    }
    FRunBegin[static_cast<size_t>(by) + 1] = FRuns.size();
  }
}

template <class TMarked>
void TCoverageComputer::TWork::NearestInColumns(TMarked marked, bool outsideMarked) {
  const size_t nodes = static_cast<size_t>(FW) * static_cast<size_t>(FH);
  FNearRow.resize(nodes);
  FColumn.resize(nodes);
  // A column entering a run from a row of blocks outside the runs starts
  // from that row's nearest node when those count as marked.
  const auto enter = [&](int32_t y, int32_t outsideRow) {
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run)
      for (int32_t x = run->x0; x < run->x1; ++x)
        if (outsideMarked && !FColumnActive[static_cast<size_t>(x)] && outsideRow >= 0 && outsideRow < FH)
          FLineArg[static_cast<size_t>(x)] = outsideRow;
  };
  const auto markRuns = [&](int32_t y) {
    std::fill(FColumnActive.begin(), FColumnActive.end(), 0);
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run)
      std::fill(FColumnActive.begin() + run->x0, FColumnActive.begin() + run->x1, 1);
  };
  FColumnActive.assign(static_cast<size_t>(FW), 0);
  FLineArg.assign(static_cast<size_t>(FW), -1);
  for (int32_t y = 0; y < FH; ++y) {
    if (y % CBlock == 0) {
      enter(y, y - 1);
      markRuns(y);
    }
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run)
      for (int32_t x = run->x0; x < run->x1; ++x) {
        const size_t n = At(x, y);
        if (marked(n)) FLineArg[static_cast<size_t>(x)] = y;
        FNearRow[n] = FLineArg[static_cast<size_t>(x)];
      }
  }
  FColumnActive.assign(static_cast<size_t>(FW), 0);
  FLineArg.assign(static_cast<size_t>(FW), -1);
  for (int32_t y = FH - 1; y >= 0; --y) {
    if (y == FH - 1 || y % CBlock == CBlock - 1) {
      const int32_t blockEnd = std::min(FH, (y / CBlock + 1) * CBlock);
      if (y + 1 == blockEnd) {
        for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run)
          for (int32_t x = run->x0; x < run->x1; ++x)
            if (outsideMarked && !FColumnActive[static_cast<size_t>(x)] && blockEnd < FH)
              FLineArg[static_cast<size_t>(x)] = blockEnd;
        markRuns(y);
      }
    }
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run)
      for (int32_t x = run->x0; x < run->x1; ++x) {
        const size_t n = At(x, y);
        int32_t& below = FLineArg[static_cast<size_t>(x)];
        if (marked(n)) below = y;
        int32_t& near = FNearRow[n];
        if (below >= 0 && (near < 0 || below - y < y - near)) near = below;
        FColumn[n] = near < 0 ? CInf : static_cast<float>(y - near) * static_cast<float>(y - near);
      }
  }
}

const uint8_t* TCoverageComputer::TWork::Compute(const TXYVYpoint* points, const TNodeGrid& grid, double reach,
                                                 double gap, int32_t i0, int32_t j0, int32_t w, int32_t h, int32_t ei0,
                                                 int32_t ej0, int32_t ei1, int32_t ej1,
                                                 const std::vector<int32_t>* candidates, int32_t count) {
  FX0 = ei0;
  FY0 = ej0;
  FW = ei1 - ei0;
  FH = ej1 - ej0;
  const size_t nodes = static_cast<size_t>(FW) * static_cast<size_t>(FH);
  const double sq = grid.SqLen;
  const double r = std::max(reach, sq), half = gap / 2;
  PlaceSeeds(points, grid, candidates, count);
  // A node farther than the reach and half the gap from every seed is
  // neither covered nor in the closing's dilation. The closing's transform
  // counts every node outside the runs as outside the dilation, so the runs
  // need to reach no farther; a seed's point lies within half a diagonal
  // of its node.
  FindRuns((r + half) / sq + 1);
  FOut.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  FInside.assign(nodes, 0);
  if (FRuns.empty()) return FOut.data();
  NearestInColumns([this](size_t n) { return FSeedD2[n] != CInf; }, false);

  // Along each run of a row: the nearest of the columns' nearest seeds, and
  // the true distance to the point it holds: within the reach the node is
  // covered, within the reach and half the gap it lies in the closing's
  // dilation.
  const double reach2 = r * r, dilation2 = (r + half) * (r + half);
  FLine.resize(static_cast<size_t>(FW) + 2);
  FLineF.resize(static_cast<size_t>(FW) + 2);
  FLineArg.resize(static_cast<size_t>(FW) + 2);
  for (int32_t y = 0; y < FH; ++y) {
    const bool coreRow = y + FY0 >= j0 && y + FY0 < j0 + h;
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run) {
      const int32_t length = run->x1 - run->x0;
      FEnvelope.Transform(&FColumn[At(run->x0, y)], length, nullptr, FLineArg.data());
      for (int32_t k = 0; k < length; ++k) {
        if (FLineArg[static_cast<size_t>(k)] < 0) continue;
        const int32_t x = run->x0 + k, column = run->x0 + FLineArg[static_cast<size_t>(k)];
        const int32_t row = FNearRow[At(column, y)];
        const size_t seed = At(column, row);
        const double dx = (x - column) * sq - FSeedDX[seed], dy = (y - row) * sq - FSeedDY[seed];
        const double d2 = dx * dx + dy * dy;
        FInside[At(x, y)] = d2 <= dilation2;
        const int32_t cx = x + FX0 - i0;
        if (coreRow && cx >= 0 && cx < w && d2 <= reach2)
          FOut[static_cast<size_t>(y + FY0 - j0) * static_cast<size_t>(w) + static_cast<size_t>(cx)] = 1;
      }
    }
  }
  if (!(half > 0)) return FOut.data();

  // The closing: a node of the dilation stays when no node outside it lies
  // within half the gap; the nodes outside the runs lie outside it.
  NearestInColumns([this](size_t n) { return !FInside[n]; }, true);
  const double halfNodes = half / sq;
  const float limit = static_cast<float>(halfNodes * halfNodes);
  for (int32_t y = std::max(j0 - FY0, 0); y < std::min(j0 - FY0 + h, FH); ++y)
    for (const TRun* run = RunsBegin(y); run != RunsEnd(y); ++run) {
      // The run's values, with a node outside at each end that borders it.
      const bool left = run->x0 > 0, right = run->x1 < FW;
      size_t length = 0;
      if (left) FLineF[length++] = 0;
      std::copy(&FColumn[At(run->x0, y)], &FColumn[At(run->x0, y)] + (run->x1 - run->x0), FLineF.begin() + static_cast<std::ptrdiff_t>(length));
      length += static_cast<size_t>(run->x1 - run->x0);
      if (right) FLineF[length++] = 0;
      FEnvelope.Transform(FLineF.data(), static_cast<int32_t>(length), FLine.data(), nullptr);
      uint8_t* out = &FOut[static_cast<size_t>(y + FY0 - j0) * static_cast<size_t>(w)];
      for (int32_t x = std::max(run->x0, i0 - FX0); x < std::min(run->x1, i0 - FX0 + w); ++x) {
        const size_t k = static_cast<size_t>(x - run->x0) + (left ? 1 : 0);
        uint8_t& o = out[x + FX0 - i0];
        o = o || FLine[k] > limit;
      }
    }
  return FOut.data();
}

TCoverageComputer::TCoverageComputer() : FWork{std::make_unique<TWork>(), std::make_unique<TWork>()} {}
TCoverageComputer::~TCoverageComputer() = default;

void TCoverageComputer::Compute(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach,
                                double gap, const std::function<void(const TCoverageWindow&)>& take) {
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

  const int32_t wx = (grid.XCount + CWindowSide - 1) / CWindowSide, wy = (grid.YCount + CWindowSide - 1) / CWindowSide;
  const auto compute = [&](TWork& work, int32_t bx, int32_t by, const std::vector<int32_t>* candidates) {
    const int32_t i0 = bx * CWindowSide, j0 = by * CWindowSide;
    const int32_t w = std::min(CWindowSide, grid.XCount - i0), h = std::min(CWindowSide, grid.YCount - j0);
    const int32_t ei0 = std::max(i0 - margin, -pad), ej0 = std::max(j0 - margin, -pad);
    const int32_t ei1 = std::min(i0 + w + margin, grid.XCount + pad), ej1 = std::min(j0 + h + margin, grid.YCount + pad);
    return TCoverageWindow{i0, j0, w, h, work.Compute(points, grid, reach, g, i0, j0, w, h, ei0, ej0, ei1, ej1, candidates, count)};
  };
  if (wx == 1 && wy == 1) {
    take(compute(*FWork[0], 0, 0, nullptr));  // every point is a candidate
    return;
  }

  // The points by the window of their nearest node.
  const double perSquare = 1 / grid.SqLen;
  const auto windowOf = [&](const TXYVYpoint& p) {
    const int64_t i = NearestNode((p.x - grid.XBeg) * perSquare), j = NearestNode((p.y - grid.YBeg) * perSquare);
    if (i < 0 || j < 0) return -1;
    return static_cast<int32_t>(std::min<int64_t>(j, grid.YCount - 1) / CWindowSide * wx +
                                std::min<int64_t>(i, grid.XCount - 1) / CWindowSide);
  };
  std::vector<int32_t>& firstOf = FFirstOf;
  firstOf.assign(static_cast<size_t>(wx) * static_cast<size_t>(wy) + 1, 0);
  FWindowOfPoint.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t w = windowOf(points[k]);
    FWindowOfPoint[static_cast<size_t>(k)] = w;
    if (w >= 0) ++firstOf[static_cast<size_t>(w) + 1];
  }
  for (size_t w = 1; w < firstOf.size(); ++w) firstOf[w] += firstOf[w - 1];
  FByWindow.resize(static_cast<size_t>(firstOf.back()));
  FNext.assign(firstOf.begin(), firstOf.end() - 1);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t w = FWindowOfPoint[static_cast<size_t>(k)];
    if (w >= 0) FByWindow[static_cast<size_t>(FNext[static_cast<size_t>(w)]++)] = k;
  }

  const int32_t reachWindows = (margin + CWindowSide - 1) / CWindowSide;
  const auto gather = [&](int32_t bx, int32_t by, std::vector<int32_t>& candidates) {
    candidates.clear();
    for (int32_t ny = std::max(0, by - reachWindows); ny <= std::min(wy - 1, by + reachWindows); ++ny)
      for (int32_t nx = std::max(0, bx - reachWindows); nx <= std::min(wx - 1, bx + reachWindows); ++nx) {
        const size_t w = static_cast<size_t>(ny) * static_cast<size_t>(wx) + static_cast<size_t>(nx);
        candidates.insert(candidates.end(), FByWindow.begin() + firstOf[w], FByWindow.begin() + firstOf[w + 1]);
      }
    return !candidates.empty();
  };
  // Windows are independent: on a machine of several cores two are worked on
  // at once, and handed over in order.
  const bool beside = std::thread::hardware_concurrency() > 1;
  int32_t held = 0, heldX = 0, heldY = 0;
  const auto computeHeld = [&] { return compute(*FWork[0], heldX, heldY, &FCandidates[0]); };
  for (int32_t by = 0; by < wy; ++by)
    for (int32_t bx = 0; bx < wx; ++bx) {
      if (!gather(bx, by, FCandidates[held])) continue;
      if (!beside) {
        take(compute(*FWork[0], bx, by, &FCandidates[0]));
      } else if (held == 0) {
        held = 1;
        heldX = bx;
        heldY = by;
      } else {
        std::future<TCoverageWindow> other =
            std::async(std::launch::async, [&, bx, by] { return compute(*FWork[1], bx, by, &FCandidates[1]); });
        const TCoverageWindow first = computeHeld();
        const TCoverageWindow second = other.get();
        take(first);
        take(second);
        held = 0;
      }
    }
  if (held == 1) take(computeHeld());
}

void ComputeCoverage(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach, double gap,
                     const std::function<void(const TCoverageWindow&)>& take) {
  TCoverageComputer computer;
  computer.Compute(points, count, grid, reach, gap, take);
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

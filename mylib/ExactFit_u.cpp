#include "ExactFit_u.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numeric>
#include <span>
#include <thread>

#include "Coverage_u.h"
#include "FrontalCholesky_u.h"
#include "GeneralHelpers_u.h"

namespace {

// A node's couplings with later nodes: itself, its right and upper
// neighbours and the upper-right one across the square's diagonal (a
// triangle's corners couple in WᵀW), and with second differences the nodes
// two to the right and two up.
enum TSlot { slSelf, slRight, slUp, slUpRight, slRight2, slUp2 };
constexpr int32_t CSlotCount = 6;

// Σ of the weight products of the points over a node's first four couplings.
struct TDataPairSums {
  double self = 0;
  double right = 0;
  double up = 0;
  double upright = 0;
};

// Nodes in nested-dissection order: a rectangle of nodes is cut across its
// longer side by a band of `reach` node lines, which no coupling crosses; both
// halves come first, then the band, which is the halves' parent front. On a
// grid this keeps the factor's fill near its minimum. Returns the rectangle's
// front, −1 for an empty one.
int32_t NestedDissection(int32_t i0, int32_t i1, int32_t j0, int32_t j1, int32_t nx, int32_t reach,
                         TBulkVector<int32_t>& order, std::vector<TFrontalCholesky::TFrontSpec>& fronts) {
  const int32_t w = i1 - i0, h = j1 - j0;
  if (w <= 0 || h <= 0) return -1;
  const auto block = [&](int32_t bi0, int32_t bi1, int32_t bj0, int32_t bj1) {
    const int32_t first = static_cast<int32_t>(order.size());
    for (int32_t j = bj0; j < bj1; ++j)
      for (int32_t i = bi0; i < bi1; ++i) order.push_back(j * nx + i);
    fronts.push_back(TFrontalCholesky::TFrontSpec{first, static_cast<int32_t>(order.size()) - first, -1});
    return static_cast<int32_t>(fronts.size()) - 1;
  };
  if (static_cast<int64_t>(w) * h <= 32 || (w <= reach + 1 && h <= reach + 1)) return block(i0, i1, j0, j1);
  int32_t halves[2];
  int32_t band;
  if (w >= h) {
    const int32_t cut = i0 + (w - reach) / 2;
    halves[0] = NestedDissection(i0, cut, j0, j1, nx, reach, order, fronts);
    halves[1] = NestedDissection(cut + reach, i1, j0, j1, nx, reach, order, fronts);
    band = block(cut, cut + reach, j0, j1);
  } else {
    const int32_t cut = j0 + (h - reach) / 2;
    halves[0] = NestedDissection(i0, i1, j0, cut, nx, reach, order, fronts);
    halves[1] = NestedDissection(i0, i1, cut + reach, j1, nx, reach, order, fronts);
    band = block(i0, i1, cut, cut + reach);
  }
  for (const int32_t half : halves)
    if (half >= 0) fronts[static_cast<size_t>(half)].parent = band;
  return band;
}

// The terms of DᵀD along one line of m nodes, at node i: its own, with the
// next node, with the node after that.
struct TLineTerms {
  double self = 0;
  double next = 0;
  double next2 = 0;
};

// First differences (v(i) − v(i − 1))², i = 1 … m − 1.
TLineTerms FirstDifferenceTerms(int32_t i, int32_t m) {
  TLineTerms t;
  t.self = (i > 0) + (i < m - 1);
  if (i < m - 1) t.next = -1;
  return t;
}

// Second differences (v(q) − 2 v(q − 1) + v(q − 2))², q = 2 … m − 1: node i
// takes part as q (coefficient 1), q − 1 (−2) and q − 2 (1).
TLineTerms SecondDifferenceTerms(int32_t i, int32_t m) {
  TLineTerms t;
  if (m < 3) return t;
  if (i >= 2) t.self += 1;
  if (i >= 1 && i <= m - 2) {
    t.self += 4;
    if (i + 1 <= m - 1) t.next += -2;  // in the term q = i + 1: (−2) × 1
  }
  if (i <= m - 3) {
    t.self += 1;
    t.next += -2;  // in the term q = i + 2: 1 × (−2)
    t.next2 = 1;
  }
  return t;
}

// The interpolated values of the bilinear functions 1, x, y, xy at every
// point: second differences do not see them, so with data that do not
// determine them either (all points on one line) the minimum is not unique.
bool BilinearUndetermined(const TLinearTrianlesPlaneUnpackedModel& m) {
  Eigen::Matrix4d gram = Eigen::Matrix4d::Zero();
  const double cx = 0.5 * (m.FPXCount - 1), cy = 0.5 * (m.FPYCount - 1);
  const double sx = 1.0 / std::max(1, m.FPXCount - 1), sy = 1.0 / std::max(1, m.FPYCount - 1);
  const auto basis = [&](int32_t i, int32_t j) {
    const double x = (i - cx) * sx, y = (j - cy) * sy;
    return Eigen::Vector4d(1, x, y, x * y);
  };
  const TXYVYpoint* points = m.Frodataarray.FItems;
  for (int32_t p = 0; p < m.Frodataarray.Count(); ++p) {
    TTriangleStencil s;
    if (!m.PointStencil(points[p].x, points[p].y, s)) continue;
    const Eigen::Vector4d phi = s.weights.w0() * basis(s.i, s.j) +
                                s.weights.w1() * (s.upper ? basis(s.i, s.j + 1) : basis(s.i + 1, s.j)) +
                                s.weights.w2() * basis(s.i + 1, s.j + 1);
    gram += phi * phi.transpose();
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> eigen(gram, Eigen::EigenvaluesOnly);
  const Eigen::Vector4d& values = eigen.eigenvalues();
  return !(values(0) > 1e-12 * values(3));
}

// A point's triangle corners: the square's lower-left node, the third corner
// and the upper-right node, with the weights CalculateValue gives them.
struct TCorners {
  size_t node[3];
  double weight[3];
};

TCorners Corners(const TTriangleStencil& s, int32_t nx) {
  const size_t ld = static_cast<size_t>(s.j) * static_cast<size_t>(nx) + static_cast<size_t>(s.i);
  return TCorners{{ld, s.upper ? ld + static_cast<size_t>(nx) : ld + 1, ld + static_cast<size_t>(nx) + 1},
                  {s.weights.w0(), s.weights.w1(), s.weights.w2()}};
}

// One point's share of WᵀW and Wᵀy, on the rows of its triangle's corners:
// the square's lower-left node, the third corner and the upper-right node.
void AddPointSums(const TTriangleStencil& s, double vy, size_t ld, size_t third, size_t ru,
                  std::span<TDataPairSums> sums, std::span<double> rhs) {
  const double w0 = s.weights.w0(), w1 = s.weights.w1(), w2 = s.weights.w2();
  sums[ld].self += w0 * w0;
  sums[third].self += w1 * w1;
  sums[ru].self += w2 * w2;
  sums[ld].upright += w0 * w2;
  if (s.upper) {
    sums[ld].up += w0 * w1;
    sums[third].right += w1 * w2;
  } else {
    sums[ld].right += w0 * w1;
    sums[third].up += w1 * w2;
  }
  rhs[ld] += w0 * vy;
  rhs[third] += w1 * vy;
  rhs[ru] += w2 * vy;
}

// WᵀW and Wᵀy of the points, per node: each point adds to its triangle's three
// corners in array order, with the weights CalculateValue uses.
void AssembleDataPart(const TLinearTrianlesPlaneUnpackedModel& m, TBulkVector<TDataPairSums>& sums,
                      TBulkVector<double>& rhs) {
  sums.assign(m.FPoints.size(), TDataPairSums{});
  rhs.assign(m.FPoints.size(), 0);
  const TXYVYpoint* points = m.Frodataarray.FItems;
  for (int32_t p = 0; p < m.Frodataarray.Count(); ++p) {
    TTriangleStencil s;
    if (!m.PointStencil(points[p].x, points[p].y, s)) continue;
    const TCorners c = Corners(s, m.FPXCount);
    AddPointSums(s, points[p].vy, c.node[0], c.node[1], c.node[2], sums, rhs);
  }
}

// Copies a complete level into the caller's surface; with `moving` the
// work's grid and nodes go over without a copy, and the work keeps its grid
// and the surface's old nodes.
void TakeOver(TLinearTrianlesPlaneUnpackedModel& model, TLinearTrianlesPlaneUnpackedModel& work, bool moving = false) {
  if (moving) {
    TLinearTrianlesPlaneUnpackedModel grid;
    grid.SetTiledCount(work.FPXCount, work.FPYCount);
    grid.FPXBeg = work.FPXBeg;
    grid.FPYBeg = work.FPYBeg;
    grid.SetPSqLen(work.FPSqLen);
    model.SwapNodes(work);
    work.SwapNodes(grid);
    model.Frodataarray = work.Frodataarray;
    model.FKDeriv2 = work.FKDeriv2;
    model.FCurProcessData = work.FCurProcessData;
    model.FDataOptimizer.Assign(work.FDataOptimizer);
  } else {
    model.Assign(work);
  }
  model.FBegX = work.FBegX;
  model.FLastX = work.FLastX;
  model.FBegY = work.FBegY;
  model.FLastY = work.FLastY;
  model.FHasData = work.FHasData;
  model.FDerivN = work.FDerivN;
  model.FQRCoef = work.FQRCoef;
  model.FQD1Coef = work.FQD1Coef;
  model.FQD2Coef = work.FQD2Coef;
  model.FQDNCoef = work.FQDNCoef;
}

void Publish(TLinearTrianlesPlaneUnpackedModel& work) {
  TFitProcessRec& state = work.FCurProcessData;
  state.Curq = work.CalculateQ(state.CurQR, state.CurQD);
  state.Curstep = 0;
  state.CurSquareLen = work.FPSqLen;
  state.CurHasActualQDiffPercent = false;
  state.CurActualQDiffPercent = 0;
}

}  // namespace

// What a grid's system keeps from fit to fit: the node order, the matrix
// pattern with its symbolic factorisation, and the difference part DᵀD. None
// depends on the data or the coefficients.
class TExactGridSystem {
public:
  TExactGridSystem(int32_t nx, int32_t ny, int32_t derivn);

  bool Matches(int32_t nx, int32_t ny, int32_t derivn) const {
    return FXCount == nx && FYCount == ny && FDerivN == derivn;
  }
  // The minimum on this grid; false when the system holds a non-finite value
  // or the Cholesky factorisation fails: a matrix that is not positive
  // definite (a smoothness weight outside 0 … 1) has no minimum, and the
  // factorisation reports it instead of solving for a saddle point. A stop
  // asked for while the factorisation runs is kept in stopped.
  bool Solve(TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params, const TPercentOutProc& outproc,
             bool& stopped);
  // The first half of Solve: assembles the system and factorises it; rhs
  // gets the right-hand side in the matrix's row order. False as Solve.
  bool Factor(const TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params, const TPercentOutProc& outproc,
              bool& stopped, TBulkVector<double>& rhs);
  // The row of the matrix that belongs to a node.
  int32_t Position(size_t node) const { return FPosition[node]; }
  // gram += Xᵀ A⁻¹ X (lower triangle) after a successful Factor, X's rows in
  // the matrix's order; a stop asked for meanwhile is kept in stopped.
  void AddForwardGram(const TFrontalCholesky::TSparseRows& x, int32_t columns, double* gram,
                      const TPercentOutProc& outproc, bool& stopped) const;

private:
  int32_t Neighbour(int32_t node, TSlot slot) const;
  bool Factorize(const TPercentOutProc& outproc, bool& stopped);

  int32_t FXCount;
  int32_t FYCount;
  int32_t FDerivN;
  TBulkVector<int32_t> FPosition;   // node → row of the matrix
  TBulkVector<int32_t> FSlotValue;  // node × CSlotCount + slot → index of its value, −1: none
  TBulkVector<double> FDifferencePart;  // per entry
  TBulkVector<double> FValues;          // per entry
  TFrontalCholesky FCholesky;
  TBulkVector<TDataPairSums> FDataSums;
  TBulkVector<double> FDataRhs;
};

int32_t TExactGridSystem::Neighbour(int32_t node, TSlot slot) const {
  const int32_t i = node % FXCount, j = node / FXCount;
  const bool second = FDerivN == 2;
  switch (slot) {
    case slSelf: return node;
    case slRight: return i + 1 < FXCount ? node + 1 : -1;
    case slUp: return j + 1 < FYCount ? node + FXCount : -1;
    case slUpRight: return i + 1 < FXCount && j + 1 < FYCount ? node + FXCount + 1 : -1;
    case slRight2: return second && i + 2 < FXCount ? node + 2 : -1;
    case slUp2: return second && j + 2 < FYCount ? node + 2 * FXCount : -1;
  }
  return -1;
}

TExactGridSystem::TExactGridSystem(int32_t nx, int32_t ny, int32_t derivn) : FXCount(nx), FYCount(ny), FDerivN(derivn) {
  const int32_t n = nx * ny;
  TBulkVector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  std::vector<TFrontalCholesky::TFrontSpec> fronts;
  NestedDissection(0, nx, 0, ny, nx, derivn == 2 ? 2 : 1, order, fronts);
  FPosition.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) FPosition[static_cast<size_t>(order[static_cast<size_t>(k)])] = k;

  TBulkVector<TFrontalCholesky::TEntry> entries;
  entries.reserve(static_cast<size_t>(n) * (derivn == 2 ? 6 : 4));
  FDifferencePart.reserve(entries.capacity());
  FSlotValue.assign(static_cast<size_t>(n) * CSlotCount, -1);
  for (int32_t node = 0; node < n; ++node) {
    const int32_t i = node % nx, j = node / nx;
    const TLineTerms row = derivn == 1 ? FirstDifferenceTerms(i, nx) : derivn == 2 ? SecondDifferenceTerms(i, nx) : TLineTerms{};
    const TLineTerms column = derivn == 1 ? FirstDifferenceTerms(j, ny) : derivn == 2 ? SecondDifferenceTerms(j, ny) : TLineTerms{};
    const double terms[CSlotCount] = {row.self + column.self, row.next, column.next, 0, row.next2, column.next2};
    for (int32_t s = 0; s < CSlotCount; ++s) {
      const int32_t other = Neighbour(node, static_cast<TSlot>(s));
      if (other < 0) continue;
      const int32_t p = FPosition[static_cast<size_t>(node)], q = FPosition[static_cast<size_t>(other)];
      FSlotValue[static_cast<size_t>(node) * CSlotCount + static_cast<size_t>(s)] = static_cast<int32_t>(entries.size());
      entries.push_back(TFrontalCholesky::TEntry{std::max(p, q), std::min(p, q)});
      FDifferencePart.push_back(terms[s]);
    }
  }
  FValues.resize(entries.size());
  FCholesky.Analyze(n, fronts, entries);
}

namespace {

// The solver's long work cannot call back; it runs beside this thread, which
// keeps calling outproc so that the window stays responsive. A stop takes
// effect when the work is done.
template <class TWork>
auto RunBeside(TWork work, const TPercentOutProc& outproc, bool& stopped) {
  auto done = std::async(std::launch::async, std::move(work));
  while (done.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
    if (!stopped && outproc && outproc(0)) stopped = true;
  return done.get();
}

}  // namespace

bool TExactGridSystem::Factorize(const TPercentOutProc& outproc, bool& stopped) {
  return RunBeside([this] { return FCholesky.Factorize(FValues.data()); }, outproc, stopped);
}

void TExactGridSystem::AddForwardGram(const TFrontalCholesky::TSparseRows& x, int32_t columns, double* gram,
                                      const TPercentOutProc& outproc, bool& stopped) const {
  RunBeside([&] { FCholesky.AddForwardGram(x, columns, gram); }, outproc, stopped);
}

bool TExactGridSystem::Factor(const TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params,
                              const TPercentOutProc& outproc, bool& stopped, TBulkVector<double>& rhs) {
  const size_t n = work.FPoints.size();
  AssembleDataPart(work, FDataSums, FDataRhs);
  const double alpha = (1 - work.FKDeriv2) * work.FQRCoef;
  const double beta = (FDerivN == 1 || FDerivN == 2) ? work.FKDeriv2 * work.FQDNCoef : 0;
  double* values = FValues.data();
  for (size_t node = 0; node < n; ++node) {
    const TDataPairSums& d = FDataSums[node];
    const double data[CSlotCount] = {d.self, d.right, d.up, d.upright, 0, 0};
    for (size_t s = 0; s < CSlotCount; ++s) {
      const int32_t v = FSlotValue[node * CSlotCount + s];
      if (v >= 0) values[v] = beta * FDifferencePart[static_cast<size_t>(v)] + alpha * data[s];
    }
  }
  rhs.assign(n, 0);
  for (size_t node = 0; node < n; ++node) rhs[FPosition[node]] = alpha * FDataRhs[node];

  const bool unique = beta != 0 && !(FDerivN == 2 && BilinearUndetermined(work));
  if (!unique) {
    double diagonal = 0;
    for (size_t node = 0; node < n; ++node) diagonal += values[FSlotValue[node * CSlotCount + slSelf]];
    const double epsilon = 1e-10 * diagonal / static_cast<double>(n);
    for (size_t node = 0; node < n; ++node) {
      values[FSlotValue[node * CSlotCount + slSelf]] += epsilon;
      rhs[FPosition[node]] += epsilon * params.initval;
    }
  }
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!std::all_of(FValues.begin(), FValues.end(), finite) || !std::all_of(rhs.begin(), rhs.end(), finite)) return false;
  return Factorize(outproc, stopped);
}

bool TExactGridSystem::Solve(TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params,
                             const TPercentOutProc& outproc, bool& stopped) {
  TBulkVector<double> rhs;
  if (!Factor(work, params, outproc, stopped, rhs)) return false;
  FCholesky.Solve(rhs);
  if (!std::all_of(rhs.begin(), rhs.end(), [](double x) { return std::isfinite(x); })) return false;
  for (size_t node = 0; node < work.FPoints.size(); ++node) work.FPoints[node].val = rhs[static_cast<size_t>(FPosition[node])];
  return true;
}

namespace {

// The systems a fit or an estimate did not use are released when it ends,
// whatever the way.
class TKeepUsedGrids {
public:
  explicit TKeepUsedGrids(std::vector<std::unique_ptr<TExactGridSystem>>& grids) : FGrids(grids) {}
  ~TKeepUsedGrids() {
    std::erase_if(FGrids, [&](const auto& g) { return std::find(used.begin(), used.end(), g.get()) == used.end(); });
  }
  TKeepUsedGrids(const TKeepUsedGrids&) = delete;
  TKeepUsedGrids& operator=(const TKeepUsedGrids&) = delete;

  std::vector<TExactGridSystem*> used;

private:
  std::vector<std::unique_ptr<TExactGridSystem>>& FGrids;
};

}  // namespace

TExactPlaneFit::TExactPlaneFit() = default;
TExactPlaneFit::~TExactPlaneFit() = default;

TExactGridSystem& TExactPlaneFit::GridSystem(int32_t nx, int32_t ny, int32_t derivn,
                                             std::vector<TExactGridSystem*>& used) {
  for (const auto& grid : FGrids) {
    if (!grid->Matches(nx, ny, derivn)) continue;
    ++FReusedLevels;
    used.push_back(grid.get());
    return *grid;
  }
  FGrids.push_back(std::make_unique<TExactGridSystem>(nx, ny, derivn));
  used.push_back(FGrids.back().get());
  return *FGrids.back();
}

bool TExactPlaneFit::FitByDataArray(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                                    const TFitParams& params, const TPercentOutProc& outproc, const TFitRegion* region) {
  if (region != nullptr) return FitRegion(model, dataarray, params, outproc, *region);
  FReusedLevels = 0;
  FCompletedLevels = 0;
  TKeepUsedGrids keepUsed(FGrids);
  std::vector<TExactGridSystem*>& used = keepUsed.used;

  TLinearTrianlesPlaneUnpackedModel work;
  SetUpFitSurface(work, dataarray, params);
  work.SetFilledZones(params.usemaxfilledrad, params.maxfitrad);
  // With no data part the flat start surface has Q = 0: a minimum.
  const bool dataPart = work.Frodataarray.Count() > 0 && 1 - params.kderiv2 != 0;
  for (int32_t mult = params.initsquaremult;; mult /= 2) {
    if (mult < 1) {
      TakeOver(model, work);
      return true;
    }
    if (dataPart) {
      bool stopped = false;
      TExactGridSystem& grid = GridSystem(work.FPXCount, work.FPYCount, params.derivn, used);
      if (!grid.Solve(work, params, outproc, stopped)) throw EInvalidOp();
      if (stopped) return true;
    }
    Publish(work);
    TakeOver(model, work);
    ++FCompletedLevels;
    if (outproc && outproc(0)) return true;
    work.EnlargeModelBy4();
    work.SetFilledZones(params.usemaxfilledrad, params.maxfitrad);
  }
}

// ---------------------------------------------------------------------------
// The groups' offsets. With the groups' offsets u the minimum of Q solves
//   [A   B] [v]   [α Wᵀy]
//   [Bᵀ  C] [u] = [α Gᵀy]
// A the surface's matrix, G the points' rows of the offsets (1 for the
// point's group), B = α WᵀG, C = α GᵀG. Eliminating v leaves the
// small dense system (C − Bᵀ A⁻¹ B) u = α Gᵀy − Bᵀ A⁻¹ (α Wᵀy), whose
// products are the Gram matrix of L⁻¹ [α Wᵀy, B] (A = LLᵀ): one forward solve
// for all columns at once, front by front. One offset is left out of u (it is
// 0): that fixes the common constant.

namespace {

// Sets of groups linked by shared squares; each set is named by its smallest group.
class TGroupLinks {
public:
  explicit TGroupLinks(size_t count) : FParent(count) { std::iota(FParent.begin(), FParent.end(), 0); }
  int32_t Root(int32_t g) {
    while (FParent[static_cast<size_t>(g)] != g) {
      FParent[static_cast<size_t>(g)] = FParent[static_cast<size_t>(FParent[static_cast<size_t>(g)])];
      g = FParent[static_cast<size_t>(g)];
    }
    return g;
  }
  void Link(int32_t a, int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a != b) FParent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }

private:
  std::vector<int32_t> FParent;
};

// The points of each group, in array order: group g's are
// Order[Begin[g]] … Order[Begin[g + 1] − 1].
struct TGroupedPoints {
  std::vector<int32_t> Begin;
  std::vector<int32_t> Order;

  template <class TVisit>
  void ForEach(int32_t g, TVisit visit) const {
    for (int32_t k = Begin[static_cast<size_t>(g)]; k < Begin[static_cast<size_t>(g) + 1]; ++k)
      visit(Order[static_cast<size_t>(k)]);
  }
};

TGroupedPoints GroupPoints(std::span<const int32_t> pointGroups, size_t groups) {
  const auto groupOf = [&](size_t p) {
    const int32_t g = pointGroups[p];
    return g >= 0 && static_cast<size_t>(g) < groups ? g : -1;
  };
  TGroupedPoints grouped;
  grouped.Begin.assign(groups + 1, 0);
  for (size_t p = 0; p < pointGroups.size(); ++p)
    if (const int32_t g = groupOf(p); g >= 0) ++grouped.Begin[static_cast<size_t>(g) + 1];
  for (size_t g = 0; g < groups; ++g) grouped.Begin[g + 1] += grouped.Begin[g];
  grouped.Order.resize(static_cast<size_t>(grouped.Begin[groups]));
  std::vector<int32_t> filled(grouped.Begin.begin(), grouped.Begin.end() - 1);
  for (size_t p = 0; p < pointGroups.size(); ++p)
    if (const int32_t g = groupOf(p); g >= 0) grouped.Order[static_cast<size_t>(filled[static_cast<size_t>(g)]++)] = static_cast<int32_t>(p);
  return grouped;
}

}  // namespace

std::vector<int32_t> LinkGroupOffsets(const std::vector<std::pair<int32_t, int32_t>>& pairs, int32_t reference,
                                std::vector<TGroupOffset>& groups) {
  const size_t count = groups.size();
  const auto eligible = [&](int32_t g) { return g >= 0 && static_cast<size_t>(g) < count && groups[static_cast<size_t>(g)].State != gosTooFewPoints; };
  TGroupLinks links(count);
  for (const auto& [a, b] : pairs) {
    if (!eligible(a) || !eligible(b) || a == b) continue;
    links.Link(a, b);
    ++groups[static_cast<size_t>(a)].Links;
    ++groups[static_cast<size_t>(b)].Links;
  }

  std::vector<int64_t> setPoints(count, 0);
  std::vector<int32_t> setGroups(count, 0);
  for (size_t g = 0; g < count; ++g) {
    if (!eligible(static_cast<int32_t>(g))) continue;
    const size_t root = static_cast<size_t>(links.Root(static_cast<int32_t>(g)));
    setPoints[root] += groups[g].Points;
    ++setGroups[root];
  }
  int32_t chosen = -1;
  if (reference >= 0) {
    if (eligible(reference)) chosen = links.Root(reference);
  } else {
    for (size_t r = 0; r < count; ++r)
      if (setGroups[r] >= 2 && (chosen < 0 || setPoints[r] > setPoints[static_cast<size_t>(chosen)]))
        chosen = static_cast<int32_t>(r);
  }
  std::vector<int32_t> estimated;
  if (chosen < 0) return estimated;
  for (size_t g = 0; g < count; ++g) {
    if (!eligible(static_cast<int32_t>(g)) || links.Root(static_cast<int32_t>(g)) != chosen) continue;
    groups[g].State = static_cast<int32_t>(g) == reference ? gosReference : gosEstimated;
    estimated.push_back(static_cast<int32_t>(g));
  }
  return estimated;
}

namespace {

// [α Wᵀy, B] by rows, in the matrix's order: column 0 the surface's own
// right-hand side (rhs, already in that order), column 1 + c the weights of
// the points of group columns[c] times α.
TFrontalCholesky::TSparseRows CouplingRows(const TLinearTrianlesPlaneUnpackedModel& work, const TExactGridSystem& grid,
                                           const TGroupedPoints& grouped, const std::vector<int32_t>& columns, double alpha,
                                           std::span<const double> rhs) {
  const size_t n = work.FPoints.size();
  const TXYVYpoint* points = work.Frodataarray.FItems;
  // Column by column first, each row's sum taken in point order.
  std::vector<double> sums(n, 0);
  std::vector<uint8_t> touched(n, 0);
  std::vector<int32_t> rows;
  std::vector<size_t> columnBegin{0};
  std::vector<int32_t> columnRows;
  std::vector<double> columnValues;
  for (const int32_t group : columns) {
    grouped.ForEach(group, [&](int32_t p) {
      TTriangleStencil st;
      if (!work.PointStencil(points[p].x, points[p].y, st)) return;
      const TCorners c = Corners(st, work.FPXCount);
      for (int k = 0; k < 3; ++k) {
        const size_t row = static_cast<size_t>(grid.Position(c.node[k]));
        if (!touched[row]) {
          touched[row] = 1;
          rows.push_back(static_cast<int32_t>(row));
        }
        sums[row] += alpha * c.weight[k];
      }
    });
    for (const int32_t row : rows) {
      columnRows.push_back(row);
      columnValues.push_back(sums[static_cast<size_t>(row)]);
      sums[static_cast<size_t>(row)] = 0;
      touched[static_cast<size_t>(row)] = 0;
    }
    rows.clear();
    columnBegin.push_back(columnRows.size());
  }
  // Then turned into rows, each row's columns ascending.
  TFrontalCholesky::TSparseRows x;
  x.RowBegin.assign(n + 1, 0);
  for (size_t row = 0; row < n; ++row) x.RowBegin[row + 1] = rhs[row] != 0;
  for (const int32_t row : columnRows) ++x.RowBegin[static_cast<size_t>(row) + 1];
  for (size_t row = 0; row < n; ++row) x.RowBegin[row + 1] += x.RowBegin[row];
  x.Columns.resize(x.RowBegin[n]);
  x.Values.resize(x.RowBegin[n]);
  std::vector<size_t> filled(x.RowBegin.begin(), x.RowBegin.end() - 1);
  const auto put = [&](size_t row, int32_t column, double value) {
    x.Columns[filled[row]] = column;
    x.Values[filled[row]++] = value;
  };
  for (size_t row = 0; row < n; ++row)
    if (rhs[row] != 0) put(row, 0, rhs[row]);
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t e = columnBegin[c]; e < columnBegin[c + 1]; ++e)
      put(static_cast<size_t>(columnRows[e]), static_cast<int32_t>(c) + 1, columnValues[e]);
  return x;
}

}  // namespace

TGroupOffsets TExactPlaneFit::EstimateGroupOffsets(TRiAnyStandardArray<TXYVYpoint>& dataarray, const TFitParams& params,
                                                   const TGroupOffsetsProblem& problem,
                                                   const TPercentOutProc& outproc) {
  FReusedLevels = 0;
  const size_t groupsCount = static_cast<size_t>(std::max(problem.GroupsCount, 0));
  const int32_t count = dataarray.Count();
  MY_ASSERT(problem.PointGroups.size() == static_cast<size_t>(count));
  MY_ASSERT(problem.ReferenceGroup < static_cast<int32_t>(groupsCount));
  const int32_t reference =
      problem.ReferenceGroup >= 0 && static_cast<size_t>(problem.ReferenceGroup) < groupsCount ? problem.ReferenceGroup : -1;
  const size_t known = std::min(problem.PointGroups.size(), static_cast<size_t>(std::max(count, 0)));

  TGroupOffsets result;
  result.Groups.resize(groupsCount);
  for (size_t p = 0; p < known; ++p)
    if (const int32_t g = problem.PointGroups[p]; g >= 0 && static_cast<size_t>(g) < groupsCount) ++result.Groups[static_cast<size_t>(g)].Points;
  for (TGroupOffset& group : result.Groups)
    group.State = group.Points < CMinOffsetGroupPoints ? gosTooFewPoints : gosNoOverlap;
  const std::vector<int32_t> estimated = LinkGroupOffsets(problem.Links, reference, result.Groups);
  if (estimated.empty()) return result;

  // The points of the estimated groups, in array order.
  std::vector<uint8_t> isEstimated(groupsCount, 0);
  for (const int32_t g : estimated) isEstimated[static_cast<size_t>(g)] = 1;
  struct TTakingPart {
    TRiAnyStandardArray<TXYVYpoint> points;
    std::vector<int32_t> groups;
    ~TTakingPart() { points.Finalize(); }
  } part;
  part.points.Initialize();
  for (size_t p = 0; p < known; ++p) {
    const int32_t g = problem.PointGroups[p];
    if (g < 0 || static_cast<size_t>(g) >= groupsCount || !isEstimated[static_cast<size_t>(g)]) continue;
    part.points.Add(dataarray.FItems[p]);
    part.groups.push_back(g);
  }

  TKeepUsedGrids keepUsed(FGrids);
  TLinearTrianlesPlaneUnpackedModel work;
  SetUpFitSurface(work, part.points, params);
  for (int32_t mult = params.initsquaremult; mult / 2 >= 1; mult /= 2) work.EnlargeModelBy4();
  const TGroupedPoints grouped = GroupPoints(part.groups, groupsCount);

  // The offset left out: the reference's, or that of the group with the most
  // points, whose offset is then known best.
  int32_t pinned = reference;
  if (pinned < 0)
    pinned = *std::max_element(estimated.begin(), estimated.end(), [&](int32_t a, int32_t b) {
      return result.Groups[static_cast<size_t>(a)].Points < result.Groups[static_cast<size_t>(b)].Points;
    });
  std::vector<int32_t> columns;  // the group of each unknown
  std::vector<int32_t> offsetColumn(groupsCount, -1);
  for (const int32_t g : estimated) {
    if (g == pinned) continue;
    offsetColumn[static_cast<size_t>(g)] = static_cast<int32_t>(columns.size());
    columns.push_back(g);
  }
  if (columns.size() > static_cast<size_t>(CMaxOffsetUnknowns))
    throw EBaseError("Too many offsets to estimate: " + std::to_string(columns.size()) + " unknowns, at most " +
                     std::to_string(CMaxOffsetUnknowns));
  const Eigen::Index m = static_cast<Eigen::Index>(columns.size());
  if (m == 0) return result;

  TExactGridSystem& grid = GridSystem(work.FPXCount, work.FPYCount, params.derivn, keepUsed.used);
  bool stopped = false;
  TBulkVector<double> rhs;
  if (!grid.Factor(work, params, outproc, stopped, rhs)) throw EInvalidOp();
  if (stopped) return TGroupOffsets{true, {}};

  // C and α Gᵀy from the groups' sums.
  const double alpha = (1 - work.FKDeriv2) * work.FQRCoef;
  const TXYVYpoint* points = work.Frodataarray.FItems;
  Eigen::MatrixXd S = Eigen::MatrixXd::Zero(m, m);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(m);
  for (const int32_t g : estimated) {
    const int32_t a = offsetColumn[static_cast<size_t>(g)];
    if (a < 0) continue;
    double count = 0, sumY = 0;
    grouped.ForEach(g, [&](int32_t p) {
      count += 1;
      sumY += points[p].vy;
    });
    S(a, a) = alpha * count;
    u(a) = alpha * sumY;
  }

  // Less Bᵀ A⁻¹ B and Bᵀ A⁻¹ (α Wᵀy).
  if (outproc && outproc(50)) return TGroupOffsets{true, {}};
  const TFrontalCholesky::TSparseRows x = CouplingRows(work, grid, grouped, columns, alpha, rhs);
  Eigen::MatrixXd gram = Eigen::MatrixXd::Zero(m + 1, m + 1);
  grid.AddForwardGram(x, static_cast<int32_t>(m) + 1, gram.data(), outproc, stopped);
  if (stopped) return TGroupOffsets{true, {}};
  for (Eigen::Index c = 0; c < m; ++c) {
    u(c) -= gram(c + 1, 0);
    for (Eigen::Index d = 0; d <= c; ++d) S(c, d) -= gram(c + 1, d + 1);
  }
  if (!S.allFinite() || !u.allFinite()) throw EInvalidOp();
  const Eigen::LLT<Eigen::MatrixXd> llt(S);
  if (llt.info() != Eigen::Success) throw EInvalidOp();
  const Eigen::VectorXd solved = llt.solve(u);
  if (!solved.allFinite()) throw EInvalidOp();

  double weighted = 0, weights = 0;
  for (const int32_t g : estimated) {
    TGroupOffset& group = result.Groups[static_cast<size_t>(g)];
    const int32_t a = offsetColumn[static_cast<size_t>(g)];
    group.Offset = a >= 0 ? solved(a) : 0;
    weighted += group.Points * group.Offset;
    weights += group.Points;
  }
  if (reference < 0)
    for (const int32_t g : estimated) result.Groups[static_cast<size_t>(g)].Offset -= weighted / weights;
  return result;
}

// ---------------------------------------------------------------------------
// The fit of a region: on every level only the nodes of the region, of the
// points' squares and of a ring around them are unknowns, numbered by a
// nested dissection of their own set; the rest of the rectangle costs nothing.

namespace {

// One int32 per node of a grid, held tile by tile where written; −1 elsewhere.
class TTiledNodeMap {
public:
  static constexpr int32_t CShift = 6, CSide = 1 << CShift;

  TTiledNodeMap(int32_t nx, int32_t ny)
      : FNx(nx), FNy(ny), FTilesX((nx + CSide - 1) >> CShift), FTilesY((ny + CSide - 1) >> CShift),
        FTiles(static_cast<size_t>(FTilesX) * static_cast<size_t>(FTilesY)) {}

  bool Inside(int32_t i, int32_t j) const { return i >= 0 && i < FNx && j >= 0 && j < FNy; }
  int32_t Get(int32_t i, int32_t j) const {
    if (!Inside(i, j)) return -1;
    const int32_t* tile = FTiles[TileOf(i, j)];
    return tile ? tile[InTile(i, j)] : -1;
  }
  int32_t& At(int32_t i, int32_t j) {
    int32_t*& tile = FTiles[TileOf(i, j)];
    if (!tile) tile = FStore.New(-1);
    return tile[InTile(i, j)];
  }
  // visit(i, j, value) for every node of every held tile that is not −1,
  // tile by tile; a value is read when its node is visited.
  template <class TVisit>
  void ForEach(TVisit visit) const {
    Visit(*this, visit);
  }
  // The same, with the value to change.
  template <class TVisit>
  void ForEachMark(TVisit visit) {
    Visit(*this, visit);
  }

private:
  template <class TSelf, class TVisit>
  static void Visit(TSelf& self, TVisit& visit) {
    for (int32_t tj = 0; tj < self.FTilesY; ++tj)
      for (int32_t ti = 0; ti < self.FTilesX; ++ti) {
        auto& tile = self.FTiles[static_cast<size_t>(tj) * static_cast<size_t>(self.FTilesX) + static_cast<size_t>(ti)];
        if (!tile) continue;
        for (int32_t y = 0; y < CSide; ++y)
          for (int32_t x = 0; x < CSide; ++x) {
            auto& value = tile[(static_cast<size_t>(y) << CShift) | static_cast<size_t>(x)];
            if (value >= 0) visit((ti << CShift) + x, (tj << CShift) + y, value);
          }
      }
  }
  size_t TileOf(int32_t i, int32_t j) const {
    return static_cast<size_t>(j >> CShift) * static_cast<size_t>(FTilesX) + static_cast<size_t>(i >> CShift);
  }
  static size_t InTile(int32_t i, int32_t j) {
    return (static_cast<size_t>(j & (CSide - 1)) << CShift) | static_cast<size_t>(i & (CSide - 1));
  }
  int32_t FNx, FNy, FTilesX, FTilesY;
  std::vector<int32_t*> FTiles;  // per tile: its nodes in FStore, null where none is held
  TBulkTileStore<int32_t> FStore{static_cast<size_t>(CSide) * CSide};
};

// What a node of the region is: shown (covered), or an unknown only; while
// the region grows, a node of the ring around it.
constexpr int32_t CMarkUnknown = 0, CMarkShown = 1, CMarkRing = 2;

struct TRegionNode {
  int32_t i, j;
};

TNodeGrid GridOf(const TLinearTrianlesPlaneUnpackedModel& work) {
  return TNodeGrid{work.FPXCount, work.FPYCount, work.FPXBeg, work.FPYBeg, work.FPSqLen};
}

// The grid of the level after: every square cut into four.
TNodeGrid RefinedGrid(const TNodeGrid& grid) {
  return TNodeGrid{2 * grid.XCount - 1, 2 * grid.YCount - 1, grid.XBeg, grid.YBeg, grid.SqLen / 2};
}

// The covered nodes of each level of a fit and of its finished surface,
// worked out grid after grid on a thread of their own while the levels are
// solved: coverage depends only on the points and the grids, and solving a
// level keeps a single core busy. Each grid's nodes are kept as row spans, a
// few bytes per span however many nodes they hold.
class TCoverageAhead {
public:
  TCoverageAhead(const TXYVYpoint* points, int32_t count, const TFitRegion& region, std::vector<TNodeGrid> grids)
      : FGrids(std::move(grids)), FSpans(FGrids.size()) {
    std::vector<std::promise<void>> ready(FGrids.size());
    for (size_t g = 0; g < ready.size(); ++g) FReady.push_back(ready[g].get_future());
    FThread = std::thread([this, points, count, &region, ready = std::move(ready)]() mutable {
      TCoverageComputer computer;
      for (size_t g = 0; g < FGrids.size(); ++g) {
        try {
          Cover(computer, points, count, region, g);
          ready[g].set_value();
        } catch (const TCancelled&) {
          return;
        } catch (...) {
          ready[g].set_exception(std::current_exception());
          return;
        }
      }
    });
  }
  ~TCoverageAhead() {
    FCancelled = true;
    FThread.join();
  }
  TCoverageAhead(const TCoverageAhead&) = delete;
  TCoverageAhead& operator=(const TCoverageAhead&) = delete;

  // visit(i, j) for the covered nodes of `grid`, one of the grids given, as
  // soon as they are known; raises what covering it raised.
  template <class TVisit>
  void ForEachCovered(const TNodeGrid& grid, TVisit visit) {
    const size_t g = static_cast<size_t>(std::find(FGrids.begin(), FGrids.end(), grid) - FGrids.begin());
    MY_ASSERT(g < FGrids.size());
    if (g >= FGrids.size()) return;
    FReady[g].get();
    for (const TSpan& span : FSpans[g])
      for (int32_t i = span.i0; i <= span.i1; ++i) visit(i, span.j);
    FSpans[g] = {};
  }

private:
  struct TSpan {
    int32_t j, i0, i1;
  };
  struct TCancelled {};

  void Cover(TCoverageComputer& computer, const TXYVYpoint* points, int32_t count, const TFitRegion& region, size_t g) {
    std::vector<TSpan>& spans = FSpans[g];
    if (!region.Rings.empty()) {
      ComputeRingsSpans(region.Rings, FGrids[g], [&](int32_t j, int32_t i0, int32_t i1) { spans.push_back({j, i0, i1}); });
      return;
    }
    computer.Compute(points, count, FGrids[g], region.Reach, region.Gap, [&](const TCoverageWindow& window) {
      if (FCancelled) throw TCancelled{};
      window.ForEachSpan([&](int32_t j, int32_t i0, int32_t i1) { spans.push_back({j, i0, i1}); });
    });
  }

  std::vector<TNodeGrid> FGrids;
  std::vector<std::vector<TSpan>> FSpans;
  std::vector<std::future<void>> FReady;
  std::atomic<bool> FCancelled = false;
  std::thread FThread;
};

// The region's unknowns: the covered nodes, the corners of every point's
// square, and `ring` nodes around them all.
TBulkVector<TRegionNode> RegionNodes(const TLinearTrianlesPlaneUnpackedModel& work, int32_t ring,
                                     TCoverageAhead& coverage, TTiledNodeMap& marks) {
  coverage.ForEachCovered(GridOf(work), [&](int32_t i, int32_t j) { marks.At(i, j) = CMarkShown; });
  const TXYVYpoint* points = work.Frodataarray.FItems;
  for (int32_t p = 0; p < work.Frodataarray.Count(); ++p) {
    TTriangleStencil s;
    if (!work.PointStencil(points[p].x, points[p].y, s)) continue;
    for (int32_t dj = 0; dj <= 1; ++dj)
      for (int32_t di = 0; di <= 1; ++di) {
        int32_t& mark = marks.At(s.i + di, s.j + dj);
        if (mark < 0) mark = CMarkUnknown;
      }
  }
  // The ring is marked apart, so that the nodes it adds do not grow it.
  marks.ForEachMark([&](int32_t i, int32_t j, int32_t mark) {
    if (mark == CMarkRing) return;
    for (int32_t dj = -ring; dj <= ring; ++dj)
      for (int32_t di = -ring; di <= ring; ++di) {
        if (!marks.Inside(i + di, j + dj)) continue;
        int32_t& other = marks.At(i + di, j + dj);
        if (other < 0) other = CMarkRing;
      }
  });
  size_t count = 0;
  marks.ForEach([&](int32_t, int32_t, int32_t) { ++count; });
  TBulkVector<TRegionNode> nodes;
  nodes.reserve(count);
  marks.ForEachMark([&](int32_t i, int32_t j, int32_t& mark) {
    if (mark == CMarkRing) mark = CMarkUnknown;
    nodes.push_back(TRegionNode{i, j});
  });
  return nodes;
}

// The nested dissection of a set of nodes: the set's box is cut across its
// longer side by a band of `reach` node lines, which no coupling crosses;
// both sides come first, then the nodes in the band as their parent front.
// Appends the set's nodes to order and returns its root fronts (none for an
// empty set; two when the band holds no node and the sides are apart).
std::vector<int32_t> DissectNodes(std::span<TRegionNode> nodes, int32_t reach, TBulkVector<TRegionNode>& order,
                                  std::vector<TFrontalCholesky::TFrontSpec>& fronts) {
  if (nodes.empty()) return {};
  int32_t i0 = INT32_MAX, i1 = INT32_MIN, j0 = INT32_MAX, j1 = INT32_MIN;
  for (const TRegionNode& n : nodes) {
    i0 = std::min(i0, n.i);
    i1 = std::max(i1, n.i);
    j0 = std::min(j0, n.j);
    j1 = std::max(j1, n.j);
  }
  const int32_t w = i1 - i0 + 1, h = j1 - j0 + 1;
  const auto block = [&](std::span<TRegionNode> part) {
    std::sort(part.begin(), part.end(), [](const TRegionNode& a, const TRegionNode& b) { return a.j != b.j ? a.j < b.j : a.i < b.i; });
    const int32_t first = static_cast<int32_t>(order.size());
    order.insert(order.end(), part.begin(), part.end());
    fronts.push_back(TFrontalCholesky::TFrontSpec{first, static_cast<int32_t>(part.size()), -1});
    return static_cast<int32_t>(fronts.size()) - 1;
  };
  if (nodes.size() <= 32 || (w <= reach + 1 && h <= reach + 1)) return {block(nodes)};
  const bool across = w >= h;
  const int32_t cut = across ? i0 + (w - reach) / 2 : j0 + (h - reach) / 2;
  const auto along = [across](const TRegionNode& n) { return across ? n.i : n.j; };
  const auto lowEnd = std::partition(nodes.begin(), nodes.end(), [&](const TRegionNode& n) { return along(n) < cut; });
  const auto bandEnd = std::partition(lowEnd, nodes.end(), [&](const TRegionNode& n) { return along(n) < cut + reach; });
  const std::span<TRegionNode> low(nodes.begin(), lowEnd), band(lowEnd, bandEnd), high(bandEnd, nodes.end());
  std::vector<int32_t> roots = DissectNodes(low, reach, order, fronts);
  const std::vector<int32_t> highRoots = DissectNodes(high, reach, order, fronts);
  roots.insert(roots.end(), highRoots.begin(), highRoots.end());
  if (band.empty()) return roots;
  const int32_t parent = block(band);
  for (const int32_t r : roots) fronts[static_cast<size_t>(r)].parent = parent;
  return {parent};
}

// The system of one level's region: its unknowns in elimination order, and
// for each the couplings with later neighbours, as the grid's system holds
// them.
class TRegionSystem {
public:
  TRegionSystem(const TLinearTrianlesPlaneUnpackedModel& work, int32_t derivn, TCoverageAhead& coverage);

  int64_t Unknowns() const { return static_cast<int64_t>(FOrder.size()); }
  // The minimum over the region into the work surface's nodes (the others
  // hold no value) with the covered nodes visible; false as the grid's Solve.
  bool Solve(TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params, const TPercentOutProc& outproc,
             bool& stopped);

private:
  int32_t Position(int32_t i, int32_t j) const { return FPositions.Get(i, j); }

  int32_t FDerivN;
  TTiledNodeMap FMarks;      // per node: shown or unknown only, −1 outside the region
  TTiledNodeMap FPositions;  // per node: its row of the matrix
  TBulkVector<TRegionNode> FOrder;  // the nodes by their rows
  // Per entry, in the order Analyze was given them: the difference terms'
  // part (small whole numbers) and the slot. A row's entries follow one
  // another, its diagonal first: row p's are FRowEntry[p] … FRowEntry[p + 1] − 1.
  TBulkVector<int8_t> FDifferencePart;
  TBulkVector<int8_t> FEntrySlot;
  TBulkVector<int32_t> FRowEntry;
  TFrontalCholesky FCholesky;
};

TRegionSystem::TRegionSystem(const TLinearTrianlesPlaneUnpackedModel& work, int32_t derivn, TCoverageAhead& coverage)
    : FDerivN(derivn), FMarks(work.FPXCount, work.FPYCount), FPositions(work.FPXCount, work.FPYCount) {
  const int32_t reach = derivn == 2 ? 2 : 1;
  TBulkVector<TRegionNode> nodes = RegionNodes(work, reach, coverage, FMarks);
  std::vector<TFrontalCholesky::TFrontSpec> fronts;
  FOrder.reserve(nodes.size());
  DissectNodes(nodes, reach, FOrder, fronts);
  for (size_t k = 0; k < FOrder.size(); ++k) FPositions.At(FOrder[k].i, FOrder[k].j) = static_cast<int32_t>(k);
  const int32_t n = static_cast<int32_t>(FOrder.size());

  // The difference terms whose nodes are all unknowns, slot by slot:
  // first differences (v(q) − v(q − 1))², second (v(q) − 2v(q − 1) + v(q − 2))².
  const auto known = [this](int32_t i, int32_t j) { return Position(i, j) >= 0; };
  FRowEntry.resize(static_cast<size_t>(n) + 1);
  // At most one entry per slot and node: reserved at once, so that the
  // arrays are never copied while they grow.
  const size_t most = static_cast<size_t>(n) * (derivn == 2 ? CSlotCount : CSlotCount - 2);
  TBulkVector<TFrontalCholesky::TEntry> entries;
  entries.reserve(most);
  FDifferencePart.reserve(most);
  FEntrySlot.reserve(most);
  for (int32_t p = 0; p < n; ++p) {
    const int32_t i = FOrder[static_cast<size_t>(p)].i, j = FOrder[static_cast<size_t>(p)].j;
    int32_t terms[CSlotCount] = {0, 0, 0, 0, 0, 0};
    for (const bool alongX : {true, false}) {
      const auto at = [&](int32_t d) { return alongX ? known(i + d, j) : known(i, j + d); };
      const size_t next = alongX ? slRight : slUp, next2 = alongX ? slRight2 : slUp2;
      if (derivn == 1) {
        terms[slSelf] += at(-1) + at(1);
        if (at(1)) terms[next] = -1;
      } else if (derivn == 2) {
        if (at(1) && at(2)) {
          terms[slSelf] += 1;  // the first of (q − 2, q − 1, q)
          terms[next] += -2;
          terms[next2] = 1;
        }
        if (at(-1) && at(1)) {
          terms[slSelf] += 4;  // the middle
          terms[next] += -2;
        }
        if (at(-2) && at(-1)) terms[slSelf] += 1;  // the last
      }
    }
    const int32_t neighbours[CSlotCount][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}};
    for (int32_t s = 0; s < CSlotCount; ++s) {
      if ((s == slRight2 || s == slUp2) && derivn != 2) continue;
      const int32_t q = Position(i + neighbours[s][0], j + neighbours[s][1]);
      if (q < 0) continue;
      if (s == slSelf) FRowEntry[static_cast<size_t>(p)] = static_cast<int32_t>(entries.size());
      entries.push_back(TFrontalCholesky::TEntry{std::max(p, q), std::min(p, q)});
      FDifferencePart.push_back(static_cast<int8_t>(terms[s]));
      FEntrySlot.push_back(static_cast<int8_t>(s));
    }
  }
  FRowEntry[static_cast<size_t>(n)] = static_cast<int32_t>(entries.size());
  FCholesky.Analyze(n, fronts, entries);
}

bool TRegionSystem::Solve(TLinearTrianlesPlaneUnpackedModel& work, const TFitParams& params,
                          const TPercentOutProc& outproc, bool& stopped) {
  const size_t n = FOrder.size();
  // WᵀW and Wᵀy of the points by the rows of their corners, in point order.
  TBulkVector<TDataPairSums> sums(n);
  TBulkVector<double> rhs(n, 0);
  const TXYVYpoint* points = work.Frodataarray.FItems;
  for (int32_t p = 0; p < work.Frodataarray.Count(); ++p) {
    TTriangleStencil s;
    if (!work.PointStencil(points[p].x, points[p].y, s)) continue;
    const size_t ld = static_cast<size_t>(Position(s.i, s.j));
    const size_t third = static_cast<size_t>(s.upper ? Position(s.i, s.j + 1) : Position(s.i + 1, s.j));
    AddPointSums(s, points[p].vy, ld, third, static_cast<size_t>(Position(s.i + 1, s.j + 1)), sums, rhs);
  }
  const double alpha = (1 - work.FKDeriv2) * work.FQRCoef;
  const double beta = (FDerivN == 1 || FDerivN == 2) ? work.FKDeriv2 * work.FQDNCoef : 0;
  TBulkVector<double> values(FEntrySlot.size());
  for (size_t p = 0; p < n; ++p) {
    const TDataPairSums& d = sums[p];
    const double data[CSlotCount] = {d.self, d.right, d.up, d.upright, 0, 0};
    for (size_t e = static_cast<size_t>(FRowEntry[p]); e < static_cast<size_t>(FRowEntry[p + 1]); ++e)
      values[e] = beta * FDifferencePart[e] + alpha * data[static_cast<size_t>(FEntrySlot[e])];
  }
  for (double& r : rhs) r *= alpha;
  // Under first differences every part of a region holds points, which fix
  // its level: the minimum is unique. Under second differences a part may
  // leave a plane free (a straight strip of track), and without smoothness
  // anything may be: there the minimum nearest the start surface is taken,
  // as on a grid whose minimum is not unique.
  if (!(beta != 0 && FDerivN == 1)) {
    double diagonal = 0;
    for (size_t p = 0; p < n; ++p) diagonal += values[static_cast<size_t>(FRowEntry[p])];
    const double epsilon = 1e-10 * diagonal / static_cast<double>(std::max<size_t>(n, 1));
    for (size_t p = 0; p < n; ++p) {
      values[static_cast<size_t>(FRowEntry[p])] += epsilon;
      rhs[p] += epsilon * params.initval;
    }
  }
  const auto finite = [](double x) { return std::isfinite(x); };
  if (!std::all_of(values.begin(), values.end(), finite) || !std::all_of(rhs.begin(), rhs.end(), finite)) return false;
  if (!RunBeside([&] { return FCholesky.Factorize(values.data()); }, outproc, stopped)) return false;
  FCholesky.Solve(rhs);
  if (!std::all_of(rhs.begin(), rhs.end(), finite)) return false;

  work.SetTiledCount(work.FPXCount, work.FPYCount);
  for (size_t p = 0; p < n; ++p) {
    TModelPointRec& node = work.Node(FOrder[p].i, FOrder[p].j);
    node.val = rhs[p];
    node.visible = FMarks.Get(FOrder[p].i, FOrder[p].j) == CMarkShown;
  }
  return true;
}

// The covered nodes of the finished surface, refined from the last level:
// those with a value that the region covers on its own grid.
void ShowRegion(TLinearTrianlesPlaneUnpackedModel& work, TCoverageAhead& coverage) {
  coverage.ForEachCovered(GridOf(work), [&](int32_t i, int32_t j) {
    TModelPointRec* node = work.HeldNode(i, j);
    if (node != nullptr && std::isfinite(node->val)) node->visible = true;
  });
}

}  // namespace

bool TExactPlaneFit::FitRegion(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                               const TFitParams& params, const TPercentOutProc& outproc, const TFitRegion& region) {
  FReusedLevels = 0;
  FCompletedLevels = 0;
  TLinearTrianlesPlaneUnpackedModel work;
  SetUpFitSurface(work, dataarray, params, true);
  const bool dataPart = work.Frodataarray.Count() > 0 && 1 - params.kderiv2 != 0;
  // The grids whose coverage the fit reads: each level's when it is solved,
  // and the finished surface's.
  std::vector<TNodeGrid> grids;
  TNodeGrid level = GridOf(work);
  for (int32_t mult = params.initsquaremult; mult >= 1; mult /= 2) {
    if (dataPart) grids.push_back(level);
    level = RefinedGrid(level);
  }
  grids.push_back(level);
  TCoverageAhead coverage(work.Frodataarray.FItems, work.Frodataarray.Count(), region, std::move(grids));
  // Each level is solved anew: the surface of the level before is not
  // refined into it, but handed to the caller's surface without a copy.
  for (int32_t mult = params.initsquaremult;; mult /= 2) {
    if (mult < 1) {
      model.EnlargeModelBy4();
      ShowRegion(model, coverage);
      return true;
    }
    if (FCompletedLevels > 0) {
      const TNodeGrid next = RefinedGrid(GridOf(work));
      work.SetTiledCount(next.XCount, next.YCount);
      work.SetPSqLen(next.SqLen);
    }
    if (dataPart) {
      TRegionSystem system(work, params.derivn, coverage);
      // The finished grid holds four times the nodes of the last level.
      if (static_cast<double>(system.Unknowns()) * 4 > ModelGridNodesBudget())
        throw EGridTooLarge("The surveyed area would need " + FloatToStr(static_cast<double>(system.Unknowns()) * 4) +
                            " nodes on squares of " + FloatToStr(work.FPSqLen / 2) + " m; at most " +
                            FloatToStr(ModelGridNodesBudget()) + " nodes fit in memory. Choose a larger square.");
      bool stopped = false;
      if (!system.Solve(work, params, outproc, stopped)) throw EInvalidOp();
      if (stopped) return true;
    }
    Publish(work);
    TakeOver(model, work, true);
    ++FCompletedLevels;
    if (outproc && outproc(0)) return true;
  }
}

#include "PlaneModels_u.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "GeneralHelpers_u.h"
#include "SpeedManager_u.h"

double valshift = 0.0001;

namespace {

constexpr double InitShift = 10000;
constexpr int32_t AveragedxyCount = 400;

// Where a point falls in one direction of the grid: t is its position in
// square sides from node 0. False unless 0 <= floor(t) <= count − 2, that is
// 0 <= t < count − 1 (NaN fails too); then the square number and the fraction
// of t, exactly t − floor(t). The + 0.0 turns the −0 of t = −0 into +0, as
// Frac does, so that every fraction is a non-negative number.
inline bool SquareOf(double t, int32_t count, int32_t& square, double& frac) {
  if (!(t >= 0 && t < static_cast<double>(count - 1))) return false;
  square = static_cast<int32_t>(t);
  frac = t - static_cast<double>(square) + 0.0;
  return true;
}

inline double StencilValue(const TTriangleStencil& s, const TModelPointRec* nodes, int32_t nx) {
  const size_t ld = static_cast<size_t>(s.j) * static_cast<size_t>(nx) + static_cast<size_t>(s.i);
  const size_t third = ld + (s.upper ? static_cast<size_t>(nx) : 1);
  return s.weights.Value(nodes[ld].val, nodes[third].val, nodes[ld + static_cast<size_t>(nx) + 1].val);
}

// Whether the four nodes of the stencil's square are visible, on a dense grid.
inline bool SquareVisible(const TModelPointRec* nodes, int32_t nx, const TTriangleStencil& s) {
  const size_t ld = static_cast<size_t>(s.j) * static_cast<size_t>(nx) + static_cast<size_t>(s.i);
  const size_t lu = ld + static_cast<size_t>(nx);
  return nodes[ld].visible && nodes[ld + 1].visible && nodes[lu].visible && nodes[lu + 1].visible;
}

// ∂f/∂v of node (px, py) for a point with this stencil.
inline double StencilDeriv(const TTriangleStencil& s, int32_t px, int32_t py) {
  if (px == s.i && py == s.j) return s.weights.w0();
  if (px == s.i + 1 && py == s.j + 1) return s.weights.w2();
  if (s.upper && px == s.i && py == s.j + 1) return s.weights.w1();
  if (!s.upper && px == s.i + 1 && py == s.j) return s.weights.w1();
  return 0;
}

// The place CalculateValue gives a point: false outside the grid.
inline bool ValueStencil(const TLinearTrianlesPlaneUnpackedModel& m, double x, double y, TTriangleStencil& s) {
  int32_t i = 0, j = 0;
  double kx = 0, ky = 0;
  if (!SquareOf((x - m.FPXBeg) / m.FPSqLen, m.FPXCount, i, kx)) return false;
  if (!SquareOf((y - m.FPYBeg) / m.FPSqLen, m.FPYCount, j, ky)) return false;
  s = MakeStencil(i, j, kx, ky);
  return true;
}

// The gradient's evaluation (CalcModValueAndDeriv): like CalculateValue, but
// multiplying by FPSqLenUnder, without the visibility and FHasData checks.
// A point whose square lies outside the grid has no corners to read and gets
// no stencil: it adds nothing to any derivative.
inline bool GradientStencil(const TLinearTrianlesPlaneUnpackedModel& m, double x, double y, TTriangleStencil& s) {
  int32_t i = 0, j = 0;
  double kx = 0, ky = 0;
  if (!SquareOf((x - m.FPXBeg) * m.FPSqLenUnder, m.FPXCount, i, kx)) return false;
  if (!SquareOf((y - m.FPYBeg) * m.FPSqLenUnder, m.FPYCount, j, ky)) return false;
  s = MakeStencil(i, j, kx, ky);
  return true;
}

// Q and its parts from the raw sums, as CalculateQ(QR, QD) defines them.
inline double CombineQParts(const TLinearTrianlesPlaneUnpackedModel& m, double qrsum, double qdsum, double& QR,
                            double& QD) {
  QR = qrsum * m.FQRCoef;
  QD = qdsum * m.FQDNCoef;
  return (1 - m.FKDeriv2) * QR + m.FKDeriv2 * QD;
}

// The derivative of Q from its raw data and smoothness derivatives.
inline double CombineDerivParts(double R, double D, double kderiv2, double qrcoef, double qdncoef) {
  return R * (1 - kderiv2) * qrcoef + D * kderiv2 * qdncoef;
}

// The exact derivative of D1 by node (px, py) of an nx × ny grid: the
// differences of CalculateQPartD1's window that hold the node, in the
// window's order (left and right in the node's row, then below and above in
// its column), + 2 × difference where the node is the later of the pair, −
// where it is the earlier.
inline double ExactD1Deriv(const TModelPointRec* nodes, int32_t nx, int32_t ny, int32_t px, int32_t py) {
  const TModelPointRec* node = nodes + static_cast<size_t>(py) * static_cast<size_t>(nx) + static_cast<size_t>(px);
  const double v = node->val;
  double sum = 0;
  if (px > 0) sum += 2 * (v - node[-1].val);
  if (px < nx - 1) sum -= 2 * (node[1].val - v);
  if (py > 0) sum += 2 * (v - node[-nx].val);
  if (py < ny - 1) sum -= 2 * (node[nx].val - v);
  return sum;
}

// floor(value) (ceil with roundup) clamped to lo .. hi; NaN gives lo.
int32_t ClampedRound(double value, bool roundup, int32_t lo, int32_t hi) {
  const double r = roundup ? std::ceil(value) : std::floor(value);
  if (!(r >= lo)) return lo;
  if (r > hi) return hi;
  return static_cast<int32_t>(r);
}

// The nodes SetFilledZones tests around a point: the square of half-side r
// around it, cut to a grid of xcount × ycount nodes from (xbeg, ybeg) with
// side sqlen. Empty (first above last) when it misses the grid.
struct TNodeBox {
  int32_t i0, i1, j0, j1;
};

TNodeBox FilledZoneBox(double x, double y, double r, double xbeg, double ybeg, double sqlen, int32_t xcount,
                       int32_t ycount) {
  return TNodeBox{ClampedRound((x - r - xbeg) / sqlen, false, 0, xcount - 1),
                  ClampedRound((x + r - xbeg) / sqlen, true, -1, xcount - 1),
                  ClampedRound((y - r - ybeg) / sqlen, false, 0, ycount - 1),
                  ClampedRound((y + r - ybeg) / sqlen, true, -1, ycount - 1)};
}

// Bytes a node costs while a level is fitted: the node itself (16), its
// derivative (8) and its share of the level's lists (about 40), rounded up.
constexpr double CFitBytesPerNode = 64;
// The most tiles a tiled surface's rectangle may have: its table of tiles
// (and each of the fit's tables like it) takes 8 bytes a tile, held or not.
constexpr double CMaxNodeTiles = 16.0 * 1024 * 1024;

std::string Kilometres(double metres) { return FormatFixed(metres / 1000, 1); }

// Ceil of a node count; a count beyond 32 bits (or NaN) is the platform's
// invalid operation, as the conversion would be.
int32_t NodeCountCeil(double value) {
  const double r = std::ceil(value);
  if (!(r >= 0 && r <= INT32_MAX)) throw EInvalidOp();
  return static_cast<int32_t>(r);
}

}  // namespace

// ---------------------------------------------------------------------------
// What a fit may ask of the machine

double ModelGridNodesBudget() {
  const double memory = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return std::floor(memory / 2 / CFitBytesPerNode);
}

void CheckModelGridBudget(double xcount, double ycount, double extentx, double extenty, double startsqlen,
                          double finalsqlen) {
  const double budget = ModelGridNodesBudget();
  // Node positions along an axis are 32-bit, whatever the memory.
  constexpr double axisLimit = INT32_MAX;
  const auto fits = [&](double nx, double ny) { return nx * ny <= budget && nx <= axisLimit && ny <= axisLimit; };
  if (fits(xcount, ycount)) return;
  const std::string grid = "The model grid would have " + FloatToStr(xcount) + " x " + FloatToStr(ycount) + " nodes";
  const std::string survey = "survey of " + Kilometres(extentx) + " km x " + Kilometres(extenty) + " km";
  const std::string limit = "at most " + FloatToStr(budget) + " nodes fit in memory.";
  // The grid reaches one start square beyond the soundings on every side, at
  // the final squares: when the soundings alone would fit, that margin is
  // what is too large.
  if (fits(std::floor(extentx / finalsqlen) + 2, std::floor(extenty / finalsqlen) + 2))
    throw EGridTooLarge(grid + ": the start square of " + FloatToStr(startsqlen) + " m (start multiple x square) lies around the " +
                        survey + " on every side; " + limit + " Choose a smaller start multiple.");
  throw EGridTooLarge(grid + " for a " + survey + "; " + limit +
                      " Check the data for stray positions or choose a larger square.");
}

void CheckFilledZonesBudget(const TRiAnyStandardArray<TXYVYpoint>& points, double pxbeg, double pybeg, double sqlen,
                            int32_t xcount, int32_t ycount, double maxfillrad) {
  const double r = std::max(maxfillrad, sqlen);
  double tests = 0;
  for (int32_t p = 0; p < points.Count(); ++p) {
    const TNodeBox box = FilledZoneBox(points.FItems[p].x, points.FItems[p].y, r, pxbeg, pybeg, sqlen, xcount, ycount);
    tests += static_cast<double>(std::max(box.i1 - box.i0 + 1, 0)) * static_cast<double>(std::max(box.j1 - box.j0 + 1, 0));
  }
  if (tests <= CFilledZonesTestsBudget) return;
  throw EGridTooLarge("Finding the visible zones would test " + FloatToStr(tests) + " node distances (filled distance " +
                      FloatToStr(maxfillrad) + " m on squares of " + FloatToStr(sqlen) + " m); at most " +
                      FloatToStr(CFilledZonesTestsBudget) + " are allowed. Choose a smaller filled distance.");
}

// ---------------------------------------------------------------------------
// TPlaneModel

TPlaneModel::TPlaneModel(const char* className) : TSafeObject(className) {}

TPlaneModel::~TPlaneModel() { Clear(); }

void TPlaneModel::Clear() { FHasData = false; }

bool TPlaneModel::CalculateValue(double, double, double&) const { return false; }

// ---------------------------------------------------------------------------
// TLinearTrianlesPlaneUnpackedModel: the grid

TLinearTrianlesPlaneUnpackedModel::TLinearTrianlesPlaneUnpackedModel()
    : TPlaneModel("TLinearTrianlesPlaneUnpackedModel") {
  Frodataarray.Initialize();
  FDataOptimizer.Init();
}

TLinearTrianlesPlaneUnpackedModel::~TLinearTrianlesPlaneUnpackedModel() { Clear(); }

void TLinearTrianlesPlaneUnpackedModel::Clear() {
  SetCount(0, 0);
  FDataOptimizer.Clear();
  TPlaneModel::Clear();
}

void TLinearTrianlesPlaneUnpackedModel::SetCount(int32_t newxcount, int32_t newycount) {
  newxcount = std::max(newxcount, 0);
  newycount = std::max(newycount, 0);
  FTiled = false;
  FTiles.clear();
  FTiles.shrink_to_fit();
  FTileStore.Clear();
  FTilesX = FTilesY = 0;
  FPoints.clear();
  FPoints.shrink_to_fit();
  FPoints.resize(static_cast<size_t>(newxcount) * static_cast<size_t>(newycount));
  FPXCount = newxcount;
  FPYCount = newycount;
}

void TLinearTrianlesPlaneUnpackedModel::SetTiledCount(int32_t newxcount, int32_t newycount) {
  SetCount(0, 0);
  FPXCount = std::max(newxcount, 0);
  FPYCount = std::max(newycount, 0);
  FTiled = true;
  FTilesX = (FPXCount + CNodeTileSide - 1) >> CNodeTileShift;
  FTilesY = (FPYCount + CNodeTileSide - 1) >> CNodeTileShift;
  FTiles.resize(static_cast<size_t>(FTilesX) * static_cast<size_t>(FTilesY));
}

TModelPointRec* TLinearTrianlesPlaneUnpackedModel::HeldNode(int32_t i, int32_t j) {
  if (!FTiled) return &FPoints[NodeIndex(i, j)];
  TModelPointRec* tile = FTiles[TileIndex(i, j)];
  return tile ? &tile[InTile(i, j)] : nullptr;
}

int64_t TLinearTrianlesPlaneUnpackedModel::HeldNodes() const {
  int64_t nodes = 0;
  ForEachHeldBlock([&](int32_t, int32_t, int32_t w, int32_t h) { nodes += static_cast<int64_t>(w) * h; });
  return nodes;
}

double TLinearTrianlesPlaneUnpackedModel::StencilVal(const TTriangleStencil& s) const {
  if (!FTiled) return StencilValue(s, FPoints.data(), FPXCount);
  const double third = s.upper ? Node(s.i, s.j + 1).val : Node(s.i + 1, s.j).val;
  return s.weights.Value(Node(s.i, s.j).val, third, Node(s.i + 1, s.j + 1).val);
}

void TLinearTrianlesPlaneUnpackedModel::SetPoint(int32_t pointx, int32_t pointy, double newval) {
  if (InGrid(pointx, pointy)) Node(pointx, pointy).val = newval;
}

double TLinearTrianlesPlaneUnpackedModel::GetPoint(int32_t pointx, int32_t pointy) const {
  return InGrid(pointx, pointy) ? Node(pointx, pointy).val : 0;
}

bool TLinearTrianlesPlaneUnpackedModel::GetPointVal(int32_t pointx, int32_t pointy, double& res) const {
  MY_ASSERT(pointx >= 0 && pointx < FPXCount);
  MY_ASSERT(pointy >= 0 && pointy < FPYCount);
  if (!InGrid(pointx, pointy)) {
    res = 0;
    return false;
  }
  res = Node(pointx, pointy).val;
  return true;
}

void TLinearTrianlesPlaneUnpackedModel::SetPSqLen(double newval) {
  FPSqLen = newval;
  FPSqLenUnder = 1 / newval;
}

void TLinearTrianlesPlaneUnpackedModel::FillWithVals(double values) {
  for (TModelPointRec& node : FPoints) node.val = values;
  if (FTiled) ForEachHeldNode([&](int32_t i, int32_t j) { Node(i, j).val = values; });
}

void TLinearTrianlesPlaneUnpackedModel::SetFilledZones(bool usemaxfilledrad, double maxfillrad) {
  if (FTiled) {
    SetTiledFilledZones(usemaxfilledrad, maxfillrad);
    return;
  }
  if (!usemaxfilledrad) {
    for (TModelPointRec& node : FPoints) node.visible = true;
    return;
  }
  const double r = std::max(maxfillrad, FPSqLen);
  for (TModelPointRec& node : FPoints) node.visible = false;
  if (FPoints.empty()) return;
  const double r2 = r * r;
  const TXYVYpoint* points = Frodataarray.FItems;
  for (int32_t p = 0; p < Frodataarray.Count(); ++p) {
    const double x = points[p].x;
    const double y = points[p].y;
    const TNodeBox box = FilledZoneBox(x, y, r, FPXBeg, FPYBeg, FPSqLen, FPXCount, FPYCount);
    for (int32_t j = box.j0; j <= box.j1; ++j) {
      for (int32_t i = box.i0; i <= box.i1; ++i) {
        const double dx = FPXBeg + i * FPSqLen - x;
        const double dy = FPYBeg + j * FPSqLen - y;
        if (dx * dx + dy * dy <= r2) Node(i, j).visible = true;
      }
    }
  }
}

// The same on a tiled surface: only held nodes with a value become visible.
void TLinearTrianlesPlaneUnpackedModel::SetTiledFilledZones(bool usemaxfilledrad, double maxfillrad) {
  ForEachHeldNode([&](int32_t i, int32_t j) {
    TModelPointRec& node = Node(i, j);
    node.visible = !usemaxfilledrad && std::isfinite(node.val);
  });
  if (!usemaxfilledrad) return;
  const double r = std::max(maxfillrad, FPSqLen);
  const double r2 = r * r;
  const TXYVYpoint* points = Frodataarray.FItems;
  for (int32_t p = 0; p < Frodataarray.Count(); ++p) {
    const double x = points[p].x, y = points[p].y;
    const TNodeBox box = FilledZoneBox(x, y, r, FPXBeg, FPYBeg, FPSqLen, FPXCount, FPYCount);
    for (int32_t j = box.j0; j <= box.j1; ++j)
      for (int32_t i = box.i0; i <= box.i1; ++i) {
        const double dx = FPXBeg + i * FPSqLen - x, dy = FPYBeg + j * FPSqLen - y;
        if (dx * dx + dy * dy > r2) continue;
        TModelPointRec* node = HeldNode(i, j);
        if (node != nullptr && std::isfinite(node->val)) node->visible = true;
      }
  }
}

bool TLinearTrianlesPlaneUnpackedModel::CalculateValue(double x, double y, bool hidenonvisible, double& res) const {
  if (!FHasData) return false;
  TTriangleStencil s;
  if (!ValueStencil(*this, x, y, s)) return false;
  if (FTiled) [[unlikely]]
    return TiledValue(s, hidenonvisible, res);
  if (hidenonvisible && !SquareVisible(FPoints.data(), FPXCount, s)) return false;
  res = StencilValue(s, FPoints.data(), FPXCount);
  return true;
}

// A tiled surface has no value away from where it was fitted.
bool TLinearTrianlesPlaneUnpackedModel::TiledValue(const TTriangleStencil& s, bool hidenonvisible, double& res) const {
  if (hidenonvisible && !(Node(s.i, s.j).visible && Node(s.i + 1, s.j).visible && Node(s.i, s.j + 1).visible &&
                          Node(s.i + 1, s.j + 1).visible))
    return false;
  const double value = StencilVal(s);
  if (!std::isfinite(value)) return false;
  res = value;
  return true;
}

TLinearTrianlesPlaneUnpackedModel::TAxisPlace TLinearTrianlesPlaneUnpackedModel::PlaceX(double x) const {
  TAxisPlace place;
  place.inside = SquareOf((x - FPXBeg) / FPSqLen, FPXCount, place.cell, place.frac);
  return place;
}

TLinearTrianlesPlaneUnpackedModel::TAxisPlace TLinearTrianlesPlaneUnpackedModel::PlaceY(double y) const {
  TAxisPlace place;
  place.inside = SquareOf((y - FPYBeg) / FPSqLen, FPYCount, place.cell, place.frac);
  return place;
}

bool TLinearTrianlesPlaneUnpackedModel::CalculateValueVisAt(const TAxisPlace& px, const TAxisPlace& py,
                                                            double& res) const {
  if (!FHasData || !px.inside || !py.inside) return false;
  const TTriangleStencil s = MakeStencil(px.cell, py.cell, px.frac, py.frac);
  if (FTiled) [[unlikely]]
    return TiledValue(s, true, res);
  if (!SquareVisible(FPoints.data(), FPXCount, s)) return false;
  res = StencilValue(s, FPoints.data(), FPXCount);
  return true;
}

bool TLinearTrianlesPlaneUnpackedModel::PointStencil(double x, double y, TTriangleStencil& s) const {
  return ValueStencil(*this, x, y, s);
}

bool TLinearTrianlesPlaneUnpackedModel::CalculateValueVis(double x, double y, double& res) const {
  return CalculateValue(x, y, true, res);
}

bool TLinearTrianlesPlaneUnpackedModel::CalculateValueForAlgorithm(double x, double y, double& res) const {
  return CalculateValue(x, y, false, res);
}

void TLinearTrianlesPlaneUnpackedModel::Assign(const TLinearTrianlesPlaneUnpackedModel& othermodel) {
  if (&othermodel == this) return;
  if (othermodel.FTiled) {
    SetTiledCount(othermodel.FPXCount, othermodel.FPYCount);
    for (size_t t = 0; t < FTiles.size(); ++t) {
      if (!othermodel.FTiles[t]) continue;
      FTiles[t] = FTileStore.New(CNoValueNode);
      std::copy_n(othermodel.FTiles[t], static_cast<size_t>(CNodeTileSide) * CNodeTileSide, FTiles[t]);
    }
  } else {
    SetCount(othermodel.FPXCount, othermodel.FPYCount);
    FPoints = othermodel.FPoints;
  }
  FPXBeg = othermodel.FPXBeg;
  FPYBeg = othermodel.FPYBeg;
  SetPSqLen(othermodel.FPSqLen);
  Frodataarray = othermodel.Frodataarray;
  FKDeriv2 = othermodel.FKDeriv2;
  FCurProcessData = othermodel.FCurProcessData;
  FDataOptimizer.Assign(othermodel.FDataOptimizer);
}

void TLinearTrianlesPlaneUnpackedModel::AttachData(const TRiAnyStandardArray<TXYVYpoint>& dataarray) {
  Frodataarray = dataarray;
  FDataOptimizer.Finalize();
  FDataOptimizer.InitAndAttachToArray(Frodataarray, AveragedxyCount);
}

void TLinearTrianlesPlaneUnpackedModel::SwapNodes(TLinearTrianlesPlaneUnpackedModel& othermodel) {
  FPoints.swap(othermodel.FPoints);
  FTiles.swap(othermodel.FTiles);
  FTileStore.Swap(othermodel.FTileStore);
  std::swap(FTiled, othermodel.FTiled);
  std::swap(FTilesX, othermodel.FTilesX);
  std::swap(FTilesY, othermodel.FTilesY);
  std::swap(FPXCount, othermodel.FPXCount);
  std::swap(FPYCount, othermodel.FPYCount);
  std::swap(FPXBeg, othermodel.FPXBeg);
  std::swap(FPYBeg, othermodel.FPYBeg);
  const double sqlen = FPSqLen;
  SetPSqLen(othermodel.FPSqLen);
  othermodel.SetPSqLen(sqlen);
}

// The new nodes are made in a temporary surface and taken over from it. Only
// its nodes matter, so the rest of this surface (its data and sector index)
// is not copied into it; the temporary surface is still created and freed,
// so the lifetime registry sees it (and it draws its random tag) as at every
// refinement.
// A tiled surface is refined tile by tile; a refined node between a node with
// a value and one without has none.
void TLinearTrianlesPlaneUnpackedModel::EnlargeModelBy4() {
  TLinearTrianlesPlaneUnpackedModel refined;
  if (FTiled)
    refined.SetTiledCount(2 * FPXCount - 1, 2 * FPYCount - 1);
  else
    refined.SetCount(2 * FPXCount - 1, 2 * FPYCount - 1);
  // A tiled surface holds no node without a value: a tile that would hold
  // only such nodes is never made.
  const auto set = [&](int32_t i, int32_t j, double value) {
    if (!FTiled || !std::isnan(value)) refined.SetPoint(i, j, value);
  };
  ForEachHeldNode([&](int32_t i, int32_t j) {
    const double v = GetPoint(i, j);
    if (FTiled && std::isnan(v)) return;
    set(2 * i, 2 * j, v);
    set(2 * i, 2 * j + 1, (v + GetPoint(i, j + 1)) * 0.5);
    set(2 * i + 1, 2 * j, (v + GetPoint(i + 1, j)) * 0.5);
    set(2 * i + 1, 2 * j + 1, (v + GetPoint(i + 1, j + 1)) * 0.5);
  });
  FPoints.swap(refined.FPoints);
  FTiles.swap(refined.FTiles);
  FTileStore.Swap(refined.FTileStore);
  std::swap(FTilesX, refined.FTilesX);
  std::swap(FTilesY, refined.FTilesY);
  FPXCount = refined.FPXCount;
  FPYCount = refined.FPYCount;
  SetPSqLen(FPSqLen * 0.5);
}

// ---------------------------------------------------------------------------
// The objective. Every sum runs one term at a time in index order: rows
// before columns, within a row increasing i, within a column increasing j.

double TLinearTrianlesPlaneUnpackedModel::CalculateQR() const {
  double sum = 0;
  const TXYVYpoint* points = Frodataarray.FItems;
  for (int32_t p = 0; p < Frodataarray.Count(); ++p) {
    double f = 0;
    if (!CalculateValueForAlgorithm(points[p].x, points[p].y, f)) continue;
    const double d = points[p].vy - f;
    sum += d * d;
  }
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQD1() const {
  if (FTiled) return TiledQD(1);
  double sum = 0;
  for (int32_t j = 0; j < FPYCount && FPXCount >= 2; ++j) {
    const TModelPointRec* row = &Node(0, j);
    for (int32_t i = 1; i < FPXCount; ++i) {
      const double d = row[i].val - row[i - 1].val;
      sum += d * d;
    }
  }
  for (int32_t i = 0; i < FPXCount; ++i) {
    for (int32_t j = 1; j < FPYCount; ++j) {
      const double d = Node(i, j).val - Node(i, j - 1).val;
      sum += d * d;
    }
  }
  return sum;
}

// Second differences as differences of consecutive first differences.
double TLinearTrianlesPlaneUnpackedModel::CalculateQD2() const {
  if (FTiled) return TiledQD(2);
  double sum = 0;
  if (FPXCount >= 3) {
    for (int32_t j = 0; j < FPYCount; ++j) {
      const TModelPointRec* row = &Node(0, j);
      double prev = row[1].val - row[0].val;
      for (int32_t i = 2; i < FPXCount; ++i) {
        const double cur = row[i].val - row[i - 1].val;
        const double dd = cur - prev;
        sum += dd * dd;
        prev = cur;
      }
    }
  }
  if (FPYCount >= 3) {
    for (int32_t i = 0; i < FPXCount; ++i) {
      double prev = Node(i, 1).val - Node(i, 0).val;
      for (int32_t j = 2; j < FPYCount; ++j) {
        const double cur = Node(i, j).val - Node(i, j - 1).val;
        const double dd = cur - prev;
        sum += dd * dd;
        prev = cur;
      }
    }
  }
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::TiledQD(int32_t order) const {
  // The difference of the order from node (i, j) on, one step (di, dj) apart.
  const auto difference = [&](int32_t i, int32_t j, int32_t di, int32_t dj) {
    if (order == 1) return Node(i + di, j + dj).val - Node(i, j).val;
    return Node(i + 2 * di, j + 2 * dj).val - 2 * Node(i + di, j + dj).val + Node(i, j).val;
  };
  double sum = 0;
  ForEachHeldNode([&](int32_t i, int32_t j) {
    for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}}) {
      if (i + order * di >= FPXCount || j + order * dj >= FPYCount) continue;
      const double d = difference(i, j, di, dj);
      if (std::isfinite(d)) sum += d * d;
    }
  });
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDN() const {
  if (FDerivN == 1) return CalculateQD1();
  if (FDerivN == 2) return CalculateQD2();
  return 0;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQ(double& QR, double& QD) const {
  return CombineQParts(*this, CalculateQR(), CalculateQDN(), QR, QD);
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQ() const {
  return CalculateQR() * FQRCoef * (1 - FKDeriv2) + CalculateQDN() * FQDNCoef * FKDeriv2;
}

void TLinearTrianlesPlaneUnpackedModel::FindNodeFrameSectors(int32_t pointx, int32_t pointy, int32_t& sectbegx,
                                                             int32_t& sectlastx, int32_t& sectbegy,
                                                             int32_t& sectlasty) const {
  const double L = FPSqLen;
  FDataOptimizer.FindXYSectorsIntervals((pointx - 1) * L + FPXBeg - 1e-10, (pointx + 1) * L + FPXBeg + 1e-10,
                                        (pointy - 1) * L + FPYBeg - 1e-10, (pointy + 1) * L + FPYBeg + 1e-10,
                                        sectbegx, sectlastx, sectbegy, sectlasty);
}

// Visits the points of the sectors under the node's frame in the order the
// local sums take them: sector row outer, sector column inner, each sector's
// list in order.
template <class TVisit>
void TLinearTrianlesPlaneUnpackedModel::ForEachFramePoint(int32_t pointx, int32_t pointy, TVisit visit) const {
  int32_t sbx = 0, slx = 0, sby = 0, sly = 0;
  FindNodeFrameSectors(pointx, pointy, sbx, slx, sby, sly);
  const TXYVYpoint* points = Frodataarray.FItems;
  for (int32_t sy = sby; sy <= sly; ++sy) {
    for (int32_t sx = sbx; sx <= slx; ++sx) {
      const TXYVYSector& sector = FDataOptimizer.Sector(sx, sy);
      const TIndex* list = FDataOptimizer.SectorPoints(sector);
      for (int32_t k = 0; k < sector.pointscount; ++k) visit(points[list[k]]);
    }
  }
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQPartR(int32_t pointx, int32_t pointy) const {
  double sum = 0;
  ForEachFramePoint(pointx, pointy, [&](const TXYVYpoint& point) {
    double f = 0;
    if (!CalculateValueForAlgorithm(point.x, point.y, f)) return;
    const double d = point.vy - f;
    sum += d * d;
  });
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQPartD1(int32_t pointx, int32_t pointy) const {
  const int32_t j0 = std::max(pointy - 1, 0), j1 = std::min(pointy + 1, FPYCount - 1);
  const int32_t i0 = std::max(pointx - 1, 0), i1 = std::min(pointx + 1, FPXCount - 1);
  double sum = 0;
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0 + 1; i <= i1; ++i) {
      const double d = Node(i, j).val - Node(i - 1, j).val;
      sum += d * d;
    }
  }
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = j0 + 1; j <= j1; ++j) {
      const double d = Node(i, j).val - Node(i, j - 1).val;
      sum += d * d;
    }
  }
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQPartD2(int32_t pointx, int32_t pointy) const {
  double sum = 0;
  const int32_t j0 = std::max(pointy - 2, 0), j1 = std::min(pointy + 2, FPYCount - 1);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = std::max(pointx, 2); i <= std::min(pointx + 2, FPXCount - 1); ++i) {
      const double d = Node(i, j).val - 2 * Node(i - 1, j).val + Node(i - 2, j).val;
      sum += d * d;
    }
  }
  const int32_t i0 = std::max(pointx - 2, 0), i1 = std::min(pointx + 2, FPXCount - 1);
  for (int32_t i = i0; i <= i1; ++i) {
    for (int32_t j = std::max(pointy, 2); j <= std::min(pointy + 2, FPYCount - 1); ++j) {
      const double d = Node(i, j).val - 2 * Node(i, j - 1).val + Node(i, j - 2).val;
      sum += d * d;
    }
  }
  return sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQPartDN(int32_t pointx, int32_t pointy) const {
  if (FDerivN == 1) return CalculateQPartD1(pointx, pointy);
  if (FDerivN == 2) return CalculateQPartD2(pointx, pointy);
  return 0;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQPart(int32_t pointx, int32_t pointy) const {
  return CalculateQPartR(pointx, pointy) * (1 - FKDeriv2) * FQRCoef +
         CalculateQPartDN(pointx, pointy) * FKDeriv2 * FQDNCoef;
}

// ---------------------------------------------------------------------------
// Derivatives

template <class TWindowSum>
double TLinearTrianlesPlaneUnpackedModel::NodeDifferenceQuotient(int32_t pointx, int32_t pointy, double h,
                                                                 TWindowSum windowsum) {
  if (!InGrid(pointx, pointy)) return 0;
  double& val = Node(pointx, pointy).val;
  const double s0 = windowsum(pointx, pointy);
  const double saved = val;
  val = saved + h;
  const double s1 = windowsum(pointx, pointy);
  val = saved;
  return (s1 - s0) / h;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivByPointVal(int32_t pointx, int32_t pointy) {
  ProjectSpeedManager.StartSession(6);
  ProjectSpeedManager.PlaceTag(1);
  const double R = CalculateQDerivRByPointVal_An(pointx, pointy);
  ProjectSpeedManager.PlaceTag(2);
  const double D = CalculateQDerivDNByPointVal_An(pointx, pointy);
  ProjectSpeedManager.PlaceTag(3);
  ProjectSpeedManager.PlaceTag(4);
  ProjectSpeedManager.FinalizeSession();
  return CombineDerivParts(R, D, FKDeriv2, FQRCoef, FQDNCoef);
}

// 2 × Σ (f − vy) × ∂f/∂v over the points of the sectors under the node's
// frame, sector row outer, sector column inner. A point outside the node's
// four squares has ∂f/∂v = 0 and is skipped, which for finite data leaves
// the sum as it is.
double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivRByPointVal_An(int32_t pointx, int32_t pointy) const {
  double sum = 0;
  ForEachFramePoint(pointx, pointy, [&](const TXYVYpoint& point) {
    TTriangleStencil s;
    if (!GradientStencil(*this, point.x, point.y, s)) return;
    const double deriv = StencilDeriv(s, pointx, pointy);
    if (deriv == 0) return;
    const double f = StencilValue(s, FPoints.data(), FPXCount);
    sum += (f - point.vy) * deriv;
  });
  return 2 * sum;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivDNByPointVal_An(int32_t pointx, int32_t pointy) {
  if (FDerivN == 1) return CalculateQDerivD1ByPointVal_An(pointx, pointy);
  if (FDerivN == 2) return CalculateQDerivDNByPointVal_Num(pointx, pointy);
  return 0;
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivD1ByPointVal_An(int32_t pointx, int32_t pointy) {
  if (!Equal(valshift, 0)) {
    return NodeDifferenceQuotient(pointx, pointy, valshift,
                                  [this](int32_t px, int32_t py) { return CalculateQPartD1(px, py); });
  }
  if (!InGrid(pointx, pointy)) return 0;
  return ExactD1Deriv(FPoints.data(), FPXCount, FPYCount, pointx, pointy);
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivDNByPointVal_Num(int32_t pointx, int32_t pointy) {
  const double h = Equal(valshift, 0) ? 1e-6 : valshift;
  return NodeDifferenceQuotient(pointx, pointy, h,
                                [this](int32_t px, int32_t py) { return CalculateQPartDN(px, py); });
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivByPointVal_old(int32_t pointx, int32_t pointy) {
  return NodeDifferenceQuotient(pointx, pointy, 1e-4,
                                [this](int32_t px, int32_t py) { return CalculateQPart(px, py); });
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivByPointVal_simple(int32_t pointx, int32_t pointy) {
  return NodeDifferenceQuotient(pointx, pointy, 1e-4, [this](int32_t, int32_t) { return CalculateQ(); });
}

double TLinearTrianlesPlaneUnpackedModel::CalculateQDerivRByPointVal_Grad1(int32_t pointx, int32_t pointy) const {
  return CalculateQPartR(pointx, pointy);
}

// ---------------------------------------------------------------------------
// One grid level of the fit

// What an iteration needs, placed once per grid level: while only node values
// move, every point keeps its square, its triangle and its weights.
//
// Q: every data point in array order, placed as CalculateValue places it, so
// that CalculateQR needs no division.
//
// The gradient: the node walk of CalculateQDerivRByPointVal_An visits the
// points of the sectors under the node's frame and adds (f − vy) × ∂f/∂v for
// those in the node's four squares. Here each node gets the list of exactly
// the points the walk would give a nonzero derivative, in the walk's order:
// the lists are filled while the sectors are read row by row, column by
// column, each sector's points in their stored order, so a node's list is its
// walk without the zero terms. During one pass f − vy of a point is the same
// for every node (nodes move only after all derivatives are taken), so it is
// computed once per point.
class TFitLevelPlan {
public:
  void Build(const TLinearTrianlesPlaneUnpackedModel& model);
  // Equals model.CalculateQR() for the nodes as they are now.
  double CalculateQR(const TModelPointRec* nodes) const;
  // For the nodes as they are now: f − vy of every walked point, then every
  // node's Σ (f − vy) × ∂f/∂v in its walk's order.
  void CalculateDataSums(const TModelPointRec* nodes);
  double DataSum(size_t node) const { return FNodeSums[node]; }

private:
  struct TPlacedPoint {
    TCornerWeights weights;
    double vy;
    int32_t ld;     // node index of the square's lower-left corner; −1: outside the grid
    int32_t third;  // node index of the triangle's third corner
  };
  static TPlacedPoint Placed(const TTriangleStencil& s, int32_t nx, double vy);
  double Value(const TPlacedPoint& p, const TModelPointRec* nodes) const {
    const size_t ld = static_cast<size_t>(p.ld);
    return p.weights.Value(nodes[ld].val, nodes[static_cast<size_t>(p.third)].val, nodes[ld + FRightUpOffset].val);
  }
  void BuildQPoints(const TLinearTrianlesPlaneUnpackedModel& model);
  void BuildWalkLists(const TLinearTrianlesPlaneUnpackedModel& model);

  size_t FRightUpOffset = 0;  // FPXCount + 1: from a square's lower-left node to its upper-right one
  std::vector<TPlacedPoint> FQPoints;
  std::vector<TPlacedPoint> FWalkPoints;
  // Per walked point, and one more that stays 0: the padding pairs point to it.
  std::vector<double> FResiduals;
  // The nodes' sums are taken in groups of four whose running sums advance
  // together, so that the processor need not wait for one sum before it adds
  // to the next. A group's lists lie interleaved: the c-th pair of the node in
  // lane l of group g is at slot (FGroupBeg[g] + c) × 4 + l; shorter lists are
  // padded with pairs (the zero residual, 0), whose +0 leaves a sum as it is.
  // The groups are formed among 64 consecutive nodes sorted by the length of
  // their lists: little padding, and the points a group reads lie near each
  // other. FGroupNodes[4g + l] is the node in lane l of group g (−1: none).
  std::vector<int32_t> FGroupNodes;
  std::vector<int32_t> FGroupBeg;
  std::vector<int32_t> FPairPoint;
  std::vector<double> FPairDeriv;
  std::vector<double> FNodeSums;
};

constexpr size_t CGroupLanes = 4;  // CalculateDataSums writes its four running sums out
constexpr size_t CSortChunk = 64;

TFitLevelPlan::TPlacedPoint TFitLevelPlan::Placed(const TTriangleStencil& s, int32_t nx, double vy) {
  const int32_t ld = s.j * nx + s.i;
  return TPlacedPoint{s.weights, vy, ld, s.upper ? ld + nx : ld + 1};
}

void TFitLevelPlan::Build(const TLinearTrianlesPlaneUnpackedModel& model) {
  FRightUpOffset = static_cast<size_t>(model.FPXCount) + 1;
  BuildQPoints(model);
  BuildWalkLists(model);
}

void TFitLevelPlan::BuildQPoints(const TLinearTrianlesPlaneUnpackedModel& model) {
  const TXYVYpoint* points = model.Frodataarray.FItems;
  FQPoints.resize(static_cast<size_t>(model.Frodataarray.Count()));
  for (size_t p = 0; p < FQPoints.size(); ++p) {
    TTriangleStencil s;
    if (model.FHasData && ValueStencil(model, points[p].x, points[p].y, s))
      FQPoints[p] = Placed(s, model.FPXCount, points[p].vy);
    else
      FQPoints[p] = TPlacedPoint{TCornerWeights{0, 0}, 0, -1, -1};
  }
}

void TFitLevelPlan::BuildWalkLists(const TLinearTrianlesPlaneUnpackedModel& model) {
  const int32_t nx = model.FPXCount, ny = model.FPYCount;
  const size_t nodesCount = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  const TRiXYVYPointsArrayOptimizer& index = model.FDataOptimizer;

  // A node's frame covers sector columns by its column alone and sector rows
  // by its row alone.
  std::vector<int32_t> colBeg(static_cast<size_t>(nx)), colLast(static_cast<size_t>(nx));
  std::vector<int32_t> rowBeg(static_cast<size_t>(ny)), rowLast(static_cast<size_t>(ny));
  int32_t unused0 = 0, unused1 = 0;
  for (int32_t px = 0; px < nx; ++px)
    model.FindNodeFrameSectors(px, 0, colBeg[static_cast<size_t>(px)], colLast[static_cast<size_t>(px)], unused0,
                               unused1);
  for (int32_t py = 0; py < ny; ++py)
    model.FindNodeFrameSectors(0, py, unused0, unused1, rowBeg[static_cast<size_t>(py)], rowLast[static_cast<size_t>(py)]);
  const auto walked = [&](int32_t sx, int32_t sy, int32_t px, int32_t py) {
    return sx >= colBeg[static_cast<size_t>(px)] && sx <= colLast[static_cast<size_t>(px)] &&
           sy >= rowBeg[static_cast<size_t>(py)] && sy <= rowLast[static_cast<size_t>(py)];
  };

  // First pass: place the points and count each node's pairs; keep, per
  // walked point, which of its three corners take it (bits 0, 1, 2).
  FWalkPoints.clear();
  std::vector<int32_t> pairCount(nodesCount, 0);
  std::vector<uint8_t> cornerMask;
  const TXYVYpoint* points = model.Frodataarray.FItems;
  for (int32_t sy = 0; sy < index.FYCount; ++sy) {
    for (int32_t sx = 0; sx < index.FXCount; ++sx) {
      const TXYVYSector& sector = index.Sector(sx, sy);
      const TIndex* list = index.SectorPoints(sector);
      for (int32_t k = 0; k < sector.pointscount; ++k) {
        const TXYVYpoint& point = points[list[k]];
        TTriangleStencil s;
        if (!GradientStencil(model, point.x, point.y, s)) continue;
        const TPlacedPoint placed = Placed(s, nx, point.vy);
        const int32_t thirdI = s.upper ? s.i : s.i + 1;
        const int32_t thirdJ = s.upper ? s.j + 1 : s.j;
        uint8_t mask = 0;
        if (s.weights.w0() != 0 && walked(sx, sy, s.i, s.j)) mask |= 1;
        if (s.weights.w1() != 0 && walked(sx, sy, thirdI, thirdJ)) mask |= 2;
        if (s.weights.w2() != 0 && walked(sx, sy, s.i + 1, s.j + 1)) mask |= 4;
        if (mask == 0) continue;
        if (mask & 1) ++pairCount[static_cast<size_t>(placed.ld)];
        if (mask & 2) ++pairCount[static_cast<size_t>(placed.third)];
        if (mask & 4) ++pairCount[static_cast<size_t>(placed.ld) + FRightUpOffset];
        FWalkPoints.push_back(placed);
        cornerMask.push_back(mask);
      }
    }
  }

  std::vector<int32_t> order(nodesCount);
  for (size_t n = 0; n < nodesCount; ++n) order[n] = static_cast<int32_t>(n);
  for (size_t chunk = 0; chunk < nodesCount; chunk += CSortChunk) {
    std::stable_sort(order.begin() + static_cast<ptrdiff_t>(chunk),
                     order.begin() + static_cast<ptrdiff_t>(std::min(chunk + CSortChunk, nodesCount)),
                     [&](int32_t a, int32_t b) { return pairCount[static_cast<size_t>(a)] < pairCount[static_cast<size_t>(b)]; });
  }
  const size_t groupsCount = (nodesCount + CGroupLanes - 1) / CGroupLanes;
  FGroupNodes.assign(groupsCount * CGroupLanes, -1);
  std::vector<size_t> position(nodesCount);
  for (size_t k = 0; k < nodesCount; ++k) {
    FGroupNodes[k] = order[k];
    position[static_cast<size_t>(order[k])] = k;
  }
  FGroupBeg.assign(groupsCount + 1, 0);
  for (size_t n = 0; n < nodesCount; ++n) {
    int32_t& groupLen = FGroupBeg[position[n] / CGroupLanes + 1];
    groupLen = std::max(groupLen, pairCount[n]);
  }
  for (size_t g = 0; g < groupsCount; ++g) FGroupBeg[g + 1] += FGroupBeg[g];

  // Second pass: the pairs, in the order the points were placed.
  const int32_t zeroResidual = static_cast<int32_t>(FWalkPoints.size());
  const size_t slotsCount = static_cast<size_t>(FGroupBeg[groupsCount]) * CGroupLanes;
  FPairPoint.assign(slotsCount, zeroResidual);
  FPairDeriv.assign(slotsCount, 0);
  std::vector<int32_t> filled(nodesCount, 0);
  const auto addPair = [&](size_t node, size_t q, double deriv) {
    const size_t group = position[node] / CGroupLanes;
    const size_t slot = static_cast<size_t>(FGroupBeg[group] + filled[node]++) * CGroupLanes + position[node] % CGroupLanes;
    FPairPoint[slot] = static_cast<int32_t>(q);
    FPairDeriv[slot] = deriv;
  };
  for (size_t q = 0; q < FWalkPoints.size(); ++q) {
    const TPlacedPoint& p = FWalkPoints[q];
    if (cornerMask[q] & 1) addPair(static_cast<size_t>(p.ld), q, p.weights.w0());
    if (cornerMask[q] & 2) addPair(static_cast<size_t>(p.third), q, p.weights.w1());
    if (cornerMask[q] & 4) addPair(static_cast<size_t>(p.ld) + FRightUpOffset, q, p.weights.w2());
  }
  FResiduals.assign(FWalkPoints.size() + 1, 0);
  FNodeSums.assign(nodesCount, 0);
}

double TFitLevelPlan::CalculateQR(const TModelPointRec* nodes) const {
  double sum = 0;
  for (const TPlacedPoint& p : FQPoints) {
    if (p.ld < 0) continue;
    const double d = p.vy - Value(p, nodes);
    sum += d * d;
  }
  return sum;
}

void TFitLevelPlan::CalculateDataSums(const TModelPointRec* nodes) {
  for (size_t q = 0; q < FWalkPoints.size(); ++q) FResiduals[q] = Value(FWalkPoints[q], nodes) - FWalkPoints[q].vy;
  const size_t groupsCount = FGroupBeg.size() - 1;
  for (size_t g = 0; g < groupsCount; ++g) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const size_t end = static_cast<size_t>(FGroupBeg[g + 1]) * CGroupLanes;
    for (size_t k = static_cast<size_t>(FGroupBeg[g]) * CGroupLanes; k < end; k += CGroupLanes) {
      s0 += FResiduals[static_cast<size_t>(FPairPoint[k])] * FPairDeriv[k];
      s1 += FResiduals[static_cast<size_t>(FPairPoint[k + 1])] * FPairDeriv[k + 1];
      s2 += FResiduals[static_cast<size_t>(FPairPoint[k + 2])] * FPairDeriv[k + 2];
      s3 += FResiduals[static_cast<size_t>(FPairPoint[k + 3])] * FPairDeriv[k + 3];
    }
    const int32_t* lanes = &FGroupNodes[g * CGroupLanes];
    const double groupSums[CGroupLanes] = {s0, s1, s2, s3};
    for (size_t l = 0; l < CGroupLanes; ++l)
      if (lanes[l] >= 0) FNodeSums[static_cast<size_t>(lanes[l])] = groupSums[l];
  }
}

// ---------------------------------------------------------------------------
// The fit driver

namespace {

// The grid a fit ends with is the largest it allocates: the first level's,
// refined once per level. It and the visible zones on it are checked with the
// set-up's own arithmetic before the surface is touched.
void CheckFitBudget(const TLinearTrianlesPlaneUnpackedModel& model, const TRiAnyStandardArray<TXYVYpoint>& dataarray,
                    const TFitParams& params, bool tiled) {
  const double sqlen = params.initsquaremult * params.squarelen;
  // Sides the caller must never pass end in the set-up's invalid operation.
  if (params.initsquaremult < 1 || !(sqlen > 0)) return;
  double begx = model.FBegX, lastx = model.FLastX, begy = model.FBegY, lasty = model.FLastY;
  hfGetBorders(dataarray, begx, lastx, begy, lasty);
  const double gridbegx = begx - sqlen, gridlastx = lastx + sqlen;
  const double gridbegy = begy - sqlen, gridlasty = lasty + sqlen;
  const double xcount = std::ceil((gridlastx - gridbegx) / sqlen + 1e-5);
  const double ycount = std::ceil((gridlasty - gridbegy) / sqlen + 1e-5);
  const double refinement = std::ldexp(1.0, std::bit_width(static_cast<uint32_t>(params.initsquaremult)));
  const double finalx = (xcount - 1) * refinement + 1, finaly = (ycount - 1) * refinement + 1;
  if (tiled) {
    // The tiles are found through one table over the whole rectangle.
    const double side = TLinearTrianlesPlaneUnpackedModel::CNodeTileSide;
    const double tiles = std::ceil(finalx / side) * std::ceil(finaly / side);
    if (tiles <= CMaxNodeTiles && finalx <= INT32_MAX && finaly <= INT32_MAX) return;
    throw EGridTooLarge("The model grid would have " + FloatToStr(finalx) + " x " + FloatToStr(finaly) +
                        " nodes for a survey of " + Kilometres(lastx - begx) + " km x " + Kilometres(lasty - begy) +
                        " km; at most " + FloatToStr(CMaxNodeTiles) + " tiles of " + FloatToStr(side) + " x " +
                        FloatToStr(side) + " nodes are kept track of. Check the data for stray positions or choose a "
                        "larger square.");
  }
  CheckModelGridBudget(finalx, finaly, lastx - begx, lasty - begy, sqlen, sqlen / refinement);
  if (params.usemaxfilledrad)
    CheckFilledZonesBudget(dataarray, gridbegx, gridbegy, sqlen / refinement, static_cast<int32_t>(finalx),
                           static_cast<int32_t>(finaly), params.maxfitrad);
}

}  // namespace

void SetUpFitSurface(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                     const TFitParams& params, bool tiled) {
  CheckFitBudget(model, dataarray, params, tiled);
  model.FDerivN = params.derivn;
  model.Clear();
  model.AttachData(dataarray);

  model.FKDeriv2 = params.kderiv2;
  hfGetBorders(model.Frodataarray, model.FBegX, model.FLastX, model.FBegY, model.FLastY);
  model.SetPSqLen(params.initsquaremult * params.squarelen);

  const double area = (model.FLastX - model.FBegX) * (model.FLastY - model.FBegY);
  model.FQRCoef = 1 / Safe(model.Frodataarray.Count());
  model.FQD1Coef = (1 / Safe(area)) * 400;
  model.FQD2Coef = (1 / Safe(area)) * 2400;
  model.FQDNCoef = params.derivn == 2 ? model.FQD2Coef : model.FQD1Coef;

  model.FBegX -= model.FPSqLen;
  model.FLastX += model.FPSqLen;
  model.FBegY -= model.FPSqLen;
  model.FLastY += model.FPSqLen;

  const int32_t xcount = NodeCountCeil((model.FLastX - model.FBegX) / model.FPSqLen + 1e-5);
  const int32_t ycount = NodeCountCeil((model.FLastY - model.FBegY) / model.FPSqLen + 1e-5);
  model.FPXBeg = model.FBegX;
  model.FPYBeg = model.FBegY;
  if (tiled) {
    model.SetTiledCount(xcount, ycount);
  } else {
    model.SetCount(xcount, ycount);
    model.FillWithVals(params.initval);
  }
  model.FHasData = true;
}

TModelFitRun::TModelFitRun(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                           const TFitParams& params)
    : FModel(model), FParams(params), FPlan(std::make_unique<TFitLevelPlan>()) {
  worktestquee = std::make_unique<TStandardQueue>();
  worktestquee->SetCount(4);
  worktestdiffquee = std::make_unique<TStandardQueue>();
  worktestdiffquee->SetCount(4);
  SetUpFitSurface(FModel, dataarray, params);
  FCurSquareMult = params.initsquaremult;
  SetNewShift(InitShift);
  tmpderivsarray.InitAndSetCount(FModel.FPXCount, FModel.FPYCount);
  FModel.SetFilledZones(params.usemaxfilledrad, params.maxfitrad);

  valshift = FCurSquareMult == 1 ? 0 : 0.001;
  FNeedFinishCurSize = false;
  FPlan->Build(FModel);
}

TModelFitRun::~TModelFitRun() {
  worktestquee.reset();
  worktestdiffquee.reset();
}

void TModelFitRun::SetNewShift(double newshift) {
  FCurShift = newshift;
  worktestquee->ReInitActualCount();
  worktestdiffquee->ReInitActualCount();
}

void TModelFitRun::CalculateAllDerivs() {
  TLinearTrianlesPlaneUnpackedModel& m = FModel;
  const int32_t nx = m.FPXCount, ny = m.FPYCount;
  const double kderiv2 = m.FKDeriv2, qrcoef = m.FQRCoef, qdncoef = m.FQDNCoef;
  // The dispatch of CalculateQDerivDNByPointVal_An, decided once per pass for
  // the common case.
  const bool exactD1 = m.FDerivN == 1 && Equal(valshift, 0);
  for (int32_t py = 0; py < ny; ++py) {
    double* derivsRow = tmpderivsarray.Row(py);
    for (int32_t px = 0; px < nx; ++px) {
      if (FPlaceProfilerTags) {
        ProjectSpeedManager.StartSession(6);
        ProjectSpeedManager.PlaceTag(1);
      }
      // The data sums of all nodes are taken together, inside the first
      // node's data interval, so that the profiler still counts their time
      // as the data part.
      const size_t node = static_cast<size_t>(py) * static_cast<size_t>(nx) + static_cast<size_t>(px);
      if (node == 0) FPlan->CalculateDataSums(m.FPoints.data());
      const double R = 2 * FPlan->DataSum(node);
      if (FPlaceProfilerTags) ProjectSpeedManager.PlaceTag(2);
      const double D = exactD1 ? ExactD1Deriv(m.FPoints.data(), nx, ny, px, py) : m.CalculateQDerivDNByPointVal_An(px, py);
      if (FPlaceProfilerTags) {
        ProjectSpeedManager.PlaceTag(3);
        ProjectSpeedManager.PlaceTag(4);
        ProjectSpeedManager.FinalizeSession();
      }
      derivsRow[px] = CombineDerivParts(R, D, kderiv2, qrcoef, qdncoef);
    }
  }
}

double TModelFitRun::CalculateQ(double& QR, double& QD) const {
  return CombineQParts(FModel, FPlan->CalculateQR(FModel.FPoints.data()), FModel.CalculateQDN(), QR, QD);
}

bool TModelFitRun::Iterate(const TPercentOutProc& outproc) {
  TLinearTrianlesPlaneUnpackedModel& m = FModel;
  // The callback lets other commands run; one that resized the grid (cleared
  // or refitted the surface) leaves the level's lists and derivative array
  // pointing past it, so the fit ends there.
  const bool gridKept = m.FPXCount == tmpderivsarray.FWidth && m.FPYCount == tmpderivsarray.FHeight &&
                        m.FPoints.size() == tmpderivsarray.FItems.size();
  MY_ASSERT(gridKept);
  if (!gridKept) return false;
  CalculateAllDerivs();

  // After a successful step the nodes are still those newq was computed on
  // (the derivatives restore every node bit for bit), so Q is known.
  double oldqr = FKnownQR, oldqd = FKnownQD;
  const double oldq = FQKnown ? FKnownQ : CalculateQ(oldqr, oldqd);
  // An objective that is infinite or not a number cannot be descended (a
  // smoothing coefficient outside 0 … 1 makes it unbounded below): the fit
  // stops with the platform's error for the operation that made it so.
  if (!std::isfinite(oldq)) throw EInvalidOp();

  // A node that the step would take beyond the doubles keeps its value (the
  // undo could not bring it back), and the fit stops.
  const double* derivs = tmpderivsarray.FItems.data();
  const size_t nodesCount = m.FPoints.size();
  bool stepFinite = true;
  for (size_t n = 0; n < nodesCount; ++n) {
    const double moved = m.FPoints[n].val - FCurShift * derivs[n];
    const bool finite = std::isfinite(moved);
    m.FPoints[n].val = finite ? moved : m.FPoints[n].val;
    stepFinite = stepFinite && finite;
  }
  if (!stepFinite) throw EInvalidOp();
  double newqr = 0, newqd = 0;
  double newq = CalculateQ(newqr, newqd);

  // A tie counts as failure, and so does a Q that is not a number. The undo
  // adds the step back rather than restoring saved values, so the nodes need
  // not be what they were.
  const bool curshiftshouldbeless = !(newq < oldq);
  if (!curshiftshouldbeless && !std::isfinite(newq)) throw EInvalidOp();
  if (curshiftshouldbeless) {
    for (size_t n = 0; n < nodesCount; ++n) m.FPoints[n].val = m.FPoints[n].val + FCurShift * derivs[n];
    newq = oldq;
    newqr = oldqr;
    newqd = oldqd;
  }
  FQKnown = !curshiftshouldbeless;
  FKnownQ = newq;
  FKnownQR = newqr;
  FKnownQD = newqd;

  bool cursqsizeoptfinished = false;
  if (curshiftshouldbeless) {
    SetNewShift(FCurShift * 0.5);
    if (FParams.usestepfit && FCurSquareMult > 1 && FCurShift < FParams.stepfitsize) cursqsizeoptfinished = true;
    if (FCurShift < std::sqrt(1e-10)) cursqsizeoptfinished = true;
  }
  if (FNeedFinishCurSize && FCurSquareMult > 1) cursqsizeoptfinished = true;
  if (cursqsizeoptfinished && (FCurSquareMult == 2 || FCurSquareMult == 4)) valshift = 0;
  if (cursqsizeoptfinished) {
    m.EnlargeModelBy4();
    FNeedFinishCurSize = false;
    m.SetFilledZones(FParams.usemaxfilledrad, FParams.maxfitrad);
    tmpderivsarray.InitAndSetCount(m.FPXCount, m.FPYCount);
    SetNewShift(InitShift);
    FCurSquareMult = FCurSquareMult / 2;
    FQKnown = false;
    if (FCurSquareMult < 1) return false;
    FPlan->Build(m);
  }

  TFitProcessRec& state = m.FCurProcessData;
  state.Curq = newq;
  state.CurQR = newqr;
  state.CurQD = newqd;
  state.Curstep = FCurShift;
  state.CurSquareLen = m.FPSqLen;
  state.CurHasActualQDiffPercent = false;
  if (worktestdiffquee->ActualCount() == 4) {
    state.CurHasActualQDiffPercent = true;
    state.CurActualQDiffPercent = std::sqrt(worktestdiffquee->GetAveActualSum2()) / newq;
  }

  if (outproc && outproc(0)) return false;

  if (worktestquee->ActualCount() == 0)
    worktestdiffquee->ReInitActualCount();
  else
    worktestdiffquee->AddVal(std::fabs(newq - worktestquee->Newest()));
  worktestquee->AddVal(newq);

  if (FParams.usestepfit && state.CurHasActualQDiffPercent && state.CurActualQDiffPercent < FParams.minqchangesize)
    FNeedFinishCurSize = true;
  if (FParams.usestepfit && Random() < FParams.shiftincrprob) SetNewShift(FCurShift * 2);
  return true;
}

bool TLinearTrianlesPlaneUnpackedModel::FitByDataArray(TRiAnyStandardArray<TXYVYpoint>& dataarray, double squarelen,
                                                       int32_t initsquaremult, int32_t derivn, double kderiv2,
                                                       bool usemaxfilledrad, double maxfitrad, bool usestepfit,
                                                       double stepfitsize, double minqchangesize,
                                                       double shiftincrprob, double initval,
                                                       const TPercentOutProc& outproc) {
  const TFitParams params{squarelen,  initsquaremult, derivn,         kderiv2,       usemaxfilledrad, maxfitrad,
                          usestepfit, stepfitsize,    minqchangesize, shiftincrprob, initval};
  try {
    TModelFitRun run(*this, dataarray, params);
    while (run.Iterate(outproc)) {
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
  return true;
}

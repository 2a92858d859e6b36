// The bathymetric surface: values at the nodes of a regular square grid,
// linear over two triangles per square; the objective that measures its fit to
// data points, the objective's derivatives, and the coarse-to-fine fit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "GeneralHelpers_u.h"
#include "UniversalArrays_u.h"
#include "custommanagers_u.h"

// Progress callback of long computations; true asks the computation to stop at once.
using TPercentOutProc = std::function<bool(double percentfinished)>;

// A fit whose grid, or whose search for the visible zones, would not fit the
// machine: a stray position far from the survey, or an option out of scale.
class EGridTooLarge : public EBaseError {
public:
  using EBaseError::EBaseError;
};

// The most nodes a fit's grid may have: half the machine's memory, at the
// bytes a node costs while it is fitted (its value, its derivative and its
// share of the lists of one level).
double ModelGridNodesBudget();
// Raises EGridTooLarge, with the grid's size in nodes and the survey's extent
// in km, when a grid of xcount × ycount nodes exceeds ModelGridNodesBudget()
// (or has more nodes along an axis than 32 bits count). The grid spans the
// survey's extent and one start square (startsqlen) around it, in squares of
// finalsqlen; the message names the start square as the cause when the extent
// alone would fit, and otherwise stray positions or too small a square.
// Every fit calls it before it allocates or clears anything, so that a stray
// position costs the user a message, not the memory or the surface.
void CheckModelGridBudget(double xcount, double ycount, double extentx, double extenty, double startsqlen,
                          double finalsqlen);
// The most node distances SetFilledZones may test in one call (some seconds' work).
constexpr double CFilledZonesTestsBudget = 1e10;
// Raises EGridTooLarge when SetFilledZones with this radius, over the points
// and the grid of xcount × ycount nodes from (pxbeg, pybeg) with side sqlen,
// would test more than CFilledZonesTestsBudget node distances.
void CheckFilledZonesBudget(const TRiAnyStandardArray<TXYVYpoint>& points, double pxbeg, double pybeg, double sqlen,
                            int32_t xcount, int32_t ycount, double maxfillrad);

// Difference step of the smoothness derivative, one for the whole program.
// 0 (tested with Equal) means no step: first differences are differentiated
// exactly and second differences with the step 1e-6. Every fit sets it.
extern double valshift;

struct TModelPointRec {
  bool visible = false;  // data lie near this node (SetFilledZones)
  double val = 0;        // the surface height at the node, metres
};

// The weights of a point's triangle corners, from its fractions kx and ky in
// the square. The triangle formula's weights are 1 − ky, ky − kx, kx above
// the diagonal (ky > kx) and 1 − kx, kx − ky, ky on or below it, that is
// 1 − kmax, kmax − kmin, kmin with kmax and kmin the larger and smaller of kx
// and ky: the same values, without a branch that would be mispredicted for
// every other point.
struct TCornerWeights {
  double kmax;
  double kmin;

  double w0() const { return 1 - kmax; }  // the square's lower-left node
  double w1() const { return kmax - kmin; }  // the triangle's third corner
  double w2() const { return kmin; }  // the square's upper-right node
  double Value(double vld, double vthird, double vru) const { return w0() * vld + w1() * vthird + w2() * vru; }
};

// A point's place on the surface: its square (i, j), its triangle and the weights.
struct TTriangleStencil {
  int32_t i;
  int32_t j;
  bool upper;  // above the diagonal: the third corner is (i, j + 1), else (i + 1, j)
  TCornerWeights weights;
};

inline TTriangleStencil MakeStencil(int32_t i, int32_t j, double kx, double ky) {
  // kx and ky are fractions in [0, 1), whose bit patterns order like their
  // values; comparing them as integers keeps the compiler from turning the
  // max and min back into a branch on ky > kx.
  const bool upper = std::bit_cast<uint64_t>(ky) > std::bit_cast<uint64_t>(kx);
  return TTriangleStencil{i, j, upper, TCornerWeights{std::max(kx, ky), std::min(kx, ky)}};
}

// The published state of a running fit.
struct TFitProcessRec {
  double Curq = 0;
  double CurQR = 0;
  double CurQD = 0;
  double Curstep = 0;
  double CurSquareLen = 0;
  bool CurHasActualQDiffPercent = false;
  double CurActualQDiffPercent = 0;  // a fraction, not multiplied by 100
};

// A surface over a rectangle, with no values of its own.
class TPlaneModel : public TSafeObject {
public:
  explicit TPlaneModel(const char* className = "TPlaneModel");
  ~TPlaneModel() override;

  void Clear();
  // Always false: a plain surface has no values.
  bool CalculateValue(double x, double y, double& res) const;

  double FBegX = 0;
  double FLastX = 0;
  double FBegY = 0;
  double FLastY = 0;
  bool FHasData = false;
};

// The triangle-grid surface. Node (i, j) lies at x = FPXBeg + i × FPSqLen,
// y = FPYBeg + j × FPSqLen; square (i, j) has (i, j) as its lower-left node and
// is cut by its diagonal to (i + 1, j + 1).
class TLinearTrianlesPlaneUnpackedModel : public TPlaneModel {
public:
  TLinearTrianlesPlaneUnpackedModel();
  ~TLinearTrianlesPlaneUnpackedModel() override;

  // Grid
  void Clear();
  // All nodes invisible with value 0 afterwards, held in FPoints.
  void SetCount(int32_t newxcount, int32_t newycount);
  // A surface fitted only where the survey went holds its nodes in tiles of
  // CNodeTileSide² nodes, only where it has values; the rest of its
  // rectangle reads as nodes without a value (invisible, NaN), so that its
  // memory follows the area surveyed, not the rectangle around it. All nodes
  // without a value and no tile held afterwards; a node written holds its tile.
  static constexpr int32_t CNodeTileShift = 5;
  static constexpr int32_t CNodeTileSide = 1 << CNodeTileShift;
  void SetTiledCount(int32_t newxcount, int32_t newycount);
  bool Tiled() const { return FTiled; }
  // The blocks of nodes held, as (i0, j0, width, height): the whole grid of a
  // dense surface, each held tile (cut at the grid's edge) of a tiled one.
  template <class TVisit>
  void ForEachHeldBlock(TVisit visit) const;
  // visit(i, j) for every node held, block by block.
  template <class TVisit>
  void ForEachHeldNode(TVisit visit) const {
    ForEachHeldBlock([&](int32_t i0, int32_t j0, int32_t w, int32_t h) {
      for (int32_t j = j0; j < j0 + h; ++j)
        for (int32_t i = i0; i < i0 + w; ++i) visit(i, j);
    });
  }
  int64_t HeldNodes() const;
  // Indexes outside the grid: SetPoint does nothing, GetPoint gives 0.
  void SetPoint(int32_t pointx, int32_t pointy, double newval);
  double GetPoint(int32_t pointx, int32_t pointy) const;
  // An index outside the grid is reported; res is then 0 and the result false.
  bool GetPointVal(int32_t pointx, int32_t pointy, double& res) const;
  void SetPSqLen(double newval);
  void FillWithVals(double values);
  // Without usemaxfilledrad every node is visible; with it a node is visible
  // when a data point lies within max(maxfillrad, FPSqLen) of it.
  void SetFilledZones(bool usemaxfilledrad, double maxfillrad);
  TModelPointRec& Node(int32_t i, int32_t j) { return FTiled ? TiledNode(i, j) : FPoints[NodeIndex(i, j)]; }
  const TModelPointRec& Node(int32_t i, int32_t j) const {
    return FTiled ? TiledNode(i, j) : FPoints[NodeIndex(i, j)];
  }
  // The node when it is held, else null: a tiled surface's node read
  // without holding its tile.
  TModelPointRec* HeldNode(int32_t i, int32_t j);

  // Evaluation: false outside the grid, without a surface, and (with
  // hidenonvisible) over a square with an invisible corner; res is then untouched.
  bool CalculateValue(double x, double y, bool hidenonvisible, double& res) const;
  bool CalculateValueVis(double x, double y, double& res) const;
  bool CalculateValueForAlgorithm(double x, double y, double& res) const;
  // Where a coordinate lies along one axis of the grid, found as CalculateValue
  // finds it: a picture of the surface finds each column's and each row's
  // place once instead of once per pixel.
  struct TAxisPlace {
    bool inside = false;
    int32_t cell = 0;
    double frac = 0;
  };
  TAxisPlace PlaceX(double x) const;
  TAxisPlace PlaceY(double y) const;
  // CalculateValueVis at the point with these places: the same result.
  bool CalculateValueVisAt(const TAxisPlace& px, const TAxisPlace& py, double& res) const;
  // The triangle and corner weights CalculateValue uses at (x, y), whatever
  // the nodes' visibility; false outside the grid.
  bool PointStencil(double x, double y, TTriangleStencil& s) const;

  // Copies the grid, its nodes, Frodataarray, FKDeriv2, FCurProcessData and
  // the sector index; not the rectangle, FHasData, FDerivN or the coefficients.
  void Assign(const TLinearTrianlesPlaneUnpackedModel& othermodel);
  // Takes dataarray (sharing its buffer) as the points the surface is fitted
  // to, with their sector index.
  void AttachData(const TRiAnyStandardArray<TXYVYpoint>& dataarray);
  // Exchanges the grid and its nodes with another surface's, without copying them.
  void SwapNodes(TLinearTrianlesPlaneUnpackedModel& othermodel);
  // Halves the square side; the surface stays the same function. All nodes
  // are invisible afterwards.
  void EnlargeModelBy4();

  // Objective: Q = (1 − FKDeriv2) × QR + FKDeriv2 × QD
  double CalculateQR() const;
  double CalculateQD1() const;
  double CalculateQD2() const;
  double CalculateQDN() const;
  double CalculateQ(double& QR, double& QD) const;
  double CalculateQ() const;
  // The terms of Q that can change with node (pointx, pointy)
  double CalculateQPartR(int32_t pointx, int32_t pointy) const;
  double CalculateQPartD1(int32_t pointx, int32_t pointy) const;
  double CalculateQPartD2(int32_t pointx, int32_t pointy) const;
  double CalculateQPartDN(int32_t pointx, int32_t pointy) const;
  double CalculateQPart(int32_t pointx, int32_t pointy) const;

  // Derivatives of Q by one node value. Those that take difference quotients
  // raise the node for a moment and write its saved bits back: between calls
  // the surface is unchanged.
  double CalculateQDerivByPointVal(int32_t pointx, int32_t pointy);
  double CalculateQDerivRByPointVal_An(int32_t pointx, int32_t pointy) const;
  double CalculateQDerivDNByPointVal_An(int32_t pointx, int32_t pointy);
  double CalculateQDerivD1ByPointVal_An(int32_t pointx, int32_t pointy);
  double CalculateQDerivDNByPointVal_Num(int32_t pointx, int32_t pointy);
  double CalculateQDerivByPointVal_old(int32_t pointx, int32_t pointy);
  double CalculateQDerivByPointVal_simple(int32_t pointx, int32_t pointy);
  // The local residual sum, not a derivative.
  double CalculateQDerivRByPointVal_Grad1(int32_t pointx, int32_t pointy) const;

  // The sector ranges under the frame of the four squares around a node,
  // widened by 1e-10: every point whose value depends on the node lies there.
  void FindNodeFrameSectors(int32_t pointx, int32_t pointy, int32_t& sectbegx, int32_t& sectlastx,
                            int32_t& sectbegy, int32_t& sectlasty) const;

  // Fits the surface to dataarray, coarse to fine; true when the fit has ended,
  // finished or stopped by outproc. Preconditions: initsquaremult >= 1, squarelen > 0.
  // Raises EGridTooLarge (the surface untouched) when the grid would not fit
  // the machine, EInvalidOp when the objective or a step stops being a finite
  // number, EOutOfMemory.
  bool FitByDataArray(TRiAnyStandardArray<TXYVYpoint>& dataarray, double squarelen, int32_t initsquaremult,
                      int32_t derivn, double kderiv2, bool usemaxfilledrad, double maxfitrad, bool usestepfit,
                      double stepfitsize, double minqchangesize, double shiftincrprob, double initval,
                      const TPercentOutProc& outproc);

  int32_t FPXCount = 0;
  int32_t FPYCount = 0;
  double FPXBeg = 0;
  double FPYBeg = 0;
  double FPSqLen = 0;
  double FPSqLenUnder = 0;  // 1 / FPSqLen, so that the gradient multiplies instead of dividing
  // Node (i, j) is FPoints[j * FPXCount + i]: rows follow one another in one block.
  TBulkVector<TModelPointRec> FPoints;
  TRiAnyStandardArray<TXYVYpoint> Frodataarray;  // shares the caller's buffer; never written
  int32_t FDerivN = 0;
  double FKDeriv2 = 0;
  TFitProcessRec FCurProcessData;
  TRiXYVYPointsArrayOptimizer FDataOptimizer;
  double FQRCoef = 0;
  double FQD1Coef = 0;
  double FQD2Coef = 0;
  double FQDNCoef = 0;

private:
  size_t NodeIndex(int32_t i, int32_t j) const {
    return static_cast<size_t>(j) * static_cast<size_t>(FPXCount) + static_cast<size_t>(i);
  }
  size_t TileIndex(int32_t i, int32_t j) const {
    return static_cast<size_t>(j >> CNodeTileShift) * static_cast<size_t>(FTilesX) +
           static_cast<size_t>(i >> CNodeTileShift);
  }
  static size_t InTile(int32_t i, int32_t j) {
    return (static_cast<size_t>(j & (CNodeTileSide - 1)) << CNodeTileShift) | static_cast<size_t>(i & (CNodeTileSide - 1));
  }
  TModelPointRec& TiledNode(int32_t i, int32_t j) {
    TModelPointRec*& tile = FTiles[TileIndex(i, j)];
    if (!tile) tile = FTileStore.New(CNoValueNode);
    return tile[InTile(i, j)];
  }
  const TModelPointRec& TiledNode(int32_t i, int32_t j) const {
    const TModelPointRec* tile = FTiles[TileIndex(i, j)];
    return tile ? tile[InTile(i, j)] : CNoValueNode;
  }

  void SetTiledFilledZones(bool usemaxfilledrad, double maxfillrad);
  // The value of the stencil's triangle at its weights.
  double StencilVal(const TTriangleStencil& s) const;
  // CalculateValue on a tiled surface, kept out of the dense surface's way.
  [[gnu::noinline]] bool TiledValue(const TTriangleStencil& s, bool hidenonvisible, double& res) const;
  // The smoothness sum of a tiled surface, of first or second differences:
  // those whose nodes all have values.
  double TiledQD(int32_t order) const;

  static inline const TModelPointRec CNoValueNode{false, std::numeric_limits<double>::quiet_NaN()};
  bool FTiled = false;
  int32_t FTilesX = 0;
  int32_t FTilesY = 0;
  std::vector<TModelPointRec*> FTiles;  // per tile: its nodes in FTileStore, null where none is held
  TBulkTileStore<TModelPointRec> FTileStore{static_cast<size_t>(CNodeTileSide) * CNodeTileSide};
  bool InGrid(int32_t i, int32_t j) const { return i >= 0 && i < FPXCount && j >= 0 && j < FPYCount; }
  template <class TVisit>
  void ForEachFramePoint(int32_t pointx, int32_t pointy, TVisit visit) const;
  // (s1 − s0) / h for a window sum s of the node, the node raised by h for s1.
  template <class TWindowSum>
  double NodeDifferenceQuotient(int32_t pointx, int32_t pointy, double h, TWindowSum windowsum);
};

template <class TVisit>
void TLinearTrianlesPlaneUnpackedModel::ForEachHeldBlock(TVisit visit) const {
  if (!FTiled) {
    if (FPXCount > 0 && FPYCount > 0) visit(0, 0, FPXCount, FPYCount);
    return;
  }
  for (int32_t tj = 0; tj < FTilesY; ++tj)
    for (int32_t ti = 0; ti < FTilesX; ++ti) {
      if (!FTiles[static_cast<size_t>(tj) * static_cast<size_t>(FTilesX) + static_cast<size_t>(ti)]) continue;
      const int32_t i0 = ti << CNodeTileShift, j0 = tj << CNodeTileShift;
      visit(i0, j0, std::min(CNodeTileSide, FPXCount - i0), std::min(CNodeTileSide, FPYCount - j0));
    }
}

// The options of one fit, in the order of FitByDataArray's parameters.
struct TFitParams {
  double squarelen = 3;
  int32_t initsquaremult = 16;
  int32_t derivn = 1;
  double kderiv2 = 0.05;
  bool usemaxfilledrad = false;
  double maxfitrad = 0;
  bool usestepfit = true;
  double stepfitsize = 1e-8;
  double minqchangesize = 0;
  double shiftincrprob = 0.05;
  double initval = 0;
};

// The set-up of a fit, shared by the descent and the exact fit: the data, the
// sector index, the coefficients, the widened box and the first grid filled
// with initval; the caller then computes the visible zones (SetFilledZones).
// Before the surface is touched the finished grid and its visible zones are
// checked against the machine (EGridTooLarge); EInvalidOp for a grid beyond
// 32 bits. A tiled surface holds no node yet: only its axes are checked, its
// memory follows the nodes it comes to hold.
void SetUpFitSurface(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                     const TFitParams& params, bool tiled = false);

class TFitLevelPlan;

// One run of FitByDataArray: the set-up in the constructor, then one
// iteration per call of Iterate. FitByDataArray is the loop over it; the
// benchmarks drive it themselves to time single iterations.
class TModelFitRun {
public:
  TModelFitRun(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
               const TFitParams& params);
  ~TModelFitRun();
  TModelFitRun(const TModelFitRun&) = delete;
  TModelFitRun& operator=(const TModelFitRun&) = delete;

  // One iteration; false when the fit has ended (the finest level finished,
  // or outproc asked to stop).
  bool Iterate(const TPercentOutProc& outproc);
  // Step 1 of an iteration: ∂Q/∂v of every node into Derivs(), each node
  // timed by the speed profiler like CalculateQDerivByPointVal.
  void CalculateAllDerivs();
  const TRiAnySimple2dArray<double>& Derivs() const { return tmpderivsarray; }
  // The model's CalculateQ(QR, QD), with every point placed once per level.
  double CalculateQ(double& QR, double& QD) const;
  int32_t CurSquareMult() const { return FCurSquareMult; }

  // The benchmarks switch it off to measure what the profiler costs.
  bool FPlaceProfilerTags = true;

private:
  void SetNewShift(double newshift);

  TLinearTrianlesPlaneUnpackedModel& FModel;
  const TFitParams FParams;
  int32_t FCurSquareMult = 0;
  double FCurShift = 0;
  TRiAnySimple2dArray<double> tmpderivsarray;
  std::unique_ptr<TStandardQueue> worktestquee;
  std::unique_ptr<TStandardQueue> worktestdiffquee;
  bool FNeedFinishCurSize = false;
  std::unique_ptr<TFitLevelPlan> FPlan;
  // Q of the nodes as they are, known after a successful step until the next
  // change of a node: the next iteration's oldq.
  bool FQKnown = false;
  double FKnownQ = 0;
  double FKnownQR = 0;
  double FKnownQD = 0;
};

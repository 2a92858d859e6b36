// The exact fit: the minimum of the fit objective Q found by a sparse
// Cholesky factorisation instead of the descent. Q is a quadratic function of
// the node values (every residual is linear in its triangle's three corners,
// every smoothness term is the square of a linear difference), so its minimum
// on one grid is the solution of
//   ((1 − k) · FQRCoef · WᵀW + k · FQDNCoef · DᵀD) · v = (1 − k) · FQRCoef · Wᵀy,
// W the points' corner weights, D the differences Q sums. The fit runs over the
// descent's grids: the same set-up, one solve per level, and the finished grid
// refined once more, so the result has the descent's node layout.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "GeneralHelpers_u.h"
#include "PlaneModels_u.h"

class TExactGridSystem;

// Where a fit solves: the nodes the points cover (ComputeCoverage with Reach
// and Gap), or, when Rings holds some, the nodes inside them (a shoreline in
// plane metres). See TExactPlaneFit::FitByDataArray.
struct TFitRegion {
  double Reach = 20;
  double Gap = 150;
  std::vector<std::vector<TVect2d>> Rings;
};

// The offsets of groups of points (a survey's tracks) found together with the
// surface: the exact fit's objective, in which point p's depth is compared
// with f(x_p, y_p) + a_g, g the group of p: a_g is how much deeper the group
// reads than the surface. Only the points of the estimated groups take
// part: a point without an offset of its own (of no group, or of a group
// left out) would tie the surface's level, and through it the offsets, to
// wherever it lies. Data then cannot tell a constant common to every offset
// from the surface: it is fixed by a reference group whose offset is 0, or
// else by the offsets' mean, weighted by points, being 0.
struct TGroupOffsetsProblem {
  int32_t GroupsCount = 0;
  // Per point of the data array: its group, −1 for a point fitted without one.
  std::vector<int32_t> PointGroups;
  int32_t ReferenceGroup = -1;  // −1: the weighted mean of the offsets is 0
  // The pairs of groups that cross: where both read the same bottom.
  std::vector<std::pair<int32_t, int32_t>> Links;
};

// A group with fewer points is not estimated: a handful of soundings would
// let its offset take up the noise.
constexpr int32_t CMinOffsetGroupPoints = 10;
// The most unknowns of the groups: their dense system and one solve of the
// surface system per unknown.
constexpr int32_t CMaxOffsetUnknowns = 4000;

enum TGroupOffsetState : uint8_t {
  gosEstimated,
  gosReference,     // offset 0 by definition
  gosTooFewPoints,  // fewer than CMinOffsetGroupPoints
  // The estimate covers the groups linked to the reference group by the
  // problem's links, or without one the linked set with the most points.
  // The other groups, and a group linked to none, would have only the
  // smoothness to tie their offsets to the rest: they are left out.
  gosNoOverlap,
};

struct TGroupOffset {
  TGroupOffsetState State = gosTooFewPoints;
  int32_t Points = 0;
  int32_t Links = 0;  // of the problem's links with another group that is not too small
  double Offset = 0;          // 0 unless estimated
};

// Counts each group's links among `links` (groups too small take none),
// joins the linked groups and marks the set that is estimated (see
// gosNoOverlap) gosEstimated or gosReference; returns its groups in
// ascending order. Groups come in as gosTooFewPoints or gosNoOverlap.
std::vector<int32_t> LinkGroupOffsets(const std::vector<std::pair<int32_t, int32_t>>& links, int32_t reference,
                                      std::vector<TGroupOffset>& groups);

struct TGroupOffsets {
  bool Stopped = false;  // the callback asked to stop: nothing was estimated
  std::vector<TGroupOffset> Groups;
};

class TExactPlaneFit {
public:
  TExactPlaneFit();
  ~TExactPlaneFit();
  TExactPlaneFit(const TExactPlaneFit&) = delete;
  TExactPlaneFit& operator=(const TExactPlaneFit&) = delete;

  // Fits model to dataarray; true when the fit has ended, finished or stopped
  // by outproc. Every level publishes model.FCurProcessData (step 0, no change
  // measure) and calls outproc; a long factorisation calls it about twice a
  // second. model changes only when a level is complete, so a stop, or a
  // factorisation that fails (EInvalidOp), leaves the last complete level's
  // surface, or before the first the surface model had.
  // Without a data part (k = 1, no points) the start surface initval is a
  // minimum and is kept; where the minimum is not unique (k = 0, no
  // smoothness order, second differences of data on one line) the solve adds
  // 1e-10 × the mean diagonal × Σ (v − initval)², which picks the minimum
  // nearest the start surface.
  //
  // With a region every level solves only the nodes of the region, those of
  // every point's square and a ring as wide as the smoothness terms reach
  // around them; a smoothness term with a node outside them is left out. The
  // surface it leaves is tiled (nodes outside hold no value) and shows the
  // region's nodes, so that memory and time follow the area surveyed, not
  // the rectangle around it. Raises EGridTooLarge when a level's nodes would
  // not fit the machine.
  bool FitByDataArray(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                      const TFitParams& params, const TPercentOutProc& outproc, const TFitRegion* region = nullptr);

  // The offsets of the groups, on the finest grid that FitByDataArray solves
  // with these params: the surface's system is factorised once (and kept for
  // the next fit of that grid), one forward solve takes all the groups'
  // columns at once, and the groups' own small system is solved after.
  // outproc is called with 50 after the factorisation and with 0 about twice
  // a second during the long work; true stops the estimate. Raises what
  // FitByDataArray raises, EInvalidOp when the groups' system has no unique
  // solution, and EBaseError with more than CMaxOffsetUnknowns unknowns.
  TGroupOffsets EstimateGroupOffsets(TRiAnyStandardArray<TXYVYpoint>& dataarray, const TFitParams& params,
                                     const TGroupOffsetsProblem& problem, const TPercentOutProc& outproc);

  // Levels of the last fit (or offset estimate) whose grid system (ordering, symbolic
  // factorisation, difference part) came from an earlier fit.
  int32_t ReusedLevels() const { return FReusedLevels; }
  // Levels of the running (or last) fit taken over into the surface: a
  // progress callback sees whether it reports a new level or a long phase.
  int32_t CompletedLevels() const { return FCompletedLevels; }

private:
  bool FitRegion(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                 const TFitParams& params, const TPercentOutProc& outproc, const TFitRegion& region);
  TExactGridSystem& GridSystem(int32_t nx, int32_t ny, int32_t derivn, std::vector<TExactGridSystem*>& used);

  // The systems of the last fit's grids, kept for the next fit of the same grids.
  std::vector<std::unique_ptr<TExactGridSystem>> FGrids;
  int32_t FReusedLevels = 0;
  int32_t FCompletedLevels = 0;
};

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
#include <vector>

#include "PlaneModels_u.h"

class TExactGridSystem;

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
  bool FitByDataArray(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& dataarray,
                      const TFitParams& params, const TPercentOutProc& outproc);

  // Levels of the last fit whose grid system (ordering, symbolic
  // factorisation, difference part) came from an earlier fit.
  int32_t ReusedLevels() const { return FReusedLevels; }
  // Levels of the running (or last) fit taken over into the surface: a
  // progress callback sees whether it reports a new level or a long phase.
  int32_t CompletedLevels() const { return FCompletedLevels; }

private:
  TExactGridSystem& GridSystem(int32_t nx, int32_t ny, int32_t derivn, std::vector<TExactGridSystem*>& used);

  // The systems of the last fit's grids, kept for the next fit of the same grids.
  std::vector<std::unique_ptr<TExactGridSystem>> FGrids;
  int32_t FReusedLevels = 0;
  int32_t FCompletedLevels = 0;
};

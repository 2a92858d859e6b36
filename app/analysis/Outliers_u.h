// Soundings that disagree with the fitted surface. Each sounding's
// difference d = depth − surface is measured against a robust scale of the
// differences around it: the plane is cut into square windows, and the scale
// of a window is σ = 1.4826 × the median absolute deviation of d over the
// window and its eight neighbours, so that it follows shallow and deep water,
// calm and rough. A sounding is an outlier when |d| > max(K × σ, floor),
// unless a sounding at least twice as far off the other way lies within two
// squares of the surface's grid: a large error pulls the surface towards it,
// and its good neighbours then differ the other way; they are left for a look
// after the error is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "BadStretches_u.h"
#include "Lotvane_u.h"

struct TOutlierOptions {
  double Sigma = 3.5;   // K
  double Floor = 0.10;  // metres
  double Window = 50;   // the windows' side, metres
};

// Raises EBaseError unless K and the window are positive numbers and the
// floor is not negative.
void CheckOutlierOptions(const TOutlierOptions& options);

struct TOutlierResult {
  int32_t Count = 0;
  double MaxAbsDifference = 0;  // the largest |d| selected; 0 when none
  bool Stopped = false;         // the fit that had to come first was stopped
};

// Whether the surface was fitted in the survey's current plane frame; a
// surface fitted before a load that moved the frame no longer lies under
// the soundings.
bool SurfaceFitsSurvey(const TScanTrackData& data);

// Selects the outliers and nothing else: a sounding without a surface value
// is not selected. Without a surface that fits the survey the exact fit runs
// first, with the survey's model options; a stop there selects nothing.
// Raises what CheckOutlierOptions raises, and EBaseError when the windows
// would be too many for the survey's extent.
TOutlierResult SelectOutliers(TScanTrackData& data, const TOutlierOptions& options, const TPercentOutProc& outproc);

struct TCleanPass {
  int32_t Pass = 0;  // from 1
  int32_t Found = 0;
  double MaxAbsDifference = 0;
};

struct TAutoCleanResult {
  std::vector<TBadStretch> BadStretches;  // removed before the passes
  std::vector<TCleanPass> Passes;
  int32_t Removed = 0;
  bool Stopped = false;
};

// The bad stretches first (SelectBadStretches with its defaults), removed
// as one undo step and fitted again: inside its own stretch a bad line is
// the majority, and the passes would keep it. Then up to maxpasses passes
// of: select the outliers, remove them (one undo step each), fit again with
// the exact fit; ends early after a pass that finds nothing. The windows' scales are those of the first pass throughout.
// Without a surface that fits the survey the exact fit runs first.
// passfound sees each pass's selection before it is removed; outproc is
// asked once per pass after the selection (a stop then removes nothing more)
// and throughout each fit. Raises what SelectOutliers raises.
TAutoCleanResult AutoClean(TScanTrackData& data, const TOutlierOptions& options, int32_t maxpasses,
                           const TPercentOutProc& outproc, const std::function<void(const TCleanPass&)>& passfound);

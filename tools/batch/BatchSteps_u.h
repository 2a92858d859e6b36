// The steps of a run, one for each kind of action. A step runs with the
// options given before its action: it changes the survey, stages the files
// it writes and adds what it did to the report.
#pragma once

#include "BatchOutputs_u.h"
#include "BatchPlan_u.h"
#include "BatchReport_u.h"
#include "Lotvane_u.h"
#include "ProjectFile_u.h"

// What the steps of one run share.
struct TBatchRun {
  const TBatchPlan& Plan;
  TScanTrackData& Data;
  TStagedOutputs& Outputs;
  TBatchReport& Report;
  // The shoreline file whose rings the survey's coverage holds.
  std::string CoverageShore;
  // What the project the run opened keeps beside the survey, saved with it again.
  TProjectExtras ProjectExtras;
};

// Before every action: where the surface is shown follows the --empty-zones,
// --filled-dist, --gap-fill and --shoreline given before it, at once and
// without a fit.
void TakeCoverage(TBatchRun& run, const TBatchState& state);

// Ctrl-C during a fit asks it to stop, as the window's stop button does; the
// steps after it still run.
void RunFit(TBatchRun& run, const TBatchAction& action);
void RunReliability(TBatchRun& run, const TBatchAction& action);

// The selection: each of these records how many soundings it left selected.
void RunSelectReliabilityBelow(TBatchRun& run, const TBatchAction& action);
void RunSelectDepth(TBatchRun& run, const TBatchAction& action);
void RunWholeTracks(TBatchRun& run, const TBatchAction& action);
// Counted in the report's removed soundings.
void RunRemoveSelected(TBatchRun& run, const TBatchAction& action);

// The files: all but the copies of --save-acu-to are staged until the run
// has succeeded.
void RunSaveCsv(TBatchRun& run, const TBatchAction& action);
void RunSaveAcuTo(TBatchRun& run, const TBatchAction& action);
void RunSaveGrid(TBatchRun& run, const TBatchAction& action);
void RunSaveSoundings(TBatchRun& run, const TBatchAction& action);
// The maps for the water, coloured as --map colours with --colours LO:HI, or
// over the shown surface's range with --colours auto.
void RunSaveKmz(TBatchRun& run, const TBatchAction& action);
void RunSaveMbtiles(TBatchRun& run, const TBatchAction& action);
void RunSaveGarmin(TBatchRun& run, const TBatchAction& action);
void RunMap(TBatchRun& run, const TBatchAction& action);
void RunSaveGeoTiff(TBatchRun& run, const TBatchAction& action);
void RunSaveCoverage(TBatchRun& run, const TBatchAction& action);
void RunSaveProject(TBatchRun& run, const TBatchAction& action);
void RunSaveIsobaths(TBatchRun& run, const TBatchAction& action);
void RunPrintMap(TBatchRun& run, const TBatchAction& action);
void RunLakeStats(TBatchRun& run, const TBatchAction& action);

// The corrections of depth: the steps after them see the corrected depths.
void RunWaterLevel(TBatchRun& run, const TBatchAction& action);
void RunEstimateOffsets(TBatchRun& run, const TBatchAction& action);

// The outliers: the exact fit runs first when no surface fits the survey.
void RunSelectOutliers(TBatchRun& run, const TBatchAction& action);
void RunAutoClean(TBatchRun& run, const TBatchAction& action);
void RunSelectBadStretches(TBatchRun& run, const TBatchAction& action);

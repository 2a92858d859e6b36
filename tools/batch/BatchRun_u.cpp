/*
 * Runs a batch plan from start to finish. It loads the inputs into one survey and hands each
 * action to its step in plan order. It then commits the staged files and builds the JSON summary.
 * The survey, the staged outputs and the report are bundled in one TBatchRun that every step
 * shares, so each step sees the survey as the earlier steps left it. Coverage settings are taken
 * before every action.
 */
#include "BatchRun_u.h"

#include <algorithm>

#include "BatchInputs_u.h"
#include "BatchReport_u.h"
#include "BatchSteps_u.h"
#include "GarminMap_u.h"
#include "History_u.h"

namespace {

// The coverage from the options given before the action is applied first, so any step, a save
// included, shows the surface where those options say.
void RunAction(TBatchRun& run, const TBatchAction& action) {
  TakeCoverage(run, action.State);
  switch (action.Kind) {
    case TBatchActionKind::Fit: return RunFit(run, action);
    case TBatchActionKind::Reliability: return RunReliability(run, action);
    case TBatchActionKind::SelectReliabilityBelow: return RunSelectReliabilityBelow(run, action);
    case TBatchActionKind::SelectDepth: return RunSelectDepth(run, action);
    case TBatchActionKind::WholeTracks: return RunWholeTracks(run, action);
    case TBatchActionKind::RemoveSelected: return RunRemoveSelected(run, action);
    case TBatchActionKind::SaveCsv: return RunSaveCsv(run, action);
    case TBatchActionKind::SaveAcuTo: return RunSaveAcuTo(run, action);
    case TBatchActionKind::SaveGrid: return RunSaveGrid(run, action);
    case TBatchActionKind::Map: return RunMap(run, action);
    case TBatchActionKind::SaveGeoTiff: return RunSaveGeoTiff(run, action);
    case TBatchActionKind::SaveIsobaths: return RunSaveIsobaths(run, action);
    case TBatchActionKind::PrintMap: return RunPrintMap(run, action);
    case TBatchActionKind::LakeStats: return RunLakeStats(run, action);
    case TBatchActionKind::WaterLevel: return RunWaterLevel(run, action);
    case TBatchActionKind::EstimateOffsets: return RunEstimateOffsets(run, action);
    case TBatchActionKind::SelectOutliers: return RunSelectOutliers(run, action);
    case TBatchActionKind::SelectBadStretches: return RunSelectBadStretches(run, action);
    case TBatchActionKind::AutoClean: return RunAutoClean(run, action);
    case TBatchActionKind::SaveCoverage: return RunSaveCoverage(run, action);
    case TBatchActionKind::SaveProject: return RunSaveProject(run, action);
    case TBatchActionKind::SaveSoundings: return RunSaveSoundings(run, action);
    case TBatchActionKind::SaveKmz: return RunSaveKmz(run, action);
    case TBatchActionKind::SaveMbtiles: return RunSaveMbtiles(run, action);
    case TBatchActionKind::SaveGarmin: return RunSaveGarmin(run, action);
  }
}

}  // namespace

TBatchOutcome RunBatch(const TBatchPlan& plan) {
  TScanTrackData data;
  // A run is its own history, unless it saves a project: the removals of
  // the run can then be undone in the window.
  const bool savesProject = std::any_of(plan.Actions.begin(), plan.Actions.end(),
                                        [](const TBatchAction& a) { return a.Kind == TBatchActionKind::SaveProject; });
  if (!savesProject) data.FHistory->SetLimits(0, 0);
  // A Garmin map needs mkgmap: without it the run stops before its work.
  for (const TBatchAction& action : plan.Actions)
    if (action.Kind == TBatchActionKind::SaveGarmin) CheckGarminCompiler();
  TBatchReport report;
  TProjectExtras extras;
  LoadInputs(plan, data, report, extras);
  TStagedOutputs outputs;
  // The extras are moved into the run and must not be used from the local variable afterwards.
  // CoverageShore starts empty, so the first TakeCoverage that names a shoreline reads it.
  TBatchRun run{plan, data, outputs, report, "", std::move(extras)};
  // When the inputs that failed were all there was, the actions would only
  // fail on an empty survey and hide why it is empty.
  const bool failedEmpty = data.FTrackRecs.FCount == 0 && !report.InputErrors.empty();
  // Example: with one unreadable input and one of 500 soundings, FCount is 500, so the actions run
  // while the error still sets InputFailed.
  if (!failedEmpty)
    for (const TBatchAction& action : plan.Actions) RunAction(run, action);
  // Reached only when no step threw, since a step's exception leaves RunBatch before this line.
  report.FilesWritten = outputs.Commit();
  report.Final = SurveyFiguresOf(data);
  // Any input error sets InputFailed, even when other inputs loaded and every action ran, so the
  // caller can tell a partial run.
  return TBatchOutcome{BatchReportJson(report), !report.InputErrors.empty()};
}

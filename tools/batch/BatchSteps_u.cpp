/*
 * Implements each batch step on the shared TBatchRun. Options from the action's state are copied
 * into the survey, the survey's own routines do the work, files go through the staged outputs, and
 * figures are appended to the report. Long computations (fit, offset estimate, outlier search,
 * auto-clean) install a SIGINT handler for their duration through TInterruptScope. Their callbacks
 * print throttled progress to standard error and return the stop flag. Map-producing steps share
 * the window's colour ramp and view set-up.
 */
#include "BatchSteps_u.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "CairoPage_u.h"
#include "GarminMap_u.h"
#include "GisExport_u.h"
#include "LakeFigures_u.h"
#include "Shoreline_u.h"
#include "SurveyText_u.h"
#include "TiledMaps_u.h"
#include "bitmap32_u.h"

namespace {

// ---------------------------------------------------------------------------
// Long computations: progress lines, Ctrl-C

// Set by Ctrl-C while a long computation runs; the computation asks for it
// at its next call back.
std::atomic<bool> StopRequested{false};

// Only sets the atomic flag; nothing else runs inside the handler. C linkage matches the handler
// type sigaction takes.
extern "C" void OnInterrupt(int) { StopRequested = true; }

class TInterruptScope {
public:
  // Clears the flag first so that a Ctrl-C from an earlier computation does not stop this one. It
  // then installs the handler with an empty mask and zeroed flags, keeping the previous action in
  // FOld.
  TInterruptScope() {
    StopRequested = false;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &FOld);
  }
  // Puts back whatever SIGINT action was installed before the scope, also when the computation
  // throws.
  ~TInterruptScope() { sigaction(SIGINT, &FOld, nullptr); }
  // A copy would restore the saved action a second time.
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

private:
  // The SIGINT action in force before the scope, put back by the destructor.
  struct sigaction FOld {};
};

using TClock = std::chrono::steady_clock;

// Elapsed steady-clock time as a double, e.g. 1.5 for 1500 ms.
double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// Copies the fit's settings field by field; the start value is reset to 0 on every call.
void ApplyModelOptions(const TBatchState& state, TScanTrackOptions& o) {
  o.FModelSqureLen = state.SquareLen;
  o.FModelInitSquareMult = state.InitMult;
  o.FModelDerivN = state.DerivN;
  o.FModelSmoothCoef = state.SmoothCoef;
  o.FModelUseStepFit = state.StepFit;
  o.FModelStepFitMinStep = state.MinStep;
  o.FModelMinQChange = state.MinQChange;
  o.FModelShiftIncrProb = state.ShiftIncrProb;
  o.FModelUseMaxFilledDist = state.EmptyZones;
  o.FModelMaxFilledDist = state.FilledDist;
  o.FModelGapFill = state.GapFill;
  o.FModelTmpStartVal = 0;
  o.FModelUseExactSolver = state.Exact;
}

// The model options of the state into the survey's; raises EBatchUsage
// for options no fit can take.
void TakeModelOptions(const TBatchState& state, TScanTrackData& data) {
  // The negated comparison also rejects a NaN square length, since NaN > 0 is false.
  if (state.InitMult < 1 || !(state.SquareLen > 0))
    throw EBatchUsage("--init-mult must be at least 1 and --square above 0");
  ApplyModelOptions(state, data.FOptions);
}

// The descent calls back once per iteration; the iteration that finishes a
// level already publishes the new, halved side.
void CountDescentIteration(TFitReport& report, const TFitProcessRec& cur, TClock::time_point& levelStart) {
  // The first call opens the first level at the side the fit is working on.
  if (report.Levels.empty()) report.Levels.push_back(TLevelReport{cur.CurSquareLen, 0, 0});
  TLevelReport* level = &report.Levels.back();
  ++level->Iterations;
  // A changed side means this iteration was the last of its level: it is counted there, the level
  // gets its time and a new level starts at zero. Example: sides 8, 8, 4 on three calls give level
  // 8 three iterations and open level 4.
  if (cur.CurSquareLen != level->Square) {
    level->Seconds = SecondsSince(levelStart);
    levelStart = TClock::now();
    report.Levels.push_back(TLevelReport{cur.CurSquareLen, 0, 0});
  }
}

// The root mean square of depth minus surface over the soundings the surface reaches.
void MeasureRms(const TScanTrackData& data, TFitReport& report) {
  double sum = 0;
  // Soundings the surface gives no value for are skipped and not counted.
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec s = data.GetBasTrackRec(k);
    double m = 0;
    if (!data.FModel->CalculateValueForAlgorithm(s.x, s.y, m)) continue;
    sum += (s.Depthm - m) * (s.Depthm - m);
    ++report.RmsSoundings;
  }
  // Zero when no sounding lies under the surface. Example: differences 0.3 and −0.4 give
  // sqrt((0.09 + 0.16) / 2) ≈ 0.354.
  report.Rms = report.RmsSoundings > 0 ? std::sqrt(sum / report.RmsSoundings) : 0;
}

// Runs the window's fit with the state's options and records per-level iterations and times, the
// stop flag, the final Q and the RMS. One callback serves both solvers. For the exact fit, a level
// is new when the solver reports more completed levels than are recorded. For the descent, each
// call is one iteration. Progress prints at most once a second, and always on a new level.
TFitReport Fit(TScanTrackData& data, const TBatchState& state, const TBatchPlan& plan) {
  TakeModelOptions(state, data);
  TFitReport report;
  report.Exact = state.Exact;
  const char* name = state.Exact ? "exact" : "descent";
  const TClock::time_point start = TClock::now();
  TClock::time_point levelStart = start, lastProgress = start;
  bool stopped = false;
  // A reference, so it follows what the model publishes while the fit runs.
  const TFitProcessRec& cur = data.FModel->FCurProcessData;
  // The handler lives until Fit returns, covering the whole fit.
  const TInterruptScope interrupt;
  // Seeded right before the fit: every tracked object created earlier draws
  // from the same generator, and the fit must not depend on how many there were.
  if (plan.HasSeed) RandSeed(plan.Seed);
  const bool quiet = plan.Quiet;
  data.ComputeModel([&](double) {
    // The exact fit calls back once per complete level, and in between while
    // a long factorisation runs.
    const bool newLevel = state.Exact && data.FExactFit->CompletedLevels() > static_cast<int32_t>(report.Levels.size());
    if (newLevel) {
      report.Levels.push_back(TLevelReport{cur.CurSquareLen, 0, SecondsSince(levelStart)});
      levelStart = TClock::now();
    }
    if (!state.Exact) CountDescentIteration(report, cur, levelStart);
    if (!quiet && (newLevel || SecondsSince(lastProgress) >= 1.0)) {
      lastProgress = TClock::now();
      if (state.Exact && !newLevel)
        std::fprintf(stderr, "fit (exact): solving  %.1f s\n", SecondsSince(start));
      else
        std::fprintf(stderr, "fit (%s): square %s m  Q=%s (%s/%s)  step=%s  %.1f s\n", name,
                     FloatToStr(cur.CurSquareLen).c_str(), FloatToStr(cur.Curq).c_str(), FloatToStr(cur.CurQR).c_str(),
                     FloatToStr(cur.CurQD).c_str(), FloatToStr(cur.Curstep).c_str(), SecondsSince(start));
    }
    // True asks ComputeModel to stop; the value is also kept for the report.
    stopped = StopRequested.load();
    return stopped;
  });
  report.Seconds = SecondsSince(start);
  report.Stopped = stopped;
  // The descent's last iteration makes no call back, so the finest level's time and, unless
  // stopped, that iteration are added here.
  if (!state.Exact && !report.Levels.empty()) {
    // The finishing iteration of the finest level ends the fit without a call.
    report.Levels.back().Seconds = SecondsSince(levelStart);
    if (!stopped) ++report.Levels.back().Iterations;
  }
  // Copies the published state as it stood when the fit ended.
  report.Published = cur;
  report.Q = data.FModel->CalculateQ(report.QR, report.QD);
  MeasureRms(data, report);
  if (!quiet)
    std::fprintf(stderr, "fit (%s): %s after %.1f s, Q=%s\n", name, stopped ? "stopped" : "finished", report.Seconds,
                 FloatToStr(report.Q).c_str());
  return report;
}

// The track named by --reference-track, or −1 without one. A name that no
// track or several tracks carry, or a track too short to estimate, is an error.
int32_t ReferenceTrack(const TScanTrackData& data, const std::string& name) {
  // An empty name means no reference track.
  if (name.empty()) return -1;
  int32_t found = -1, count = 0;
  // Counts every track with the name instead of stopping at the first, so duplicates are caught.
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    if (data.FTracks.FItems[t].Name != name) continue;
    found = t;
    ++count;
  }
  // Example: two matches give "2 tracks are named 'x'".
  if (count != 1)
    throw EBaseError("--reference-track: " + std::string(count == 0 ? "no track is" : std::to_string(count) + " tracks are") +
                     " named '" + name + "'");
  const TTrack& track = data.FTracks.FItems[found];
  // The record range is inclusive: records 10 to 19 make 10 soundings.
  if (track.lasttrackrec - track.begtrackrec + 1 < CMinOffsetGroupPoints)
    throw EBaseError("--reference-track: track '" + name + "' has fewer than " + std::to_string(CMinOffsetGroupPoints) +
                     " soundings");
  return found;
}

// Estimates the tracks' offsets with the model options and applies them, so
// that the actions after it see corrected depths.
TOffsetsRun EstimateOffsets(TScanTrackData& data, const TBatchState& state, const TBatchPlan& plan) {
  TakeModelOptions(state, data);
  TOffsetsRun run;
  run.LevelCurve = state.LevelCurve;
  run.ReferenceTrack = state.ReferenceTrack;
  TOffsetEstimateOptions options;
  options.LevelCurve = state.LevelCurve;
  // The name is resolved to an index here, after the model options have been checked.
  options.ReferenceTrack = ReferenceTrack(data, state.ReferenceTrack);
  const TClock::time_point start = TClock::now();
  TClock::time_point lastProgress = start;
  const TInterruptScope interrupt;
  run.Estimate = EstimateTrackOffsets(data, options, [&](double) {
    if (!plan.Quiet && SecondsSince(lastProgress) >= 1.0) {
      lastProgress = TClock::now();
      std::fprintf(stderr, "estimate offsets: %.1f s\n", SecondsSince(start));
    }
    return StopRequested.load();
  });
  run.Seconds = SecondsSince(start);
  // Names are recorded for every track, in track order, matching the corrections below.
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) run.TrackNames.push_back(data.FTracks.FItems[t].Name);
  // A stopped estimate is not applied, so the depths stay as they were and the corrections
  // recorded next are the tracks' existing ones.
  if (!run.Estimate.Stopped) ApplyOffsetEstimate(data, run.Estimate);
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) run.Corrections.push_back(data.FTracks.FItems[t].Correction);
  if (!plan.Quiet)
    std::fprintf(stderr, "estimate offsets: %s after %.1f s\n", run.Estimate.Stopped ? "stopped" : "finished", run.Seconds);
  return run;
}

// Stop callback for steps without progress lines; the progress fraction is ignored.
bool StopOnInterrupt(double) { return StopRequested.load(); }

// ---------------------------------------------------------------------------
// Pictures and the surface's nodes

TDrawModelMode DrawMode(const std::string& mode) {
  // Any other mode text, empty included, gives dmmNoDrawModel.
  if (mode == "model") return dmmDrawModel;
  if (mode == "difference") return dmmDrawDifference;
  if (mode == "absdifference") return dmmDrawAbsDifference;
  return dmmNoDrawModel;
}

// The window's own five colours, as (red, green, blue).
void SetWindowColours(TExtendedColorMapRec& map) {
  const TColor colours[5] = {IntToTColor(0xFF0000), IntToTColor(0xFFFF00), IntToTColor(0x00FF00),
                             IntToTColor(0x0064FF), IntToTColor(0x00008C)};
  map.DefineColorsRangeByTColors(colours);
}

// The view that --map draws: the options, the raster's size fitted to the
// survey, the window's colours and their range.
void SetUpMapView(TScanTrackData& data, const TBatchState& state, const std::string& option) {
  // The options are set before the raster size, and the size before the best fit, so the fit is
  // computed for the size just set.
  TScanTrackOptions& o = data.FOptions;
  o.DrawModelMode = DrawMode(state.Mode);
  o.DrawLines = state.Lines;
  o.DrawCircles = state.Circles;
  // The radius is zero whenever circles are off.
  o.CicrlesRadm = state.Circles ? state.CirclesRadius : 0;
  o.DrawIsobaths = state.Isobaths;
  o.IsobathStep = state.IsobathStep;
  data.UpdateBitmapSize(state.Width, state.Height);
  data.SetCoordRecountForBestFit();
  TExtendedColorMapRec& map = data.FCoordToPixelsRecount.ColMapRec;
  SetWindowColours(map);
  map.FSmothingType = static_cast<TColorIntervalsSmoothingType>(state.Smoothing);
  map.FWithCycles = state.Cycles;
  // The window's "Fit for current view": the values the soundings in view
  // show, without the 0.5 % at either end, on a round step.
  if (!state.AutoColours)
    data.SetColourRange(ColourRangeKindOf(o.DrawModelMode), TColourRange{state.ColoursLo, state.ColoursHi});
  else if (!data.FitColourRangeToView())
    throw EBaseError(option + ": no sounding in view shows a value; give the colours with --colours LO:HI");
}

// The survey's name for a title: the first input's folder or file name
// without its extension.
std::string SurveyTitle(const TBatchPlan& plan) {
  // Shoreline-soundings inputs are skipped; with no other input the title is empty.
  for (const TBatchInput& input : plan.Inputs)
    if (input.Kind != TBatchInputKind::ShorelineSoundings) return SurveyTitleOfPath(input.Name);
  return "";
}

// The colours of --map: the window's ramp with --smoothing and --cycles,
// over --colours LO:HI or, with auto, the shown surface's depths; the
// isobaths of --isobath-step; the name of --title or the survey's.
TTiledMapStyle MapStyle(const TBatchRun& run, const TBatchState& state) {
  // With auto colours the ramp ends are left as the style has them.
  TTiledMapStyle style;
  SetWindowColours(style.Colours);
  style.Colours.FSmothingType = static_cast<TColorIntervalsSmoothingType>(state.Smoothing);
  style.Colours.FWithCycles = state.Cycles;
  if (!state.AutoColours) {
    style.RampStart = state.ColoursLo;
    style.RampEnd = state.ColoursHi;
  }
  style.IsobathStep = state.IsobathStep;
  // A --title overrides the survey's name.
  style.Name = state.Print.Title.empty() ? SurveyTitle(run.Plan) : state.Print.Title;
  return style;
}

// West, south, east and north, in this order in the report.
std::vector<std::pair<std::string, double>> BoundsFigures(const TMapBounds& b) {
  return {{"west", b.West}, {"south", b.South}, {"east", b.East}, {"north", b.North}};
}

}  // namespace

// Each fit adds its own report, so several fits in a plan are all kept.
void RunFit(TBatchRun& run, const TBatchAction& action) {
  run.Report.Fits.push_back(Fit(run.Data, action.State, run.Plan));
}

void RunReliability(TBatchRun& run, const TBatchAction&) {
  // Records the flag as the survey holds it after the computation.
  run.Data.DetermineReliability();
  run.Report.ReliabilityComputed = run.Data.FReliabilityCalculted;
}

void RunSelectReliabilityBelow(TBatchRun& run, const TBatchAction& action) {
  TScanTrackData& data = run.Data;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k)
    data.FTrackRecs.FItems[k].Selected = data.FTrackRecs.FItems[k].Reliability < action.Value1;
  run.Report.Selections.emplace_back("select-reliability-below", SelectedCount(data));
}

// The window's "Выделить": the value the current draw mode shows; soundings
// without a value keep their state.
void RunSelectDepth(TBatchRun& run, const TBatchAction& action) {
  TScanTrackData& data = run.Data;
  // The survey's draw mode stays changed after this step.
  data.FOptions.DrawModelMode = DrawMode(action.State.Mode);
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    TBasicTrackRec rec;
    // Inclusive on both ends: with 2 and 5, depths of exactly 2.0 and 5.0 are selected.
    if (data.GetBasTrackRecWithModel(k, rec))
      data.FTrackRecs.FItems[k].Selected = action.Value1 <= rec.Depthm && rec.Depthm <= action.Value2;
  }
  run.Report.Selections.emplace_back("select-depth", SelectedCount(data));
}

void RunWholeTracks(TBatchRun& run, const TBatchAction&) {
  run.Data.ExcludeSelectionByOuterTracks();
  run.Report.Selections.emplace_back("whole-tracks", SelectedCount(run.Data));
}

void RunRemoveSelected(TBatchRun& run, const TBatchAction&) {
  // The removed count is the drop in record count, added to the run's total.
  const int32_t before = run.Data.FTrackRecs.FCount;
  run.Data.RemoveSelectedPoints();
  run.Report.Removed += before - run.Data.FTrackRecs.FCount;
}

void RunSaveCsv(TBatchRun& run, const TBatchAction& action) { run.Data.SaveTracksToCsv(run.Outputs.Stage(action.Target)); }

void RunSaveAcuTo(TBatchRun& run, const TBatchAction& action) {
  // Creates the folder and any missing parents before copying.
  std::filesystem::create_directories(action.Target);
  run.Report.TrackCopies.push_back({action.Target, run.Data.SaveTracksToFolder(action.Target)});
  run.Report.FoldersWritten.push_back(action.Target);
}

void RunSaveGrid(TBatchRun& run, const TBatchAction& action) {
  // Checked before anything is written for this target.
  if (!run.Data.FModel->FHasData) throw EBaseError("--save-grid: no surface has been fitted");
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    run.Report.Exports.push_back({action.Target, "grid", {{"nodes", static_cast<double>(SaveGridText(run.Data, file))}}});
  });
}

void RunSaveSoundings(TBatchRun& run, const TBatchAction& action) {
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    run.Report.Exports.push_back(
        {action.Target, "soundings", {{"soundings", static_cast<double>(SaveSoundingsText(run.Data, file))}}});
  });
}

void RunSaveKmz(TBatchRun& run, const TBatchAction& action) {
  // The style is built once, before the file is written.
  const TTiledMapStyle style = MapStyle(run, action.State);
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    const TKmzSaved saved = SaveSurfaceAsKmz(run.Data, style, file);
    run.Report.Exports.push_back({action.Target, "kmz", BoundsFigures(saved.Bounds)});
    run.Report.Exports.back().Figures.emplace_back("isobaths", saved.Isobaths);
  });
}

void RunSaveMbtiles(TBatchRun& run, const TBatchAction& action) {
  const TTiledMapStyle style = MapStyle(run, action.State);
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    const TMbtilesSaved saved = SaveSurfaceAsMbtiles(run.Data, style, file, action.State.CoarserZooms);
    run.Report.Exports.push_back({action.Target, "mbtiles", BoundsFigures(saved.Bounds)});
    // The zooms are inserted in front, so they lead the bounds in the figures.
    run.Report.Exports.back().Figures.insert(run.Report.Exports.back().Figures.begin(),
                                             {{"min_zoom", saved.MinZoom}, {"max_zoom", saved.MaxZoom}});
  });
}

void RunSaveGarmin(TBatchRun& run, const TBatchAction& action) {
  TGarminMapOptions options;
  // Only the name is taken from the map style; its colours are not used here.
  options.Name = MapStyle(run, action.State).Name;
  options.FamilyId = action.State.GarminFamilyId;
  options.IsobathStep = action.State.IsobathStep;
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    // The time covers SaveGarminMap alone.
    const TClock::time_point start = TClock::now();
    const TGarminMapSaved saved = SaveGarminMap(run.Data, options, file);
    run.Report.Exports.push_back({action.Target,
                                  "garmin",
                                  {{"isobaths", saved.Source.Contours},
                                   {"outline_rings", saved.Source.OutlineRings},
                                   {"points", static_cast<double>(saved.Source.Points)},
                                   {"family_id", options.FamilyId},
                                   {"seconds", SecondsSince(start)}}});
  });
}

void RunMap(TBatchRun& run, const TBatchAction& action) {
  // Staged before the view is set up; SetUpMapView may still throw, e.g. with auto colours when no
  // sounding in view shows a value.
  const std::string file = run.Outputs.Stage(action.Target);
  SetUpMapView(run.Data, action.State, "--map");
  run.Data.DrawOnBitmap();
  SaveRasterPicture(*run.Data.FBitmap, file, "the map");
}

void RunSaveGeoTiff(TBatchRun& run, const TBatchAction& action) {
  run.Outputs.Write(action.Target, [&](const std::string& file) { SaveSurfaceAsGeoTiff(run.Data, file); });
}

void RunSaveCoverage(TBatchRun& run, const TBatchAction& action) {
  run.Outputs.Write(action.Target, [&](const std::string& file) { SaveCoverage(run.Data, file); });
}

// A run opened from a project keeps the project's coverage unless coverage options were given.
// Otherwise nothing happens when the settings and shoreline equal those already applied, so
// repeated actions do not recompute coverage. The values are checked only when something changes.
// The shoreline file is reread only when its name changed, and its polygons are joined into one
// point list.
void TakeCoverage(TBatchRun& run, const TBatchState& state) {
  const bool fromProject = !run.Plan.Inputs.empty() && run.Plan.Inputs[0].Kind == TBatchInputKind::Project;
  if (fromProject && !state.CoverageGiven) return;
  TScanTrackOptions& o = run.Data.FOptions;
  const bool same = o.FModelUseMaxFilledDist == state.EmptyZones && o.FModelMaxFilledDist == state.FilledDist &&
                    o.FModelGapFill == state.GapFill && run.CoverageShore == state.Shoreline;
  if (same) return;
  // The negated test also rejects NaN.
  if (!(state.FilledDist >= 0 && state.GapFill >= 0))
    throw EBatchUsage("--filled-dist and --gap-fill must not be negative");
  if (run.CoverageShore != state.Shoreline) {
    // An empty name leaves the coverage without a shoreline.
    run.Data.FCoverageShore.clear();
    if (!state.Shoreline.empty())
      for (const TShorelinePolygon& polygon : ReadShoreline(state.Shoreline).Polygons)
        run.Data.FCoverageShore.insert(run.Data.FCoverageShore.end(), polygon.begin(), polygon.end());
    run.CoverageShore = state.Shoreline;
  }
  o.FModelUseMaxFilledDist = state.EmptyZones;
  o.FModelMaxFilledDist = state.FilledDist;
  o.FModelGapFill = state.GapFill;
  // Called once all three options and the shoreline are in place.
  run.Data.UpdateCoverage();
}

void RunSaveProject(TBatchRun& run, const TBatchAction& action) {
  // A shoreline given on the command line is the project's from now on.
  TProjectExtras extras = run.ProjectExtras;
  // Reread from the file the coverage currently uses.
  if (!run.CoverageShore.empty()) extras.Shoreline = ReadShoreline(run.CoverageShore);
  run.Outputs.Write(action.Target, [&](const std::string& file) { SaveProject(run.Data, extras, file); });
}

void RunSaveIsobaths(TBatchRun& run, const TBatchAction& action) {
  run.Outputs.Write(action.Target, [&](const std::string& file) {
    const TIsobathsSaved saved = SaveIsobaths(run.Data, file, action.State.IsobathStep, action.State.TrackSpacing);
    run.Report.Exports.push_back({action.Target, "isobaths",
                                  {{"step", action.State.IsobathStep}, {"lines", saved.Lines},
                                   {"points", static_cast<double>(saved.Points)}}});
  });
}

// The page's title is the survey's name unless --title gave one.
void RunPrintMap(TBatchRun& run, const TBatchAction& action) {
  // The entry is added before writing, and the callback fills in its layout.
  TPrintMapReport& print = run.Report.PrintMaps.emplace_back();
  print.File = action.Target;
  print.Settings = action.State.Print;
  // The default title is set on the report's copy of the settings, which is also what is printed.
  if (print.Settings.Title.empty()) print.Settings.Title = SurveyTitle(run.Plan);
  SetUpMapView(run.Data, action.State, "--print-map");
  run.Outputs.Write(action.Target,
                    [&](const std::string& file) { print.Layout = SavePrintMap(run.Data, print.Settings, file); });
}

// The lake inside the --shoreline given before it, or without one the squares the map shows.
void RunLakeStats(TBatchRun& run, const TBatchAction& action) {
  // The figures are computed before writing, so they are in the report even though the file is
  // staged.
  TLakeStatsReport& stats = run.Report.LakeStats.emplace_back();
  stats.File = action.Target;
  if (action.State.Shoreline.empty()) {
    stats.Figures = ComputeLakeFigures(run.Data, action.State.StatsStep, nullptr);
  } else {
    const TShoreline shoreline = ReadShoreline(action.State.Shoreline);
    stats.Shoreline = action.State.Shoreline;
    stats.Figures = ComputeLakeFigures(run.Data, action.State.StatsStep, &shoreline);
  }
  run.Outputs.Write(action.Target, [&](const std::string& file) { SaveLakeFiguresCsv(stats.Figures, file); });
}

void RunWaterLevel(TBatchRun& run, const TBatchAction& action) {
  // The target here is the table that is read, not a file that is written.
  run.Report.WaterLevels.push_back({action.Target, ApplyWaterLevelTable(run.Data, ReadWaterLevelTable(action.Target))});
}

void RunEstimateOffsets(TBatchRun& run, const TBatchAction& action) {
  run.Report.Offsets.push_back(EstimateOffsets(run.Data, action.State, run.Plan));
}

// Ctrl-C stops the fit that comes first.
void RunSelectOutliers(TBatchRun& run, const TBatchAction& action) {
  // Options are checked before the handler is installed, so a usage error leaves SIGINT untouched.
  TakeModelOptions(action.State, run.Data);
  const TInterruptScope interrupt;
  TOutlierReport report;
  report.Action = "select-outliers";
  const TOutlierResult found = SelectOutliers(run.Data, OutlierOptions(action.State), StopOnInterrupt);
  report.Stopped = found.Stopped;
  // A stopped search records no pass.
  if (!found.Stopped) report.Passes.push_back(TCleanPass{1, found.Count, found.MaxAbsDifference});
  run.Report.Outliers.push_back(report);
  run.Report.Selections.emplace_back("select-outliers", SelectedCount(run.Data));
}

void TellBadStretches(const std::vector<TBadStretch>& stretches, const char* action, bool quiet) {
  // Nothing is printed under --quiet.
  if (quiet) return;
  for (const TBadStretch& s : stretches)
    std::fprintf(stderr, "%s: track \"%s\", soundings %d to %d (%d), the median difference %s m\n", action,
                 s.TrackName.c_str(), s.First, s.Last, s.Count(), FloatToStr(s.MedianDifference).c_str());
}

// Ctrl-C stops the fit without the suspect tracks.
void RunSelectBadStretches(TBatchRun& run, const TBatchAction& action) {
  TakeModelOptions(action.State, run.Data);
  const TInterruptScope interrupt;
  TOutlierReport report;
  report.Action = "select-bad-stretches";
  // Built with default options; the state's outlier options are not used here.
  TBadStretchResult found = SelectBadStretches(run.Data, TBadStretchOptions{}, StopOnInterrupt);
  report.Stopped = found.Stopped;
  TellBadStretches(found.Stretches, "select-bad-stretches", run.Plan.Quiet);
  // Moved only after the stretches have been printed.
  report.BadStretches = std::move(found.Stretches);
  run.Report.Outliers.push_back(report);
  run.Report.Selections.emplace_back("select-bad-stretches", SelectedCount(run.Data));
}

// Ctrl-C stops a fit or the cleaning before its next removal.
void RunAutoClean(TBatchRun& run, const TBatchAction& action) {
  TakeModelOptions(action.State, run.Data);
  const TInterruptScope interrupt;
  TOutlierReport report;
  report.Action = "auto-clean";
  const bool quiet = run.Plan.Quiet;
  // Value1 is truncated to an integer, e.g. 3.7 becomes 3.
  const TAutoCleanResult result = AutoClean(
      run.Data, OutlierOptions(action.State), static_cast<int32_t>(action.Value1), StopOnInterrupt,
      [&](const TCleanPass& pass) {
        if (!quiet)
          std::fprintf(stderr, "auto-clean: pass %d found %d, the largest |d| %s m\n", pass.Pass, pass.Found,
                       FloatToStr(pass.MaxAbsDifference).c_str());
      });
  TellBadStretches(result.BadStretches, "auto-clean", quiet);
  report.BadStretches = result.BadStretches;
  report.Passes = result.Passes;
  report.Removed = result.Removed;
  report.Stopped = result.Stopped;
  run.Report.Outliers.push_back(report);
  // Added to the run's total, as RunRemoveSelected does.
  run.Report.Removed += report.Removed;
}

// What a command line asks for: the inputs to load and the actions to run,
// each action with the options given before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GarminMap_u.h"
#include "GeneralHelpers_u.h"
#include "LogReading_u.h"
#include "Outliers_u.h"
#include "PrintMap_u.h"

// A command line that cannot be run: unknown option, bad number, missing value.
class EBatchUsage : public EBaseError {
public:
  using EBaseError::EBaseError;
};

enum class TBatchInputKind { Acu, Csv, ShorelineSoundings, Import, Project };

struct TBatchInput {
  TBatchInputKind Kind;
  std::string Name;
  double Spacing = 0;  // the shoreline's soundings: the --square in effect
  // --import: the draft, columns and depth unit given before it.
  TLogImportOptions ImportOptions = {};
};

// The settings an action sees: those given before it on the command line.
struct TBatchState {
  double SquareLen = 3;
  int32_t InitMult = 16;
  int32_t DerivN = 1;
  double SmoothCoef = 0.05;
  bool StepFit = true;
  double MinStep = 0.00000001;
  double MinQChange = 0;
  double ShiftIncrProb = 0.05;
  // Whether --empty-zones, --filled-dist, --gap-fill or --shoreline was
  // given: a project's own settings of where the surface is shown stay
  // until one of them is.
  bool CoverageGiven = false;
  bool EmptyZones = true;  // the surface only where the survey went
  double FilledDist = 20;
  double GapFill = 150;
  bool Exact = true;  // the exact fit; --descent for the gradient descent
  int32_t Width = 1280;
  int32_t Height = 800;
  std::string Mode = "points";  // points | model | difference | absdifference
  bool AutoColours = true;
  double ColoursLo = 0;
  double ColoursHi = 1;
  int32_t Smoothing = 1;  // the window's start value: twenty colours
  bool Cycles = false;
  bool Lines = false;
  bool Circles = false;
  double CirclesRadius = 1;
  bool Isobaths = false;  // drawn on --map
  double IsobathStep = 1;
  TPrintMapSettings Print;  // the page of --print-map; an empty title is the survey's name
  double StatsStep = 1;     // the rows of --lake-stats
  std::string Shoreline;    // the shoreline file of --lake-stats and --shoreline-as-soundings
  // The offset estimate: a drift per track, and the track whose offset is 0
  // (empty: the offsets' mean weighted by soundings is 0).
  bool LevelCurve = false;
  std::string ReferenceTrack;
  // The outliers' threshold K, least difference and window side.
  double OutlierSigma = 3.5;
  double OutlierFloor = 0.10;
  double OutlierWindow = 50;
  // The maps for the water: the least distance between a GPX track's
  // points, metres, and the MBTiles' zoom levels below the survey's own.
  double TrackSpacing = 2;
  int32_t CoarserZooms = 4;
  int32_t GarminFamilyId = CDefaultGarminFamilyId;  // the Garmin map's family
};

enum class TBatchActionKind {
  Fit,
  Reliability,
  SelectReliabilityBelow,
  SelectDepth,
  WholeTracks,
  RemoveSelected,
  SaveCsv,
  SaveAcuTo,
  SaveGrid,
  Map,
  SaveGeoTiff,
  SaveIsobaths,
  PrintMap,
  LakeStats,
  WaterLevel,
  EstimateOffsets,
  SelectOutliers,
  SelectBadStretches,
  AutoClean,
  SaveCoverage,
  SaveProject,
  SaveSoundings,
  SaveKmz,
  SaveMbtiles,
  SaveGarmin
};

struct TBatchAction {
  TBatchActionKind Kind = TBatchActionKind::Fit;
  TBatchState State;
  double Value1 = 0;
  double Value2 = 0;
  std::string Target;
};

struct TBatchPlan {
  std::vector<TBatchInput> Inputs;
  std::vector<TBatchAction> Actions;
  bool HasSeed = false;
  uint64_t Seed = 0;
  bool Quiet = false;
  bool Help = false;  // --help or -h: print the usage, run nothing
};

// The outliers' options of a state, as the cleaning takes them.
inline TOutlierOptions OutlierOptions(const TBatchState& state) {
  return TOutlierOptions{state.OutlierSigma, state.OutlierFloor, state.OutlierWindow};
}

// What a run did, step by step, and the JSON summary the tool prints of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LakeFigures_u.h"
#include "LogReading_u.h"
#include "Lotvane_u.h"
#include "Outliers_u.h"
#include "PrintMap_u.h"
#include "WaterLevel_u.h"

// The survey's counts and ranges at one moment of the run.
struct TSurveyFigures {
  int32_t Soundings = 0;
  int32_t Tracks = 0;
  int32_t Selected = 0;
  TDataBorders Ranges;
};

int32_t SelectedCount(const TScanTrackData& data);
TSurveyFigures SurveyFiguresOf(const TScanTrackData& data);

struct TLevelReport {
  double Square = 0;
  int32_t Iterations = 0;
  double Seconds = 0;
};

struct TFitReport {
  bool Exact = false;
  std::vector<TLevelReport> Levels;
  bool Stopped = false;
  double Seconds = 0;
  TFitProcessRec Published;
  double Q = 0, QR = 0, QD = 0;
  double Rms = 0;
  int32_t RmsSoundings = 0;
};

struct TLakeStatsReport {
  std::string File;
  std::string Shoreline;
  TLakeFigures Figures;
};

struct TPrintMapReport {
  std::string File;
  TPrintMapSettings Settings;
  TPrintMapLayout Layout;
};

struct TWaterLevelRun {
  std::string File;
  TWaterLevelReport Report;
};

struct TOffsetsRun {
  bool LevelCurve = false;
  std::string ReferenceTrack;
  double Seconds = 0;
  TOffsetEstimate Estimate;
  std::vector<std::string> TrackNames;
  std::vector<TTrackCorrection> Corrections;  // the tracks' corrections afterwards
};

// What a --save-acu-to copied into its folder.
struct TTrackCopiesRun {
  std::string Folder;
  TTrackCopies Copies;
};

// What a --select-outliers, --select-bad-stretches or --auto-clean found.
struct TOutlierReport {
  std::string Action;
  std::vector<TBadStretch> BadStretches;
  std::vector<TCleanPass> Passes;
  int32_t Removed = 0;
  bool Stopped = false;
};

// An input that could not be read or gave no sounding: the file or folder
// given, or the log of a folder that failed, and what went wrong.
struct TInputError {
  std::string File;
  std::string Message;
};

// What one of the exports for GIS and the water wrote: its file, its kind and
// its figures by name, in the order given.
struct TExportRun {
  std::string File;
  std::string Kind;
  std::vector<std::pair<std::string, double>> Figures;
};

struct TBatchReport {
  TSurveyFigures Loaded;
  int32_t ShorelineSoundings = 0;
  std::vector<TLogImportReport> Imports;
  std::vector<TInputError> InputErrors;
  std::vector<TInputError> LeftOut;  // files of a folder's --import that it did not read, and why
  std::vector<std::pair<std::string, int32_t>> Selections;  // the action and the soundings it left selected
  int32_t Removed = 0;
  bool ReliabilityComputed = false;
  std::vector<TFitReport> Fits;
  std::vector<TWaterLevelRun> WaterLevels;
  std::vector<TOffsetsRun> Offsets;
  std::vector<TOutlierReport> Outliers;
  std::vector<std::string> FoldersWritten;
  std::vector<TTrackCopiesRun> TrackCopies;
  std::vector<TLakeStatsReport> LakeStats;
  std::vector<TPrintMapReport> PrintMaps;
  std::vector<TExportRun> Exports;
  TSurveyFigures Final;
  std::vector<std::string> FilesWritten;
};

// What a log whose columns were guessed tells on standard error and in the
// summary: the columns taken and how to give others.
std::string GuessedColumnsMessage(const TLogImportReport& report);

// The summary: one JSON object, its sections always present and in one order.
std::string BatchReportJson(const TBatchReport& report);

// The survey: soundings in load order, tracks laid over them as index ranges,
// their ranges and averages, the conversion of degrees to plane metres, the
// readers, reliability, selection editing and export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "UniversalArrays_u.h"
#include "custommanagers_u.h"

using TLongituteLatitudeGR = double;  // degrees
using TDepthValM = double;            // metres of depth
using TCoordMeterXY = double;         // plane metres

// Metres per degree of latitude, and per degree of longitude at the equator.
constexpr double CLongLatMetersInGr = 110600;

struct TOriginalTrackRec {
  TLongituteLatitudeGR Longitudegrx;
  TLongituteLatitudeGR Latitudegry;
  TDepthValM Depthm;
  double Reliability;
  bool Selected;
};

struct TTrack {
  std::string Name;      // .acu: file name without folder; .csv: the name column
  std::string FileName;  // .acu: full name of the source file; .csv: empty
  int32_t begtrackrec = 0;
  int32_t lasttrackrec = -1;  // begtrackrec - 1 marks an empty track
  bool Selected = false;

  // Copies everything but Selected.
  void Assign(const TTrack& othertrack);
};

struct TBasicTrackRec {
  TCoordMeterXY x;
  TCoordMeterXY y;
  TDepthValM Depthm;
};

struct TMyPoint {
  int32_t x;
  int32_t y;
};

enum TDrawModelMode : uint8_t { dmmNoDrawModel, dmmDrawModel, dmmDrawDifference, dmmDrawAbsDifference };

enum TSelectedPointsVisualizationMode : uint8_t { spvmnone, spvmMarkSelected, smvmHideNonSelected };

struct TDataBorders {
  double beglatid = 0, lastlatid = 0;
  double beglongid = 0, lastlongid = 0;
  double begdepth = 0, lastdepth = 0;
  double AveLong = 0, AveLat = 0;
  double Begx = 0, Lastx = 0, Begy = 0, Lasty = 0;
};

// Drawing and model options; the defaults are the window's start values.
struct TScanTrackOptions {
  bool DrawCircles = false;
  double CicrlesRadm = 0;
  bool DrawLines = false;
  bool ColorByReliability = false;
  TSelectedPointsVisualizationMode SelectedPointsVisualizationMode = spvmMarkSelected;
  double FModelSqureLen = 3;
  int32_t FModelInitSquareMult = 16;
  TDrawModelMode DrawModelMode = dmmNoDrawModel;
  int32_t FModelDerivN = 1;
  double FModelSmoothCoef = 0.05;
  bool FModelUseStepFit = true;
  double FModelStepFitMinStep = 0.00000001;
  double FModelMinQChange = 0;
  bool FModelUseMaxFilledDist = false;
  double FModelMaxFilledDist = 20;
  double FModelShiftIncrProb = 0.05;
  double FModelTmpStartVal = 0;
};

class TScanTrackData : public TSafeObject {
public:
  TScanTrackData();
  ~TScanTrackData() override;

  // Appends one track per file, read in list order. Raises EFOpenError for a
  // file that cannot be opened; the tracks of the earlier files stay.
  void LoadFromFilesACU(const std::vector<std::string>& filenames);
  // Appends the soundings of one .csv file. Raises EFOpenError.
  void LoadFromFileCSV(const std::string& filename);
  void DetermineCurRangesAndAveVals();

  TCoordMeterXY GetTrackRecPointMetersX(int32_t trackrecnum) const;
  TCoordMeterXY GetTrackRecPointMetersY(int32_t trackrecnum) const;
  TBasicTrackRec GetBasTrackRec(int32_t trackrecnum) const;

  // Raises EInvalidOp when every step of every track is of length 0.
  void DetermineReliability();

  int32_t FindNearestTrackRec(TCoordMeterXY x, TCoordMeterXY y) const;
  void ExcludeSelectionByOuterTracks();
  void RemoveSelectedPoints();
  // Copies each track's source file into the folder, never overwriting.
  void SaveTracksToFolder(const std::string& foldername) const;
  // Raises EFCreateError; an existing file is only replaced after a complete write.
  void SaveTracksToCsv(const std::string& csvfile) const;

  TRiAnyStandardArray<TTrack> FTracks;
  TRiAnyStandardArray<TOriginalTrackRec> FTrackRecs;
  TDataBorders FCurrentDataBorders;
  bool FHasData = false;
  TScanTrackOptions FOptions;
  int32_t FSelectedTrackRec = -1;
  bool FReliabilityCalculted = false;

private:
  void ReserveSoundings();
  void AppendAcuTrack(const std::string& filename, std::vector<unsigned char>& buffer);
  void UpdatePlaneFactor();

  // cos of the mean latitude, kept in extended precision as the conversion uses it.
  long double FLongitudeFactor = 1;
};

// Releases the names of every track, then the array.
void TTracksArray_FineClearItemsAndFree(TRiAnyStandardArray<TTrack>& trarray);

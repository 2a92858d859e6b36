// The survey: soundings in load order, tracks laid over them as index ranges,
// their ranges and averages, the conversion of degrees to plane metres, the
// readers, reliability, selection editing and export.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Coverage_u.h"
#include "ExactFit_u.h"
#include "GeneralHelpers_u.h"
#include "History_u.h"
#include "Isobaths_u.h"
#include "PlaneModels_u.h"
#include "ReadableNumbers_u.h"
#include "UniversalArrays_u.h"
#include "bitmap32_u.h"
#include "custommanagers_u.h"

using TLongituteLatitudeGR = double;  // degrees
using TDepthValM = double;            // metres of depth
using TCoordMeterXY = double;         // plane metres

// Metres per degree of latitude, and per degree of longitude at the equator.
constexpr double CLongLatMetersInGr = 110600;

// The plane frame of a survey whose mean latitude is avelat. Plane metres
// back to degrees: the inverse of the survey's conversion, in the same
// extended precision.
void PlaneToLongLat(double avelat, double x, double y, double& longitude, double& latitude);
// Degrees to plane metres: the survey's own conversion of its soundings, bit
// for bit.
void LongLatToPlane(double avelat, double longitude, double latitude, double& x, double& y);

struct TLongLat {
  double Longitude = 0;
  double Latitude = 0;
};

// A ring without its closing point (the last point joins the first).
using TLongLatRing = std::vector<TLongLat>;

struct TOriginalTrackRec {
  TLongituteLatitudeGR Longitudegrx;
  TLongituteLatitudeGR Latitudegry;
  TDepthValM Depthm;
  double Reliability;
  bool Selected;
};

// What a sounding carries beyond its record: the readers of foreign logs know
// when it was measured. One per sounding, in step with FTrackRecs.
struct TSoundingExtra {
  double Time = std::numeric_limits<double>::quiet_NaN();  // seconds since 1970, UTC; NaN: unknown
  // Metres the water-level table added to Depthm: − the level at Time.
  double LevelCorrection = 0;
};

// A track's correction of its soundings' depths: metres added to Depthm,
// Offset at MidTime and Drift metres per hour more from MidTime on. A
// correction without MidTime, or a sounding without a time, gets Offset.
struct TTrackCorrection {
  double Offset = 0;
  double Drift = 0;
  double MidTime = std::numeric_limits<double>::quiet_NaN();  // seconds since 1970, UTC

  bool Drifts() const;  // a Drift and a MidTime
  double At(double time) const;
};

struct TTrack {
  std::string Name;      // .acu: file name without folder; .csv: the name column
  std::string FileName;  // .acu or log: full name of the source file; .csv: empty
  int32_t begtrackrec = 0;
  int32_t lasttrackrec = -1;  // begtrackrec - 1 marks an empty track
  bool Selected = false;
  // What was added to the depths of its soundings (WaterLevel_u).
  TTrackCorrection Correction;

  // Copies everything but Selected.
  void Assign(const TTrack& othertrack);
};

// What a copy of the tracks' source files did. The names are those in the
// folder, except Failed: the source files that could not be read or copied.
struct TTrackCopies {
  std::vector<std::string> Copied;
  std::vector<std::string> Existing;  // already in the folder, left as they were
  std::vector<std::string> Failed;
  int32_t WithoutFile = 0;  // tracks of a .csv, which have no file of their own
};

// Soundings taken out of the survey with the places they had, so that they
// can be put back where they were.
struct TRemovedSoundings {
  TBulkVector<int32_t> Positions;  // ascending, in the survey they were taken from
  TBulkVector<TOriginalTrackRec> Records;
  TBulkVector<TSoundingExtra> Extras;
};

// A run of consecutive soundings.
struct TSoundingRange {
  int32_t First = 0;
  int32_t Count = 0;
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

// The kinds of view that keep a colour range each: the soundings and the
// surface show depths and share theirs; depth minus surface and its absolute
// value have their own.
enum TColourRangeKind : uint8_t { crkDepth, crkDifference, crkAbsDifference };
constexpr size_t CColourRangeKinds = 3;
TColourRangeKind ColourRangeKindOf(TDrawModelMode mode);

// The pixels a view fitted to the soundings leaves free at the raster's
// edges on its tighter axis: a sounding's square and its mark stay whole.
constexpr int32_t CViewFitMargin = 8;

// Plane metres to pixels: (x · XYK + XAdd, y · XYK + YAdd). Plane y grows
// southwards and pixel rows downwards, so north is up.
struct TStandardCoordRecountRec {
  double XAdd = 0;  // pixel x of plane x = 0
  double YAdd = 0;  // pixel y of plane y = 0
  double XYK = 0;   // pixels per metre on both axes

  // The nearest pixel, a tie going to the even one. Positions beyond ±1e9
  // pixels (extreme zoom) are clamped there: far outside any raster, and far
  // enough from the 32-bit limits that the marks drawn around a pixel cannot
  // overflow.
  TMyPoint ReoountCoordsToPixels(double xval, double yval) const;
  void ReoountPixelxToCoords(int32_t x, int32_t y, double& xval, double& yval) const;
  // Keeps the plane point under the centre pixel; kmult > 1 enlarges.
  void ZoomIn(double kmult, double centpixelx, double centpixely);
  void ShiftXYAdd(double pixeladdx, double pixeladdy);
};

struct TTrackCoordRecountData {
  TStandardCoordRecountRec CoordRec;
  TStandardValuesRecountRec ColValRecountRec;
  TExtendedColorMapRec ColMapRec;
  // The colour range of each kind of view (TColourRangeKind); the scaling
  // above is the shown view's. The difference starts at ±0.5 m.
  std::array<TColourRange, CColourRangeKinds> ColourRanges{{{0, 1}, {-0.5, 0.5}, {0, 0.5}}};

  IntColor RecountDepthToCol(double depth) const {
    return ColMapRec.GetColorFromRange(ColValRecountRec.RecountVal(depth));
  }
};

// The smallest and largest of depths taken one at a time, as the ranges take
// them: a value that is not a number becomes the smallest.
struct TDepthRange {
  double Beg = 1e20;
  double Last = -1e20;
  void Take(double depth) {
    if (!(depth >= Beg)) Beg = depth;
    if (depth > Last) Last = depth;
  }
};

struct TDataBorders {
  double beglatid = 0, lastlatid = 0;
  double beglongid = 0, lastlongid = 0;
  double begdepth = 0, lastdepth = 0;
  double AveLong = 0, AveLat = 0;
  double Begx = 0, Lastx = 0, Begy = 0, Lasty = 0;
};

// What the survey's changes move beside the soundings and tracks, and their
// undo puts back.
struct TSurveyState {
  TDataBorders Borders;
  double PlaneFrameLat = 0;
  bool HasData = false;
  bool ReliabilityCalculted = false;
};

// The counts of the survey before an append and what else it may change.
struct TAppendMark {
  int32_t Soundings = 0;
  int32_t Tracks = 0;
  // A .csv load may lengthen the last track held before it.
  bool HasLastTrack = false;
  TTrack LastTrack;
  TSurveyState State;
};

// Drawing and model options; the defaults are the window's start values, but
// for the fit's method: the window and the batch tool start with the exact fit.
struct TScanTrackOptions {
  // The options of a fit of the surface, from the model options.
  TFitParams ModelFitParams() const;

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
  // The surface is shown only where the survey went ("Пустые зоны"): on at
  // start, as a depth chart must not invent depths far from any sounding.
  bool FModelUseMaxFilledDist = true;
  double FModelMaxFilledDist = 20;
  // Gaps narrower than this between the nodes within FModelMaxFilledDist of
  // a sounding are shown too: the water between survey lines. 0 shows the
  // radius alone.
  double FModelGapFill = 150;
  double FModelShiftIncrProb = 0.05;
  double FModelTmpStartVal = 0;
  // The automatic colour range spans the values' extremes instead of
  // leaving the lowest and highest 0.5 % out.
  bool ColourByExtremes = false;
  // Isobaths over the views of the surface (model, difference, absolute
  // difference; over the soundings they would hide them), every IsobathStep
  // metres of depth.
  bool DrawIsobaths = false;
  double IsobathStep = 1;
  // The exact fit (a sparse solve per level) instead of the descent.
  bool FModelUseExactSolver = false;

  bool operator==(const TScanTrackOptions&) const = default;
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
  // Forgets every track and sounding and the surface fitted to them, as a new
  // survey starts; the options, the view and the raster's size stay, the
  // raster shows its background.
  // Records its undo step in FHistory.
  void ClearSurvey();
  // No track, no sounding, no ranges: what ClearSurvey leaves, the surface
  // and the raster aside.
  void EmptySurvey();
  // The surface, what the exact fit kept of it and its picture: they go with
  // the soundings they were fitted to, whenever a clearing is done or redone.
  void ForgetSurface();
  // Ranges, means and plane positions; the plane frame becomes the mean latitude.
  void DetermineCurRangesAndAveVals();
  // The smallest and largest depth, taken by an operation that changed the depths alone.
  void SetDepthRange(const TDepthRange& range);
  // The latitude whose cosine turns longitudes into plane metres: the mean
  // latitude of the last determination before any removal since.
  double PlaneFrameLatitude() const { return FPlaneFrameLat; }

  TCoordMeterXY GetTrackRecPointMetersX(int32_t trackrecnum) const;
  TCoordMeterXY GetTrackRecPointMetersY(int32_t trackrecnum) const;
  TBasicTrackRec GetBasTrackRec(int32_t trackrecnum) const;
  // The plane positions kept for the first soundings (all of them after
  // DetermineCurRangesAndAveVals), as GetBasTrackRec gives them.
  std::span<const TVect2d> KeptPlanePositions() const { return FPlanePositions; }
  // Gives every sounding appended without extras (by the .acu and .csv
  // readers, or straight into FTrackRecs) the default ones, so that
  // FTrackRecExtras holds exactly one per sounding afterwards.
  void SyncSoundingExtras();
  // Room for 5,000,000 soundings, as every reader makes before it appends, so
  // that a load of a usual survey never reallocates; untouched room costs no
  // resident memory.
  void ReserveSoundings();

  void UpdateBitmapSize(int32_t newwidth, int32_t newheight);
  // Fits the view to all soundings, every one at least CViewFitMargin pixels
  // inside the raster; the colours stay as they are. Raises EZeroDivide
  // when the plane extent is zero (the transform then keeps its values).
  void SetCoordRecountForBestFit();
  // Ranges and view for a raster of the new size, which the raster takes
  // only when the view fit succeeded (raises as above), then the depths'
  // colour range taken from all soundings (AutomaticColourRange, by the
  // extremes with FOptions.ColourByExtremes).
  void FitDataForImage(int32_t newwidth, int32_t newheight);
  // The sounding's plane position and the value it shows in the current draw
  // mode; false in the difference modes where the surface has no value.
  bool GetBasTrackRecWithModel(int32_t trackrecnum, TBasicTrackRec& res) const;
  // The colour range of a kind of view.
  const TColourRange& ColourRange(TColourRangeKind kind) const {
    return FCoordToPixelsRecount.ColourRanges[kind];
  }
  // Sets it, and the colour scaling when that kind is shown. Raises
  // EZeroDivide, changing nothing, when both ends are the same.
  void SetColourRange(TColourRangeKind kind, const TColourRange& range);
  // Shows the draw mode with the colour range of its kind.
  void SetDrawModelMode(TDrawModelMode mode);
  // The values the current draw mode shows at the soundings inside the
  // raster (not those hidden as not selected), into `values`.
  void ValuesInView(std::vector<double>& values) const;
  // The shown kind's colour range taken by itself from the values in view
  // (AutomaticColourRange, by the extremes with FOptions.ColourByExtremes);
  // false, and nothing changed, when no sounding in view shows a value.
  bool FitColourRangeToView();
  // The soundings or the surface, the isobaths, then the marks of the
  // selection and of the current sounding over them.
  void DrawOnBitmap();
  // Whether the map shows isobaths: asked for, in a view of the surface.
  bool IsobathsShown() const { return FOptions.DrawIsobaths && FOptions.DrawModelMode != dmmNoDrawModel; }
  // The soundings (and their track lines), without their marks.
  void RedrawPointsOnBitmap();
  void RedrawModelOnBitmap();
  // What the last drawing of the soundings counted on its way, so that the
  // status line after a redraw needs no pass of its own: the soundings whose
  // pixel lies on the raster, and the selected ones. Known only after a
  // drawing of the soundings; one of the surface passes none.
  struct TDrawnCounts {
    bool Known = false;
    int32_t InView = 0;
    int32_t Selected = 0;
  };
  const TDrawnCounts& DrawnCounts() const { return FDrawnCounts; }
  // Thin black isobaths of the surface over the raster, through the current
  // view; computed again only when the surface or IsobathStep changed. An
  // invalid IsobathStep draws none (the window checks the field itself).
  void DrawIsobathsOnBitmap();

  // Fits the surface to every sounding (the depths, whatever the draw mode)
  // with the model options, by the descent or, with FModelUseExactSolver, the
  // exact fit; true when the fit has ended, finished or stopped by outproc.
  // Errors of the fit pass on; the surface stays as the fit left it (as it
  // was when the grid would not fit the machine, EGridTooLarge).
  bool ComputeModel(const TPercentOutProc& outproc);
  // The surface's visible nodes, from the options: every node without
  // FModelUseMaxFilledDist; else the nodes inside FCoverageShore when it
  // holds rings; else with a gap fill the soundings' coverage
  // (SoundingsCoverage), without one the nodes within the radius of a
  // sounding. A fit ends with it; after a change of those options or rings
  // it shows the change at once, without a fit. Raises EGridTooLarge when the
  // radius or the gap is out of scale for the grid.
  void UpdateCoverage();
  // The nodes of the surface's grid that the points it was fitted to cover:
  // within FModelMaxFilledDist of one, or in a gap narrower than
  // FModelGapFill between such nodes. One flag per node, row by row.
  std::vector<uint8_t> SoundingsCoverage() const;

  // Raises EInvalidOp when every step of every track is of length 0.
  void DetermineReliability();

  int32_t FindNearestTrackRec(TCoordMeterXY x, TCoordMeterXY y) const;
  void ExcludeSelectionByOuterTracks();
  // Records its undo step in FHistory.
  void RemoveSelectedPoints();
  // Takes out every sounding of the track as RemoveSelectedPoints takes out
  // the selected ones (the track goes with them), recording its undo step;
  // the selection of the soundings that stay is kept.
  void RemoveTrackSoundings(int32_t track);
  // Copies each track's source file (.acu or log) into the folder, byte for
  // byte, once however many tracks it gave, never overwriting; says what it did.
  TTrackCopies SaveTracksToFolder(const std::string& foldername) const;
  // Raises EFCreateError; an existing file is only replaced after a complete write.
  void SaveTracksToCsv(const std::string& csvfile) const;

  // For the history's steps. The ranges, averages, plane frame and flags.
  TSurveyState SurveyState() const;
  // Puts them back; the plane positions are computed anew when the plane
  // frame differs, and the current sounding is dropped when it is gone.
  void RestoreSurveyState(const TSurveyState& state);
  // Takes the soundings at removed.Positions out into removed.Records and
  // removed.Extras (with keep; else they are dropped); the rest close up in
  // order. The tracks are the caller's to mend.
  void TakeOutSoundings(TRemovedSoundings& removed, bool keep);
  // Puts removed's soundings back at their positions and empties its records
  // and extras. Raises EOutOfMemory before changing anything.
  void PutBackSoundings(TRemovedSoundings& removed);

  // A removal the history can undo, as a project file keeps it: what it
  // took out, and the tracks and state before it.
  struct TKeptRemoval {
    std::string Description;
    TRemovedSoundings Removed;
    std::vector<TTrack> TracksBefore;
    TSurveyState StateBefore;
  };
  // visit(removal) for the removals that the next undos would undo one after
  // another, before any other kind of step: the latest first. Older removals
  // lie under a step that changed what they would put back (an append, a
  // correction of depths) and cannot be undone apart from it.
  void ForEachUndoableRemoval(const std::function<void(const TKeptRemoval&)>& visit) const;
  // Records a removal kept that way as the latest undo step, as if it had just
  // been done; the survey must be as it left it.
  void AdoptRemoval(TKeptRemoval removal);

  // Before the depths (with `levels` also the level corrections) of the
  // soundings of `ranges` (in any order, overlapping or not) and any fields of
  // the tracks are changed in place: keeps them as they are now in an undo
  // step. Nothing else of a sounding may change.
  void RecordDepthsChange(const std::vector<TSoundingRange>& ranges, const std::string& description, bool levels);
  // Around an append of soundings and tracks at the end (TRecordedAppend does
  // both). Appends inside an open append are part of it; the outermost
  // records "<noun> N точек" unless nothing was appended.
  TAppendMark BeginAppend();
  void EndAppend(const TAppendMark& mark, const std::string& noun);

  std::unique_ptr<TLinearTrianlesPlaneUnpackedModel> FModel;
  // Keeps what the next exact fit of the same grids can reuse.
  std::unique_ptr<TExactPlaneFit> FExactFit;
  TRiAnyStandardArray<TTrack> FTracks;
  TRiAnyStandardArray<TOriginalTrackRec> FTrackRecs;
  // Kept in step with FTrackRecs by every operation that adds, removes or
  // reorders soundings; may lag behind after a plain append until the next
  // SyncSoundingExtras.
  std::vector<TSoundingExtra> FTrackRecExtras;
  TDataBorders FCurrentDataBorders;
  std::unique_ptr<TBitmap32> FBitmap;
  TTrackCoordRecountData FCoordToPixelsRecount;
  bool FHasData = false;
  TScanTrackOptions FOptions;
  int32_t FSelectedTrackRec = -1;
  bool FReliabilityCalculted = false;
  // The latitude of the plane frame the surface was fitted in: the surface's
  // georeference, whatever the frame becomes after later loads.
  double FModelFrameAveLat = 0;
  TIsobathCache FIsobaths;
  // Rings in degrees (a lake's shoreline) that replace the soundings'
  // coverage: the surface is shown inside them and nowhere else.
  std::vector<TLongLatRing> FCoverageShore;
  // The undo and redo steps of the changes of soundings and tracks.
  std::unique_ptr<TSurveyHistory> FHistory;

private:
  // The undo steps of the survey's own operations (Lotvane_u_Steps.cpp).
  // After a removal: what it took out, the tracks and state before.
  void RecordRemoval(TRemovedSoundings removed, std::vector<TTrack> tracksbefore, const TSurveyState& before);
  // Before the survey is cleared: takes its soundings and tracks into a step
  // (the survey is left without them) unless they would not be kept.
  void RecordClear();
  int32_t FAppendDepth = 0;

  void AppendAcuTrack(const std::string& filename, std::vector<unsigned char>& buffer);
  void SetPlaneFrame(double latitude);
  // Whether the visible nodes follow the coverage rather than the radius
  // the fit itself gives them.
  bool VisibleByCoverage() const;
  // The grid UpdateCoverage last worked on: a fit that moves to another
  // grid needs it again.
  TNodeGrid ModelGrid() const;
  // FCoverageShore in plane metres of the frame at this latitude.
  std::vector<std::vector<TVect2d>> ShoreRings(double framelatitude) const;
  TNodeGrid FCoverageGrid;
  bool FCoverageKnown = false;
  // Its work arrays, kept from one change of the options to the next.
  std::unique_ptr<TCoverageComputer> FCoverage;

  // SetCoordRecountForBestFit for a raster of this size.
  void FitViewToSize(int32_t width, int32_t height);
  // With keepPlaneFrame the plane positions stay as they are (after a removal).
  void DetermineRanges(bool keepPlaneFrame);
  TVect2d ConvertToPlane(int32_t trackrecnum) const;
  // Plane positions kept for every sounding.
  void CompletePlanePositions();
  // Takes out the soundings in no track and those of track t for which
  // goes(k, t) holds, closes up the rest and mends the tracks; records the
  // undo step.
  template <class TGoes>
  void RemoveSoundingsWhere(TGoes goes);
  // How many soundings RemoveSoundingsWhere(goes) would take out.
  template <class TGoes>
  int32_t GoingCount(TGoes goes) const;
  // Closes up the soundings for which goes(k) holds (asked once for every k,
  // ascending); with keep they go into removed's records and extras, with
  // listed their places into removed.Positions too.
  template <class TGoes>
  void TakeOutWhere(TGoes goes, TRemovedSoundings& removed, bool keep, bool listed);
  TVect2d PlanePosition(int32_t trackrecnum) const;
  // A pixel position, not rounded.
  struct TDrawPosition {
    double x, y;
  };
  TDrawPosition DrawPosition(int32_t trackrecnum) const;
  // Over the picture of any view, the soundings' marks: a cross on each
  // selected one (when the selection is marked), a square round the current
  // one; none on a sounding hidden as not selected.
  void DrawSoundingMarks();
  // A black line between two pixel positions, cut to a safe range first when
  // one lies beyond it, so that positions beyond the 32-bit range keep their
  // slope.
  void DrawLineBetween(const TDrawPosition& a, const TDrawPosition& b);
  // The black line from the pixel of a sounding to the next one's when one of
  // them lies at the pixel limits.
  void DrawFarTrackLine(int32_t trackrecnum);

  // cos of the plane frame's latitude, kept in extended precision as the
  // conversion uses it.
  double FPlaneFrameLat = 0;
  long double FLongitudeFactor = 1;
  // Plane positions of the first soundings, valid for FLongitudeFactor.
  std::vector<TVect2d> FPlanePositions;
  // Per sounding during a redraw: its pixel, its colour and whether it is
  // drawn; kept to avoid reallocating.
  std::vector<TMyPoint> FDrawPixels;
  std::vector<IntColor> FDrawColours;
  std::vector<uint8_t> FDrawShown;
  TDrawnCounts FDrawnCounts;
  // The colour lookups of the ramps, made again when a ramp has changed.
  const TRampColorLookup& DepthColors();
  const TRampColorLookup& ReliabilityColors();
  std::unique_ptr<TRampColorLookup> FDepthColors;
  std::unique_ptr<TRampColorLookup> FReliabilityColors;
  // The grid places of the raster's columns while the surface is drawn.
  std::vector<TLinearTrianlesPlaneUnpackedModel::TAxisPlace> FColumnPlaces;
};

// Makes everything appended to the survey while it lives one undo step,
// also when an error ends the append halfway ("загрузка 40 000 точек" with
// the noun "загрузка").
class TRecordedAppend {
public:
  TRecordedAppend(TScanTrackData& data, std::string noun);
  ~TRecordedAppend();
  TRecordedAppend(const TRecordedAppend&) = delete;
  TRecordedAppend& operator=(const TRecordedAppend&) = delete;

private:
  TScanTrackData& FData;
  std::string FNoun;
  TAppendMark FMark;
};

// "удаление 5 525 точек", "удаление 1 точки": the noun, the count with its
// thousands set apart, "точки" or "точек" as the count asks.
std::string SoundingsPhrase(const std::string& noun, int64_t count);

// The message of a load that found no soundings: "No soundings found in
// <name>", with the reason after a colon when there is one.
std::string NoSoundingsMessage(const std::string& name, const std::string& reason);
// Whether `head`, the first bytes of a file, starts with the header line of
// the .csv that SaveTracksToCsv writes (its line end CR LF or LF).
bool IsSavedTracksCsv(std::string_view head);
// Why the .csv reader took no sounding from the file, judged on the first line
// it looks at: the count of fields, numbers that do not read, positions out of
// range; empty when that line would give one. Raises EFOpenError.
std::string CsvNoSoundingsReason(const std::string& filename);
// The track name a .csv line's name field gives: quotes read as blanks, and
// the blanks at the ends dropped.
std::string CsvTrackName(std::string_view field);

// Releases the names of every track, then the array.
void TTracksArray_FineClearItemsAndFree(TRiAnyStandardArray<TTrack>& trarray);

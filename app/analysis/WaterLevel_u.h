// Water level: corrections of the soundings' depths per track (typed in, or
// estimated from the survey itself) and per sounding (from a water-level
// table). The soundings' Depthm hold corrected depths, so everything else
// works on them unchanged; each correction is remembered where it was applied
// (TTrack::Correction, TSoundingExtra::LevelCorrection), so a new one
// replaces the old instead of adding to it, and the original depth is always
// Depthm − the track's correction at the sounding's time − its level correction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BadStretches_u.h"
#include "ExactFit_u.h"
#include "Lotvane_u.h"

// The depth as it was read.
double OriginalDepth(const TScanTrackData& data, int32_t trackrecnum);
// The first and last known time of a track's soundings; false when none has one.
bool TrackTimeSpan(const TScanTrackData& data, int32_t track, double& first, double& last);

// Gives track t the correction corrections[t] (one per track, in FTracks
// order): each of its soundings' depths changes by the difference between the
// new and the old correction at its time.
void ApplyTrackCorrections(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections);
// Every track's correction back to 0.
void ResetTrackCorrections(TScanTrackData& data);

// Water levels in metres above a datum at strictly increasing times (seconds
// since 1970, UTC).
struct TWaterLevelTable {
  std::vector<double> Times;
  std::vector<double> Levels;

  // Linear between the two entries around time; false outside the table's
  // span (its ends belong to it) and for an unknown time.
  bool LevelAt(double time, double& level) const;
};

// A delimited text of time and level, one entry a line: the time in ISO 8601
// (2024-06-01T08:30:00Z, seconds and zone optional, a blank instead of the T
// allowed, no zone meaning UTC) or in seconds since 1970, the level in metres
// with a "." decimal point. Fields are separated by ",", ";" or a tab, or by
// blanks in a line without those; fields after the second are ignored. Empty
// lines and lines starting with "#" are skipped, and so are lines before the
// first entry that do not begin with a time and a level (a header). Raises
// EFOpenError, and EBaseError naming the file and line for a later line that
// does not, for a time not after the one before, and for a file with no
// entry.
TWaterLevelTable ReadWaterLevelTable(const std::string& filename);
// The same for text already read; `name` is used in the messages.
TWaterLevelTable ParseWaterLevelTable(std::string_view text, const std::string& name);

struct TWaterLevelReport {
  int32_t Corrected = 0;
  int32_t WithoutTime = 0;  // left as they are
  int32_t OutsideSpan = 0;  // left as they are
};

// Each sounding with a time inside the table's span gets the level
// correction − level(time), the others none: the table replaces the one
// applied before, wherever that reached. A table of zeros undoes a table.
TWaterLevelReport ApplyWaterLevelTable(TScanTrackData& data, const TWaterLevelTable& table);
// Every sounding's level correction back to 0.
void ResetWaterLevel(TScanTrackData& data);

struct TOffsetEstimateOptions {
  // Besides an offset per track, one water level of the whole survey that
  // changes with time (from the soundings' times), found where tracks cross
  // at different times.
  bool LevelCurve = false;
  // Its offset is 0; −1: the offsets' mean weighted by soundings is 0 (with
  // the level: the mean of offset and level over the soundings).
  int32_t ReferenceTrack = -1;
  // Crossings whose depths differ by more than the threshold link no
  // tracks, and the bad stretches behind them take no part.
  TBadStretchOptions Disagreement;
};

// Knots of the water level every half hour of logged time.
constexpr double CLevelKnotSpacing = 1800;

struct TTrackOffset {
  TGroupOffsetState State = gosTooFewPoints;
  int32_t Soundings = 0;
  // Its crossings with other tracks, and the median of how much deeper it
  // reads there than they do (NaN without crossings), as they were before
  // the estimate.
  int32_t Crossings = 0;
  double MedianCrossingDifference = 0;
  // How much deeper the track reads than the rest of the survey, apart from
  // the water level.
  double Offset = 0;
  // The track's correction with that taken out: what ApplyTrackCorrections
  // should give it. The correction it has, for a track not estimated.
  TTrackCorrection Correction;
};

struct TOffsetEstimate {
  bool Stopped = false;  // outproc asked to stop: nothing was estimated
  std::vector<TTrackOffset> Tracks;
  std::vector<TBadStretch> BadStretches;  // left out of the estimate
  // The water level found, as a table to apply (ApplyWaterLevelTable); no
  // times when it was not asked for or no sounding has a time.
  TWaterLevelTable Level;
};

// The offsets of the tracks found from the survey itself, where they cross
// (FindCrossings at the default distance) and agree within the
// disagreement's threshold: least squares over the crossings' differences
// with a robust loss (AdjustAtCrossings), so that a sloping bottom never
// enters them. Only the linked tracks that can be estimated take part, so
// that soundings without an offset of their own (outside the tracks, of a
// track too short or crossing none) do not fix the offsets, and the bad
// stretches (FindBadStretches) are left out, so that a line that followed a
// second echo gives no offset to the lines it crosses. Measured on the
// depths without the tracks' corrections, which the estimate replaces; with
// the level curve also without the water level, found with knots every
// CLevelKnotSpacing of logged time, which replaces the one before. Changes
// nothing; raises what the adjustment raises.
TOffsetEstimate EstimateTrackOffsets(TScanTrackData& data, const TOffsetEstimateOptions& options,
                                     const TPercentOutProc& outproc);

// Gives the tracks their corrections (as ApplyTrackCorrections) and, with
// times in `level`, the soundings that water level (as
// ApplyWaterLevelTable), as one step to undo.
void ApplyCorrectionsAndLevel(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections,
                              const TWaterLevelTable& level);
// The same with the estimate's corrections and water level.
void ApplyOffsetEstimate(TScanTrackData& data, const TOffsetEstimate& estimate);

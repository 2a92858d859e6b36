// What the map tells of one sounding the user picked: where and when it was
// measured, its track and its place there, how far it lies off the fitted
// surface measured against the scatter of its neighbours, and whether it
// lies in a bad stretch of its track or where its track crosses another.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "BadStretches_u.h"
#include "Crossings_u.h"
#include "Lotvane_u.h"

// The soundings within this many metres give the local scatter.
constexpr double CLocalScatterRadius = 25;
// Fewer of them with a surface value than this give none.
constexpr int32_t CLocalScatterMinCount = 5;

struct TPickedSoundingFacts {
  int32_t Sounding = -1;
  double Longitude = 0, Latitude = 0;  // degrees
  double Depth = 0;                    // metres, as the survey holds it now
  double Time = std::numeric_limits<double>::quiet_NaN();  // seconds since 1970, UTC; NaN: unknown
  int32_t Track = -1;                  // -1: in no track
  std::string TrackName;
  int32_t PlaceInTrack = 0;            // from 1
  int32_t TrackSoundings = 0;
  // Depth − surface where the surface fitted to this survey has a value.
  bool HasSurface = false;
  double Surface = 0, DepthMinusSurface = 0;
  // 1.4826 × the median absolute deviation of depth − surface among the
  // soundings within CLocalScatterRadius (itself among them); NaN with
  // fewer than CLocalScatterMinCount.
  double LocalSigma = std::numeric_limits<double>::quiet_NaN();
  int32_t LocalCount = 0;
  // The bad stretch it lies in (an index into the stretches given), -1: none.
  int32_t BadStretch = -1;
  // The nearest crossing of its track within the crossing distance (an
  // index into the crossings given), -1: none; how far it lies from it, the
  // other track there, and how much deeper its own track reads there.
  int32_t Crossing = -1;
  double CrossingDistance = 0;
  int32_t OtherTrack = -1;
  double TrackDeeperBy = 0;
};

// The facts of sounding k of the survey. The stretches and crossings are
// those found on the survey as it is now (empty when not looked for);
// crossingdistance is the distance they were found within. Raises
// EBaseError for a sounding not in the survey.
TPickedSoundingFacts PickedSoundingFacts(const TScanTrackData& data, int32_t k,
                                         const std::vector<TBadStretch>& stretches,
                                         const std::vector<TCrossing>& crossings, double crossingdistance);

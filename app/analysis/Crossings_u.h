// Where tracks cross: places where two tracks of a survey pass within a
// distance of each other, with what each track reads there. They tie the
// tracks' offsets together and tell a track that disagrees with the others.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Lotvane_u.h"

struct TCrossing {
  int32_t TrackA = 0;  // the earlier of the two in the survey's track list
  int32_t TrackB = 0;
  // Where the two tracks meet (the lines through their soundings there
  // cross), or midway between their closest soundings; in plane metres.
  double X = 0;
  double Y = 0;
  // Those two soundings, and when each track passed the place (NaN:
  // unknown).
  int32_t SoundingA = 0;
  int32_t SoundingB = 0;
  double TimeA = 0;
  double TimeB = 0;
  // Each track's depth at the place, from its nearest soundings by a
  // robust line along the track, so that neither a sloping bottom nor one
  // stray echo moves it.
  double DepthA = 0;
  double DepthB = 0;

  // How much deeper track A reads than track B at the place.
  double Difference() const { return DepthA - DepthB; }
};

// The distance within which two tracks cross by default: two squares of the
// finished surface, or the coverage's reach where that is larger.
double DefaultCrossingDistance(const TScanTrackData& data);

// The depth of sounding k that a search reads.
using TDepthOf = std::function<double(int32_t)>;

// Every crossing of two tracks of the survey that pass within `distance`
// metres of each other: one per stretch along which they stay that close,
// at its closest pair of soundings. In order of the pair of tracks, then of
// the place along track A. The depths are the soundings' as they are now,
// or with depthOf those it gives; it is called from two threads at once.
std::vector<TCrossing> FindCrossings(const TScanTrackData& data, double distance, const TDepthOf& depthOf = nullptr);

// Per track: its crossings, and the median of how much deeper it reads than
// the tracks it crosses (NaN without crossings).
struct TTrackCrossings {
  int32_t Count = 0;
  double MedianDifference = 0;
};
std::vector<TTrackCrossings> CrossingsByTrack(const std::vector<TCrossing>& crossings, int32_t tracks);

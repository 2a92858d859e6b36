// Offsets and drifts of tracks from the depths they read where they cross.
// At a crossing both tracks see the same bottom, so a slope of the bottom
// never enters the differences: a drift found from them cannot stand in for
// a tilted bottom, as a drift fitted together with the surface can along a
// straight track run at a steady speed.
#pragma once

#include <cstdint>
#include <vector>

// One crossing of tracks A and B: how much deeper A reads than B there, and
// the times of both (NaN: unknown).
struct TCrossingObservation {
  int32_t A = 0;
  int32_t B = 0;
  double Difference = 0;
  double TimeA = 0;
  double TimeB = 0;
};

struct TAdjustmentTrack {
  bool TakesPart = false;
  // A track with a middle time gets a drift, in metres per hour from it;
  // NaN: none.
  double MidTime = 0;
  int32_t Soundings = 0;  // its weight in the offsets' mean
};

struct TAdjustedTrack {
  double Offset = 0;  // how much deeper it reads, at its middle time
  bool HasDrift = false;
  double Drift = 0;   // metres per hour
};

// The least-squares offsets and drifts of the tracks that take part, from
// the crossings between two of them. Offsets are fixed up to a constant
// common to all: the reference's offset is 0, or without one (−1) their mean
// weighted by soundings is 0. A drift that the crossings do not tell (all of
// a track's crossings at one time) comes out 0. Raises EInvalidOp when the
// system cannot be solved.
std::vector<TAdjustedTrack> AdjustAtCrossings(const std::vector<TCrossingObservation>& crossings,
                                              const std::vector<TAdjustmentTrack>& tracks, int32_t reference);

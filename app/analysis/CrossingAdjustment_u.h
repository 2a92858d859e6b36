// Offsets of tracks and one water level of the whole survey from the depths
// the tracks read where they cross. At a crossing both tracks see the same
// bottom, so a slope of the bottom never enters the differences: a level
// found from them cannot stand in for a tilted bottom, as a level or a drift
// fitted together with the surface can along a straight track run at a
// steady speed.
#pragma once

#include <cstdint>
#include <utility>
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
  int32_t Soundings = 0;  // its weight in the offsets' mean
};

struct TCrossingAdjustment {
  // Per track: how much deeper it reads, apart from the water level; 0 for
  // a track that takes no part.
  std::vector<double> Offsets;
  // How much deeper every track reads at each knot's time because of the
  // water level, linear between knots and as at the end knot beyond them;
  // empty without knots.
  std::vector<double> Levels;
};

// Knots every `spacing` seconds over the spans [first, last] of logged
// time (in any order): spans closer than `spacing` are one, and the last
// knot of a span lies at or after its end, so that every gap between two
// knots inside a span is exactly `spacing` and one across a pause is longer.
std::vector<double> LevelKnots(std::vector<std::pair<double, double>> spans, double spacing);

// The least-squares offsets of the tracks that take part and, with knots,
// the water level at them, from the crossings between two tracks that take
// part (a level of zeros when none does). A crossing's difference is offset(A) + level(time A) − offset(B) −
// level(time B), an unknown time giving no level. The level's second
// differences are penalised, so that it is smooth and only moves where
// crossings at different times tie it down; elsewhere it stays level.
// Crossings enter with Huber's loss, by reweighted solves, so that a few
// wrong ones do not pull the rest. Offsets and level are each fixed up to a
// constant of their own: the reference's offset is 0, or without one (−1)
// the offsets' mean weighted by soundings is 0; the level's knots' mean is
// 0. Raises EInvalidOp when the system cannot be
// solved.
TCrossingAdjustment AdjustAtCrossings(const std::vector<TCrossingObservation>& crossings,
                                      const std::vector<TAdjustmentTrack>& tracks, int32_t reference,
                                      const std::vector<double>& knots);

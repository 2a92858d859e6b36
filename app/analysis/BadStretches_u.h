// Bad stretches of track: runs of consecutive soundings of one track that
// read far off the bottom the other tracks see (a second echo, weed, a
// thermocline, the bottom lock lost). Inside its own stretch such a track is
// the majority, so a comparison with the neighbouring soundings keeps it;
// where it crosses other tracks it disagrees with them. The tracks with a
// crossing that disagrees by more than the threshold are suspect; the
// surface is fitted again without them, where the other tracks cover, and
// each suspect track's soundings are compared with it: a run of at least
// MinSoundings of them beyond the threshold is a bad stretch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Crossings_u.h"
#include "Lotvane_u.h"

// Two depths disagree when they differ by more than the threshold, or by
// more than Sigmas robust standard deviations of the differences at all
// crossings where that is larger: on a survey whose tracks' offsets still
// differ by a metre, those differences are not bad stretches.
struct TBadStretchOptions {
  double Threshold = 1;       // metres
  double Sigmas = 5;
  int32_t MinSoundings = 10;  // the shortest stretch
};

// Raises EBaseError unless the threshold and Sigmas are positive numbers
// and the shortest stretch at least 1.
void CheckBadStretchOptions(const TBadStretchOptions& options);

struct TBadStretch {
  int32_t Track = 0;
  std::string TrackName;
  int32_t First = 0;  // its soundings First … Last
  int32_t Last = 0;
  double FirstTime = 0;  // their times, NaN when unknown
  double LastTime = 0;
  // The median of depth − surface fitted without the suspect tracks.
  double MedianDifference = 0;

  int32_t Count() const { return Last - First + 1; }
};

struct TBadStretchResult {
  double Threshold = 0;                // metres, as the crossings gave it
  std::vector<TBadStretch> Stretches;  // by track, then along it
  int32_t Selected = 0;
  bool Stopped = false;  // the fit was stopped: nothing was selected
};

// The bad stretches of the survey, from its crossings (FindCrossings at the
// default distance), judged on the depths as they are now or, with depthOf,
// on those it gives (the crossings' depths must be the same). Changes
// nothing in the survey; raises what CheckBadStretchOptions raises.
// The threshold FindBadStretches judges the crossings by: the larger of the
// options' threshold and their Sigmas robust standard deviations (1.4826 ×
// the median absolute deviation) of the crossings' differences.
double DisagreementThreshold(const std::vector<TCrossing>& crossings, const TBadStretchOptions& options);

TBadStretchResult FindBadStretches(const TScanTrackData& data, const std::vector<TCrossing>& crossings,
                                   const TBadStretchOptions& options, const TPercentOutProc& outproc,
                                   const TDepthOf& depthOf = nullptr);

// Whether a crossing's two depths agree within the threshold.
bool CrossingAgrees(const TCrossing& crossing, double threshold);

// Selects the soundings of the bad stretches and nothing else.
TBadStretchResult SelectBadStretches(TScanTrackData& data, const TBadStretchOptions& options,
                                     const TPercentOutProc& outproc);

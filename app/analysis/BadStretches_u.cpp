/*
 * Finds bad stretches from the tracks' crossings and can select them. FindBadStretches checks the
 * options, derives the threshold from the crossings' differences, and marks as suspect every track
 * with a crossing beyond it. It fits a surface to the soundings of all other tracks, then walks
 * each suspect track and records runs of soundings that lie off that surface. SelectBadStretches
 * finds the crossings at the default distance and replaces the whole selection with those runs.
 * Both need FTrackRecExtras to hold one entry per sounding.
 */
#include "BadStretches_u.h"

#include <algorithm>
#include <cmath>

#include "ExactFit_u.h"

namespace {

// Reorders values in place and needs at least one. For even n it averages the element at n/2 with
// the largest of the lower half, which nth_element leaves before it: {4,1,3,2} gives (2+3)/2 =
// 2.5.
double Median(std::vector<double>& values) {
  const size_t n = values.size();
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2), values.end());
  const double upper = values[n / 2];
  if (n % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2)) + upper) / 2;
}

// The tracks with a crossing whose two depths differ by more than the threshold.
std::vector<uint8_t> SuspectTracks(const TScanTrackData& data, const std::vector<TCrossing>& crossings, double threshold) {
  std::vector<uint8_t> suspect(static_cast<size_t>(data.FTracks.FCount), 0);
  for (const TCrossing& c : crossings)
    if (!CrossingAgrees(c, threshold)) suspect[static_cast<size_t>(c.TrackA)] = suspect[static_cast<size_t>(c.TrackB)] = 1;
  return suspect;
}

// The soundings of the tracks that are not suspect and of no track, in plane metres.
TRiAnyStandardArray<TXYVYpoint> TrustedPoints(const TScanTrackData& data, const std::vector<uint8_t>& suspect,
                                              const TDepthOf& depthOf) {
  // Only soundings inside a suspect track are flagged, within the clamped index range. Soundings
  // of no track stay unflagged and join the fit.
  std::vector<uint8_t> left(static_cast<size_t>(data.FTrackRecs.FCount), 0);
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    if (!suspect[static_cast<size_t>(t)]) continue;
    const TTrack& track = data.FTracks.FItems[t];
    for (int32_t k = std::max(track.begtrackrec, 0); k <= track.lasttrackrec && k < data.FTrackRecs.FCount; ++k)
      left[static_cast<size_t>(k)] = 1;
  }
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    if (left[static_cast<size_t>(k)]) continue;
    const TBasicTrackRec p = data.GetBasTrackRec(k);
    // Uses the depthOf depths when given, the same ones the crossings must have been read with.
    points.Add(TXYVYpoint{p.x, p.y, depthOf ? depthOf(k) : p.Depthm});
  }
  return points;
}

// The runs of at least `least` consecutive soundings of track t whose
// difference from the surface is known and beyond the threshold.
void AddStretches(const TScanTrackData& data, int32_t t, const TLinearTrianlesPlaneUnpackedModel& surface,
                  double threshold, int32_t least, const TDepthOf& depthOf, std::vector<TBadStretch>& stretches) {
  const TTrack& track = data.FTracks.FItems[t];
  std::vector<double> run;
  int32_t first = 0;
  // Emits the run only when it holds at least `least` soundings, and always empties it. `last` is
  // the sounding before the one that broke the run.
  const auto close = [&](int32_t last) {
    if (static_cast<int32_t>(run.size()) >= least) {
      TBadStretch s;
      s.Track = t;
      s.TrackName = track.Name;
      s.First = first;
      s.Last = last;
      s.FirstTime = data.FTrackRecExtras[static_cast<size_t>(first)].Time;
      s.LastTime = data.FTrackRecExtras[static_cast<size_t>(last)].Time;
      s.MedianDifference = Median(run);
      stretches.push_back(s);
    }
    run.clear();
  };
  const int32_t begin = std::max(track.begtrackrec, 0), end = std::min(track.lasttrackrec, data.FTrackRecs.FCount - 1);
  for (int32_t k = begin; k <= end; ++k) {
    const TBasicTrackRec p = data.GetBasTrackRec(k);
    double value = 0;
    // Where the surface does not cover, `known` is false, so that sounding ends a run just as an
    // agreeing one does. Example with least 3 and threshold 1: differences 0.2, 1.5, −2, 1.8, 0.4
    // give one run of three, with median 1.5.
    const bool known = surface.CalculateValueVis(p.x, p.y, value);
    const double d = (depthOf ? depthOf(k) : p.Depthm) - value;
    if (known && std::fabs(d) > threshold) {
      if (run.empty()) first = k;
      run.push_back(d);
    } else {
      close(k - 1);
    }
  }
  // Closes a run that reaches the track's last sounding.
  close(end);
}

}  // namespace

double DisagreementThreshold(const std::vector<TCrossing>& crossings, const TBadStretchOptions& options) {
  std::vector<double> d;
  for (const TCrossing& c : crossings)
    if (std::isfinite(c.Difference())) d.push_back(c.Difference());
  // With no finite difference, the options' threshold stands alone.
  if (d.empty()) return options.Threshold;
  const double middle = Median(d);
  for (double& v : d) v = std::fabs(v - middle);
  // Example with Sigmas 5 and differences 0.1, 0.2, 0.3, 5: the median is 0.25 and the deviations'
  // median is 0.1, so 5 × 1.4826 × 0.1 ≈ 0.74, and the options' 1 is kept.
  return std::max(options.Threshold, options.Sigmas * 1.4826 * Median(d));
}

void CheckBadStretchOptions(const TBadStretchOptions& options) {
  // The negated test also rejects NaN.
  if (!(options.Threshold > 0) || !std::isfinite(options.Threshold))
    throw EBaseError("The threshold of bad stretches must be a positive number of metres");
  if (!(options.Sigmas > 0) || !std::isfinite(options.Sigmas))
    throw EBaseError("The standard deviations of bad stretches must be a positive number");
  if (options.MinSoundings < 1) throw EBaseError("A bad stretch holds at least one sounding");
}

bool CrossingAgrees(const TCrossing& crossing, double threshold) { return std::fabs(crossing.Difference()) <= threshold; }

TBadStretchResult FindBadStretches(const TScanTrackData& data, const std::vector<TCrossing>& crossings,
                                   const TBadStretchOptions& options, const TPercentOutProc& outproc,
                                   const TDepthOf& depthOf) {
  CheckBadStretchOptions(options);
  TBadStretchResult result;
  MY_ASSERT(data.FTrackRecExtras.size() == static_cast<size_t>(data.FTrackRecs.FCount));
  // In builds without the assertion, an empty result is returned that is not marked Stopped.
  if (data.FTrackRecExtras.size() != static_cast<size_t>(data.FTrackRecs.FCount)) return result;
  result.Threshold = DisagreementThreshold(crossings, options);
  const std::vector<uint8_t> suspect = SuspectTracks(data, crossings, result.Threshold);
  // Without a suspect track, no surface is fitted.
  if (std::none_of(suspect.begin(), suspect.end(), [](uint8_t s) { return s != 0; })) return result;

  // Finalizes the points on every return below.
  struct TPoints {
    TRiAnyStandardArray<TXYVYpoint> items;
    ~TPoints() { items.Finalize(); }
  } trusted{TrustedPoints(data, suspect, depthOf)};
  if (trusted.items.Count() == 0) return result;
  // The surface of the others only where they cover: beyond, a suspect
  // track has nothing to be compared with.
  TLinearTrianlesPlaneUnpackedModel surface;
  TExactPlaneFit fit;
  const TFitRegion region{data.FOptions.FModelMaxFilledDist, data.FOptions.FModelGapFill, {}};
  bool stopped = false;
  // Latches the first stop, so every later progress call also reports it.
  const TPercentOutProc watched = [&](double percent) {
    if (!stopped && outproc) stopped = outproc(percent);
    return stopped;
  };
  fit.FitByDataArray(surface, trusted.items, data.FOptions.ModelFitParams(), watched, &region);
  if (stopped) {
    result.Stopped = true;
    return result;
  }
  for (int32_t t = 0; t < data.FTracks.FCount; ++t)
    if (suspect[static_cast<size_t>(t)]) AddStretches(data, t, surface, result.Threshold, options.MinSoundings, depthOf, result.Stretches);
  return result;
}

TBadStretchResult SelectBadStretches(TScanTrackData& data, const TBadStretchOptions& options,
                                     const TPercentOutProc& outproc) {
  TBadStretchResult result = FindBadStretches(data, FindCrossings(data, DefaultCrossingDistance(data)), options, outproc);
  if (result.Stopped) return result;
  // Reached only when the fit ran to its end: a stopped search leaves the selection untouched, and
  // otherwise every earlier selection is cleared.
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) data.FTrackRecs.FItems[k].Selected = false;
  for (const TBadStretch& s : result.Stretches) {
    for (int32_t k = s.First; k <= s.Last; ++k) data.FTrackRecs.FItems[k].Selected = true;
    result.Selected += s.Count();
  }
  return result;
}

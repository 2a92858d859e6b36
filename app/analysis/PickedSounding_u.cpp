/*
 * Gathers what is known of one picked sounding from the survey's records: its position, depth and
 * time, the first track whose range holds it, and, when the fitted surface still fits the survey
 * and has a value there, its difference from that surface with the robust scatter of the
 * differences within CLocalScatterRadius. The bad stretch and the nearest crossing are then looked
 * up in the lists the caller found beforehand. The scatter scans every sounding of the survey
 * once.
 */
#include "PickedSounding_u.h"

#include <algorithm>
#include <cmath>

#include "Outliers_u.h"

namespace {

// 1.4826 × the median absolute deviation from the median: the standard
// deviation of normal scatter, which a few wild values do not move.
double RobustSigma(std::vector<double>& values) {
  // Sorts v partly in place. For an even size it is the mean of the two middle values: {1,2,3,10}
  // gives half 2, v[2] = 3 and the lower half's largest 2, so 2.5.
  const auto median = [](std::vector<double>& v) {
    const size_t half = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
    const double upper = v[half];
    if (v.size() % 2 == 1) return upper;
    return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half)) + upper) / 2;
  };
  const double centre = median(values);
  // Overwrites the values with their deviations. Continuing {1,2,3,10} gives {1.5,0.5,0.5,7.5},
  // whose median 1.0 yields σ 1.4826. The caller passes at least CLocalScatterMinCount values.
  for (double& v : values) v = std::fabs(v - centre);
  return 1.4826 * median(values);
}

}  // namespace

TPickedSoundingFacts PickedSoundingFacts(const TScanTrackData& data, int32_t k,
                                         const std::vector<TBadStretch>& stretches,
                                         const std::vector<TCrossing>& crossings, double crossingdistance) {
  if (k < 0 || k >= data.FTrackRecs.FCount) throw EBaseError("No sounding " + std::to_string(k) + " in the survey");
  TPickedSoundingFacts facts;
  facts.Sounding = k;
  const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
  facts.Longitude = r.Longitudegrx;
  facts.Latitude = r.Latitudegry;
  facts.Depth = r.Depthm;
  if (static_cast<size_t>(k) < data.FTrackRecExtras.size()) facts.Time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    // The first track whose range holds k wins; a sounding in no track keeps Track −1, which later
    // skips the crossing search.
    if (k < track.begtrackrec || k > track.lasttrackrec) continue;
    facts.Track = t;
    facts.TrackName = track.Name;
    facts.PlaceInTrack = k - track.begtrackrec + 1;
    facts.TrackSoundings = track.lasttrackrec - track.begtrackrec + 1;
    break;
  }

  const TBasicTrackRec at = data.GetBasTrackRec(k);
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  if (SurfaceFitsSurvey(data) && model.CalculateValueForAlgorithm(at.x, at.y, facts.Surface)) {
    facts.HasSurface = true;
    facts.DepthMinusSurface = facts.Depth - facts.Surface;
    std::vector<double> near;
    // Squared distances are compared, so no square root is taken per sounding.
    const double reach = CLocalScatterRadius * CLocalScatterRadius;
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
      const TBasicTrackRec p = data.GetBasTrackRec(i);
      const double dx = p.x - at.x, dy = p.y - at.y;
      double surface = 0;
      // The negated test also drops a NaN distance; the picked sounding itself passes at distance
      // 0.
      if (!(dx * dx + dy * dy <= reach) || !model.CalculateValueForAlgorithm(p.x, p.y, surface)) continue;
      // Non-finite differences are left out, so LocalCount counts only the values that enter the
      // scatter.
      if (std::isfinite(p.Depthm - surface)) near.push_back(p.Depthm - surface);
    }
    facts.LocalCount = static_cast<int32_t>(near.size());
    if (facts.LocalCount >= CLocalScatterMinCount) facts.LocalSigma = RobustSigma(near);
  }

  for (size_t s = 0; s < stretches.size(); ++s)
    if (stretches[s].First <= k && k <= stretches[s].Last) {
      facts.BadStretch = static_cast<int32_t>(s);
      break;
    }

  for (size_t c = 0; c < crossings.size() && facts.Track >= 0; ++c) {
    const TCrossing& crossing = crossings[c];
    if (crossing.TrackA != facts.Track && crossing.TrackB != facts.Track) continue;
    const double distance = std::hypot(crossing.X - at.x, crossing.Y - at.y);
    // A crossing replaces the one kept only when strictly nearer, so of equally near crossings the
    // earlier index stays.
    if (!(distance <= crossingdistance) || (facts.Crossing >= 0 && distance >= facts.CrossingDistance)) continue;
    const bool first = crossing.TrackA == facts.Track;
    facts.Crossing = static_cast<int32_t>(c);
    facts.CrossingDistance = distance;
    facts.OtherTrack = first ? crossing.TrackB : crossing.TrackA;
    // The difference is negated when the sounding's track is TrackB, so it is always read from its
    // own track's side.
    facts.TrackDeeperBy = first ? crossing.Difference() : -crossing.Difference();
  }
  return facts;
}

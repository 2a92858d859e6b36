// A generated survey as fit data (the lake's, or any other): every sounding of every track, in
// order, in plane metres (x = cos(AveLat) × 110600 × longitude,
// y = −110600 × latitude, AveLat the mean latitude) with its depth.
#pragma once

#include <cmath>
#include <cstdint>

#include "SurveyGenerator_u.h"
#include "UniversalArrays_u.h"

// The caller finalizes the array.
inline TRiAnyStandardArray<TXYVYpoint> SurveyPoints(const std::vector<TGenTrack>& tracks) {
  double latsum = 0;
  int32_t count = 0;
  for (const TGenTrack& track : tracks) {
    for (const TGenSounding& s : track.Soundings) latsum += s.Latitude;
    count += static_cast<int32_t>(track.Soundings.size());
  }
  const double avelat = count > 0 ? latsum / count : 0;
  const double kx = std::cos(M_PI * avelat / 180);
  TRiAnyStandardArray<TXYVYpoint> points;
  points.InitAndSetCount(count);
  int32_t i = 0;
  for (const TGenTrack& track : tracks)
    for (const TGenSounding& s : track.Soundings) points.FItems[i++] = TXYVYpoint{kx * (110600 * s.Longitude), -110600 * s.Latitude, s.Depth};
  return points;
}

inline TRiAnyStandardArray<TXYVYpoint> LakeSurveyPoints(int64_t soundingscount, uint64_t seed = 1) {
  return SurveyPoints(GenerateLakeSurvey(TSurveyGenOptions{soundingscount, 20, seed}));
}

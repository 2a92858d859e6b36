// A survey of parallel tracks a metre apart: sounding j of track i lies i
// metres east and j metres north of 30° E, 60° N, at the depth the caller
// gives it, and each track is named "T" and its number from 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Lotvane_u.h"

constexpr double CGridMetresPerDegreeLon = 110600 * 0.5;  // at 60 N

inline void AddGridSurvey(TScanTrackData& data, int32_t tracks, int32_t perTrack,
                          const std::function<double(int32_t, int32_t)>& depth) {
  for (int32_t i = 0; i < tracks; ++i) {
    const int32_t first = data.FTrackRecs.FCount;
    for (int32_t j = 0; j < perTrack; ++j)
      data.FTrackRecs.Add(TOriginalTrackRec{30 + i / CGridMetresPerDegreeLon, 60 + j / 110600.0, depth(i, j), 0, false});
    data.FTracks.AddElement();
    TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
    track.Name = "T" + std::to_string(i);
    track.begtrackrec = first;
    track.lasttrackrec = data.FTrackRecs.FCount - 1;
  }
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
}

// Small noise of a given size at sounding j of track i, the same on every machine.
inline double GridNoise(int32_t i, int32_t j, double size) {
  uint64_t z = (static_cast<uint64_t>(i) << 32 | static_cast<uint32_t>(j)) + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return size * (2.0 * static_cast<double>(z >> 11) * 0x1.0p-53 - 1);
}

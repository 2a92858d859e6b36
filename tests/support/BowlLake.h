// A round lake whose figures are known in closed form: at 60° N, depth
// D·(1 − r²/R²) with r in true metres from its centre (negative, dry land,
// beyond R). Its soundings and its shoreline are placed with the published
// lengths of a degree there, independent of the program's own ellipsoid.
#pragma once

#include <cmath>
#include <numbers>

#include "Lotvane_u.h"
#include "Shoreline_u.h"

constexpr double CBowlLongitude = 30;
constexpr double CBowlLatitude = 60;
// Metres of a degree of latitude and of longitude at 60° on WGS 84 (published tables).
constexpr double CBowlMetresPerLatitude = 111412;
constexpr double CBowlMetresPerLongitude = 55800;

struct TBowlLake {
  double Depth = 8;    // D, at the centre
  double Radius = 60;  // R, where the depth is 0

  double DepthAt(double east, double north) const {
    return Depth * (1 - (east * east + north * north) / (Radius * Radius));
  }
  // Area deeper than d and the volume below it: a paraboloid's cap.
  double AreaDeeperThan(double d) const { return std::numbers::pi * Radius * Radius * (1 - d / Depth); }
  double VolumeBelow(double d) const {
    return std::numbers::pi * Radius * Radius * (Depth - d) * (Depth - d) / (2 * Depth);
  }
};

inline TLongLat BowlLongLat(double east, double north) {
  return TLongLat{CBowlLongitude + east / CBowlMetresPerLongitude, CBowlLatitude + north / CBowlMetresPerLatitude};
}

// One track of soundings on a square lattice `spacing` metres apart over the
// square of half side `halfside`, only those within `reach` metres of the
// centre; the lake lies `east0` metres east of the usual place.
inline void AddBowlSoundings(TScanTrackData& data, const TBowlLake& bowl, double halfside, double spacing,
                             double reach, double east0 = 0) {
  const int32_t first = data.FTrackRecs.FCount;
  const int steps = static_cast<int>(std::lround(2 * halfside / spacing));
  for (int row = 0; row <= steps; ++row)
    for (int column = 0; column <= steps; ++column) {
      const double east = -halfside + column * spacing, north = -halfside + row * spacing;
      if (std::hypot(east, north) > reach) continue;
      const TLongLat p = BowlLongLat(east0 + east, north);
      data.FTrackRecs.Add(TOriginalTrackRec{p.Longitude, p.Latitude, bowl.DepthAt(east, north), 0, false});
    }
  data.FTracks.AddElement();
  TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
  track.Name = "bowl";
  track.begtrackrec = first;
  track.lasttrackrec = data.FTrackRecs.FCount - 1;
  data.SyncSoundingExtras();
  data.FHasData = true;
}

// The shore as a polygon of `corners` points on the circle r = R.
inline TShoreline BowlShoreline(const TBowlLake& bowl, int corners, double east0 = 0) {
  TShoreline shoreline;
  shoreline.Name = "shore.geojson";
  TLongLatRing& ring = shoreline.Polygons.emplace_back().emplace_back();
  for (int k = 0; k < corners; ++k) {
    const double angle = 2 * std::numbers::pi * k / corners;
    ring.push_back(BowlLongLat(east0 + bowl.Radius * std::cos(angle), bowl.Radius * std::sin(angle)));
  }
  return shoreline;
}

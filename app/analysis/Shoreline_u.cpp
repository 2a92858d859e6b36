/*
 * Turns a shoreline into geometry the survey uses: the mean latitude of its points, its rings in
 * plane metres oriented by the sign of their shoelace area, and depth-0 soundings along its edges
 * appended as one recorded track, which ShorelineTrack finds again by name.
 */
#include "Shoreline_u.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "Lotvane_u.h"

double ShorelineMeanLatitude(const TShoreline& shoreline) {
  double sum = 0;
  int64_t count = 0;
  for (const TShorelinePolygon& polygon : shoreline.Polygons)
    for (const TLongLatRing& ring : polygon)
      for (const TLongLat& p : ring) {
        sum += p.Latitude;
        ++count;
      }
  // A shoreline without points gives 0.
  return count > 0 ? sum / static_cast<double>(count) : 0;
}

TPlaneRings ShorelineToPlane(const TShoreline& shoreline, double framelatitude) {
  TPlaneRings rings;
  for (const TShorelinePolygon& polygon : shoreline.Polygons)
    for (size_t r = 0; r < polygon.size(); ++r) {
      // A short ring is skipped but still counts in r, so if ring 0 is skipped, ring 1 is still
      // treated as a hole.
      if (polygon[r].size() < 3) continue;
      TPlaneRing ring;
      ring.reserve(polygon[r].size());
      for (const TLongLat& p : polygon[r]) {
        TVect2d plane;
        LongLatToPlane(framelatitude, p.Longitude, p.Latitude, plane.x, plane.y);
        ring.push_back(plane);
      }
      // Twice the signed area. The unit square (0,0),(1,0),(1,1),(0,1) gives 0+1+1+0 = 2,
      // positive, so as an exterior it is kept as it is.
      double twice = 0;
      for (size_t k = 0; k < ring.size(); ++k) {
        const TVect2d& a = ring[k];
        const TVect2d& b = ring[(k + 1) % ring.size()];
        twice += a.x * b.y - b.x * a.y;
      }
      const bool exterior = r == 0;
      // A zero area counts as not positive, so a degenerate exterior is reversed and a degenerate
      // hole is kept.
      if ((twice > 0) != exterior) std::reverse(ring.begin(), ring.end());
      rings.push_back(std::move(ring));
    }
  return rings;
}

int32_t AppendShorelineAsSoundings(TScanTrackData& data, const TShoreline& shoreline, double spacing) {
  if (!(spacing > 0 && std::isfinite(spacing)))
    throw EBaseError("The spacing of the shoreline's soundings must be a positive number of metres, not " +
                     FloatToStr(spacing));
  // Plane metres (those of the grid squares) of a degree where the lake is:
  // the spacing is the same whatever plane frame the survey has now.
  const double perLatitude = CLongLatMetersInGr;
  // A degree of longitude shrinks by the cosine of the latitude.
  const double perLongitude = CLongLatMetersInGr * std::cos(ShorelineMeanLatitude(shoreline) * std::numbers::pi / 180);

  // Counted first: a long shore at a tiny spacing must not run the survey
  // out of its 32-bit count half way.
  const auto pieces = [&](const TLongLat& a, const TLongLat& b) {
    const double length = std::hypot((b.Longitude - a.Longitude) * perLongitude, (b.Latitude - a.Latitude) * perLatitude);
    // At least one piece per edge keeps every ring point. An edge of 25 m at spacing 10 gives
    // ceil(2.5) = 3 points, at t 0, 1/3 and 2/3; the edge's end point comes from the next edge,
    // since the last edge wraps to the ring's start. A one-point ring gives a single sounding.
    return std::max(1.0, std::ceil(length / spacing));
  };
  double total = 0;
  for (const TShorelinePolygon& polygon : shoreline.Polygons)
    for (const TLongLatRing& ring : polygon)
      for (size_t k = 0; k < ring.size(); ++k) total += pieces(ring[k], ring[(k + 1) % ring.size()]);
  // The negated test also rejects a NaN total.
  if (!(total <= static_cast<double>(INT32_MAX - data.FTrackRecs.FCount)))
    throw EBaseError("The shoreline at a spacing of " + FloatToStr(spacing) + " m gives more soundings than a survey holds");
  // Reached only without any points, before any undo step or track is made.
  if (total == 0) return 0;

  // Made before the first record is added and kept until return, so the appended soundings and
  // their track make up the one undo step.
  const TRecordedAppend recorded(data, "загрузка берега");
  const int32_t first = data.FTrackRecs.FCount;
  for (const TShorelinePolygon& polygon : shoreline.Polygons)
    for (const TLongLatRing& ring : polygon)
      for (size_t k = 0; k < ring.size(); ++k) {
        const TLongLat& a = ring[k];
        const TLongLat& b = ring[(k + 1) % ring.size()];
        // The same pieces as in the count, so no more soundings are appended than were checked.
        const auto n = static_cast<int32_t>(pieces(a, b));
        for (int32_t s = 0; s < n; ++s) {
          const double t = static_cast<double>(s) / n;
          data.FTrackRecs.Add(TOriginalTrackRec{a.Longitude + t * (b.Longitude - a.Longitude),
                                                a.Latitude + t * (b.Latitude - a.Latitude), 0, 0, false});
        }
      }
  data.FTracks.AddElement();
  TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
  track.Name = shoreline.Name;
  track.begtrackrec = first;
  track.lasttrackrec = data.FTrackRecs.FCount - 1;
  data.SyncSoundingExtras();
  data.FHasData = true;
  data.FReliabilityCalculted = false;
  return data.FTrackRecs.FCount - first;
}

int32_t ShorelineTrack(const TScanTrackData& data, const TShoreline& shoreline) {
  // Searching from the end gives the last such track; an empty FileName sets it apart from tracks
  // loaded from files.
  for (int32_t t = data.FTracks.FCount - 1; t >= 0; --t) {
    const TTrack& track = data.FTracks.FItems[t];
    if (track.Name == shoreline.Name && track.FileName.empty()) return t;
  }
  return -1;
}

#include "IsobathTracks_u.h"

#include <cmath>

#include "GeneralHelpers_u.h"

namespace {

double Distance(const TVect2d& a, const TVect2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The line's points, each at least spacing from the one kept before; the
// last point replaces those kept too close before it.
std::vector<TVect2d> Thinned(const std::vector<TVect2d>& points, double spacing) {
  std::vector<TVect2d> kept;
  if (points.size() < 2) return kept;
  kept.push_back(points.front());
  for (size_t k = 1; k + 1 < points.size(); ++k)
    if (Distance(points[k], kept.back()) >= spacing) kept.push_back(points[k]);
  const TVect2d& last = points.back();
  while (kept.size() > 1 && Distance(kept.back(), last) < spacing) kept.pop_back();
  if (Distance(kept.back(), last) < spacing) return {};
  kept.push_back(last);
  return kept;
}

}  // namespace

std::vector<TIsobathTrack> IsobathTracks(const std::vector<TIsobathLine>& lines, double spacing, size_t maxpoints) {
  if (!(spacing > 0 && std::isfinite(spacing)))
    throw EBaseError("The least distance between a track's points must be a positive number of metres, not " +
                     FloatToStr(spacing));
  if (maxpoints < 2) throw EBaseError("A track must be allowed at least 2 points");
  std::vector<TIsobathTrack> tracks;
  for (const TIsobathLine& line : lines) {
    const std::vector<TVect2d> points = Thinned(line.Points, spacing);
    // Pieces of maxpoints points, the next one starting at the last point of this one.
    for (size_t first = 0; first + 1 < points.size(); first += maxpoints - 1) {
      const size_t end = std::min(points.size(), first + maxpoints);
      tracks.push_back(TIsobathTrack{line.Depth, std::vector<TVect2d>(points.begin() + static_cast<long>(first),
                                                                      points.begin() + static_cast<long>(end))});
    }
  }
  return tracks;
}

std::string IsobathTrackName(double depth) { return FloatToStr(depth) + " м"; }

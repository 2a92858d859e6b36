/*
 * Turns plane-metre positions from the map into true measurements. Each function scales the two
 * plane axes separately with TTrueMetres before it measures anything. DepthProfileAlong samples
 * the fitted surface along a line, then gathers the soundings near that line from the survey's
 * track records.
 */
#include "MapMeasures_u.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Lotvane_u.h"

// The scale depends on the plane frame's own latitude and on the survey's mean latitude, taken
// from its current borders.
TTrueMetres SurveyTrueMetres(const TScanTrackData& data) {
  return TrueMetresOfPlaneFrame(data.PlaneFrameLatitude(), data.FCurrentDataBorders.AveLat);
}

TPointerReadout ReadPointer(const TScanTrackData& data, double planex, double planey) {
  TPointerReadout readout;
  // The coordinates are filled even when the surface has no value at the point.
  PlaneToLongLat(data.PlaneFrameLatitude(), planex, planey, readout.Longitude, readout.Latitude);
  readout.HasDepth = data.FModel->CalculateValueVis(planex, planey, readout.Depth);
  return readout;
}

namespace {

double TrueLength(const TVect2d& a, const TVect2d& b, const TTrueMetres& metres) {
  // Each axis is scaled before taking the hypotenuse because PerPlaneX and PerPlaneY differ, so
  // plane distance alone would skew diagonal lengths.
  return std::hypot((b.x - a.x) * metres.PerPlaneX, (b.y - a.y) * metres.PerPlaneY);
}

}  // namespace

double PolylineLength(const std::vector<TVect2d>& points, const TTrueMetres& metres) {
  double length = 0;
  for (size_t k = 1; k < points.size(); ++k) length += TrueLength(points[k - 1], points[k], metres);
  return length;
}

TDepthProfile DepthProfileAlong(const TScanTrackData& data, const TVect2d& a, const TVect2d& b, double corridor) {
  const TTrueMetres metres = SurveyTrueMetres(data);
  const double frame = data.PlaneFrameLatitude();
  TDepthProfile profile;
  profile.Corridor = corridor;
  profile.Length = TrueLength(a, b, metres);
  // A zero, NaN or infinite length returns the empty profile; this also keeps the division by
  // Length below finite.
  if (!(profile.Length > 0) || !std::isfinite(profile.Length)) {
    profile.Length = 0;
    return profile;
  }

  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  if (model.FHasData && model.FPSqLen > 0) {
    // The surface is linear over each triangle: samples a quarter of a square
    // apart follow it closely enough for a chart drawn to the pixel.
    const double planeLength = std::hypot(b.x - a.x, b.y - a.y);
    // For example, a plane length of 100 with FPSqLen 8 gives 50 intervals and 51 samples. The
    // clamp keeps at least one interval and at most CMaxProfileSamples samples.
    const double wanted = std::ceil(planeLength / (model.FPSqLen / 4));
    const int32_t intervals = static_cast<int32_t>(std::clamp(wanted, 1.0, double(CMaxProfileSamples - 1)));
    profile.Surface.reserve(static_cast<size_t>(intervals) + 1);
    for (int32_t i = 0; i <= intervals; ++i) {
      const double t = static_cast<double>(i) / intervals;
      const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
      TProfilePoint p;
      p.Distance = profile.Length * t;
      if (!model.CalculateValueVis(x, y, p.Depth)) p.Depth = std::numeric_limits<double>::quiet_NaN();
      PlaneToLongLat(frame, x, y, p.Longitude, p.Latitude);
      profile.Surface.push_back(p);
    }
  }

  // Along and across the line in true metres: the unit vector of the line,
  // and each sounding's offset from the start projected on it.
  const double ux = (b.x - a.x) * metres.PerPlaneX / profile.Length;
  const double uy = (b.y - a.y) * metres.PerPlaneY / profile.Length;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec rec = data.GetBasTrackRec(k);
    const double dx = (rec.x - a.x) * metres.PerPlaneX, dy = (rec.y - a.y) * metres.PerPlaneY;
    // The dot product with the unit vector gives the distance along the line, and the cross
    // product gives the distance beside it.
    const double along = dx * ux + dy * uy;
    // The negated comparisons also drop soundings whose projection is NaN.
    if (!(along >= 0 && along <= profile.Length)) continue;
    const double offset = std::fabs(dx * uy - dy * ux);
    if (!(offset <= corridor)) continue;
    TProfileSounding s;
    s.Distance = along;
    s.Depth = rec.Depthm;
    s.Index = k;
    s.Offset = offset;
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    s.Longitude = r.Longitudegrx;
    s.Latitude = r.Latitudegry;
    profile.Soundings.push_back(s);
  }
  // Breaking ties by index makes the order deterministic when soundings share a distance.
  std::sort(profile.Soundings.begin(), profile.Soundings.end(), [](const TProfileSounding& p, const TProfileSounding& q) {
    return p.Distance < q.Distance || (p.Distance == q.Distance && p.Index < q.Index);
  });
  return profile;
}

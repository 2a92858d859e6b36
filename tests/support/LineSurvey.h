// Surveys by straight lines over a known bottom: each line a track of
// soundings every `spacing` metres from one end to the other. Positions are
// given in metres east and south of (lon0, lat0) and turned into degrees with
// the plane frame's 110,600 m a degree, so that the survey's plane metres are
// these metres shifted (and scaled by the cosine ratio of the two latitudes,
// which differs from 1 by far less than the tests' tolerances).
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Lotvane_u.h"

struct TSurveyLine {
  double X0, Y0, X1, Y1;
};

inline void AddLineSurvey(TScanTrackData& data, const std::vector<TSurveyLine>& lines, double spacing,
                          const std::function<double(double, double)>& depth, double lon0 = 30, double lat0 = 60) {
  const double kx = std::cos(lat0 * M_PI / 180) * CLongLatMetersInGr;
  for (size_t l = 0; l < lines.size(); ++l) {
    const TSurveyLine& line = lines[l];
    const int32_t first = data.FTrackRecs.FCount;
    const double length = std::hypot(line.X1 - line.X0, line.Y1 - line.Y0);
    const int n = std::max(1, static_cast<int>(std::round(length / spacing)));
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      const double x = line.X0 + t * (line.X1 - line.X0), y = line.Y0 + t * (line.Y1 - line.Y0);
      data.FTrackRecs.Add(TOriginalTrackRec{lon0 + x / kx, lat0 - y / CLongLatMetersInGr, depth(x, y), 0, false});
    }
    data.FTracks.AddElement();
    TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
    track.Name = "line " + std::to_string(l + 1);
    track.begtrackrec = first;
    track.lasttrackrec = data.FTrackRecs.FCount - 1;
  }
  data.SyncSoundingExtras();
}

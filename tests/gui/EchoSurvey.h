// Eleven lines east-west 50 m apart and five cross lines 200 m apart near
// 60 N 30 E, a sounding every metre over a smooth bottom, without times; the
// sixth line follows a second echo (twice the depth) from 200 m to 700 m
// along it. Written as the program's own .csv file.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"
#include "TestSupport.h"

struct TEchoSurvey {
  std::string File;
  std::vector<bool> Bad;  // per sounding in load order
};

inline TEchoSurvey WriteEchoSurvey(const TTempDir& dir) {
  const double kx = std::cos(60 * M_PI / 180) * CLongLatMetersInGr;
  std::vector<std::array<double, 4>> lines;
  for (int l = 0; l < 11; ++l) lines.push_back({0, 50.0 * l, 1000, 50.0 * l});
  for (int l = 0; l < 5; ++l) lines.push_back({100 + 200.0 * l, -10, 100 + 200.0 * l, 510});
  TEchoSurvey survey{dir.file("echo.csv"), {}};
  std::vector<TGenTrack> tracks;
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto [x0, y0, x1, y1] = lines[l];
    TGenTrack& track = tracks.emplace_back();
    track.Name = "line_" + std::to_string(l + 1);
    const int n = int(std::lround(std::hypot(x1 - x0, y1 - y0)));
    for (int k = 0; k <= n; ++k) {
      const double x = x0 + (x1 - x0) * k / n, y = y0 + (y1 - y0) * k / n;
      const bool bad = l == 5 && k >= 200 && k <= 700;
      const double depth = 10 + x / 200 + std::sin(y / 80);
      track.Soundings.push_back({30 + x / kx, 60 - y / CLongLatMetersInGr, float(bad ? 2 * depth : depth), NAN});
      survey.Bad.push_back(bad);
    }
  }
  WriteCsvFile(tracks, survey.File);
  return survey;
}

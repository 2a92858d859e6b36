// Generates a lake survey with known track offsets (and a tide), estimates the
// offsets from the survey itself and prints, per track, the true and the
// estimated offset (both with their sounding-weighted mean removed); then the
// median |depth − surface| of an exact fit before and after the corrections,
// and the RMS of the surface against the true bottom, for the survey with
// offsets before and after and for the same survey generated without them.
//   offsets_report [SOUNDINGS TRACKS OFFSETS_RMS TIDE_AMPLITUDE LEVEL_CURVE(0|1) SQUARE]
//   (default: 200000 40 0.3 0 0 3)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GeneratedSurvey.h"
#include "ProjectUnits_u.h"
#include "WaterLevel_u.h"

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

struct TSurfaceFigures {
  double medianResidual = 0;  // median |depth − surface| at the soundings
  double bottomRms = 0;       // RMS of surface − true bottom at the soundings, its mean removed
};

TSurfaceFigures FitAndMeasure(TScanTrackData& data) {
  data.ComputeModel(nullptr);
  std::vector<double> residuals, bottom;
  double mean = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec p = data.GetBasTrackRec(k);
    double surface = 0;
    if (!data.FModel->CalculateValueForAlgorithm(p.x, p.y, surface)) continue;
    residuals.push_back(std::fabs(p.Depthm - surface));
    bool surveyed = false;
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    bottom.push_back(surface - LakeDepthAtDegrees(r.Longitudegrx, r.Latitudegry, surveyed));
    mean += bottom.back();
  }
  TSurfaceFigures figures;
  std::nth_element(residuals.begin(), residuals.begin() + static_cast<ptrdiff_t>(residuals.size() / 2), residuals.end());
  figures.medianResidual = residuals[residuals.size() / 2];
  mean /= static_cast<double>(bottom.size());
  double sum = 0;
  for (const double b : bottom) sum += (b - mean) * (b - mean);
  figures.bottomRms = std::sqrt(sum / static_cast<double>(bottom.size()));
  return figures;
}

void Load(TScanTrackData& data, const TSurveyGenOptions& options, double square) {
  AddGeneratedSurvey(data, options);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelUseExactSolver = true;
  data.FOptions.FModelSqureLen = square;
}

void Report(int argc, char** argv) {
  TSurveyGenOptions options{200000, 40, 7};
  options.TrackOffsetsRms = 0.3;
  bool levelCurve = false;
  double square = 3;
  if (argc == 7) {
    options.SoundingsCount = std::atoll(argv[1]);
    options.TracksCount = std::atoi(argv[2]);
    options.TrackOffsetsRms = std::atof(argv[3]);
    options.TideAmplitude = std::atof(argv[4]);
    levelCurve = std::atoi(argv[5]) != 0;
    square = std::atof(argv[6]);
  }
  std::printf("%lld soundings, %d tracks, offsets RMS %g m, tide amplitude %g m, level curve %s, square %g m\n",
              static_cast<long long>(options.SoundingsCount), options.TracksCount, options.TrackOffsetsRms,
              options.TideAmplitude, levelCurve ? "on" : "off", square);

  TScanTrackData plain;
  TSurveyGenOptions withoutOffsets = options;
  withoutOffsets.TrackOffsetsRms = 0;
  withoutOffsets.TideAmplitude = 0;
  Load(plain, withoutOffsets, square);
  const TSurfaceFigures reference = FitAndMeasure(plain);

  TScanTrackData data;
  Load(data, options, square);
  const TSurfaceFigures before = FitAndMeasure(data);
  const TClock::time_point start = TClock::now();
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, TOffsetEstimateOptions{levelCurve, -1, {}}, nullptr);
  const double seconds = SecondsSince(start);
  ApplyOffsetEstimate(data, estimate);
  const TSurfaceFigures after = FitAndMeasure(data);

  // The true offset of each sounding against the estimated one, the common constant removed.
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  std::vector<double> truth, found;
  double truthMean = 0, foundMean = 0;
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
      const TGenSounding& s = tracks[static_cast<size_t>(t)].Soundings[static_cast<size_t>(k - track.begtrackrec)];
      truth.push_back(tracks[static_cast<size_t>(t)].Offset + TideLevelAt(s.Time, options.TideAmplitude));
      found.push_back(-(data.FTrackRecs.FItems[k].Depthm - OriginalDepth(data, k)));
      truthMean += truth.back() / static_cast<double>(data.FTrackRecs.FCount);
      foundMean += found.back() / static_cast<double>(data.FTrackRecs.FCount);
    }
  }
  std::printf("\n%-10s %10s %10s %10s %10s %12s\n", "track", "soundings", "true, m", "found, m", "error, m", "state");
  double sumSquares = 0;
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    double trueSum = 0, foundSum = 0;
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
      trueSum += truth[static_cast<size_t>(k)] - truthMean;
      foundSum += found[static_cast<size_t>(k)] - foundMean;
    }
    const double n = track.lasttrackrec - track.begtrackrec + 1;
    const TTrackOffset& e = estimate.Tracks[static_cast<size_t>(t)];
    std::printf("%-10s %10.0f %10.4f %10.4f %10.4f %12d\n", track.Name.c_str(), n, trueSum / n, foundSum / n,
                (foundSum - trueSum) / n, static_cast<int>(e.State));
  }
  for (size_t k = 0; k < truth.size(); ++k)
    sumSquares += (found[k] - foundMean - truth[k] + truthMean) * (found[k] - foundMean - truth[k] + truthMean);
  std::printf("\nestimate %.2f s; offsets against the truth, per sounding: RMS %.4f m\n", seconds,
              std::sqrt(sumSquares / static_cast<double>(truth.size())));
  std::printf("median |depth - surface|: %.4f m before, %.4f m after (survey without offsets: %.4f m)\n",
              before.medianResidual, after.medianResidual, reference.medianResidual);
  std::printf("surface against the true bottom, RMS: %.4f m before, %.4f m after (survey without offsets: %.4f m)\n",
              before.bottomRms, after.bottomRms, reference.bottomRms);
}

}  // namespace

int main(int argc, char** argv) {
  StartProjectUnits();
  Report(argc, argv);
  StopProjectUnits();
  return 0;
}

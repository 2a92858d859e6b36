// The water level on a generated survey of 1,000,000 soundings in 100 tracks:
//   BM_EstimateOffsets1M_100Tracks   the tracks' offsets and the level curve
//                                    found from the crossings (the window's
//                                    default grid sets their distance)
//   BM_ApplyCorrections1M            new corrections for every track, half of
//                                    them with a drift
//   BM_ApplyWaterLevel1M             a water-level table of the survey's span
//                                    applied to every sounding
//   BM_FindCrossings1M               the crossings of the tracks at the
//                                    default distance
#include <benchmark/benchmark.h>

#include <memory>

#include "Crossings_u.h"
#include "GeneratedSurvey.h"
#include "WaterLevel_u.h"

namespace {

std::unique_ptr<TScanTrackData> MakeSurvey() {
  auto data = std::make_unique<TScanTrackData>();
  // 1,000,000 soundings in 100 tracks, with track offsets and a tide for the estimate to recover.
  TSurveyGenOptions options{1000000, 100, 11};
  options.TrackOffsetsRms = 0.3;
  options.TideAmplitude = 0.5;
  AddGeneratedSurvey(*data, options);
  data->DetermineCurRangesAndAveVals();
  return data;
}

TScanTrackData& Survey() {
  // Built once and shared by every benchmark below, and those that change depths reset them
  // afterwards.
  static const std::unique_ptr<TScanTrackData> data = MakeSurvey();
  return *data;
}

void BM_EstimateOffsets1M_100Tracks(benchmark::State& state) {
  TScanTrackData& data = Survey();
  // Resets the options to their defaults, so the crossing distance comes from the default grid.
  data.FOptions = TScanTrackOptions{};
  TOffsetEstimateOptions options;
  options.LevelCurve = true;
  int32_t estimated = 0;
  size_t knots = 0;
  for (auto _ : state) {
    const TOffsetEstimate estimate = EstimateTrackOffsets(data, options, nullptr);
    knots = estimate.Level.Times.size();
    // Counts the tracks that got an estimated offset, taken from the last iteration.
    estimated = static_cast<int32_t>(std::count_if(estimate.Tracks.begin(), estimate.Tracks.end(),
                                                   [](const TTrackOffset& t) { return t.State == gosEstimated; }));
  }
  state.counters["soundings"] = data.FTrackRecs.FCount;
  state.counters["estimated_tracks"] = estimated;
  state.counters["knots"] = static_cast<double>(knots);
}
BENCHMARK(BM_EstimateOffsets1M_100Tracks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyCorrections1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  // The time of the middle sounding, used as the drift's reference time in the first set of
  // corrections.
  const double mid = data.FTrackRecExtras[500000].Time;
  std::vector<TTrackCorrection> corrections[2];
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    // Set 0 shifts track t by 0.01·t and adds a 0.05 drift to even tracks, while set 1 shifts by
    // −0.02·t without drift and with a NaN time.
    corrections[0].push_back(TTrackCorrection{0.01 * t, t % 2 == 0 ? 0.05 : 0.0, mid});
    corrections[1].push_back(TTrackCorrection{-0.02 * t, 0, std::numeric_limits<double>::quiet_NaN()});
  }
  int64_t applied = 0;
  // Alternates the two sets so that each pass applies corrections different from those already in
  // place.
  for (auto _ : state) ApplyTrackCorrections(data, corrections[applied++ % 2]);
  // Removes the corrections so that later benchmarks see the generated depths.
  ResetTrackCorrections(data);
}
BENCHMARK(BM_ApplyCorrections1M)->Unit(benchmark::kMillisecond);

void BM_ApplyWaterLevel1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  TWaterLevelTable table;
  double first = 0, last = 0, trackFirst = 0, trackLast = 0;
  // The table runs from the start of the first track to the end of the last, and the other two
  // outputs are discarded.
  TrackTimeSpan(data, 0, first, trackLast);
  TrackTimeSpan(data, data.FTracks.FCount - 1, trackFirst, last);
  // Knots every 600 s up to one step past the end, so a span of 0..1000 gives 0, 600 and 1200 and
  // covers the last sounding.
  for (double t = first; t <= last + 600; t += 600) {
    table.Times.push_back(t);
    table.Levels.push_back(TideLevelAt(t, 0.5));
  }
  // DoNotOptimize keeps the result so that the call cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(ApplyWaterLevelTable(data, table));
  // Restores the depths for the benchmarks that follow.
  ResetWaterLevel(data);
}
BENCHMARK(BM_ApplyWaterLevel1M)->Unit(benchmark::kMillisecond);

void BM_FindCrossings1M(benchmark::State& state) {
  TScanTrackData& data = Survey();
  size_t crossings = 0;
  // The default distance is worked out again inside the timed loop on every iteration.
  for (auto _ : state) crossings = FindCrossings(data, DefaultCrossingDistance(data)).size();
  state.counters["crossings"] = static_cast<double>(crossings);
}
BENCHMARK(BM_FindCrossings1M)->Unit(benchmark::kMillisecond);

}  // namespace

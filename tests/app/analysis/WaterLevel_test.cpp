// Water level: corrections per track and per sounding replace the ones
// before and keep the original depths, the water-level table's reader and
// its interpolation, and the offsets of generated tracks found from the
// survey itself.
#include "WaterLevel_u.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GeneratedSurvey.h"
#include "LineSurvey.h"
#include "TestSupport.h"

namespace {

// 2024-06-01T08:00:00Z
constexpr double CEight = 1717228800;

std::vector<double> Depths(const TScanTrackData& data) {
  std::vector<double> depths;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) depths.push_back(data.FTrackRecs.FItems[k].Depthm);
  return depths;
}

class Corrections : public ::testing::Test {
protected:
  void SetUp() override {
    AddGeneratedSurvey(data, TSurveyGenOptions{900, 3, 5});
    data.DetermineCurRangesAndAveVals();
    // The last track's soundings lost their times but its first one.
    const TTrack& last = data.FTracks.FItems[2];
    for (int32_t k = last.begtrackrec + 1; k <= last.lasttrackrec; ++k) data.FTrackRecExtras[static_cast<size_t>(k)].Time = NAN;
    original = Depths(data);
  }

  // Every sounding's depth is its original depth plus its track's
  // correction at its time plus its level correction.
  void ExpectCorrected(const std::vector<double>& levelCorrections, const char* step) {
    for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
      const TTrack& track = data.FTracks.FItems[t];
      for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
        const TSoundingExtra& extra = data.FTrackRecExtras[static_cast<size_t>(k)];
        const double level = levelCorrections.empty() ? 0 : levelCorrections[static_cast<size_t>(k)];
        ASSERT_NEAR(data.FTrackRecs.FItems[k].Depthm, original[static_cast<size_t>(k)] + track.Correction.At(extra.Time) + level,
                    1e-12)
            << step << " " << k;
        ASSERT_NEAR(extra.LevelCorrection, level, 1e-12) << step << " " << k;
        ASSERT_NEAR(OriginalDepth(data, k), original[static_cast<size_t>(k)], 1e-12) << step << " " << k;
      }
    }
  }

  TRegistryScope registry;
  TScanTrackData data;
  std::vector<double> original;
};

TEST_F(Corrections, ATrackCorrectionReplacesTheOneBefore) {
  const double mid = data.FTrackRecExtras[300].Time + 600;
  const std::vector<TTrackCorrection> first = {{0.5, 0, NAN}, {-0.2, 0.3, mid}, {0.1, 0.3, mid}};
  ApplyTrackCorrections(data, first);
  EXPECT_EQ(data.FTracks.FItems[1].Correction.MidTime, mid);
  ExpectCorrected({}, "first");
  // A drift moves the depths with the time; a sounding without a time gets the offset.
  const TTrack& drifting = data.FTracks.FItems[1];
  EXPECT_NEAR(data.FTrackRecs.FItems[drifting.begtrackrec].Depthm - original[static_cast<size_t>(drifting.begtrackrec)],
              -0.2 + 0.3 * (data.FTrackRecExtras[static_cast<size_t>(drifting.begtrackrec)].Time - mid) / 3600, 1e-12);
  EXPECT_NEAR(data.FTrackRecs.FItems[899].Depthm - original[899], 0.1, 1e-12);

  const std::vector<TTrackCorrection> second = {{-1, 0, NAN}, {0.4, 0, NAN}, {0, 0, NAN}};
  ApplyTrackCorrections(data, second);
  ExpectCorrected({}, "second");
  double deepest = -1e20;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) deepest = std::max(deepest, data.FTrackRecs.FItems[k].Depthm);
  EXPECT_EQ(data.FCurrentDataBorders.lastdepth, deepest);

  ResetTrackCorrections(data);
  ExpectCorrected({}, "reset");
  for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(data.FTracks.FItems[t].Correction.Offset, 0);
}

TEST_F(Corrections, TheCorrectionsTravelWithTheSoundingsThroughARemoval) {
  ApplyTrackCorrections(data, {{0.5, 0, NAN}, {-0.2, 0.3, data.FTrackRecExtras[400].Time}, {0.1, 0, NAN}});
  TWaterLevelTable table;
  table.Times = {data.FTrackRecExtras[0].Time, data.FTrackRecExtras[599].Time};
  table.Levels = {0.3, -0.1};
  ApplyWaterLevelTable(data, table);
  // The first track goes whole, the others lose every other sounding.
  std::vector<double> kept;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    data.FTrackRecs.FItems[k].Selected = k < 300 || k % 2 == 1;
    if (!data.FTrackRecs.FItems[k].Selected) kept.push_back(original[static_cast<size_t>(k)]);
  }
  data.RemoveSelectedPoints();
  ASSERT_EQ(data.FTracks.FCount, 2);
  EXPECT_EQ(data.FTracks.FItems[0].Correction.Drift, 0.3);
  EXPECT_EQ(data.FTracks.FItems[1].Correction.Offset, 0.1);
  ASSERT_EQ(static_cast<size_t>(data.FTrackRecs.FCount), kept.size());
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) EXPECT_NEAR(OriginalDepth(data, k), kept[static_cast<size_t>(k)], 1e-12) << k;
  ResetTrackCorrections(data);
  ResetWaterLevel(data);
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) EXPECT_NEAR(data.FTrackRecs.FItems[k].Depthm, kept[static_cast<size_t>(k)], 1e-12) << k;
}

// ---------------------------------------------------------------------------
// The table

struct TTableCase {
  const char* name;
  const char* text;
  std::vector<double> times;
  std::vector<double> levels;
};

class WaterLevelTableText : public ::testing::TestWithParam<TTableCase> {};

TEST_P(WaterLevelTableText, Reads) {
  const TTableCase& c = GetParam();
  const TWaterLevelTable table = ParseWaterLevelTable(c.text, "t.csv");
  EXPECT_EQ(table.Times, c.times) << c.name;
  EXPECT_EQ(table.Levels, c.levels) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaterLevelTableText,
    ::testing::Values(
        TTableCase{"iso_comma", "2024-06-01T08:00:00Z,1.5", {CEight}, {1.5}},
        TTableCase{"blank_for_T_semicolon", "2024-06-01 08:00:00;1.5", {CEight}, {1.5}},
        TTableCase{"zone_tab", "2024-06-01T10:30+02:30\t-0.25", {CEight}, {-0.25}},
        TTableCase{"zone_west_no_colon", "2024-06-01T07:00:00-0100,1", {CEight}, {1}},
        TTableCase{"fraction_no_zone", "2024-06-01T08:00:00.5,+1", {CEight + 0.5}, {1}},
        TTableCase{"date_only", "2024-06-01,2", {CEight - 8 * 3600}, {2}},
        TTableCase{"unix_blanks_extra_field", "1717228800.25   0.75 good", {CEight + 0.25}, {0.75}},
        TTableCase{"date_and_time_blanks", "2024-06-01 08:00 0.5", {CEight}, {0.5}},
        TTableCase{"leap_day", "2024-02-29T00:00Z,0", {1709164800}, {0}},
        TTableCase{"header_comments_blank_lines_crlf_bom",
                   "\xEF\xBB\xBF# tide gauge\r\nTime,Level(m)\r\n\r\n2024-06-01T08:00Z,0.1\r\n"
                   "# a pause\r\n2024-06-01T08:10Z,0.2\r2024-06-01T08:20Z,0.3\n",
                   {CEight, CEight + 600, CEight + 1200},
                   {0.1, 0.2, 0.3}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TBadTableCase {
  const char* name;
  const char* text;
  const char* message;
};

class WaterLevelTableErrors : public ::testing::TestWithParam<TBadTableCase> {};

TEST_P(WaterLevelTableErrors, NameTheFileAndLine) {
  const TBadTableCase& c = GetParam();
  try {
    ParseWaterLevelTable(c.text, "tide.csv");
    ADD_FAILURE() << c.name << ": no error";
  } catch (const EBaseError& e) {
    EXPECT_EQ(std::string(e.what()), c.message) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaterLevelTableErrors,
    ::testing::Values(
        TBadTableCase{"no_day_31_in_june", "Time,Level\n2024-06-01T08:00Z,1\n2024-06-31T08:00Z,1",
                      "Water level table \"tide.csv\", line 3: '2024-06-31T08:00Z' is not a time"},
        TBadTableCase{"decimal_comma", "2024-06-01T08:00Z;1\n2024-06-01T09:00Z;1,5",
                      "Water level table \"tide.csv\", line 2: '1,5' is not a level in metres"},
        TBadTableCase{"level_missing", "1717228800,1\n1717228900",
                      "Water level table \"tide.csv\", line 2: '' is not a level in metres"},
        TBadTableCase{"time_back", "1717228800,1\n1717228800,2",
                      "Water level table \"tide.csv\", line 2: the time is not after the one of the line before"},
        TBadTableCase{"header_only", "Time,Level\n# nothing\n", "Water level table \"tide.csv\" holds no times and levels"},
        TBadTableCase{"empty", "", "Water level table \"tide.csv\" holds no times and levels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaterLevelTable, ReadsAFileAndInterpolatesInsideItsSpan) {
  TTempDir dir;
  const std::string file = dir.file("tide.txt");
  std::ofstream(file) << "Time,Level(m)\n2024-06-01T08:00Z,0.5\n2024-06-01T09:00Z,-0.5\n2024-06-01T11:00Z,0.5\n";
  const TWaterLevelTable table = ReadWaterLevelTable(file);
  struct TAt {
    double time;
    bool inside;
    double level;
  };
  for (const TAt& at : {TAt{CEight, true, 0.5}, TAt{CEight + 900, true, 0.25}, TAt{CEight + 3600, true, -0.5},
                        TAt{CEight + 2 * 3600, true, 0}, TAt{CEight + 3 * 3600, true, 0.5},
                        TAt{CEight - 1, false, 0}, TAt{CEight + 3 * 3600 + 1, false, 0}, TAt{NAN, false, 0}}) {
    double level = 99;
    EXPECT_EQ(table.LevelAt(at.time, level), at.inside) << at.time;
    if (at.inside) {
      EXPECT_NEAR(level, at.level, 1e-12) << at.time;
    }
  }
  EXPECT_THROW(ReadWaterLevelTable(dir.file("missing.txt")), EFOpenError);
}

// The generator's table of its tide reads back, and spans its soundings.
TEST(WaterLevelTable, ReadsTheGeneratorsTable) {
  TTempDir dir;
  TSurveyGenOptions options{3000, 3, 4};
  options.TideAmplitude = 0.5;
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  WriteWaterLevelTable(tracks, 0.5, dir.file("water_level.csv"));
  const TWaterLevelTable table = ReadWaterLevelTable(dir.file("water_level.csv"));
  EXPECT_EQ(table.Times[1] - table.Times[0], 600);
  for (const TGenTrack& track : tracks)
    for (const TGenSounding& s : track.Soundings) {
      double level = 0;
      ASSERT_TRUE(table.LevelAt(s.Time, level));
      ASSERT_NEAR(level, TideLevelAt(s.Time, 0.5), 1e-3);
    }
}

TEST_F(Corrections, ALevelTableCorrectsTheSoundingsInItsSpanAndASecondOneReplacesIt) {
  ApplyTrackCorrections(data, {{0.5, 0, NAN}, {0, 0, NAN}, {-0.3, 0, NAN}});
  // The span covers the first track and half of the second.
  const double begin = data.FTrackRecExtras[0].Time, end = data.FTrackRecExtras[450].Time;
  TWaterLevelTable first;
  first.Times = {begin, (begin + end) / 2, end};
  first.Levels = {1.0, 0.0, 0.4};
  const TWaterLevelReport report = ApplyWaterLevelTable(data, first);
  EXPECT_EQ(report.Corrected, 451);
  EXPECT_EQ(report.OutsideSpan, 149 + 1);  // the rest of the second track and the timed sounding of the third
  EXPECT_EQ(report.WithoutTime, 299);
  std::vector<double> levels(900, 0.0);
  for (size_t k = 0; k <= 450; ++k) {
    double level;
    ASSERT_TRUE(first.LevelAt(data.FTrackRecExtras[k].Time, level));
    levels[k] = -level;
  }
  EXPECT_EQ(levels[0], -1.0);
  ExpectCorrected(levels, "first table");

  // A second table over the second track only replaces the first: its
  // soundings take the new correction, the first track's lose theirs.
  TWaterLevelTable second;
  second.Times = {data.FTrackRecExtras[300].Time, data.FTrackRecExtras[599].Time};
  second.Levels = {-0.2, -0.2};
  EXPECT_EQ(ApplyWaterLevelTable(data, second).Corrected, 300);
  std::fill(levels.begin(), levels.end(), 0.0);
  for (size_t k = 300; k < 600; ++k) levels[k] = 0.2;
  ExpectCorrected(levels, "second table");

  // A table of zeros, whatever its span, undoes it.
  TWaterLevelTable zeros;
  zeros.Times = {begin, begin + 1};
  zeros.Levels = {0, 0};
  ApplyWaterLevelTable(data, zeros);
  ExpectCorrected(std::vector<double>(900, 0.0), "zeros");
}

// ---------------------------------------------------------------------------
// Offsets from the survey itself

struct TSurveyFit {
  double offsetsRms = 0;   // of the estimated against the true per-sounding offsets, the common constant removed
  double surfaceRms = 0;   // of the surface against the true bottom, at the soundings, the common constant removed
  // Of the level found against the tide, at the soundings, each track's mean
  // removed: every track is an outing of its own, so the level's constant
  // during it cannot be told from the track's offset.
  double levelRms = 0;
  TOffsetEstimate estimate;
};

// The offset each sounding was generated with.
std::vector<double> TrueOffsets(const TSurveyGenOptions& options) {
  std::vector<double> offsets;
  for (const TGenTrack& track : GenerateLakeSurvey(options))
    for (const TGenSounding& s : track.Soundings) offsets.push_back(track.Offset + TideLevelAt(s.Time, options.TideAmplitude));
  return offsets;
}

double RmsWithoutMean(const std::vector<double>& values) {
  double mean = 0, sum = 0;
  for (const double v : values) mean += v / static_cast<double>(values.size());
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

// Estimates (unless `estimate` is off), applies the corrections, fits the
// surface exactly and measures both against the truth.
TSurveyFit FitGenerated(const TSurveyGenOptions& options, bool estimate, const TOffsetEstimateOptions& estimateOptions) {
  TScanTrackData data;
  AddGeneratedSurvey(data, options);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelUseExactSolver = true;
  data.FOptions.FModelSqureLen = 10;
  TSurveyFit fit;
  if (estimate) {
    fit.estimate = EstimateTrackOffsets(data, estimateOptions, nullptr);
    ApplyOffsetEstimate(data, fit.estimate);
    const std::vector<double> truth = TrueOffsets(options);
    std::vector<double> errors, levelErrors;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const double estimated = data.FTrackRecs.FItems[k].Depthm - OriginalDepth(data, k);
      errors.push_back(-estimated - truth[static_cast<size_t>(k)]);
    }
    for (int32_t t = 0; t < data.FTracks.FCount && !fit.estimate.Level.Times.empty(); ++t) {
      const TTrack& track = data.FTracks.FItems[t];
      std::vector<double> during;
      for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
        const double time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
        double level = 0;
        EXPECT_TRUE(fit.estimate.Level.LevelAt(time, level));
        during.push_back(level - TideLevelAt(time, options.TideAmplitude));
      }
      double mean = 0;
      for (const double e : during) mean += e / static_cast<double>(during.size());
      for (const double e : during) levelErrors.push_back(e - mean);
    }
    fit.offsetsRms = RmsWithoutMean(errors);
    if (!levelErrors.empty()) fit.levelRms = RmsWithoutMean(levelErrors);
  }
  EXPECT_TRUE(data.ComputeModel(nullptr));
  std::vector<double> differences;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec p = data.GetBasTrackRec(k);
    double surface = 0;
    bool surveyed = false;
    EXPECT_TRUE(data.FModel->CalculateValueForAlgorithm(p.x, p.y, surface));
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    differences.push_back(surface - LakeDepthAtDegrees(r.Longitudegrx, r.Latitudegry, surveyed));
  }
  fit.surfaceRms = RmsWithoutMean(differences);
  return fit;
}

struct TRecoveryCase {
  const char* name;
  double offsetsRms;
  double tide;
  bool levelCurve;
  double tolerance;
};

class OffsetsRecovery : public ::testing::TestWithParam<TRecoveryCase> {};

// 40 tracks of 200,000 soundings, with the depth noise of the generator (0.05
// m), on a 10 m grid: the sanitizers' build fits a 3 m grid in minutes, and
// bench/offsets_report gives the same figures for it.
TEST_P(OffsetsRecovery, FindsTheGeneratedOffsetsAndTheSurfaceOfASurveyWithout) {
  const TRecoveryCase& c = GetParam();
  TRegistryScope registry;
  TSurveyGenOptions options{200000, 40, 7};
  // The same survey without offsets, fitted once for both cases.
  static const double withoutRms = FitGenerated(options, false, {}).surfaceRms;
  options.TrackOffsetsRms = c.offsetsRms;
  options.TideAmplitude = c.tide;
  TOffsetEstimateOptions estimateOptions;
  estimateOptions.LevelCurve = c.levelCurve;
  const TSurveyFit with = FitGenerated(options, true, estimateOptions);
  ASSERT_FALSE(with.estimate.Stopped);
  for (const TTrackOffset& track : with.estimate.Tracks) EXPECT_EQ(track.State, gosEstimated) << c.name;
  EXPECT_EQ(with.estimate.Level.Times.empty(), !c.levelCurve) << c.name;
  EXPECT_LE(with.offsetsRms, c.tolerance) << c.name;
  if (c.levelCurve) {
    EXPECT_LE(with.levelRms, 0.05) << c.name;
  }
  EXPECT_LE(with.surfaceRms, 1.1 * withoutRms) << c.name << " without offsets " << withoutRms;
}

INSTANTIATE_TEST_SUITE_P(Cases, OffsetsRecovery,
                         ::testing::Values(TRecoveryCase{"offsets", 0.3, 0, false, 0.02},
                                           TRecoveryCase{"offsets_and_tide_with_level_curve", 0.3, 0.5, true, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Estimated corrections and water level applied leave nothing to find: a
// second estimate gives offsets of 0, the same corrections and the same
// level. The reference keeps its correction; a track of five soundings is
// left as it is.
TEST(TrackOffsets, ASecondEstimateFindsNothingLeft) {
  TRegistryScope registry;
  TScanTrackData data;
  TSurveyGenOptions options{20000, 6, 3};
  options.TrackOffsetsRms = 0.3;
  options.TideAmplitude = 0.3;
  AddGeneratedSurvey(data, options);
  const int32_t first = data.FTrackRecs.FCount;
  for (int k = 0; k < 5; ++k) data.FTrackRecs.Add(TOriginalTrackRec{30.1 + 1e-5 * k, 60.1, 9, 0, false});
  data.FTracks.AddElement();
  data.FTracks.FItems[6].Name = "short";
  data.FTracks.FItems[6].begtrackrec = first;
  data.FTracks.FItems[6].lasttrackrec = first + 4;
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelSqureLen = 10;
  std::vector<TTrackCorrection> corrections(7);
  corrections[1].Offset = 0.2;
  corrections[6].Offset = -0.1;
  ApplyTrackCorrections(data, corrections);

  const TOffsetEstimateOptions estimateOptions{true, 1, {}};
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, estimateOptions, nullptr);
  ASSERT_EQ(estimate.Tracks.size(), 7u);
  for (int32_t t = 0; t < 6; ++t) {
    EXPECT_EQ(estimate.Tracks[t].State, t == 1 ? gosReference : gosEstimated) << t;
    EXPECT_GT(estimate.Tracks[t].Crossings, 0) << t;
    corrections[static_cast<size_t>(t)] = estimate.Tracks[t].Correction;
  }
  EXPECT_EQ(estimate.Tracks[1].Offset, 0);
  EXPECT_EQ(estimate.Tracks[1].Correction.Offset, 0.2);
  EXPECT_EQ(estimate.Tracks[6].State, gosTooFewPoints);
  EXPECT_EQ(estimate.Tracks[6].Correction.Offset, -0.1);
  ASSERT_GT(estimate.Level.Times.size(), 2u);
  ApplyOffsetEstimate(data, estimate);

  const TOffsetEstimate again = EstimateTrackOffsets(data, estimateOptions, nullptr);
  for (int32_t t = 0; t < 6; ++t) {
    EXPECT_NEAR(again.Tracks[t].Offset, 0, 1e-9) << t;
    EXPECT_NEAR(again.Tracks[t].Correction.Offset, corrections[static_cast<size_t>(t)].Offset, 1e-9) << t;
    EXPECT_FALSE(again.Tracks[t].Correction.Drifts()) << t;
  }
  ASSERT_EQ(again.Level.Times, estimate.Level.Times);
  for (size_t k = 0; k < again.Level.Levels.size(); ++k) EXPECT_NEAR(again.Level.Levels[k], estimate.Level.Levels[k], 1e-9) << k;
}

}  // namespace

namespace {

enum class TLinesKind {
  Crossing,  // six east-west and six north-south lines over a sloping bottom
  Mower,     // twelve north-south lines 30 m apart, then three east-west ones across them
  Bowl,      // a round bowl sounded by 7 + 7 crossing lines, its shore as soundings of depth 0 in no track
};

struct TGaugeCase {
  const char* name;
  TLinesKind kind;
  bool levelCurve;     // with a tide planted, found with the level curve
  bool withReference;  // the track of the middle line as the reference
};

// A survey of straight lines run one after another, each the other way
// from the one before, in six hours; each track with an offset of its own
// and, with `tide`, a tide that rises 0.5 m over the six hours.
struct TPlantedLines {
  TScanTrackData data;
  std::map<std::string, double> planted;  // by track name
  std::vector<double> truth;              // the bottom under each sounding
  std::string middle;                     // the track that ran the middle line
  double tideAt(double time) const { return 0.25 * (1 - std::cos(M_PI * (time - CEight) / (6 * 3600))); }
};

void PlantLines(TPlantedLines& survey, TLinesKind kind, bool tide, size_t perTrack, bool reversed) {
  TScanTrackData& data = survey.data;
  constexpr double radius = 300;
  std::vector<TSurveyLine> lines;
  std::function<double(double, double)> bottom = [](double x, double y) { return 5 + 0.02 * x + 0.001 * y; };
  if (kind == TLinesKind::Crossing) {
    for (int l = 0; l < 6; ++l) {
      const double a = l % 2 ? 360 : 0, b = 360 - a;
      lines.push_back({a, 60.0 * l + 30, b, 60.0 * l + 30});
      lines.push_back({60.0 * l + 30, a, 60.0 * l + 30, b});
    }
  } else if (kind == TLinesKind::Mower) {
    for (int l = 0; l < 12; ++l) lines.push_back({30.0 * l + 15, l % 2 ? 360.0 : 0.0, 30.0 * l + 15, l % 2 ? 0.0 : 360.0});
    for (int l = 0; l < 3; ++l) lines.push_back({0, 120.0 * l + 60, 360, 120.0 * l + 60});
  } else {
    for (int k = 0; k < 200; ++k) {
      const double angle = 2 * M_PI * k / 200;
      const double x = radius * std::cos(angle), y = radius * std::sin(angle);
      data.FTrackRecs.Add(TOriginalTrackRec{30 + x / (std::cos(60 * M_PI / 180) * CLongLatMetersInGr), 60 - y / CLongLatMetersInGr,
                                            0, 0, false});
      survey.truth.push_back(0);
    }
    for (int k = -3; k <= 3; ++k) {
      const double o = 75.0 * k, half = (k % 2 ? 1 : -1) * (std::sqrt(radius * radius - o * o) - 5);
      lines.push_back({o, -half, o, half});
      lines.push_back({-half, o, half, o});
    }
    bottom = [](double x, double y) { return 8 * (1 - (x * x + y * y) / (radius * radius)); };
  }
  // Run in the order above at the speed that takes six hours.
  double length = 0;
  std::vector<double> starts;
  for (const TSurveyLine& line : lines) {
    starts.push_back(length);
    length += std::hypot(line.X1 - line.X0, line.Y1 - line.Y0);
  }
  const double speed = length / (6 * 3600);
  // Each track is an outing of `perTrack` lines in the order run; the
  // tracks are filed in that order or reversed.
  std::vector<std::vector<size_t>> outings;
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l % perTrack == 0) outings.emplace_back();
    outings.back().push_back(l);
  }
  if (reversed) std::reverse(outings.begin(), outings.end());
  for (const std::vector<size_t>& outing : outings) {
    const int32_t first = data.FTrackRecs.FCount;
    std::vector<TSurveyLine> run;
    for (const size_t l : outing) run.push_back(lines[l]);
    AddLineSurvey(data, run, 2, bottom);
    // One track for the outing, named and offset by its first line.
    data.FTracks.SetCount(data.FTracks.FCount - static_cast<int32_t>(run.size()));
    data.FTracks.AddElement();
    TTrack& track = data.FTracks.FItems[data.FTracks.FCount - 1];
    track = TTrack{};
    track.begtrackrec = first;
    track.lasttrackrec = data.FTrackRecs.FCount - 1;
    track.Name = std::to_string(std::lround(run[0].X0)) + "," + std::to_string(std::lround(run[0].Y0));
    const double offset = 0.05 * ((std::lround(run[0].X0 + 3 * run[0].Y0) % 7 + 7) % 7) - 0.15;
    survey.planted[track.Name] = offset;
    if (std::find(outing.begin(), outing.end(), lines.size() / 2) != outing.end()) survey.middle = track.Name;
    int32_t k = first;
    for (size_t i = 0; i < run.size(); ++i) {
      const TBasicTrackRec start = data.GetBasTrackRec(k);
      const int n = std::max(1, static_cast<int>(std::round(std::hypot(run[i].X1 - run[i].X0, run[i].Y1 - run[i].Y0) / 2)));
      for (int step = 0; step <= n; ++step, ++k) {
        const TBasicTrackRec p = data.GetBasTrackRec(k);
        survey.truth.push_back(data.FTrackRecs.FItems[k].Depthm);
        const double time = CEight + (starts[outing[i]] + std::hypot(p.x - start.x, p.y - start.y)) / speed;
        data.FTrackRecExtras[static_cast<size_t>(k)].Time = time;
        data.FTrackRecs.FItems[k].Depthm += offset + (tide ? survey.tideAt(time) : 0);
      }
    }
  }
  ASSERT_EQ(static_cast<int32_t>(survey.truth.size()), data.FTrackRecs.FCount);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelSqureLen = 10;
}

double RmsAgainstTruth(const TPlantedLines& survey) {
  std::vector<double> errors;
  for (int32_t k = 0; k < survey.data.FTrackRecs.FCount; ++k)
    errors.push_back(survey.data.FTrackRecs.FItems[k].Depthm - survey.truth[static_cast<size_t>(k)]);
  return RmsWithoutMean(errors);
}

struct TGaugeResult {
  std::map<std::string, double> errors;  // estimated offset − planted, by track name
  std::vector<double> levels;            // the level found at the knots
};

// Estimates and applies the offsets (and the level), and checks what holds
// for every order: all lines estimated, depths no further from the bottom,
// the tide found.
TGaugeResult EstimatePlanted(const TGaugeCase& c, bool reversed) {
  TPlantedLines survey;
  // With the level the lines are run three to an outing: crossings of two
  // outings at many different times tell the level from the offsets.
  PlantLines(survey, c.kind, c.levelCurve, c.levelCurve ? 3 : 1, reversed);
  TScanTrackData& data = survey.data;
  TOffsetEstimateOptions options;
  options.LevelCurve = c.levelCurve;
  for (int32_t t = 0; t < data.FTracks.FCount && c.withReference; ++t)
    if (data.FTracks.FItems[t].Name == survey.middle) options.ReferenceTrack = t;
  EXPECT_TRUE(!c.withReference || options.ReferenceTrack >= 0) << c.name;
  const double before = RmsAgainstTruth(survey);
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, options, nullptr);
  TGaugeResult result;
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const std::string& name = data.FTracks.FItems[t].Name;
    EXPECT_NE(estimate.Tracks[t].State, gosNoOverlap) << c.name << " " << name;
    EXPECT_GE(estimate.Tracks[t].Crossings, 3) << c.name << " " << name;
    result.errors[name] = estimate.Tracks[t].Offset - survey.planted[name];
  }
  result.levels = estimate.Level.Levels;
  EXPECT_EQ(estimate.Level.Times.empty(), !c.levelCurve) << c.name;
  if (c.levelCurve) {
    std::vector<double> errors;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const double time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
      double level = 0;
      if (estimate.Level.LevelAt(time, level)) errors.push_back(level - survey.tideAt(time));
    }
    EXPECT_LE(RmsWithoutMean(errors), 0.05) << c.name;
  }
  ApplyOffsetEstimate(data, estimate);
  EXPECT_LE(RmsAgainstTruth(survey), before) << c.name;
  return result;
}

class TrackOffsetsGauge : public ::testing::TestWithParam<TGaugeCase> {};

// The offsets come out as planted up to one constant, whatever the order of
// the lines. In the bowl the shore carries no offset, so it must not fix the
// lines' level.
TEST_P(TrackOffsetsGauge, OffsetsAsPlantedWhateverTheOrder) {
  const TGaugeCase& c = GetParam();
  TRegistryScope registry;
  const TGaugeResult found = EstimatePlanted(c, false);
  double mean = 0;
  for (const auto& [name, error] : found.errors) mean += error / static_cast<double>(found.errors.size());
  for (const auto& [name, error] : found.errors) EXPECT_NEAR(error, mean, 0.03) << c.name << " " << name;

  const TGaugeResult reversed = EstimatePlanted(c, true);
  ASSERT_EQ(reversed.errors.size(), found.errors.size());
  for (const auto& [name, error] : found.errors) EXPECT_NEAR(reversed.errors.at(name), error, 1e-6) << c.name << " " << name;
  ASSERT_EQ(reversed.levels.size(), found.levels.size());
  for (size_t k = 0; k < found.levels.size(); ++k) EXPECT_NEAR(reversed.levels[k], found.levels[k], 1e-6) << c.name << " " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackOffsetsGauge,
    ::testing::Values(TGaugeCase{"crossing", TLinesKind::Crossing, false, false},
                      TGaugeCase{"crossing_reference", TLinesKind::Crossing, false, true},
                      TGaugeCase{"crossing_level", TLinesKind::Crossing, true, false},
                      TGaugeCase{"crossing_level_reference", TLinesKind::Crossing, true, true},
                      TGaugeCase{"mower", TLinesKind::Mower, false, false},
                      TGaugeCase{"mower_reference", TLinesKind::Mower, false, true},
                      TGaugeCase{"mower_level", TLinesKind::Mower, true, false},
                      TGaugeCase{"mower_level_reference", TLinesKind::Mower, true, true},
                      TGaugeCase{"bowl", TLinesKind::Bowl, false, false},
                      TGaugeCase{"bowl_reference", TLinesKind::Bowl, false, true},
                      TGaugeCase{"bowl_level", TLinesKind::Bowl, true, false},
                      TGaugeCase{"bowl_level_reference", TLinesKind::Bowl, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Twelve lines, six east-west and six north-south, over a bottom that
// slopes 2 m per 100 m eastwards, each run at a steady 2 m/s on a morning of
// its own; one line drifts by +1 m/h. Along a straight line run at a steady
// speed a changing level is a slope, but where the lines cross both see one
// bottom: the level found stays within the planted drift, no line gets an
// offset beyond it, and the corrected depths lie no further from the bottom
// than before.
TEST(TrackOffsets, TheLevelCurveTakesUpNoSlope) {
  TRegistryScope registry;
  TScanTrackData data;
  std::vector<TSurveyLine> lines;
  for (int l = 0; l < 6; ++l) {
    lines.push_back({0, 60.0 * l + 30, 360, 60.0 * l + 30});
    lines.push_back({60.0 * l + 30, 0, 60.0 * l + 30, 360});
  }
  const auto bottom = [](double x, double y) { return 5 + 0.02 * x + 0.001 * y; };
  AddLineSurvey(data, lines, 2, bottom);
  constexpr int32_t CDrifting = 4;
  std::vector<double> truth;
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
      const double time = CEight + 86400.0 * t + (k - track.begtrackrec);
      data.FTrackRecExtras[static_cast<size_t>(k)].Time = time;
      truth.push_back(data.FTrackRecs.FItems[k].Depthm);
      if (t == CDrifting) data.FTrackRecs.FItems[k].Depthm += static_cast<float>((k - track.begtrackrec) / 3600.0);
    }
  }
  data.DetermineCurRangesAndAveVals();
  const auto rms = [&] {
    double sum = 0;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const double e = data.FTrackRecs.FItems[k].Depthm - truth[static_cast<size_t>(k)];
      sum += e * e;
    }
    return std::sqrt(sum / data.FTrackRecs.FCount);
  };
  const double before = rms();

  TOffsetEstimateOptions options;
  options.LevelCurve = true;
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, options, nullptr);
  ASSERT_FALSE(estimate.Stopped);
  ASSERT_FALSE(estimate.Level.Times.empty());
  for (const double level : estimate.Level.Levels) EXPECT_LE(std::fabs(level), 0.05);
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrackOffset& track = estimate.Tracks[static_cast<size_t>(t)];
    ASSERT_EQ(track.State, gosEstimated) << t;
    EXPECT_LE(std::fabs(track.Offset), 0.05) << t;
  }
  ApplyOffsetEstimate(data, estimate);
  EXPECT_LE(rms(), before) << "before " << before;
}

}  // namespace

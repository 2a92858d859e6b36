/*
 * Tests the synthetic lake survey generator and the files written from its tracks. Each test calls
 * GenerateLakeSurvey with options whose first two fields are the total sounding count and the
 * track count. The tests check that soundings stay within a basin centred near 60.1 N, 30.1 E and
 * that depths follow LakeDepthAt or LakeDepthAtDegrees. They also check that the same options give
 * the same survey, and that each writer puts its records where a reader expects them. File tests
 * work inside a TTempDir.
 */
#include "SurveyGenerator_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "GeneralHelpers_u.h"
#include "TestSupport.h"

namespace {

// Flat-earth distance in metres: 110600 m per degree of latitude, with longitude scaled by cos
// 60.1°, which is about 0.4985, giving roughly 55,100 m per degree.
double PlaneDistance(const TGenSounding& a, const TGenSounding& b) {
  const double kx = 110600 * std::cos(60.1 * M_PI / 180);
  return std::hypot((a.Longitude - b.Longitude) * kx, (a.Latitude - b.Latitude) * 110600);
}

TEST(SurveyGenerator, RealisticAndRepeatable) {
  const TSurveyGenOptions options{20000, 8, 3};
  const auto tracks = GenerateLakeSurvey(options);
  ASSERT_EQ(tracks.size(), 8u);
  size_t total = 0, spikes = 0;
  for (const auto& t : tracks) {
    total += t.Soundings.size();
    for (size_t k = 0; k < t.Soundings.size(); ++k) {
      const auto& s = t.Soundings[k];
      // 0.006° of latitude is about 660 m and 0.016° of longitude about 880 m, which bounds every
      // sounding inside the basin.
      EXPECT_NEAR(s.Latitude, 60.1, 0.006);
      EXPECT_NEAR(s.Longitude, 30.1, 0.016);
      EXPECT_GT(s.Longitude, 30.05);  // track files keep only soundings east of 30 E
      EXPECT_GE(s.Depth, 0.3f);
      EXPECT_LE(s.Depth, 25.5f);
      // Local east and north metres from the centre, the frame LakeDepthAt takes.
      const double east = (s.Longitude - 30.1) * 110600 * std::cos(60.1 * M_PI / 180);
      const double north = (s.Latitude - 60.1) * 110600;
      if (s.Depth < LakeDepthAt(east, north) - 0.5) ++spikes;
      if (k > 0) {
        const double d = PlaneDistance(t.Soundings[k - 1], s);
        // A lawnmower track jumps one line over at the bank.
        if (d > 2.0 + 1e-6) {
          // Ordinary steps are at most 2 m; only a turn at the bank may be longer, and it must
          // stay under 600 m.
          EXPECT_LT(d, 600) << t.Name << " " << k;
        }
        EXPECT_GE(d, 0.0);
      }
    }
  }
  EXPECT_EQ(total, 20000u);
  EXPECT_GT(spikes, 40u);
  EXPECT_LT(spikes, 200u);

  // A second run with the same options must match bit for bit, so generation holds no hidden state
  // between calls.
  const auto again = GenerateLakeSurvey(options);
  for (size_t t = 0; t < tracks.size(); ++t)
    for (size_t k = 0; k < tracks[t].Soundings.size(); ++k) {
      ASSERT_EQ(tracks[t].Soundings[k].Latitude, again[t].Soundings[k].Latitude);
      ASSERT_EQ(tracks[t].Soundings[k].Depth, again[t].Soundings[k].Depth);
    }
}

TEST(SurveyGenerator, BasinDepthsSpanTwoToTwentyFive) {
  double lo = 100, hi = -100;
  for (double x = -800; x <= 800; x += 5)
    for (double y = -550; y <= 550; y += 5) {
      lo = std::min(lo, LakeDepthAt(x, y));
      hi = std::max(hi, LakeDepthAt(x, y));
    }
  // The test requires the shallowest depth to be exactly 2.0 within this area.
  EXPECT_EQ(lo, 2.0);
  EXPECT_GT(hi, 20.0);
  EXPECT_LE(hi, 25.0);
}

TEST(SurveyGenerator, AcuFilesHoldTheRecordsAtTheirOffsets) {
  TTempDir dir;
  // 30 soundings over 2 tracks give 15 soundings each; the second track is track_002.
  const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{30, 2, 1});
  WriteAcuFolder(tracks, dir.path().string());
  TMyFileStream stream(dir.file("track_002.acu"), TMyFileStream::TMode::OpenRead);
  // A 64-byte header plus one 32-byte record per sounding, 544 bytes for 15 soundings.
  EXPECT_EQ(stream.Size(), 64 + 32 * 15);
  stream.Seek(52);
  // The header keeps the record count as an int32 at offset 52.
  EXPECT_EQ(hfReadInt32(stream), 15);
  // Record 14 starts at byte 512 and holds latitude and longitude as doubles, then depth as a
  // single; the last 12 bytes are not read.
  stream.Seek(64 + 32 * 14);
  EXPECT_EQ(hfReadDouble(stream), tracks[1].Soundings[14].Latitude);
  EXPECT_EQ(hfReadDouble(stream), tracks[1].Soundings[14].Longitude);
  EXPECT_EQ(hfReadSingle(stream), tracks[1].Soundings[14].Depth);
}

TEST(SurveyGenerator, BottomAtThePointsOfAGridFile) {
  TTempDir dir;
  const std::string grid = dir.file("grid.xyz"), bottom = dir.file("bottom.txt");
  {
    std::ofstream out(grid);
    out << "30.1 60.1 0 0 12.5 1\n";          // the lake's centre
    // A point far outside the lake gets depth 2 and flag 0 appended, and the output drops the
    // carriage return.
    out << "30.0 60.1 -5 0 2 0\r\n";          // kilometres west of the shore
    out << "not a point\n";
    out << "30.1,60.1,12.5\n";                // the grid as the batch writes it now
  }
  WriteBottomAt(grid, bottom);
  std::ifstream in(bottom);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // The unparsable line is still copied through, so input and output keep the same line count.
  ASSERT_EQ(lines.size(), 4u);
  char expected[128];
  // %.17g prints the double so that it reads back as exactly the same value.
  std::snprintf(expected, sizeof expected, "30.1 60.1 0 0 12.5 1 %.17g 1", LakeDepthAt(0, 0));
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[1], "30.0 60.1 -5 0 2 0 2 0");
  EXPECT_EQ(lines[2], "not a point");
  // Comma-separated input gets the depth and the flag appended with commas.
  std::snprintf(expected, sizeof expected, "30.1,60.1,12.5,%.17g,1", LakeDepthAt(0, 0));
  EXPECT_EQ(lines[3], expected);
  // A generated sounding lies in the surveyed part, its depth near the bottom there.
  const TGenSounding s = GenerateLakeSurvey(TSurveyGenOptions{100, 1, 4})[0].Soundings[50];
  bool surveyed = false;
  const double depth = LakeDepthAtDegrees(s.Longitude, s.Latitude, surveyed);
  EXPECT_TRUE(surveyed);
  EXPECT_NEAR(depth, s.Depth, 0.3);
}

// Offsets and a tide change the depths by just that; positions, times and
// everything drawn for the soundings stay.
TEST(SurveyGenerator, OffsetsAndTideChangeOnlyTheDepths) {
  const TSurveyGenOptions plain{20000, 40, 3};
  TSurveyGenOptions shifted = plain;
  shifted.TrackOffsetsRms = 0.3;
  shifted.TideAmplitude = 0.5;
  const auto a = GenerateLakeSurvey(plain), b = GenerateLakeSurvey(shifted);
  double sumSquares = 0, largestTide = 0;
  for (size_t t = 0; t < a.size(); ++t) {
    EXPECT_EQ(a[t].Offset, 0);
    sumSquares += b[t].Offset * b[t].Offset;
    for (size_t k = 0; k < a[t].Soundings.size(); ++k) {
      const TGenSounding &sa = a[t].Soundings[k], &sb = b[t].Soundings[k];
      ASSERT_EQ(sa.Latitude, sb.Latitude);
      ASSERT_EQ(sa.Time, sb.Time);
      const double tide = TideLevelAt(sa.Time, 0.5);
      largestTide = std::max(largestTide, std::fabs(tide));
      // A spike is clamped to the 0.3 m floor, so its difference is not offset plus tide.
      if (sb.Depth == 0.3f) continue;  // a spike, shallower than the least depth kept
      ASSERT_NEAR(sb.Depth - sa.Depth, b[t].Offset + tide, 1e-5) << t << " " << k;
    }
  }
  // The drawn offsets have an RMS within 0.1 of the requested 0.3.
  EXPECT_NEAR(std::sqrt(sumSquares / 40), 0.3, 0.1);
  // The 0.5 m amplitude must be nearly reached at some sounding time, though never exceeded.
  EXPECT_GT(largestTide, 0.35);
  EXPECT_LE(largestTide, 0.5);
}

TEST(SurveyGenerator, TimesFollowTheBoatAndOutingsFollowOneAnother) {
  TSurveyGenOptions options{3000, 3, 2};
  options.BoatSpeed = 1.5;
  const auto tracks = GenerateLakeSurvey(options);
  // The first sounding of the first track is stamped with StartTime.
  EXPECT_EQ(tracks[0].Soundings[0].Time, options.StartTime);
  for (size_t t = 0; t < tracks.size(); ++t) {
    const auto& s = tracks[t].Soundings;
    for (size_t k = 1; k < s.size(); ++k)
      ASSERT_NEAR(s[k].Time - s[k - 1].Time, PlaneDistance(s[k - 1], s[k]) / 1.5, 1e-3) << t << " " << k;
    if (t == 0) continue;
    const double gap = s.front().Time - tracks[t - 1].Soundings.back().Time;
    // Consecutive outings start between 1 and 30 hours after the previous one ends.
    EXPECT_GE(gap, 3600);
    EXPECT_LE(gap, 30 * 3600);
  }
}

TEST(SurveyGenerator, TimedCsvAndTrackOffsetsFiles) {
  TTempDir dir;
  TSurveyGenOptions options{4, 2, 1};
  options.TrackOffsetsRms = 0.3;
  const auto tracks = GenerateLakeSurvey(options);
  WriteTimedCsvFile(tracks, dir.file("timed.csv"));
  WriteTrackOffsets(tracks, dir.file("offsets.csv"));
  std::ifstream timed(dir.file("timed.csv")), offsets(dir.file("offsets.csv"));
  std::string line;
  std::getline(timed, line);
  // getline leaves the carriage return, which shows that the timed CSV ends its lines with CRLF.
  EXPECT_EQ(line, "Time,Latitude,Longitude,Depth(m),Track Name\r");
  std::getline(timed, line);
  char expected[160];
  const TGenSounding& s = tracks[0].Soundings[0];
  // Latitude and longitude are written with 13 decimals and depth with 2.
  std::snprintf(expected, sizeof expected, "2024-06-01T07:00:00.000Z,%.13f,%.13f,%.2f,track_001\r", s.Latitude, s.Longitude,
                static_cast<double>(s.Depth));
  EXPECT_EQ(line, expected);
  std::getline(offsets, line);
  // The offsets file has no carriage return, so its lines end with LF only.
  EXPECT_EQ(line, "Track,Offset(m)");
  std::getline(offsets, line);
  std::snprintf(expected, sizeof expected, "track_001,%.6f", tracks[0].Offset);
  EXPECT_EQ(line, expected);
}

TEST(SurveyGenerator, SpikesAreExtraSoundingsFlaggedByKind) {
  const auto base = GenerateLakeSurvey(TSurveyGenOptions{20000, 8, 3});
  TSurveyGenOptions spikedOptions{20000, 8, 3};
  spikedOptions.SpikesFraction = 0.01;
  const auto spiked = GenerateLakeSurvey(spikedOptions);
  std::map<TGenSpike, int> kinds;
  for (size_t t = 0; t < spiked.size(); ++t) {
    // Without its extra soundings the survey is the same, bit for bit.
    std::vector<TGenSounding> own;
    const auto& soundings = spiked[t].Soundings;
    for (size_t k = 0; k < soundings.size(); ++k) {
      const TGenSounding& s = soundings[k];
      // std::map default-constructs each count at 0, so ++ on a new kind is valid.
      ++kinds[s.Spike];
      bool surveyed = false;
      const double bottom = LakeDepthAtDegrees(s.Longitude, s.Latitude, surveyed);
      switch (s.Spike) {
        case TGenSpike::None:
          EXPECT_NEAR(s.Depth, bottom, 0.3);
          own.push_back(s);
          continue;
        // Fish echoes replace a sounding and stay in the base survey, so they are not extra.
        case TGenSpike::Fish:
          // A fish echo lies above about 0.61 of the bottom depth, plus 0.1 m.
          EXPECT_LT(s.Depth, 0.61 * bottom + 0.1);
          own.push_back(s);
          continue;
        // A double echo reads roughly twice the bottom depth.
        case TGenSpike::DoubleEcho: EXPECT_NEAR(s.Depth / bottom, 2, 0.2); break;
        case TGenSpike::SurfaceClutter: EXPECT_TRUE(s.Depth >= 0.3f && s.Depth <= 1.0f) << s.Depth; break;
        case TGenSpike::RandomDepth: EXPECT_TRUE(s.Depth >= 0.3f && s.Depth <= 50.0f) << s.Depth; break;
      }
      // An extra sounding lies where the sounding before it lies.
      ASSERT_GT(k, 0u);
      EXPECT_EQ(s.Longitude, soundings[k - 1].Longitude);
      EXPECT_EQ(s.Latitude, soundings[k - 1].Latitude);
    }
    // Dropping the extras must leave exactly the unspiked survey, so spikes draw nothing from the
    // shared sequence.
    ASSERT_EQ(own.size(), base[t].Soundings.size());
    for (size_t k = 0; k < own.size(); ++k) {
      ASSERT_EQ(own[k].Longitude, base[t].Soundings[k].Longitude);
      ASSERT_EQ(own[k].Depth, base[t].Soundings[k].Depth);
      ASSERT_EQ(own[k].Spike, base[t].Soundings[k].Spike);
    }
  }
  EXPECT_EQ(kinds[TGenSpike::DoubleEcho] + kinds[TGenSpike::SurfaceClutter] + kinds[TGenSpike::RandomDepth], 200);
  for (const TGenSpike kind : {TGenSpike::DoubleEcho, TGenSpike::SurfaceClutter, TGenSpike::RandomDepth})
    EXPECT_GT(kinds[kind], 40) << static_cast<int>(kind);
  EXPECT_GT(kinds[TGenSpike::Fish], 40);

  // The side file names every flagged sounding by track and index.
  TTempDir dir;
  WriteSpikesFile(spiked, dir.file("spikes.txt"));
  std::ifstream in(dir.file("spikes.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "# track index kind depth bottom");
  int lines = 0;
  std::map<std::string, int> named;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, kind;
    size_t index = 0;
    double depth = 0, bottom = 0;
    ASSERT_TRUE(fields >> name >> index >> kind >> depth >> bottom) << line;
    // Names are "track_" followed by a 1-based number; dropping the 6-character prefix of
    // "track_003" gives index 2.
    const int t = std::stoi(name.substr(6)) - 1;
    ASSERT_LT(index, spiked[static_cast<size_t>(t)].Soundings.size()) << line;
    const TGenSounding& s = spiked[static_cast<size_t>(t)].Soundings[index];
    EXPECT_NE(s.Spike, TGenSpike::None) << line;
    EXPECT_EQ(static_cast<float>(depth), s.Depth) << line;
    ++named[kind];
    ++lines;
  }
  // The side file lists all 200 extras plus every fish echo.
  EXPECT_EQ(lines, 200 + kinds[TGenSpike::Fish]);
  EXPECT_EQ(named["fish"], kinds[TGenSpike::Fish]);
  EXPECT_EQ(named["double"], kinds[TGenSpike::DoubleEcho]);
}

}  // namespace

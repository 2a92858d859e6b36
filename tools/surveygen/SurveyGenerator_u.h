// A deterministic lake survey of our own: a smooth basin 2 to 25 m deep with
// drop-offs and humps, about 1.5 x 1 km near 60.1 N 30.1 E (east of 30 E, where
// track files keep their soundings), crossed by lawnmower and wandering tracks
// with 0.5 to 2 m between soundings, small depth noise and about 0.5 % spikes
// (fish, weed: much shallower), and on request more spikes of the kinds an
// echo sounder gives. Used for the sample survey, the tests and the
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSurveyGenOptions {
  int64_t SoundingsCount = 40000;
  int32_t TracksCount = 20;
  uint64_t Seed = 1;
  // Each track an outing of a boat at this speed; the first starts at
  // StartTime, each next one 1 to 30 hours after the one before ended.
  double BoatSpeed = 2;            // m/s
  double StartTime = 1717225200;   // 2024-06-01T07:00:00Z, seconds since 1970
  // A constant offset per track (the transducer's depth, a lake's level on
  // the day), normal with this RMS, added to its depths.
  double TrackOffsetsRms = 0;
  // The water level of TideLevelAt with this amplitude added to each depth at its time.
  double TideAmplitude = 0;
  // Extra soundings with wrong depths, as a fraction of SoundingsCount: each
  // at the place of a sounding of the survey, right after it in its track. The
  // survey's own soundings stay as they are without them.
  double SpikesFraction = 0;
};

// Why a sounding's depth is wrong.
enum class TGenSpike : uint8_t {
  None,
  Fish,            // of the survey: fish or weed under the boat, 0.2 to 0.6 of the depth
  DoubleEcho,      // about twice the depth
  SurfaceClutter,  // 0.3 to 1 m
  RandomDepth,     // anything from 0.3 to 50 m
};

struct TGenSounding {
  double Longitude;
  double Latitude;
  float Depth;
  double Time;  // seconds since 1970, UTC
  TGenSpike Spike = TGenSpike::None;
};

struct TGenTrack {
  std::string Name;  // "track_001", ...
  double Offset = 0;  // added to its depths
  std::vector<TGenSounding> Soundings;
};

// The same options give the same survey on every machine, bit for bit.
std::vector<TGenTrack> GenerateLakeSurvey(const TSurveyGenOptions& options);

// A passage: soundings evenly along winding tracks of LengthKm in all,
// scattered over a box of WidthKm × HeightKm whose south-west corner lies at
// 60 N 30 E, over a smooth sea bottom 5 to 60 m deep. Most of its rectangle
// is water no boat went over, as on a voyage logged by a plotter.
struct TPassageGenOptions {
  int64_t SoundingsCount = 1000000;
  int32_t TracksCount = 10;
  double LengthKm = 300;
  double WidthKm = 40;
  double HeightKm = 40;
  uint64_t Seed = 1;
  double BoatSpeed = 5;  // m/s
  double StartTime = 1717225200;
};
std::vector<TGenTrack> GeneratePassageSurvey(const TPassageGenOptions& options);
// The passage's noise-free bottom at a point given in metres east and north
// of the box's south-west corner.
double PassageDepthAt(double eastm, double northm);

// The noise-free basin depth in metres at a point given in metres east and
// north of the lake's centre; 2 m at and beyond the shore.
double LakeDepthAt(double eastm, double northm);

// The noise-free depth at a longitude and latitude, and whether the boats of
// the generated survey go there (inside the shore, 20 m off the bank).
double LakeDepthAtDegrees(double longitude, double latitude, bool& surveyed);

// For a text file whose lines begin with a longitude and a latitude, apart by
// blanks or a comma (such as the batch tool's --save-grid file): every line
// followed, in its own separator, by the noise-free depth there and 1 or 0
// for whether it lies in the surveyed part of the lake.
// Lines that do not begin with two numbers are copied with nothing appended.
void WriteBottomAt(const std::string& pointsfile, const std::string& filename);

// A smooth water level in metres at a time (seconds since 1970): a
// semidiurnal and a smaller diurnal tide, within ± amplitude.
double TideLevelAt(double time, double amplitude);

// One "<name>.acu" file per track in `folder` (created when missing).
void WriteAcuFolder(const std::vector<TGenTrack>& tracks, const std::string& folder);
// Every sounding with a wrong depth, one line each: the track's name, the
// sounding's index in its track, the kind (fish, double, clutter, random),
// its depth and the noise-free depth there.
void WriteSpikesFile(const std::vector<TGenTrack>& tracks, const std::string& filename);
// One ".csv" file in the loader's format: header, then latitude and longitude
// with 13 decimals, the depth with 2, the quoted track name; CR LF line ends.
void WriteCsvFile(const std::vector<TGenTrack>& tracks, const std::string& filename);
// The soundings with their times: "Time,Latitude,Longitude,Depth(m),Track Name",
// then the time in ISO 8601 (UTC, milliseconds), latitude and longitude with 13
// decimals, the depth with 2 and the track name; CR LF line ends.
void WriteTimedCsvFile(const std::vector<TGenTrack>& tracks, const std::string& filename);
// Each track's offset: "Track,Offset(m)", then one line per track.
void WriteTrackOffsets(const std::vector<TGenTrack>& tracks, const std::string& filename);
// The water level of TideLevelAt every 10 minutes, from an hour before the
// first sounding to an hour after the last: "Time,Level(m)", then the time in
// ISO 8601 and the level with 4 decimals.
void WriteWaterLevelTable(const std::vector<TGenTrack>& tracks, double amplitude, const std::string& filename);

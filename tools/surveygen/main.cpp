// Writes a generated lake survey as a folder of .acu files, one .csv file and
// one .csv file with the soundings' times, or the noise-free bottom at the
// points of a file (each line: longitude, latitude, ...; such as
// lotvane-batch --save-grid writes):
//   lotvane-surveygen [--soundings N] [--tracks T] [--seed S] [--boat-speed M_PER_S]
//                     [--track-offsets RMS] [--tide AMPLITUDE] [--spikes FRACTION]
//                     [--acu-dir DIR] [--csv FILE] [--timed-csv FILE] [--spikes-file FILE]
//   lotvane-surveygen --bottom-at POINTS_FILE --bottom OUT_FILE
// With --passage WxH,LENGTH (kilometres) the survey is a passage instead: the
// soundings along LENGTH km of winding tracks over a box of W × H km.
// With --track-offsets each track's depths get a constant offset, and
// "track_offsets.csv" beside each written survey tells them; with --tide each
// depth gets the water level at its time, and "water_level.csv" beside each
// written survey is the level every 10 minutes. --spikes adds FRACTION × N
// soundings with wrong depths; --spikes-file lists every sounding whose depth
// is wrong, those the survey has anyway too.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "SurveyGenerator_u.h"

namespace {

// A number with "." as decimal point, whatever the locale; 0 for one that does not parse.
double Real(const std::string& text) {
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  TSurveyGenOptions options;
  bool passage = false;
  TPassageGenOptions passageOptions;
  std::string acuDir, csvFile, timedCsvFile, bottomAt, bottomFile, spikesFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "missing value after " << arg << "\n";
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--soundings")
      options.SoundingsCount = std::strtoll(value.c_str(), nullptr, 10);
    else if (arg == "--tracks")
      options.TracksCount = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    else if (arg == "--seed")
      options.Seed = std::strtoull(value.c_str(), nullptr, 10);
    else if (arg == "--boat-speed")
      options.BoatSpeed = Real(value);
    else if (arg == "--track-offsets")
      options.TrackOffsetsRms = Real(value);
    else if (arg == "--tide")
      options.TideAmplitude = Real(value);
    else if (arg == "--timed-csv")
      timedCsvFile = value;
    else if (arg == "--spikes") {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.SpikesFraction);
      if (error != std::errc() || end != value.data() + value.size() ||
          !(options.SpikesFraction >= 0 && options.SpikesFraction <= 1)) {
        std::cerr << "--spikes expects a fraction from 0 to 1, not " << value << "\n";
        return 2;
      }
    } else if (arg == "--spikes-file")
      spikesFile = value;
    else if (arg == "--acu-dir")
      acuDir = value;
    else if (arg == "--csv")
      csvFile = value;
    else if (arg == "--bottom-at")
      bottomAt = value;
    else if (arg == "--bottom")
      bottomFile = value;
    else if (arg == "--passage") {
      const size_t x = value.find('x'), comma = value.find(',');
      passage = x != std::string::npos && comma != std::string::npos && x < comma;
      if (passage) {
        passageOptions.WidthKm = Real(value.substr(0, x));
        passageOptions.HeightKm = Real(value.substr(x + 1, comma - x - 1));
        passageOptions.LengthKm = Real(value.substr(comma + 1));
      }
      if (!passage || !(passageOptions.WidthKm > 0 && passageOptions.HeightKm > 0 && passageOptions.LengthKm > 0)) {
        std::cerr << "--passage expects WxH,LENGTH in kilometres, such as 40x40,300, not " << value << "\n";
        return 2;
      }
    }
    else {
      std::cerr << "unknown option " << arg << "\n";
      return 2;
    }
  }
  if (bottomAt.empty() != bottomFile.empty()) {
    std::cerr << "--bottom-at and --bottom go together\n";
    return 2;
  }
  try {
    if (!bottomAt.empty()) {
      WriteBottomAt(bottomAt, bottomFile);
      return 0;
    }
    passageOptions.SoundingsCount = options.SoundingsCount;
    passageOptions.TracksCount = options.TracksCount;
    passageOptions.Seed = options.Seed;
    const auto tracks = passage ? GeneratePassageSurvey(passageOptions) : GenerateLakeSurvey(options);
    if (!acuDir.empty()) WriteAcuFolder(tracks, acuDir);
    if (!csvFile.empty()) WriteCsvFile(tracks, csvFile);
    if (!timedCsvFile.empty()) WriteTimedCsvFile(tracks, timedCsvFile);
    std::set<std::filesystem::path> folders;
    if (!acuDir.empty()) folders.insert(acuDir);
    for (const std::string& file : {csvFile, timedCsvFile})
      if (!file.empty()) folders.insert(std::filesystem::absolute(file).parent_path());
    for (const auto& folder : folders) {
      if (options.TrackOffsetsRms != 0) WriteTrackOffsets(tracks, (folder / "track_offsets.csv").string());
      if (options.TideAmplitude != 0)
        WriteWaterLevelTable(tracks, options.TideAmplitude, (folder / "water_level.csv").string());
    }
    if (!spikesFile.empty()) WriteSpikesFile(tracks, spikesFile);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

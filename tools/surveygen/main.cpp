// Writes a generated lake survey as a folder of .acu files and one .csv file.
//   lotvane-surveygen [--soundings N] [--tracks T] [--seed S] [--acu-dir DIR] [--csv FILE]
#include <cstdlib>
#include <iostream>
#include <string>

#include "SurveyGenerator_u.h"

int main(int argc, char** argv) {
  TSurveyGenOptions options;
  std::string acuDir, csvFile;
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
    else if (arg == "--acu-dir")
      acuDir = value;
    else if (arg == "--csv")
      csvFile = value;
    else {
      std::cerr << "unknown option " << arg << "\n";
      return 2;
    }
  }
  try {
    const auto tracks = GenerateLakeSurvey(options);
    if (!acuDir.empty()) WriteAcuFolder(tracks, acuDir);
    if (!csvFile.empty()) WriteCsvFile(tracks, csvFile);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

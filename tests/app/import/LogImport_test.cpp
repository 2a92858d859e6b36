#include <cstdio>
#include <filesystem>

#include "ImportTestSupport.h"

namespace {

const char* const CNmea = "$GPGGA,100000.00,6030.0000,N,03015.0000,E,1,08,0.9,10.0,M,16.0,M,,\r\n$SDDPT,10.0,0.0\r\n";
const char* const CGpx =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><trkseg><trkpt lat=\"60\" lon=\"30\"><depth>4</depth>"
    "</trkpt></trkseg></trk></gpx>\n";
const char* const CDelimited = "60.1,30.2,5.5\n60.2,30.3,6.0\n";

// The start of an .sl2 log: its header and one frame of 144 bytes at 8.
std::string Sl2Bytes() {
  std::string bytes(8 + 144, '\0');
  bytes[0] = 2;
  bytes[8] = 8;
  bytes[8 + 28] = static_cast<char>(144);
  const int32_t x = 3340000, y = 8400000;
  const float feet = 10;
  std::memcpy(&bytes[8 + 64], &feet, 4);
  std::memcpy(&bytes[8 + 108], &x, 4);
  std::memcpy(&bytes[8 + 112], &y, 4);
  return bytes;
}

using LogImportTest = ImportTest;

TEST_F(LogImportTest, FormatByContentTheExtensionOnlyAHint) {
  struct Case {
    const char* file;
    std::string bytes;
    TLogFormat format;
  };
  std::string damagedSl2 = Sl2Bytes();
  damagedSl2[8] = 0;  // the first frame's own offset is lost
  const Case cases[] = {
      {"nmea.csv", CNmea, lfNmea},
      {"track.txt", CGpx, lfGpx},
      {"log.dat", Sl2Bytes(), lfSl2},
      {"damaged.sl2", damagedSl2, lfSl2},
      {"damaged.dat", damagedSl2, lfUnknown},
      {"points.gpx", CDelimited, lfDelimited},
      {"README.txt", "This folder holds the logs of the\nsurvey of the lake, in June.\n", lfUnknown},
      {"empty.csv", "", lfUnknown},
      {"header.csv", "Latitude;Longitude;Depth\n", lfDelimited},
      {"track.acu", std::string(64, '\0') + "\x01\x02", lfUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectLogFormat(Write(c.file, c.bytes)), c.format) << c.file;
  EXPECT_THROW(DetectLogFormat(dir.file("missing.nmea")), EFOpenError);
}

TEST_F(LogImportTest, AppendsAfterTheSurveyAndReportsEveryFile) {
  const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{60, 2, 3});
  WriteAcuFolder(tracks, dir.file("acu"));
  data.LoadFromFilesACU({dir.file("acu/track_001.acu"), dir.file("acu/track_002.acu")});
  data.FReliabilityCalculted = true;
  const int32_t before = data.FTrackRecs.FCount;
  ASSERT_EQ(data.FTracks.FCount, 2);

  const std::string missing = dir.file("missing.nmea");
  const std::string unknown = Write("notes.txt", "nothing to see here\n");
  const std::string nmea = Write("sounder.nmea", CNmea);
  const std::string delimited = Write("export.csv", CDelimited);
  const TLogImportResult result = ImportLogFiles(data, {missing, nmea, unknown, delimited}, TLogImportOptions{});
  EXPECT_FALSE(result.Stopped);
  ASSERT_EQ(result.Files.size(), 4u);
  EXPECT_EQ(result.Files[0].ErrorText.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << result.Files[0].ErrorText;
  EXPECT_THROW(std::rethrow_exception(result.Files[0].Error), EFOpenError);
  EXPECT_EQ(result.Files[2].ErrorText, "Unknown log format: " + unknown);
  EXPECT_THROW(std::rethrow_exception(result.Files[2].Error), ELogFormatError);
  EXPECT_EQ(result.Files[1].Format, lfNmea);
  EXPECT_EQ(result.Files[1].SoundingsKept, 1);
  EXPECT_FALSE(result.Files[1].Error);
  EXPECT_EQ(result.Files[3].SoundingsKept, 2);

  ASSERT_EQ(data.FTracks.FCount, 4);
  const TTrack& fromNmea = data.FTracks.FItems[2];
  const TTrack& fromCsv = data.FTracks.FItems[3];
  EXPECT_EQ(fromNmea.Name, "sounder.nmea");
  EXPECT_EQ(fromNmea.FileName, nmea);
  EXPECT_EQ(fromCsv.Name, "export.csv");
  EXPECT_EQ(fromNmea.begtrackrec, before);
  EXPECT_EQ(fromCsv.begtrackrec, before + 1);
  EXPECT_EQ(fromCsv.lasttrackrec, before + 2);
  ASSERT_EQ(data.FTrackRecs.FCount, before + 3);
  ASSERT_EQ(data.FTrackRecExtras.size(), static_cast<size_t>(before + 3));
  for (int32_t k = before; k < data.FTrackRecs.FCount; ++k) EXPECT_FALSE(data.FTrackRecs.FItems[k].Selected);
  EXPECT_TRUE(std::isnan(data.FTrackRecExtras[0].Time));
  EXPECT_EQ(data.FTrackRecs.FItems[before].Depthm, 10.0);
  EXPECT_TRUE(data.FHasData);
  EXPECT_FALSE(data.FReliabilityCalculted);
}

TEST_F(LogImportTest, FilesThatAllFailLeaveTheSurveysFlags) {
  const TLogImportResult result = ImportLogFiles(data, {dir.file("missing.gpx")}, TLogImportOptions{});
  ASSERT_EQ(result.Files.size(), 1u);
  EXPECT_FALSE(result.Files[0].ErrorText.empty());
  EXPECT_FALSE(data.FHasData);
  EXPECT_EQ(data.FTracks.FCount, 0);
}

TEST_F(LogImportTest, AStoppedImportAppendsNothing) {
  data.LoadFromFileCSV(Write("survey.csv", "Latitude,Longitude,Depth(m),\"Track Name\"\n60.1,30.2,5.5,\"T\"\n"));
  data.FHasData = false;  // marks that a stopped import leaves the flags alone
  const std::vector<std::string> files = {Write("a.nmea", CNmea), Write("b.csv", CDelimited), Write("c.gpx", CGpx)};
  for (int stopAt = 1; stopAt <= 3; ++stopAt) {
    int calls = 0;
    std::vector<double> percents;
    const TLogImportResult result = ImportLogFiles(data, files, TLogImportOptions{}, [&](double percent) {
      percents.push_back(percent);
      return ++calls == stopAt;
    });
    EXPECT_TRUE(result.Stopped) << stopAt;
    EXPECT_TRUE(result.Files.empty()) << stopAt;
    EXPECT_EQ(data.FTrackRecs.FCount, 1) << stopAt;
    EXPECT_EQ(data.FTracks.FCount, 1) << stopAt;
    EXPECT_EQ(data.FTrackRecExtras.size(), 1u) << stopAt;
    EXPECT_FALSE(data.FHasData) << stopAt;
    ASSERT_EQ(percents.size(), static_cast<size_t>(stopAt));
    EXPECT_EQ(percents[0], 0);
  }
  // Not stopped: the same files load, and the percentages rise to the last file's start.
  std::vector<double> percents;
  const TLogImportResult result = ImportLogFiles(data, files, TLogImportOptions{}, [&](double percent) {
    percents.push_back(percent);
    return false;
  });
  EXPECT_FALSE(result.Stopped);
  EXPECT_EQ(data.FTracks.FCount, 4);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.back(), 100);
}

TEST_F(LogImportTest, PreviewOfDelimitedText) {
  const TLogPreview headerless = PreviewLogFile(Write("a.csv", "60.1;30.2;5,5;x\n\n60.2;30.3;6,0;y\n"));
  EXPECT_EQ(headerless.Format, lfDelimited);
  EXPECT_FALSE(headerless.Layout.HasHeader);
  EXPECT_EQ(headerless.Layout.Separator, ';');
  const std::vector<std::vector<std::string>> rows = {{"60.1", "30.2", "5,5", "x"}, {"60.2", "30.3", "6,0", "y"}};
  EXPECT_EQ(headerless.Rows, rows);

  const TLogPreview unrecognised = PreviewLogFile(Write("b.txt", "Breite\tLaenge\tTiefe\n60.1\t30.2\t5.5\n"));
  EXPECT_TRUE(unrecognised.Layout.HasHeader);
  EXPECT_FALSE(unrecognised.Layout.HeaderRecognised);
  EXPECT_EQ(unrecognised.Rows.size(), 2u);
  EXPECT_EQ(unrecognised.Rows[0][2], "Tiefe");

  const TLogPreview recognised = PreviewLogFile(Write("c.csv", "\"Depth, ft\",Lat,Lon\n16.4,60.1,30.2\n"));
  EXPECT_TRUE(recognised.Layout.HeaderRecognised);
  EXPECT_EQ(recognised.Layout.Depth, 0);
  EXPECT_EQ(recognised.Layout.Latitude, 1);
  EXPECT_EQ(recognised.Layout.Unit, duFeet);

  const TLogPreview nmea = PreviewLogFile(Write("d.log", CNmea));
  EXPECT_EQ(nmea.Format, lfNmea);
  EXPECT_TRUE(nmea.Rows.empty());
}

TEST_F(LogImportTest, LogFilesOfAFolder) {
  std::filesystem::create_directories(dir.file("logs/sub"));
  Write("logs/b.csv", CDelimited);
  Write("logs/a.sl2", Sl2Bytes());
  Write("logs/c.gpx", CGpx);
  Write("logs/notes.txt", "just words here\n");
  Write("logs/track.acu", std::string(64, '\0'));
  Write("logs/sub/d.nmea", CNmea);
  // The program's own saved soundings, whatever the file's name: read as a
  // log beside the logs they came from, they would give every sounding twice.
  data.LoadFromFileCSV(Write("in.csv", "Latitude,Longitude,Depth(m),\"Track Name\"\n60.1,30.2,5.5,\"T\"\n"));
  // One copied with LF line ends; one with a column more is another program's.
  data.SaveTracksToCsv(dir.file("logs/survey.csv"));
  data.SaveTracksToCsv(dir.file("logs/saved.txt"));
  Write("logs/copied.csv", "Latitude,Longitude,Depth(m),\"Track Name\"\n60.1,30.2,5.50,\"T\"\n");
  Write("logs/timed.csv", "Latitude,Longitude,Depth(m),\"Track Name\",Time\n60.1,30.2,5.50,\"T\",1685613600\n");
  const TLogFolder folder = LogFilesInFolder(dir.file("logs"));
  const std::vector<std::string> expected = {dir.file("logs/a.sl2"), dir.file("logs/b.csv"), dir.file("logs/c.gpx"),
                                             dir.file("logs/timed.csv")};
  EXPECT_EQ(folder.Logs, expected);
  const std::vector<std::string> saved = {dir.file("logs/copied.csv"), dir.file("logs/saved.txt"),
                                          dir.file("logs/survey.csv")};
  EXPECT_EQ(folder.SavedCsv, saved);
  EXPECT_THROW(LogFilesInFolder(dir.file("none")), EFOpenError);
}

// Soundings the survey holds already, from a load before the import or a
// file before in it, are left out and counted; a file never meets itself.
struct TKnownCase {
  const char* Name;
  std::vector<std::string> Before;  // imported first, one import
  std::vector<std::string> Files;   // then these, one import
  int64_t Kept, Duplicates;         // of the second import
};

// Soundings along a line, the i-th at 60.1 + 1e-4 i N, 30.2 + 2e-4 i E and
// 5 + 0.1 i m, `shift` + i seconds after 10:00 on 2023-06-01.
std::string Place(int i) { return std::to_string(60.1 + 1e-4 * i) + "," + std::to_string(30.2 + 2e-4 * i); }
std::string DepthAt(int i) { return std::to_string(5 + 0.1 * i); }

std::string Gpx(int first, int count, int shift = 0) {
  std::string text = "<gpx><trk><trkseg>\n";
  for (int i = first; i < first + count; ++i) {
    const std::string place = Place(i);
    const size_t comma = place.find(',');
    const int seconds = 36000 + shift + i;
    char time[32];
    std::snprintf(time, sizeof time, "2023-06-01T%02d:%02d:%02dZ", seconds / 3600, seconds / 60 % 60, seconds % 60);
    text += "<trkpt lat=\"" + place.substr(0, comma) + "\" lon=\"" + place.substr(comma + 1) + "\"><time>" + time +
            "</time><depth>" + DepthAt(i) + "</depth></trkpt>\n";
  }
  return text + "</trkseg></trk></gpx>\n";
}

// The same without times; `changed`: the one sounding with another depth.
std::string Rows(int first, int count, int changed = -1) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += Place(i) + "," + (i == changed ? "9.99" : DepthAt(i)) + "\n";
  return text;
}
std::string Delimited(const std::string& rows) { return "Latitude,Longitude,Depth\n" + rows; }

TEST_F(LogImportTest, SoundingsAlreadyInTheSurveyAreLeftOut) {
  const std::vector<TKnownCase> cases = {
      {"a log imported again", {Gpx(0, 20)}, {Gpx(0, 20)}, 0, 20},
      {"a log read twice in one import", {}, {Gpx(0, 20), Gpx(0, 20)}, 20, 20},
      {"a day's log inside the next day's", {Gpx(0, 20)}, {Gpx(10, 30)}, 20, 10},
      {"one sounding again at its time", {Gpx(0, 20)}, {Gpx(5, 1)}, 0, 1},
      {"the same places and depths an hour on, two in a row", {Gpx(0, 20)}, {Gpx(0, 2, 3600)}, 2, 0},
      {"a whole run an hour on: a clock set otherwise", {Gpx(0, 20)}, {Gpx(0, 20, 3600)}, 0, 20},
      {"timed soundings read back as text without times", {Gpx(0, 20)}, {Delimited(Rows(0, 20))}, 0, 20},
      {"a log that repeats itself", {}, {Delimited(Rows(0, 5) + Rows(0, 5))}, 10, 0},
      {"text without times inside a longer text", {Delimited(Rows(0, 10))}, {Delimited(Rows(0, 25))}, 15, 10},
      {"text without times: two in a row are no run", {Delimited(Rows(0, 10))}, {Delimited(Rows(3, 2))}, 2, 0},
      {"text without times: a changed depth is kept alone", {Delimited(Rows(0, 10))}, {Delimited(Rows(0, 10, 5))}, 1, 9},
  };
  for (const TKnownCase& c : cases) {
    TScanTrackData survey;
    std::vector<std::string> before, files;
    const auto written = [&](const std::vector<std::string>& texts, std::vector<std::string>& names) {
      for (const std::string& text : texts)
        names.push_back(Write("f" + std::to_string(names.size() + before.size() + 1) + (text[0] == '<' ? ".gpx" : ".csv"), text));
    };
    written(c.Before, before);
    written(c.Files, files);
    ImportLogFiles(survey, before, TLogImportOptions{});
    const int32_t held = survey.FTrackRecs.FCount;
    const TLogImportResult result = ImportLogFiles(survey, files, TLogImportOptions{});
    int64_t kept = 0, duplicates = 0;
    for (const TLogImportReport& report : result.Files) {
      EXPECT_EQ(report.ErrorText, "") << c.Name;
      kept += report.SoundingsKept;
      duplicates += report.Skipped.Duplicates;
    }
    EXPECT_EQ(kept, c.Kept) << c.Name;
    EXPECT_EQ(duplicates, c.Duplicates) << c.Name;
    EXPECT_EQ(survey.FTrackRecs.FCount, held + kept) << c.Name;
    EXPECT_EQ(survey.FTrackRecExtras.size(), static_cast<size_t>(held + kept)) << c.Name;
  }
}

// A log, and the program's own .csv saved from it read back: the .csv's
// positions and depths (to a centimetre, corrected as the survey holds them),
// without times, are a run of the log's. A file that gives nothing new leaves
// no track, and the times of a file that keeps a part are those of that part.
TEST_F(LogImportTest, TheProgramsOwnCsvReadBackGivesNothingNew) {
  const auto written = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{300, 3, 7}), 1685613600);
  WriteGpxLog(dir.file("trip.gpx"), written);
  ImportLogFiles(data, {dir.file("trip.gpx")}, TLogImportOptions{});
  ASSERT_EQ(data.FTrackRecs.FCount, 300);
  // The track's depths corrected by 0.5 m, as an estimate of its offset leaves them: the
  // .csv has the corrected depths, a log read again those of its file.
  data.FTracks.FItems[0].Correction.Offset = 0.5;
  for (int32_t k = 0; k < 300; ++k) data.FTrackRecs.FItems[k].Depthm += 0.5;
  data.SaveTracksToCsv(dir.file("saved.csv"));
  // The last 50 soundings again, then 50 more an hour later and 1 km north.
  std::vector<TLogSounding> partly(written.begin() + 250, written.end());
  for (size_t k = 0; k < 50; ++k) {
    TLogSounding s = written[k];
    s.Latitude += 0.01;
    s.Time += 3600;
    partly.push_back(s);
  }
  WriteGpxLog(dir.file("partly.gpx"), partly);

  const TLogImportResult result = ImportLogFiles(data, {dir.file("saved.csv"), dir.file("partly.gpx")}, TLogImportOptions{});
  ASSERT_EQ(result.Files.size(), 2u);
  EXPECT_EQ(result.Files[0].SoundingsKept, 0);
  EXPECT_EQ(result.Files[0].Skipped.Duplicates, 300);
  EXPECT_EQ(result.Files[0].Tracks, 0);
  EXPECT_EQ(result.Files[1].SoundingsKept, 50);
  EXPECT_EQ(result.Files[1].Skipped.Duplicates, 50);
  // Times as GPX writes them, to a millisecond.
  EXPECT_NEAR(result.Files[1].TimeBegin, written[0].Time + 3600, 1e-3);
  EXPECT_NEAR(result.Files[1].TimeEnd, written[49].Time + 3600, 1e-3);
  ASSERT_EQ(data.FTracks.FCount, 2);
  EXPECT_EQ(data.FTracks.FItems[1].Name, "partly.gpx");
  EXPECT_EQ(data.FTracks.FItems[1].begtrackrec, 300);
  EXPECT_EQ(data.FTracks.FItems[1].lasttrackrec, 349);
  EXPECT_NEAR(data.FTrackRecs.FItems[300].Latitudegry, partly[50].Latitude, 1e-9);
  EXPECT_NEAR(data.FTrackRecExtras[300].Time, partly[50].Time, 1e-3);
}

}  // namespace

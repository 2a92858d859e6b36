/*
 * Tests the import of delimited text logs (CSV, TSV, semicolon, blank-separated and .xyz). Each
 * case writes a file through the fixture's `Write`, imports it with `ImportInto` or `Import`, and
 * compares the soundings, skip counts, guessed columns and tracks with the expected ones. Other
 * tests call the layout detector (`DetectDelimitedLayout`), the preview rows, the shape comparison
 * and the date and clock parsers directly. The last test writes soundings with `WriteDelimitedLog`
 * and reads them back.
 */
#include "ImportTestSupport.h"
#include "LogSource_u.h"
#include "LogText_u.h"

namespace {

using DelimitedLogTest = ImportTest;

// Packs column choices into a `TDelimitedColumns` in the order latitude, longitude, depth, time,
// track. Time and track default to empty strings, the same value the cases use for latitude,
// longitude and depth when the importer should find that column itself.
TDelimitedColumns Columns(const char* latitude, const char* longitude, const char* depth, const char* time = "",
                          const char* track = "") {
  return TDelimitedColumns{latitude, longitude, depth, time, track};
}

// A data logger's lines: date, time, depth, latitude, longitude, speed (to
// four decimals, and jumping), satellites; the third found no bottom.
const char* const CDataLogger =
    "2023-06-01,10:00:00,5.50,60.123456,30.234567,2.1234,8\n"
    "2023-06-01,10:00:01,5.60,60.123478,30.234601,2.3456,8\n"
    "2023-06-01,10:00:02,0.00,60.123501,30.234635,2.2345,9\n"
    "2023-06-01,10:00:03,5.80,60.123523,30.234669,2.4567,9\n";

TEST_F(DelimitedLogTest, SeparatorsHeadersColumnsAndRows) {
  // One import case. The `skipped`, `tracks`, `guessed` and `names` defaults describe a plain
  // file: nothing skipped, one track starting at sounding 0, no guessed columns and no track
  // names.
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    TLogImportOptions options;
    std::vector<TImported> soundings;  // NaN for no time
    TLogSkipCounts skipped = {};
    std::vector<int32_t> tracks = {0};  // the first sounding of each track
    std::string guessed = "";           // the report's guessed columns
    std::vector<std::string> names = {};  // of a file that names its tracks, after the file's
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TLogImportOptions draft;
  // A draft of 0.5 is added to each depth: in the first case, 5.5 becomes 6.0 and 6.0 becomes 6.5.
  draft.Draft = 0.5;
  TLogImportOptions byNumber;
  // Columns given as 1-based numbers: latitude in column 2, longitude in 3, depth in 1.
  byNumber.Columns = Columns("2", "3", "1");
  byNumber.HasDepthUnit = true;
  byNumber.DepthUnit = duFeet;
  TLogImportOptions byName;
  // The header is a;b;c;d. The expected soundings show "C" matching column c and " d " matching
  // column d, so matching by name ignores case and surrounding blanks.
  byName.Columns = Columns("b", "C", " d ");
  TLogImportOptions withTimeAndTrack;
  // Column 1 holds the track (7 and 8 in the given.txt case) and column 5 holds the time in epoch
  // seconds.
  withTimeAndTrack.Columns = Columns("2", "3", "4", "5", "1");
  TLogImportOptions noTime;
  // The time is "0" while the other columns are left empty. The expected times are NaN and the
  // guessed columns become "4,5,3", so the file's own date and time columns are no longer used.
  noTime.Columns = Columns("", "", "", "0");
  TLogImportOptions dateAndTime;
  // A time written "1+2" is the date in column 1 combined with the time of day in column 2. This
  // matches the guessed form "4,5,3,1+2" of the data logger's second case.
  dateAndTime.Columns = Columns("4", "5", "3", "1+2");
  const double t0 = 1685613600;  // 2023-06-01 10:00:00 UTC
  // In the first case the fifth column is in milliseconds: 1685613600000 becomes t0. The two 0,0
  // rows count as NoPosition, and `guessed` "1,2,3,5" lists the 1-based latitude, longitude, depth
  // and time columns. In the track-by-name case the rows of A come first, so the tracks start at
  // soundings 0 and 2. In h.csv: "abc" is Unreadable, an empty latitude is NoPosition, an empty or
  // missing depth is NoDepth, and blank lines count as nothing.
  const Case cases[] = {
      {"a fish finder's export: no header, 0,0 rows without a fix", "sonar.csv",
       "60.1,30.2,5.5,12.3,1685613600000\n0,0,4.0,12.3,1685613600100\n0.0,0.00,4.1,12.3,1685613600200\n"
       "60.2,30.3,6.0,12.1,1685613601000\n",
       draft, {{30.2, 60.1, 6.0, t0}, {30.3, 60.2, 6.5, t0 + 1}}, {.NoPosition = 2}, {0}, "1,2,3,5"},
      {"a data logger: its date and time, latitude and longitude by their steps, a depth of 0 no bottom", "log.csv",
       CDataLogger, {},
       {{30.234567, 60.123456, 5.5, t0}, {30.234601, 60.123478, 5.6, t0 + 1}, {30.234669, 60.123523, 5.8, t0 + 3}},
       {.NoDepth = 1}, {0}, "4,5,3,1+2"},
      {"the data logger's time taken away", "log.csv", CDataLogger, noTime,
       {{30.234567, 60.123456, 5.5, nan}, {30.234601, 60.123478, 5.6, nan}, {30.234669, 60.123523, 5.8, nan}},
       {.NoDepth = 1}, {0}, "4,5,3"},
      {"the data logger's columns given", "log.csv", CDataLogger, dateAndTime,
       {{30.234567, 60.123456, 5.5, t0}, {30.234601, 60.123478, 5.6, t0 + 1}, {30.234669, 60.123523, 5.8, t0 + 3}},
       {.NoDepth = 1}},
      {"longitude, latitude, depth in decimal commas: the longitude beyond 90", "baikal.txt",
       "0;0;4,1\n104,287101;52,021305;5,5\n104,287215;52,021398;5,7\n", {},
       {{104.287101, 52.021305, 5.5, nan}, {104.287215, 52.021398, 5.7, nan}}, {.NoPosition = 1}},
      {"a column of four decimals that jumps (a roll angle) is no position", "roll.txt",
       "-12,6543;104,287101;52,021305;5,5\n8,4321;104,287215;52,021398;5,7\n",
       {}, {{104.287101, 52.021305, 5.5, nan}, {104.287215, 52.021398, 5.7, nan}}},
      {"a time and a track by name: one track per line, in the order of their first rows", "lines.csv",
       "lat,lon,depth,datetime,trk\n60.1,30.2,5.5,2023-06-01T10:00:00Z,A\n60.2,30.3,6,2023-06-01T10:00:01Z,B\n"
       "60.3,30.4,6.5,2023-06-01T10:00:02Z,A\n",
       {}, {{30.2, 60.1, 5.5, t0}, {30.4, 60.3, 6.5, t0 + 2}, {30.3, 60.2, 6, t0 + 1}}, {}, {0, 2}, "", {"A", "B"}},
      {"the track's name as a column of two words", "timed.csv",
       "Time,Latitude,Longitude,Depth(m),Track Name\n2023-06-01T10:00:00Z,60.1,30.2,5.5,A\n"
       "2023-06-01T10:00:01Z,60.2,30.3,6,B\n",
       {}, {{30.2, 60.1, 5.5, t0}, {30.3, 60.2, 6, t0 + 1}}, {}, {0, 1}, "", {"A", "B"}},
      {"a date and a time of day by name, the line's name", "day.csv",
       "Date;Time;Latitude;Longitude;Depth;Line\n01.06.2023;10:00:00,5;60,1;30,2;5,5;L1\n"
       "01.06.2023;10:00:01,5;60,2;30,3;6;L2\n",
       {}, {{30.2, 60.1, 5.5, t0 + 0.5}, {30.3, 60.2, 6, t0 + 1.5}}, {}, {0, 1}, "", {"L1", "L2"}},
      {"a time and a track given by number", "given.txt", "7 60.1 30.2 5.5 1685613600\n8 60.2 30.3 6 1685613601\n",
       withTimeAndTrack, {{30.2, 60.1, 5.5, t0}, {30.3, 60.2, 6, t0 + 1}}, {}, {0, 1}, "", {"7", "8"}},
      {"header in another order, semicolons, decimal commas", "a.csv", "Depth (m);Lon;Lat\r\n5,5;30,2;60,1\r\n", {},
       {{30.2, 60.1, 5.5, nan}}},
      {"other names, feet and a time", "b.txt",
       "Time,lng,latitude,depth_ft\n2023-06-01T10:00:00Z,30.2,60.1,10\n1685613601,30.3,60.2,20\n", {},
       {{30.2, 60.1, 3.048, 1685613600}, {30.3, 60.2, 6.096, 1685613601}}},
      {"the depth's unit as a word of its name: feet", "in_feet.csv", "Latitude,Longitude,Depth_in_Feet\n60.1,30.2,10\n",
       {}, {{30.2, 60.1, 3.048, nan}}},
      {"the depth's unit as a word of its name: ft", "in_ft.csv", "lat;lon;Depth in ft\n60.1;30.2;10\n", {},
       {{30.2, 60.1, 3.048, nan}}},
      {"the depth's unit as a word of its name: fathoms", "in_fm.csv", "lat,lon,DepthFm\n60.1,30.2,2\n", {},
       {{30.2, 60.1, 3.6576, nan}}},
      {"x, y and z in degrees: x the longitude", "xyz.csv", "x,y,z\n30.2,60.1,5.5\n-30.3,-60.2,6\n", {},
       {{30.2, 60.1, 5.5, nan}, {-30.3, -60.2, 6, nan}}},
      {"tabs and decimal commas", "comma.tsv", "lat\tlon\tdepth\n60,1\t30,2\t5,5\n", {}, {{30.2, 60.1, 5.5, nan}}},
      {"blanks and decimal commas", "comma.txt", "60,1 30,2 5,5\n60,2  30,3  6,0\n", {},
       {{30.2, 60.1, 5.5, nan}, {30.3, 60.2, 6.0, nan}}, {}, {0}, "1,2,3"},
      {"tabs and z", "c.tsv", "lat\tlon\tz\n60.1\t30.2\t5.5\n", {}, {{30.2, 60.1, 5.5, nan}}},
      {".xyz without header: x y z", "d.xyz", "30.2 60.1 5.5\n  -30.3   -60.2  6.0  \n", {},
       {{30.2, 60.1, 5.5, nan}, {-30.3, -60.2, 6.0, nan}}},
      {"the project's own .csv form", "own.csv",
       "Latitude,Longitude,Depth(m),\"Track Name\"\r\n60.1000000000000,30.2000000000000,5.50,\"T1\"\r\n"
       "60.2,30.3,6.0,\"T, 2\"\r\n",
       {}, {{30.2, 60.1, 5.5, nan}, {30.3, 60.2, 6.0, nan}}, {}, {0, 1}, "", {"T1", "T, 2"}},
      {"columns by number and the unit given", "e.csv", "5.5,60.1,30.2\n", byNumber, {{30.2, 60.1, 5.5 * 0.3048, nan}}},
      {"columns by name in an unrecognised header", "f.csv", "a;b;c;d\n1;60,1;30,2;5,5\n", byName,
       {{30.2, 60.1, 5.5, nan}}},
      {"an unrecognised header is passed over", "g.csv", "Breite;Laenge;Tiefe\n60,1;30,2;5,5\n", {},
       {{30.2, 60.1, 5.5, nan}}, {}, {0}, "1,2,3"},
      {"rows that are not soundings", "h.csv",
       "lat,lon,depth\n60.1,30.2,5.5\nabc,30.2,5.5\n,30.2,5.5\n60.1,30.2,\n60.1,30.2\n\n   \n60.3,30.4,7\n", {},
       {{30.2, 60.1, 5.5, nan}, {30.4, 60.3, 7, nan}}, {.NoPosition = 1, .NoDepth = 2, .Unreadable = 1}},
  };
  // A fresh `TScanTrackData` for each case keeps soundings and tracks from leaking between cases.
  for (const Case& c : cases) {
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, Write(c.file, c.text), c.options);
    EXPECT_EQ(report.ErrorText, "") << c.name;
    EXPECT_EQ(report.Format, lfDelimited) << c.name;
    const auto got = Soundings(survey);
    // `ASSERT` stops this case before the index loop can run past the shorter vector.
    ASSERT_EQ(got.size(), c.soundings.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].Latitude, c.soundings[k].Latitude, 1e-12) << c.name << " " << k;
      EXPECT_NEAR(got[k].Longitude, c.soundings[k].Longitude, 1e-12) << c.name << " " << k;
      EXPECT_NEAR(got[k].Depth, c.soundings[k].Depth, 1e-12) << c.name << " " << k;
      // NaN never compares equal to itself, so a missing time is checked with `isnan` rather than
      // `EXPECT_EQ`.
      if (std::isnan(c.soundings[k].Time))
        EXPECT_TRUE(std::isnan(got[k].Time)) << c.name << " " << k;
      else
        EXPECT_EQ(got[k].Time, c.soundings[k].Time) << c.name << " " << k;
    }
    EXPECT_EQ(report.Skipped.NoPosition, c.skipped.NoPosition) << c.name;
    EXPECT_EQ(report.Skipped.NoDepth, c.skipped.NoDepth) << c.name;
    EXPECT_EQ(report.Skipped.Unreadable, c.skipped.Unreadable) << c.name;
    EXPECT_EQ(report.GuessedColumns, c.guessed) << c.name;
    // Compares the track count first, so the loop below can index `FItems` up to
    // `c.tracks.size()`.
    ASSERT_EQ(survey.FTracks.FCount, static_cast<int32_t>(c.tracks.size())) << c.name;
    EXPECT_EQ(report.Tracks, survey.FTracks.FCount) << c.name;
    for (size_t t = 0; t < c.tracks.size(); ++t) {
      EXPECT_EQ(survey.FTracks.FItems[t].begtrackrec, c.tracks[t]) << c.name << " track " << t;
      // A track takes the file's name, or "file: name" when the file names its tracks, for example
      // "lines.csv: A".
      EXPECT_EQ(survey.FTracks.FItems[t].Name, c.names.empty() ? std::string(c.file) : c.file + (": " + c.names[t])) << c.name;
    }
  }
}

// A fish finder that logged long without a fix: its columns are told by
// the lines after, and its preview shows lines with a position.
TEST_F(DelimitedLogTest, ColumnsAndPreviewFromTheLinesWithAPosition) {
  std::string text;
  // 5000 rows at 0,0 come before any fix, so detection must look past them to find the columns.
  for (int i = 0; i < 5000; ++i) text += "5.5,0,0,1685613600000\n";
  // For i = 0 this builds "6.0,37.123410,-122.567810,1685613610000", which is the first preview
  // row expected below.
  for (int i = 0; i < 30; ++i)
    text += "6." + std::to_string(i) + ",37.1234" + std::to_string(10 + i) + ",-122.5678" + std::to_string(10 + i) +
            ",16856136" + std::to_string(10 + i) + "000\n";
  TDelimitedLayout layout;
  ASSERT_TRUE(DetectDelimitedLayout(text, ".csv", layout));
  // Layout indices are 0-based: depth is column 0, latitude 1, longitude 2, time 3. A Date of -1
  // means no date column.
  EXPECT_EQ(std::vector<int32_t>({layout.Latitude, layout.Longitude, layout.Depth, layout.Time, layout.Date}),
            std::vector<int32_t>({1, 2, 0, 3, -1}));
  EXPECT_FALSE(layout.Guessed);
  // Asks for 3 preview rows and expects them to come from the rows with a position, not from the
  // 0,0 rows.
  const auto rows = DelimitedPreviewRows(text, layout, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::vector<std::string>({"6.0", "37.123410", "-122.567810", "1685613610000"}));

  TDelimitedLayout noFix;
  // When no row has a fix, the preview falls back to the rows it has: two, fewer than the three
  // asked for.
  ASSERT_TRUE(DetectDelimitedLayout("5.5,0,0\n5.6,0,0\n", ".csv", noFix));
  EXPECT_EQ(DelimitedPreviewRows("5.5,0,0\n5.6,0,0\n", noFix, 3).size(), 2u);
}

// The choice of columns for one file holds for the files of its kind.
TEST_F(DelimitedLogTest, FilesOfOneKind) {
  // `layoutOf` fails the test, rather than aborting it, if detection fails, and still returns the
  // layout.
  const auto layoutOf = [](const char* text) {
    TDelimitedLayout layout;
    EXPECT_TRUE(DetectDelimitedLayout(text, ".csv", layout)) << text;
    return layout;
  };
  const TDelimitedLayout export1 = layoutOf("60.1,30.1,4.5,12.5,1700000000000\n");
  // The same separator and columns count as the same kind, even though this file starts with a 0,0
  // row.
  EXPECT_TRUE(SameDelimitedShape(export1, layoutOf("0,0,0,12.5,1700000000000\n61.1,31.1,5.5,12.5,1700000000100\n")));
  // One column fewer makes a different kind.
  EXPECT_FALSE(SameDelimitedShape(export1, layoutOf("60.1,30.1,4.5,12.5\n")));
  // Semicolons with decimal commas make a different kind, even with the same column count.
  EXPECT_FALSE(SameDelimitedShape(export1, layoutOf("60.1;30.1;4,5;12,5;1700000000000\n")));
  // With headers, a differing column name ("c" against "d") makes a different kind.
  EXPECT_FALSE(SameDelimitedShape(layoutOf("a,b,c\n60.1,30.1,4.5\n"), layoutOf("a,b,d\n60.1,30.1,4.5\n")));
}

TEST_F(DelimitedLogTest, DatesAndTimesOfDay) {
  const double day = 1685577600;  // 2023-06-01
  const struct {
    const char* text;
    bool date;  // else a time of day
    bool valid;
    double seconds;
  } cases[] = {
      {"2023-06-01", true, true, day},       {"2023/06/01", true, true, day},   {"01.06.2023", true, true, day},
      {" 1/6/2023 ", true, true, day},       {"2023.06.01", true, false, 0},    {"06-01-2023", true, false, 0},
      {"2023-13-01", true, false, 0},        {"2023-06-01T10:00", true, false, 0}, {"60.123", true, false, 0},
      {"10:00", false, true, 36000},         {"9:05:30", false, true, 32730},   {"23:59:59.25", false, true, 86399.25},
      {"10:00:00,5", false, true, 36000.5},  {"24:00", false, false, 0},        {"10:0", false, false, 0},
      {"10:00:00.5e3", false, false, 0},     {"10:00:00Z", false, false, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, so any stored value shows up, but seconds are compared only for valid cases.
    double seconds = -1;
    const bool valid = c.date ? ParseLogDate(c.text, seconds) : ParseLogClock(c.text, seconds);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

TEST_F(DelimitedLogTest, XAndYInMetresAreNoLongitudeAndLatitude) {
  TDelimitedLayout layout;
  // The second row's values of 500123.5 and 6700456.2 cannot be degrees. The x,y,z header is then
  // kept as a header but not recognised as longitude and latitude.
  ASSERT_TRUE(DetectDelimitedLayout("x,y,z\n30.2,60.1,5.5\n500123.5,6700456.2,5.5\n", ".csv", layout));
  EXPECT_TRUE(layout.HasHeader);
  EXPECT_FALSE(layout.HeaderRecognised);
}

TEST_F(DelimitedLogTest, ANamedColumnTheHeaderLacksIsTheFilesError) {
  TLogImportOptions options;
  // Names a column the header does not have, so the import is expected to fail for the whole file.
  options.Columns.Depth = "depth_cm";
  const std::string file = Write("named.csv", "lat,lon,depth\n60.1,30.2,5.5\n");
  const TLogImportReport report = Import(file, options);
  EXPECT_EQ(report.ErrorText, "No column \"depth_cm\" in " + file);
  // Nothing is stored when the named column is missing.
  EXPECT_EQ(data.FTrackRecs.FCount, 0);
}

TEST_F(DelimitedLogTest, EachFileWithItsOwnColumnsInOneImport) {
  TLogImportOptions depthFirst;
  depthFirst.Columns = Columns("2", "3", "1");
  TLogImportOptions feet;
  feet.HasDepthUnit = true;
  feet.DepthUnit = duFeet;
  // Each `TLogImportFile` carries its own options: a.txt reads depth first with semicolons and
  // decimal commas, and b.txt converts 10 feet to 3.048 m.
  const std::vector<TLogImportFile> files = {{Write("a.txt", "5.5;60,1;30,2\n"), depthFirst},
                                             {Write("b.txt", "60.1,30.2,10\n"), feet}};
  const TLogImportResult result = ImportLogFiles(data, files);
  ASSERT_EQ(result.Files.size(), 2u);
  const auto got = Soundings();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Latitude, 60.1);
  EXPECT_EQ(got[0].Depth, 5.5);
  EXPECT_EQ(got[1].Latitude, 60.1);
  EXPECT_DOUBLE_EQ(got[1].Depth, 3.048);
}

TEST_F(DelimitedLogTest, LineEndsAndAnOverlongLine) {
  const struct {
    const char* name;
    std::string text;
    int64_t unreadable;
  } cases[] = {
      {"LF", "60.1,30.2,5.5\n60.2,30.3,6\n", 0},
      {"CR LF", "60.1,30.2,5.5\r\n60.2,30.3,6\r\n", 0},
      {"CR only", "60.1,30.2,5.5\r60.2,30.3,6\r", 0},
      {"a byte-order mark, no end after the last line", "\xEF\xBB\xBF" "60.1,30.2,5.5\n60.2,30.3,6", 0},
      {"a line of more than a megabyte",
       "60.1,30.2,5.5\n" + std::string(TLineReader::CMaxLineLength + 10, '7') + "\n60.2,30.3,6\n", 1},
  };
  for (const auto& c : cases) {
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, Write("ends.csv", c.text));
    const auto got = Soundings(survey);
    ASSERT_EQ(got.size(), 2u) << c.name;
    EXPECT_EQ(got[0].Depth, 5.5) << c.name;
    EXPECT_EQ(got[1].Depth, 6) << c.name;
    EXPECT_EQ(report.Skipped.Unreadable, c.unreadable) << c.name;
  }
}

TEST_F(DelimitedLogTest, RoundTripThroughTheWriter) {
  const std::vector<TLogSounding> written = RoundTripSoundings();
  // Without a header the time column is told by its values.
  const struct {
    const char* file;
    char separator;
    bool header;
  } cases[] = {{"trip.csv", ',', true}, {"trip_sc.csv", ';', false}, {"trip.tsv", '\t', true}, {"trip.txt", ' ', false}};
  for (const auto& c : cases) {
    WriteDelimitedLog(dir.file(c.file), written, c.separator, c.header);
    TScanTrackData survey;
    ImportInto(survey, dir.file(c.file));
    // Read-back soundings must match the written ones within the 0.001 tolerances passed here.
    ExpectSameSoundings(Soundings(survey), written, 0.001, 0.001, c.file);
  }
}

}  // namespace

#include "ImportTestSupport.h"
#include "LogSource_u.h"

namespace {

using DelimitedLogTest = ImportTest;

TDelimitedColumns Columns(const char* latitude, const char* longitude, const char* depth) {
  return TDelimitedColumns{latitude, longitude, depth};
}

TEST_F(DelimitedLogTest, SeparatorsHeadersColumnsAndRows) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    TLogImportOptions options;
    std::vector<TImported> soundings;  // the time compared where it is not NaN
    TLogSkipCounts skipped = {};
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TLogImportOptions draft;
  draft.Draft = 0.5;
  TLogImportOptions byNumber;
  byNumber.Columns = Columns("2", "3", "1");
  byNumber.HasDepthUnit = true;
  byNumber.DepthUnit = duFeet;
  TLogImportOptions byName;
  byName.Columns = Columns("b", "C", " d ");
  const Case cases[] = {
      {"a fish finder's export: no header, 0,0 rows without a fix", "sonar.csv",
       "60.1,30.2,5.5,12.3,1685613600000\n0,0,4.0,12.3,1685613600100\n0.0,0.00,4.1,12.3,1685613600200\n"
       "60.2,30.3,6.0,12.1,1685613601000\n",
       draft, {{30.2, 60.1, 6.0, nan}, {30.3, 60.2, 6.5, nan}}, {.NoPosition = 2}},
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
       {{30.2, 60.1, 5.5, nan}, {30.3, 60.2, 6.0, nan}}},
      {"tabs and z", "c.tsv", "lat\tlon\tz\n60.1\t30.2\t5.5\n", {}, {{30.2, 60.1, 5.5, nan}}},
      {".xyz without header: x y z", "d.xyz", "30.2 60.1 5.5\n  -30.3   -60.2  6.0  \n", {},
       {{30.2, 60.1, 5.5, nan}, {-30.3, -60.2, 6.0, nan}}},
      {"the project's own .csv form", "own.csv",
       "Latitude,Longitude,Depth(m),\"Track Name\"\r\n60.1000000000000,30.2000000000000,5.50,\"T1\"\r\n"
       "60.2,30.3,6.0,\"T, 2\"\r\n",
       {}, {{30.2, 60.1, 5.5, nan}, {30.3, 60.2, 6.0, nan}}},
      {"columns by number and the unit given", "e.csv", "5.5,60.1,30.2\n", byNumber, {{30.2, 60.1, 5.5 * 0.3048, nan}}},
      {"columns by name in an unrecognised header", "f.csv", "a;b;c;d\n1;60,1;30,2;5,5\n", byName,
       {{30.2, 60.1, 5.5, nan}}},
      {"an unrecognised header is passed over", "g.csv", "Breite;Laenge;Tiefe\n60,1;30,2;5,5\n", {},
       {{30.2, 60.1, 5.5, nan}}},
      {"rows that are not soundings", "h.csv",
       "lat,lon,depth\n60.1,30.2,5.5\nabc,30.2,5.5\n,30.2,5.5\n60.1,30.2,\n60.1,30.2\n\n   \n60.3,30.4,7\n", {},
       {{30.2, 60.1, 5.5, nan}, {30.4, 60.3, 7, nan}}, {.NoPosition = 1, .NoDepth = 2, .Unreadable = 1}},
  };
  for (const Case& c : cases) {
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, Write(c.file, c.text), c.options);
    EXPECT_EQ(report.ErrorText, "") << c.name;
    EXPECT_EQ(report.Format, lfDelimited) << c.name;
    const auto got = Soundings(survey);
    ASSERT_EQ(got.size(), c.soundings.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].Latitude, c.soundings[k].Latitude, 1e-12) << c.name << " " << k;
      EXPECT_NEAR(got[k].Longitude, c.soundings[k].Longitude, 1e-12) << c.name << " " << k;
      EXPECT_NEAR(got[k].Depth, c.soundings[k].Depth, 1e-12) << c.name << " " << k;
      if (!std::isnan(c.soundings[k].Time)) {
        EXPECT_EQ(got[k].Time, c.soundings[k].Time) << c.name << " " << k;
      }
    }
    EXPECT_EQ(report.Skipped.NoPosition, c.skipped.NoPosition) << c.name;
    EXPECT_EQ(report.Skipped.NoDepth, c.skipped.NoDepth) << c.name;
    EXPECT_EQ(report.Skipped.Unreadable, c.skipped.Unreadable) << c.name;
    ASSERT_EQ(survey.FTracks.FCount, 1) << c.name;
    EXPECT_EQ(survey.FTracks.FItems[0].Name, c.file) << c.name;
  }
}

TEST_F(DelimitedLogTest, XAndYInMetresAreNoLongitudeAndLatitude) {
  TDelimitedLayout layout;
  ASSERT_TRUE(DetectDelimitedLayout("x,y,z\n30.2,60.1,5.5\n500123.5,6700456.2,5.5\n", ".csv", layout));
  EXPECT_TRUE(layout.HasHeader);
  EXPECT_FALSE(layout.HeaderRecognised);
}

TEST_F(DelimitedLogTest, ANamedColumnTheHeaderLacksIsTheFilesError) {
  TLogImportOptions options;
  options.Columns.Depth = "depth_cm";
  const std::string file = Write("named.csv", "lat,lon,depth\n60.1,30.2,5.5\n");
  const TLogImportReport report = Import(file, options);
  EXPECT_EQ(report.ErrorText, "No column \"depth_cm\" in " + file);
  EXPECT_EQ(data.FTrackRecs.FCount, 0);
}

TEST_F(DelimitedLogTest, EachFileWithItsOwnColumnsInOneImport) {
  TLogImportOptions depthFirst;
  depthFirst.Columns = Columns("2", "3", "1");
  TLogImportOptions feet;
  feet.HasDepthUnit = true;
  feet.DepthUnit = duFeet;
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
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* file;
    char separator;
    bool header;
    double time;  // tolerance; NaN: no time column
  } cases[] = {{"trip.csv", ',', true, 0.001}, {"trip_sc.csv", ';', false, nan}, {"trip.tsv", '\t', true, 0.001},
               {"trip.txt", ' ', false, nan}};
  for (const auto& c : cases) {
    WriteDelimitedLog(dir.file(c.file), written, c.separator, c.header);
    TScanTrackData survey;
    ImportInto(survey, dir.file(c.file));
    ExpectSameSoundings(Soundings(survey), written, 0.001, c.time, c.file);
  }
}

}  // namespace

/*
 * Tests the import of GPX files. The helpers build GPX text from a shared header, point elements
 * and depth extensions, the fixture writes and imports the file, and the tests check the report
 * and the stored soundings and tracks. The cases cover tracks and routes, time zones, draft,
 * skipped points, and truncated or mismatched XML. Further cases cover point shapes that only a
 * real XML reader handles, a file larger than 2 MiB, and a round trip through `WriteGpxLog`.
 */
#include <filesystem>
#include <sstream>

#include "ImportTestSupport.h"

namespace {

// Opens the document and declares the gpxtpx namespace that the `Depth` helper's extension
// elements use.
const char* const CGpxHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\""
    " xmlns:gpxtpx=\"urn:example:track-point-extension\">\n";

// Builds one point element with latitude and longitude as attributes and `inside` as its content.
std::string Point(const char* element, const char* lat, const char* lon, const std::string& inside) {
  return std::string("<") + element + " lat=\"" + lat + "\" lon=\"" + lon + "\">" + inside + "</" + element + ">\n";
}

// Wraps a depth in metres in a TrackPointExtension inside the point's extensions.
std::string Depth(const char* metres) {
  return std::string("<extensions><gpxtpx:TrackPointExtension><gpxtpx:depth>") + metres +
         "</gpxtpx:depth></gpxtpx:TrackPointExtension></extensions>";
}

using GpxLogTest = ImportTest;

TEST_F(GpxLogTest, TracksRoutesDepthsAndTimes) {
  // The waypoint is not counted among the 7 records read. Of the trk and rte points: the second
  // point has no depth (NoDepth), the 0,0 route point has no position, and "6x" is unreadable,
  // which leaves 4 soundings. The first point's `ele` of 3 is not used as its depth.
  const std::string gpx =
      std::string(CGpxHead) + "<wpt lat=\"1\" lon=\"1\"><name>camp</name>" + Depth("9") + "</wpt>\n" +
      "<trk><name>a</name><trkseg>\n" +
      Point("trkpt", "60.5", "30.25", "<ele>3</ele><time>2023-06-01T10:00:00Z</time>" + Depth("4.5")) +
      Point("trkpt", "60.6", "30.35", "<time>2023-06-01T10:00:01.5Z</time>") +
      "</trkseg><trkseg>" + Point("trkpt", "-33.5", "-70.5", Depth(" 6.25 ")) + "</trkseg></trk>\n" +
      "<trk><trkseg>" + Point("trkpt", "61", "31", Depth("7")) + "</trkseg></trk>\n" +
      "<rte>" + Point("rtept", "62", "32", "<time>2023-06-01T12:00:10+02:00</time><depth>8</depth>") +
      Point("rtept", "0", "0", Depth("8")) + Point("rtept", "6x", "32", Depth("8")) + "</rte>\n</gpx>\n";
  TLogImportOptions options;
  // Adds 0.25 to each depth: 4.5 becomes 4.75, 6.25 becomes 6.5 and 8 becomes 8.25.
  options.Draft = 0.25;
  const TLogImportReport report = Import(Write("survey.gpx", gpx), options);
  EXPECT_EQ(report.Format, lfGpx);
  EXPECT_EQ(report.RecordsRead, 7);
  EXPECT_EQ(report.Skipped.NoDepth, 1);
  EXPECT_EQ(report.Skipped.NoPosition, 1);
  EXPECT_EQ(report.Skipped.Unreadable, 1);
  ASSERT_EQ(data.FTracks.FCount, 3);  // one per trk and rte, whatever the segments
  // Track a's two segments hold two kept soundings, so last minus first is 1.
  EXPECT_EQ(data.FTracks.FItems[0].lasttrackrec - data.FTracks.FItems[0].begtrackrec, 1);
  const auto got = Soundings();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Latitude, 60.5);
  EXPECT_EQ(got[0].Longitude, 30.25);
  EXPECT_DOUBLE_EQ(got[0].Depth, 4.75);
  EXPECT_EQ(got[0].Time, 1685613600);
  EXPECT_EQ(got[1].Latitude, -33.5);
  EXPECT_EQ(got[1].Longitude, -70.5);
  EXPECT_DOUBLE_EQ(got[1].Depth, 6.5);
  EXPECT_TRUE(std::isnan(got[1].Time));
  EXPECT_DOUBLE_EQ(got[3].Depth, 8.25);                  // a depth without extensions (GPX 1.0 style)
  // 12:00:10 at +02:00 is 10:00:10 UTC, which is t0 + 10.
  EXPECT_EQ(got[3].Time, 1685613610);  // 12:00:10 at +02:00
  // The time span covers only kept soundings. The point at 10:00:01.5 was dropped for having no
  // depth, so it is excluded.
  EXPECT_EQ(report.TimeBegin, 1685613600);
  EXPECT_EQ(report.TimeEnd, 1685613610);
}

TEST_F(GpxLogTest, AnXmlErrorKeepsThePointsBeforeIt) {
  const std::string good = std::string(CGpxHead) + "<trk><trkseg>" + Point("trkpt", "60", "30", Depth("4")) +
                           Point("trkpt", "60.1", "30", Depth("5"));
  // The file breaks off inside an attribute. The two complete points are kept, the rest counts as
  // damaged bytes, and no error is reported.
  const std::string cut = good + "<trkpt lat=\"60.2\" lo";
  const TLogImportReport report = Import(Write("cut.gpx", cut));
  EXPECT_EQ(report.ErrorText, "");
  EXPECT_EQ(report.SoundingsKept, 2);
  EXPECT_GT(report.Skipped.DamagedBytes, 0);

  // Closing tags out of order: the error is at the first of them.
  const std::string tail = "</trk></trkseg>" + Point("trkpt", "61", "31", Depth("6"));
  TScanTrackData broken;
  const TLogImportReport mismatched = ImportInto(broken, Write("broken.gpx", good + tail));
  EXPECT_EQ(mismatched.SoundingsKept, 2);
  // The damaged count must cover the tail, starting no more than two bytes into it and ending at
  // the end of the file.
  EXPECT_GE(mismatched.Skipped.DamagedBytes, static_cast<int64_t>(tail.size()) - 2);
  EXPECT_LE(mismatched.Skipped.DamagedBytes, static_cast<int64_t>(tail.size()));
}

// A point after plain ones, in a shape that only a full XML parser reads
// right: what it gives, as "latitude/depth" of the kept soundings between
// the plain points 60/4 and 60.1/5 before it and 62/6 after it, or up to the
// XML error it holds.
struct TPointShapeCase {
  // `Name` labels the case, `Doctype` goes before the gpx element, `Point` is the XML under test,
  // `Kept` is the expected "latitude/depth" list, and `Damaged` says whether damaged bytes are
  // expected.
  const char* Name;
  std::string Doctype;
  std::string Point;
  const char* Kept;
  bool Damaged;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Joins the soundings as "latitude/depth" with single blanks between them, using default stream
// formatting, so 60.1 prints as 60.1.
std::string Kept(const std::vector<TImported>& soundings) {
  std::string text;
  for (const TImported& s : soundings) {
    std::ostringstream one;
    one << (text.empty() ? "" : " ") << s.Latitude << "/" << s.Depth;
    text += one.str();
  }
  return text;
}

TEST_F(GpxLogTest, PointsAfterPlainOnesReadAsXml) {
  // The first three cases that expect damage keep only 60/4 and 60.1/5: the later point at 62 is
  // lost too. In "a point inside a point", the expected kept sounding is 61/3, the outer point's
  // position with the inner point's depth. An empty point element with no depth is dropped without
  // counting as damage.
  const std::vector<TPointShapeCase> cases = {
      {"line ends around a depth", "", Point("trkpt", "61", "31", "<depth>\r\n7.5\r\n</depth>"), "60/4 60.1/5 61/7.5 62/6", false},
      // 83 bytes, but 43 characters as XML reads them: short enough for a depth.
      {"a depth between CR LF line ends", "", Point("trkpt", "61", "31", "<depth>" + Repeat("\r\n", 20) + "7.5" + Repeat("\r\n", 20) + "</depth>"),
       "60/4 60.1/5 61/7.5 62/6", false},
      {"a character reference", "", Point("trkpt", "6&#49;", "31", "<depth>7&#46;5</depth>"), "60/4 60.1/5 61/7.5 62/6", false},
      {"a comment inside a depth", "", Point("trkpt", "61", "31", "<depth>7<!-- sic -->.5</depth>"), "60/4 60.1/5 61/7.5 62/6",
       false},
      {"a CDATA section", "", Point("trkpt", "61", "31", "<depth><![CDATA[7.5]]></depth>"), "60/4 60.1/5 61/7.5 62/6", false},
      {"a depth across elements", "", Point("trkpt", "61", "31", "<depth>7<i>.5</i></depth>"), "60/4 60.1/5 61/7.5 62/6", false},
      {"a tab in a coordinate", "", Point("trkpt", "\t61", "31", Depth("7.5")), "60/4 60.1/5 61/7.5 62/6", false},
      {"a name in Cyrillic", "", Point("trkpt", "61", "31", "<name>Озеро</name>" + Depth("7.5")), "60/4 60.1/5 61/7.5 62/6", false},
      {"a point inside a point", "",
       Point("trkpt", "61", "31", Point("trkpt", "1", "1", "<depth>3</depth>") + "<depth>7.5</depth>"),
       "60/4 60.1/5 61/3 62/6", false},
      {"an empty point element", "", "<trkpt lat=\"61\" lon=\"31\"/>", "60/4 60.1/5 62/6", false},
      {"a latitude from the DTD", "<!DOCTYPE gpx [<!ATTLIST trkpt lat CDATA \"61\">]>\n",
       "<trkpt lon=\"31\">" + Depth("7.5") + "</trkpt>", "60/4 60.1/5 61/7.5 62/6", false},
      {"a repeated attribute", "", "<trkpt lat=\"61\" lon=\"31\" lat=\"61\">" + Depth("7.5") + "</trkpt>", "60/4 60.1/5", true},
      {"an end tag that does not match", "", Point("trkpt", "61", "31", "<depth>7.5</dep>"), "60/4 60.1/5", true},
      {"attributes without a blank between", "", "<trkpt lat=\"61\"lon=\"31\">" + Depth("7.5") + "</trkpt>", "60/4 60.1/5", true},
  };
  for (const TPointShapeCase& c : cases) {
    // Inserts the case's DOCTYPE just before "<gpx", after the XML declaration.
    const std::string head = std::string(CGpxHead).insert(std::string(CGpxHead).find("<gpx"), c.Doctype);
    const std::string gpx = head + "<trk><trkseg>\n" + Point("trkpt", "60", "30", Depth("4")) +
                            Point("trkpt", "60.1", "30", Depth("5")) + c.Point + "\n" +
                            Point("trkpt", "62", "32", Depth("6")) + "</trkseg></trk>\n</gpx>\n";
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, Write("shape.gpx", gpx));
    EXPECT_EQ(Kept(Soundings(survey)), c.Kept) << c.Name;
    EXPECT_EQ(report.Skipped.DamagedBytes > 0, c.Damaged) << c.Name;
  }
}

// A file of many blocks: the points that cross from one block to the next.
TEST_F(GpxLogTest, ALongFileRoundTrip) {
  // Generates a lake survey and turns it into log soundings that start at t0 = 1685613600.
  const auto written = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{12000, 5, 3}), 1685613600);
  WriteGpxLog(dir.file("long.gpx"), written);
  // More than 2 MiB (2u << 20 bytes) ensures that points cross the reader's block boundaries.
  ASSERT_GT(std::filesystem::file_size(dir.file("long.gpx")), 2u << 20);
  const TLogImportReport report = Import(dir.file("long.gpx"));
  EXPECT_EQ(report.SoundingsKept, static_cast<int64_t>(written.size()));
  // A clean file must report no damaged bytes, even where points straddle block boundaries.
  EXPECT_EQ(report.Skipped.DamagedBytes, 0);
  ExpectSameSoundings(Soundings(), written, 0.001, 0, "long gpx");
}

TEST_F(GpxLogTest, RoundTripThroughTheWriter) {
  const std::vector<TLogSounding> written = RoundTripSoundings();
  WriteGpxLog(dir.file("trip.gpx"), written);
  const TLogImportReport report = Import(dir.file("trip.gpx"));
  EXPECT_EQ(report.SoundingsKept, static_cast<int64_t>(written.size()));
  // Uses the same tolerances as the long-file test: 0.001 and 0.
  ExpectSameSoundings(Soundings(), written, 0.001, 0, "gpx");
}

}  // namespace

/*
 * Tests TSpeedManager, which times sessions between numbered tags and writes a text report with
 * CRLF line ends. Initialize names the report file, StartSession(n) opens a session of n tags,
 * PlaceTag(k) marks tag k in turn, FinalizeSession places the last tag, and Finalize writes the
 * report; WriteSessionReport writes it straight from FSession. The report holds a title, the tag
 * count, a header, one row per interval between neighbouring tags, a blank line and two summary
 * lines. Tags out of order or out of range raise assertions, counted by TMessageRecorder.
 */
#include "SpeedManager_u.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

TEST(TSpeedManager, ReportWithoutSessionHasSixLines) {
  TTempDir dir;
  TSpeedManager manager;
  manager.Initialize(dir.file("speedreport.txt"));
  manager.Finalize();
  // With no session the row section is empty: title, "0 tags", header, blank line, and the two
  // summary lines with an empty percentage.
  EXPECT_EQ(ReadFileBytes(dir.file("speedreport.txt")),
            std::string("Program speed report:\r\n0 tags in session\r\n") + CSpeedReportHeader +
                "\r\n\r\nSummary session time, min: 0\r\nPercent of all work inside the session: \r\n");
}

TEST(TSpeedManager, SessionsOfSixTagsFillFiveRows) {
  TTempDir dir;
  TMessageRecorder rec;
  TSpeedManager manager;
  manager.Initialize(dir.file("speedreport.txt"));
  for (int session = 0; session < 3; ++session) {
    // Tags 1..4 are placed by hand; FinalizeSession places tag 5, the last of six.
    manager.StartSession(6);
    for (int tag = 1; tag <= 4; ++tag) manager.PlaceTag(tag);
    manager.FinalizeSession();
    manager.FinalizeSession();  // a second call changes nothing
  }
  EXPECT_EQ(rec.AssertCount(), 0u);
  EXPECT_EQ(manager.FSession.Tags[5].RunsCount, 3);  // placed by FinalizeSession
  EXPECT_EQ(manager.FSession.Tags[1].RunsCount, 3);
  // Tag 0 and tags beyond the session keep RunsCount −1.
  EXPECT_EQ(manager.FSession.Tags[0].RunsCount, -1);
  EXPECT_EQ(manager.FSession.Tags[6].RunsCount, -1);
  manager.Finalize();

  const auto lines = SplitCrLfLines(ReadFileBytes(dir.file("speedreport.txt")));
  // 3 heading lines + 5 interval rows (0-1 to 4-5) + a blank line + 2 summary lines.
  ASSERT_EQ(lines.size(), 3u + 5u + 3u);
  EXPECT_EQ(lines[1], "6 tags in session");
  for (int q = 1; q <= 5; ++q) {
    const std::string& row = lines[static_cast<size_t>(2 + q)];
    EXPECT_EQ(row.rfind(std::to_string(q - 1) + "-" + std::to_string(q), 0), 0u) << row;
    EXPECT_EQ(row[28], '3') << row;  // activations end just before column 30
    EXPECT_EQ(row.substr(29, 1), " ");
  }
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9].rfind("Summary session time, min: ", 0), 0u);
  EXPECT_EQ(lines[10].rfind("Percent of all work inside the session: ", 0), 0u);
}

TEST(TSpeedManager, RowsShowMeansWithFractionsAndSharesOfTheSum) {
  TTempDir dir;
  TSpeedManager manager;
  manager.Initialize(dir.file("speedreport.txt"));
  manager.FSession.AllTagsCount = 3;
  manager.FSession.Tags[1] = TSpeedTagRec{2, 5, 0};
  manager.FSession.Tags[2] = TSpeedTagRec{-1, 0, 0};
  manager.WriteSessionReport();
  const auto lines = SplitCrLfLines(ReadFileBytes(dir.file("speedreport.txt")));
  ASSERT_GE(lines.size(), 5u);
  // Tag 1 ran twice with 5 in its second field: the row shows 2, 5, the mean 2.5 and a share of 1,
  // being the whole sum, each field padded to fixed columns.
  EXPECT_EQ(lines[3], "0-1" + std::string(25, ' ') + "2" + std::string(29, ' ') + "5" + std::string(29, ' ') + "2.5" +
                          std::string(27, ' ') + "1");
  // Tag 2 with RunsCount −1 shows −1, and dashes where the mean would stand.
  EXPECT_EQ(lines[4].substr(0, 30), "1-2" + std::string(24, ' ') + "-1 ");
  EXPECT_EQ(lines[4].substr(86, 3), "---");
}

TEST(TSpeedManager, OutOfOrderTagsAreReportedAndNeverRecordedOutside) {
  TTempDir dir;
  TMessageRecorder rec;
  TSpeedManager manager;
  manager.Initialize(dir.file("speedreport.txt"));
  manager.StartSession(2);
  // The session has tags 0..1, so tag 3 is out of order and counts one assertion.
  manager.PlaceTag(3);  // out of order
  EXPECT_EQ(rec.AssertCount(), 1u);
  manager.PlaceTag(150);   // beyond the session and the 100 tags
  manager.PlaceTag(-1);
  EXPECT_GE(rec.AssertCount(), 3u);
  manager.StartSession(200);  // more than the profiler holds: finalising stops at tag 99
  manager.FinalizeSession();
  // Tag 99, the last the profiler holds, is placed once.
  EXPECT_EQ(manager.FSession.Tags[99].RunsCount, 1);
}

}  // namespace

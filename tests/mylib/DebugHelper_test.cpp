/*
 * Exercises TDebugHelper counters and log formatting, and how the log reaches its report file at
 * destruction or through PrevSaveReport. Each test opens a TRegistryScope before creating the
 * helper.
 */
#include "DebugHelper_u.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

TEST(TDebugHelper, CountersAndTheirLogLines) {
  TRegistryScope registry;
  TTempDir dir;
  TDebugHelper helper(dir.file("debugreport.txt"));
  // Initialising index 5 grows the counter list to six entries, 0 to 5, all starting at zero.
  helper.InitIntCounter(5);
  EXPECT_EQ(helper.IntCountersCount(), 6);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(helper.IntCounter(i), 0);
  helper.IncIntCounter(5, -3);
  helper.FinalizeIntCounter(5);
  helper.InitExtCounter(0);
  helper.IncExtCounter(0, 0.5);
  helper.FinalizeExtCounter(0);
  helper.AddExtValToLog(1.25);
  helper.WriteIntegerInLog(-7);
  helper.WriteDoubleInLog(0.1 + 0.2);
  // The expected lines, spelling included, are exactly what the helper writes.
  EXPECT_EQ(helper.Log(), (std::vector<std::string>{"Integrer counter N5: -3", "Extented counter N0: 0.500000000000000000",
                                                    "Value shown in log: 1.250000000000000000", "-7", "0.3"}));
}

TEST(TDebugHelper, UninitialisedCounterIsReportedNotWritten) {
  TRegistryScope registry;
  TMessageRecorder rec;
  TTempDir dir;
  TDebugHelper helper(dir.file("debugreport.txt"));
  // Neither counter was initialised, so each increment raises one assertion report and adds
  // nothing to the log.
  helper.IncIntCounter(3);
  helper.IncExtCounter(0, 1.0);
  EXPECT_EQ(rec.AssertCount(), 2u);
  EXPECT_TRUE(helper.Log().empty());
}

TEST(TDebugHelper, LogIsBoundedAndWrittenAtDestruction) {
  TRegistryScope registry;
  TTempDir dir;
  const std::string file = dir.file("debugreport.txt");
  {
    TDebugHelper helper(file);
    // Ten adds beyond the cap are dropped, leaving 50001 lines. Each line is written as "x\r\n",
    // three bytes.
    for (int i = 0; i < 50010; ++i) helper.AddToLog("x");
    EXPECT_EQ(helper.Log().size(), 50001u);
  }
  EXPECT_EQ(ReadFileBytes(file).size(), 50001u * 3u);

  const std::string empty = dir.file("empty.txt");
  { TDebugHelper helper(empty); }
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(ReadFileBytes(empty), "");
}

TEST(TDebugHelper, PrevSaveReportWritesOnlyOnce) {
  TRegistryScope registry;
  TTempDir dir;
  const std::string file = dir.file("debugreport.txt");
  TDebugHelper helper(file);
  // With an empty log nothing is written. Once a report has been written, later calls do not
  // rewrite it, so "second" is absent.
  helper.PrevSaveReport();
  EXPECT_FALSE(std::filesystem::exists(file));
  helper.AddToLog("first");
  helper.PrevSaveReport();
  helper.AddToLog("second");
  helper.PrevSaveReport();
  EXPECT_EQ(ReadFileBytes(file), "first\r\n");
}

}  // namespace

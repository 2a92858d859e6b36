/*
 * Checks that a units scope brings up the project-wide object registry and debug helper, and that
 * ending it clears both, writes the garbage, debug and speed reports beside the executable and
 * reports no messages. It also checks that starting sets the standard colour ramp before the
 * registry exists, so the ramp creates no tracked object, and that the ramp is still readable
 * after the units stop.
 */
#include "ProjectUnits_u.h"

#include <gtest/gtest.h>

#include "DebugHelper_u.h"
#include "SpeedManager_u.h"
#include "bitmap32_u.h"
#include "TestSupport.h"

namespace {

TEST(ProjectUnits, StartAndStopWriteTheThreeReportsNextToTheExecutable) {
  const std::string dir = ExeDir();
  // The reports from any earlier run are removed first, so the files read afterwards can only have
  // been written by this scope's stop.
  for (const char* name : {"garbreport.txt", "debugreport.txt", "speedreport.txt"}) std::filesystem::remove(dir + name);
  TMessageRecorder rec;
  {
    TProjectUnitsScope units;
    ASSERT_TRUE(ProjectGarbageFinder);
    ASSERT_TRUE(ProjectDebugHelper);
    TStandardQueue queue;  // a tracked object that is freed in time
    EXPECT_EQ(ProjectGarbageFinder->ObjectsCount(), 1);
  }
  EXPECT_FALSE(ProjectGarbageFinder);
  EXPECT_FALSE(ProjectDebugHelper);
  EXPECT_TRUE(rec.texts.empty());
  EXPECT_EQ(SplitCrLfLines(ReadFileBytes(dir + "garbreport.txt")).size(), 5u);
  EXPECT_EQ(ReadFileBytes(dir + "debugreport.txt"), "");
  EXPECT_EQ(SplitCrLfLines(ReadFileBytes(dir + "speedreport.txt")).size(), 6u);
}

TEST(ProjectUnits, StartSetsTheStandardColourRampFirst) {
  // Resetting the ramp to its default makes the checks below see only what the start set.
  StandColorMapRec = TColorMapRec{};
  TMessageRecorder rec;
  {
    TProjectUnitsScope units;
    EXPECT_EQ(StandColorMapRec.rangeintcolors[0], 0xFF0000u);
    EXPECT_EQ(StandColorMapRec.rangeintcolors[4], 0x00FF00u);
    // Nothing tracked was created for it: the registry did not exist yet.
    EXPECT_EQ(ProjectGarbageFinder->ObjectsCount(), 0);
  }
  EXPECT_EQ(StandColorMapRec.GetColorFromRange(0.25), 0xFF00FFu);
}

}  // namespace

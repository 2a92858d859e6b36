#include "custommanagers_u.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

class TProbe : public TSafeObject {
public:
  TProbe() : TSafeObject("TProbe") {}
};

TEST(TGarbageFinder, CreateAndDestroyLogsTwoDistinctTexts) {
  TRegistryScope registry;
  const int before = registry.finder().ObjectsCount();
  const int logBefore = registry.finder().FullLogCount();
  { TProbe probe; }
  EXPECT_EQ(registry.finder().ObjectsCount(), before);
  EXPECT_EQ(registry.LogTexts(logBefore), (std::vector<std::string>{"Class created: TProbe", "Object destroyed: TProbe"}));
  const auto& created = registry.finder().LogItem(logBefore);
  const auto& destroyed = registry.finder().LogItem(logBefore + 1);
  EXPECT_NE(created.LogMesType, destroyed.LogMesType);
  EXPECT_EQ(registry.finder().TwiceDestroyedObjectsCount(), 0);
}

TEST(TGarbageFinder, SecondReleaseCountsAsDestroyedTwice) {
  TRegistryScope registry;
  int dummy = 0;
  registry.finder().ObjectCreated(&dummy, "TDummy");
  registry.finder().ObjectDestroyed(&dummy, "TDummy");
  const int logCount = registry.finder().FullLogCount();
  registry.finder().ObjectDestroyed(&dummy, "TDummy");
  EXPECT_EQ(registry.finder().TwiceDestroyedObjectsCount(), 1);
  EXPECT_EQ(registry.finder().FullLogCount(), logCount);
  registry.finder().MemoryBlockDestroyed(&dummy);
  EXPECT_EQ(registry.finder().TwiceDestroyedObjectsCount(), 2);
}

TEST(TGarbageFinder, FindObjectByDirectionAndTags) {
  TRegistryScope registry;
  int a = 0, b = 0;
  EXPECT_EQ(registry.finder().FindObject(&a, FromEnd), -1);
  EXPECT_EQ(registry.finder().FindObject(&a, FromBeginning), -1);
  const int base = registry.finder().ObjectsCount();
  registry.finder().ObjectCreated(&a, "A");
  registry.finder().ObjectCreated(&b, "B");
  registry.finder().ObjectCreated(&a, "A");
  EXPECT_EQ(registry.finder().FindObject(&a, FromBeginning), base);
  EXPECT_EQ(registry.finder().FindObject(&a, FromEnd), base + 2);
  registry.finder().ObjectDestroyed(&a, "A");  // the newer entry goes
  EXPECT_EQ(registry.finder().FindObject(&a, FromEnd), base);
  EXPECT_EQ(registry.finder().Object(base + 1).obj, &b);  // order kept
  registry.finder().ObjectDestroyed(&a, "A");
  registry.finder().ObjectDestroyed(&b, "B");
  // A slot reused after a removal starts clean.
  registry.finder().ObjectCreated(&b, "B");
  EXPECT_EQ(registry.finder().Object(base).Tag, -1);
  EXPECT_FALSE(registry.finder().Object(base).Debugging);
  registry.finder().ObjectDestroyed(&b, "B");
}

TEST(TGarbageFinder, SameTextIsStoredOnceCaseInsensitively) {
  TRegistryScope registry;
  const int texts = registry.finder().LogMessagesCount();
  registry.finder().PlaceTag(3);
  registry.finder().AddStringToFullLog("TAG PLACED: 3");
  EXPECT_EQ(registry.finder().LogMessagesCount(), texts + 1);
  const int n = registry.finder().FullLogCount();
  EXPECT_EQ(registry.finder().LogItem(n - 1).LogMesType, registry.finder().LogItem(n - 2).LogMesType);
  EXPECT_EQ(registry.finder().LogMessage(registry.finder().LogItem(n - 1).LogMesType), "Tag placed: 3");
}

TEST(TGarbageFinder, ObjectCapacityGrowsByFourPlusHundredThousand) {
  TRegistryScope registry;
  std::vector<char> objects(100001);
  for (auto& o : objects) registry.finder().ObjectCreated(&o, "X");
  EXPECT_EQ(registry.finder().ObjectsCapacity(), 500000);
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) registry.finder().ObjectDestroyed(&*it, "X");
  EXPECT_EQ(registry.finder().ObjectsCount(), 0);
}

TEST(GarbageReport, CleanRunWritesFiveLinesAndNoMessage) {
  TTempDir dir;
  TMessageRecorder rec;
  const std::string file = dir.file("garbreport.txt");
  {
    TGarbageFinder finder(file);
    finder.StartSection();
    int dummy;
    finder.ObjectCreated(&dummy, "TX");
    finder.MemoryBlockCreated(&dummy, 8);
    finder.MemoryBlockDestroyed(&dummy);
    finder.ObjectDestroyed(&dummy, "TX");
    finder.FinishSection();
  }
  EXPECT_TRUE(rec.texts.empty());
  EXPECT_EQ(ReadFileBytes(file),
            "Total:\r\n1 sections.\r\n0 objects not destroyed.\r\n0 memory blocks not destroyed.\r\n0 objects destroyed "
            "twice.\r\n");
}

TEST(GarbageReport, OneLeakedObjectIsListedAndAnnounced) {
  TTempDir dir;
  TMessageRecorder rec;
  const std::string file = dir.file("garbreport.txt");
  int kept = 0, freed = 0;
  {
    TGarbageFinder finder(file);
    finder.StartSection();
    finder.ObjectCreated(&freed, "TFreed");
    finder.ObjectCreated(&kept, "TKeptObjectWithAVeryLongClassNameOverSixtyCharacters_________");
    finder.ObjectDestroyed(&freed, "TFreed");
    finder.FinishSection();
  }
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_EQ(rec.captions[0], "Kemvora");
  EXPECT_EQ(rec.texts[0], "1 objects were not destroyed, 0 memory blocks were not destroyed.");

  const auto lines = SplitCrLfLines(ReadFileBytes(file));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Section N1 started.");
  EXPECT_EQ(lines[1], "section finished: 1 objects remaining; 0 memory blocks remaining.:");
  EXPECT_EQ(lines[2], "0 objects which were possibly destroyed twice were found.");
  EXPECT_EQ(lines[3].substr(0, 60), "0: Class created: TFreed" + std::string(36, ' '));
  EXPECT_EQ(lines[3].substr(60, 8).find(':'), 2u);  // the time follows at column 61
  EXPECT_EQ(lines[3].back() == '*', false);
  // A text of 60 characters or more is followed directly by the time.
  const std::string keptText = "1: Class created: TKeptObjectWithAVeryLongClassNameOverSixtyCharacters_________";
  EXPECT_EQ(lines[4].substr(0, keptText.size()), keptText);
  EXPECT_EQ(lines[4][keptText.size() + 2], ':');
  EXPECT_EQ(lines[4].substr(lines[4].size() - 2), " *");
  EXPECT_EQ(lines[5].rfind("TKeptObjectWithAVeryLongClassNameOverSixtyCharacters_________Time: ", 0), 0u);
  EXPECT_NE(lines[5].find("Pos in full log: 1"), std::string::npos);
  EXPECT_NE(lines[5].find("First pos in array: 1"), std::string::npos);
  EXPECT_EQ(lines[5].find("Tag: "), std::string::npos);
  EXPECT_EQ(lines[6].rfind("2: Object destroyed: TFreed", 0), 0u);
  EXPECT_EQ(lines[7], "Total:");
  EXPECT_EQ(lines[8], "1 sections.");
  EXPECT_EQ(lines[9], "1 objects not destroyed.");
  EXPECT_EQ(lines[10], "0 memory blocks not destroyed.");
  EXPECT_EQ(lines[11], "0 objects destroyed twice.");
}

TEST(GarbageReport, DebuggingObjectIsCountedButNotAnnounced) {
  TTempDir dir;
  TMessageRecorder rec;
  const std::string file = dir.file("garbreport.txt");
  int obj = 0;
  {
    TGarbageFinder finder(file);
    finder.StartSection();
    finder.ObjectCreated(&obj, "TDebugged");
    finder.SetObjectDebugging(&obj);
    finder.FinishSection();
  }
  EXPECT_TRUE(rec.texts.empty());
  const auto lines = SplitCrLfLines(ReadFileBytes(file));
  EXPECT_EQ(lines[1], "section finished: 1 objects remaining; 0 memory blocks remaining..");
  EXPECT_EQ(lines[lines.size() - 3], "1 objects not destroyed.");
}

TEST(GarbageReport, LeakedMemoryBlockIsAnnounced) {
  TTempDir dir;
  TMessageRecorder rec;
  int block = 0;
  {
    TGarbageFinder finder(dir.file("garbreport.txt"));
    finder.StartSection();
    finder.MemoryBlockCreated(&block, 16);
    finder.FinishSection();
  }
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_EQ(rec.texts[0], "0 objects were not destroyed, 1 memory blocks were not destroyed.");
}

TEST(GarbageReport, LongListingEndsInDotsBeforeTotals) {
  TTempDir dir;
  TMessageRecorder rec;
  const std::string file = dir.file("garbreport.txt");
  std::vector<char> objects(1500);
  {
    TGarbageFinder finder(file);
    finder.StartSection();
    for (auto& o : objects) finder.ObjectCreated(&o, "TMany");
    finder.FinishSection();
  }
  const auto lines = SplitCrLfLines(ReadFileBytes(file));
  ASSERT_EQ(lines.size(), 1001u + 5u);
  EXPECT_EQ(lines[1000], "...");
  EXPECT_EQ(lines[1001], "Total:");
  EXPECT_EQ(lines[1003], "1500 objects not destroyed.");
}

TEST(GarbageReport, SectionMisuseIsReportedAndUnwritableFileDoesNotThrow) {
  TMessageRecorder rec;
  {
    TGarbageFinder finder("/nonexistent-folder/garbreport.txt");
    finder.FinishSection();
    finder.StartSection();
    finder.StartSection();
    EXPECT_EQ(rec.AssertCount(), 2u);
    EXPECT_NE(rec.texts[0].find("Section must have been already started."), std::string::npos);
    EXPECT_NE(rec.texts[1].find("Section must have not been already started."), std::string::npos);
    EXPECT_THROW(finder.WriteReportToFile(), EFCreateError);
  }
}

}  // namespace

/*
 * Tests the dynamic arrays and the queue. TRiAnyStandardArray grows to capacity × 4 + 1000 when
 * full, logs each buffer it makes in the registry, and shares its buffer with plain copies until
 * one of them changes its capacity. TRiAnySimple2dArray and TAnySimpleArray are sized with
 * SetCount, and TStandardQueue keeps the newest values. Out-of-range access raises an assertion
 * counted by TMessageRecorder; reads give 0 and writes are dropped.
 */
#include "UniversalArrays_u.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Four doubles and a bool take 40 bytes, as the registry shows: 1000 items log 40000 bytes.
struct TRec40 {
  double a, b, c, d;
  bool e;
};

TEST(TRiAnyStandardArray, GrowthByFourPlusThousandWithRegistryEvents) {
  TRegistryScope registry;
  const int logBefore = registry.finder().FullLogCount();
  TRiAnyStandardArray<TRec40> arr;
  arr.Initialize();
  // Growth is capacity × 4 + 1000: the first Add from 0 gives 1000, the 1001st gives 1000 × 4 +
  // 1000 = 5000.
  for (int i = 0; i < 1001; ++i) arr.Add(TRec40{double(i), 0, 0, 0, false});
  EXPECT_EQ(arr.FCount, 1001);
  EXPECT_EQ(arr.FCapacity, 5000);
  EXPECT_EQ(arr.GetItem(1000).a, 1000.0);
  EXPECT_EQ(arr.GetItem(0).a, 0.0);
  // created 1000, destroyed 1000 (no log item), created 5000
  EXPECT_EQ(registry.LogTexts(logBefore), (std::vector<std::string>{"Memory block created: 40000 bytes; N 1",
                                                                    "Memory block created: 200000 bytes; N 1"}));
  // Only the live buffer, 5000 × 40 = 200000 bytes, stays registered.
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), 1);
  EXPECT_EQ(registry.finder().MemoryBlock(0).BytesCount, 200000);

  // Clear frees and unregisters the buffer, leaving count and capacity 0.
  arr.Clear();
  EXPECT_EQ(arr.FCount, 0);
  EXPECT_EQ(arr.FCapacity, 0);
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), 0);
  const int logAfterClear = registry.finder().FullLogCount();
  arr.Clear();  // an empty array reports nothing
  EXPECT_EQ(registry.finder().FullLogCount(), logAfterClear);
  EXPECT_EQ(registry.finder().TwiceDestroyedObjectsCount(), 0);
}

TEST(TRiAnyStandardArray, SetCountIsExactAndNeverShrinks) {
  TRegistryScope registry;
  TRiAnyStandardArray<double> arr;
  arr.Initialize();
  // SetCount sets the capacity to exactly the count; the next Add then follows the growth rule, 10
  // × 4 + 1000 = 1040.
  arr.SetCount(10);
  EXPECT_EQ(arr.FCapacity, 10);
  arr.Add(1.5);
  EXPECT_EQ(arr.FCapacity, 1040);
  arr.SetItem(5, 7.0);
  // Shrinking the count keeps the capacity and the items beyond the count.
  arr.SetCount(2);
  EXPECT_EQ(arr.FCapacity, 1040);
  EXPECT_EQ(arr.GetItem(5), 7.0);  // beyond the count but inside the capacity
  arr.SetCapacity(2000);           // what was written beyond the count moves along
  EXPECT_EQ(arr.GetItem(5), 7.0);
  EXPECT_EQ(arr.GetItem(10), 1.5);
  // Slots added by SetCapacity read as 0.
  EXPECT_EQ(arr.GetItem(1500), 0.0);
  arr.Finalize();

  TRiAnyStandardArray<int64_t> fresh;
  // InitAndSetCount gives zeroed items and a capacity equal to the count.
  fresh.InitAndSetCount(3);
  EXPECT_EQ(fresh.FCount, 3);
  EXPECT_EQ(fresh.FCapacity, 3);
  EXPECT_EQ(fresh.GetItem(2), 0);
  fresh.Finalize();
}

TEST(TRiAnyStandardArray, AddOfOwnElementSurvivesReallocation) {
  TRegistryScope registry;
  TRiAnyStandardArray<TRec40> arr;
  arr.Initialize();
  arr.SetCount(1000);
  arr.FItems[0].a = 42;
  arr.Add(arr.FItems[0]);  // the buffer moves while adding
  // 1000 → 5000 shows the buffer moved, and the added item still holds 42.
  EXPECT_EQ(arr.FCapacity, 5000);
  EXPECT_EQ(arr.GetItem(1000).a, 42.0);
  arr.Finalize();
}

TEST(TRiAnyStandardArray, CopiesShareTheBufferUntilCapacityChanges) {
  TRegistryScope registry;
  TRiAnyStandardArray<double> source;
  source.Initialize();
  for (int i = 0; i < 5; ++i) source.Add(i);
  // A plain copy shares the source's buffer, so writes through either are seen by both.
  TRiAnyStandardArray<double> copy = source;
  source.SetItem(1, 100);
  EXPECT_EQ(copy.GetItem(1), 100.0);  // a write is seen by every sharer

  // Finalize of the source reports the buffer destroyed, but the copy keeps it alive.
  source.Finalize();
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), 0);
  EXPECT_EQ(copy.FCount, 5);
  EXPECT_EQ(copy.GetItem(4), 4.0);
  EXPECT_EQ(copy.GetItem(1), 100.0);

  TRiAnyStandardArray<double> other = copy;
  other.SetCapacity(10);  // detaches `other`
  other.SetItem(0, -1);
  // After detaching, other's writes no longer reach copy, and SetCapacity carried the five items
  // over.
  EXPECT_EQ(copy.GetItem(0), 0.0);
  EXPECT_EQ(other.GetItem(4), 4.0);
  other.Finalize();
}

TEST(TRiAnyStandardArray, AssignVarrecCopiesElements) {
  TRegistryScope registry;
  TRiAnyStandardArray<double> a, b;
  a.Initialize();
  b.Initialize();
  for (int i = 0; i < 3; ++i) a.Add(i + 0.5);
  // Assign_varrec copies the items into b's own buffer, so the later write to a does not show in
  // b.
  b.Assign_varrec(a);
  a.SetItem(0, 9);
  EXPECT_EQ(b.FCount, 3);
  EXPECT_EQ(b.GetItem(0), 0.5);
  EXPECT_EQ(b.GetItem(2), 2.5);
  a.Finalize();
  b.Finalize();
}

TEST(TRiAnyStandardArray, OutOfRangeIndexIsReportedAndHarmless) {
  TRegistryScope registry;
  TMessageRecorder rec;
  TRiAnyStandardArray<double> arr;
  arr.Initialize();
  arr.SetCount(4);
  // Here the capacity equals the count of 4, so index 4 and negative indices lie outside it; reads
  // give 0, writes are dropped, and each of the four raises an assertion.
  EXPECT_EQ(arr.GetItem(-1), 0.0);
  EXPECT_EQ(arr.GetItem(4), 0.0);
  arr.SetItem(4, 1.0);
  arr.SetItem(-7, 1.0);
  EXPECT_EQ(rec.AssertCount(), 4u);
  EXPECT_NE(rec.texts[0].find("Assertion failure UniversalArrays_u.h, line "), std::string::npos);
  TRiAnyStandardArray<double> empty;
  empty.Initialize();
  // An empty array also reads 0 at index 0.
  EXPECT_EQ(empty.GetItem(0), 0.0);
  arr.Finalize();
}

TEST(TRiAnySimple2dArray, SetCountAlwaysClearsAndChecksBothIndices) {
  TMessageRecorder rec;
  TRiAnySimple2dArray<double> arr;
  // A 3 × 2 array: x runs 0..2, y runs 0..1.
  arr.InitAndSetCount(3, 2);
  arr.SetItem(2, 1, 5.0);
  EXPECT_EQ(arr.GetItem(2, 1), 5.0);
  // SetCount zeroes every item even when the size is unchanged.
  arr.SetCount(3, 2);
  EXPECT_EQ(arr.GetItem(2, 1), 0.0);
  EXPECT_EQ(rec.AssertCount(), 0u);
  // x = 3 is past the width and y = 2 past the height: one assertion each, the read giving 0.
  EXPECT_EQ(arr.GetItem(3, 0), 0.0);
  arr.SetItem(0, 2, 1.0);
  EXPECT_EQ(rec.AssertCount(), 2u);
  arr.Finalize();
  // Finalize resets the width to 0.
  EXPECT_EQ(arr.FWidth, 0);
}

TEST(TAnySimpleArray, SetCountAndChecks) {
  TRegistryScope registry;
  TMessageRecorder rec;
  TAnySimpleArray<double> arr;
  arr.SetCount(3);
  arr.SetItem(2, 4.0);
  // A negative count is refused and the count stays 3; growing to 5 keeps item 2 and zero-fills
  // the rest. The read at 5 also gives 0, and one assertion is recorded in all.
  arr.SetCount(-1);
  EXPECT_EQ(arr.Count(), 3);
  arr.SetCount(5);
  EXPECT_EQ(arr.GetItem(2), 4.0);
  EXPECT_EQ(arr.GetItem(4), 0.0);
  EXPECT_EQ(arr.GetItem(5), 0.0);
  EXPECT_EQ(rec.AssertCount(), 1u);
}

TEST(TStandardQueue, KeepsTheNewestValuesAndTheirMeanSquare) {
  TRegistryScope registry;
  TStandardQueue queue;
  // The queue holds at most 4 values; item 0 is the newest.
  queue.SetCount(4);
  double res = -1;
  // With no values TryGetAveActualSum2 returns false and leaves res untouched.
  EXPECT_FALSE(queue.TryGetAveActualSum2(res));
  EXPECT_EQ(res, -1);
  // Of 1..5 only 2..5 remain, so the mean square is (25 + 16 + 9 + 4) / 4 = 13.5.
  for (double v : {1, 2, 3, 4, 5}) queue.AddVal(v);
  EXPECT_EQ(queue.ActualCount(), 4);
  EXPECT_EQ(queue.GetItem(0), 5);
  EXPECT_EQ(queue.GetItem(3), 2);
  ASSERT_TRUE(queue.TryGetAveActualSum2(res));
  EXPECT_EQ(res, 13.5);
  // ReInitActualCount restarts the count of values in use: after one AddVal(3) the mean square is
  // 3² / 1 = 9.
  queue.ReInitActualCount();
  queue.AddVal(3);
  ASSERT_TRUE(queue.TryGetAveActualSum2(res));
  EXPECT_EQ(res, 9);
  EXPECT_EQ(queue.Newest(), 3);
}

TEST(TStandardQueue, IsATrackedObject) {
  TRegistryScope registry;
  const int before = registry.finder().ObjectsCount();
  {
    // Construction registers the queue under its class name, and destruction removes it exactly
    // once.
    TStandardQueue queue;
    EXPECT_EQ(registry.finder().ObjectsCount(), before + 1);
    EXPECT_STREQ(registry.finder().Object(before).ClassName, "TStandardQueue");
  }
  EXPECT_EQ(registry.finder().ObjectsCount(), before);
  EXPECT_EQ(registry.finder().TwiceDestroyedObjectsCount(), 0);
}

}  // namespace

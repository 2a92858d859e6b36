// The bulk containers: a growable record array with a shared, reference-counted
// buffer, a rectangular 2-D array, a small resizable array object and a queue
// of the most recent values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "GeneralHelpers_u.h"
#include "custommanagers_u.h"

// Zero-filled memory for large item buffers. Untouched pages cost no resident
// memory, so a big reservation is free until items are written; big blocks
// use huge pages, because page faults dominate filling millions of records.
void* AllocZeroedBlock(size_t bytes);
void FreeZeroedBlock(void* block, size_t bytes);

// Standard containers of millions of records in the same blocks: filling a
// few megabytes of fresh memory otherwise costs more in page faults than the
// copying itself.
template <class T>
struct TZeroedBlockAllocator {
  using value_type = T;
  TZeroedBlockAllocator() = default;
  template <class U>
  TZeroedBlockAllocator(const TZeroedBlockAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw EOutOfMemory();
    return static_cast<T*>(AllocZeroedBlock(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { FreeZeroedBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TZeroedBlockAllocator<U>&) const {
    return true;
  }
};
template <class T>
using TBulkVector = std::vector<T, TZeroedBlockAllocator<T>>;

// Tiles of a fixed number of items, taken one after another from blocks of
// 4 MB on huge pages: a grid of millions of nodes made tile by tile otherwise
// spends more in page faults than in working them out. A tile lives until
// Clear or the store's end; a moved store keeps its tiles where they were.
template <class T>
class TBulkTileStore {
public:
  explicit TBulkTileStore(size_t tileItems) : FTileItems(tileItems) {}
  TBulkTileStore(const TBulkTileStore&) = delete;
  TBulkTileStore& operator=(const TBulkTileStore&) = delete;
  TBulkTileStore(TBulkTileStore&&) = default;
  TBulkTileStore& operator=(TBulkTileStore&&) = default;

  // A new tile, every item `fill`.
  T* New(const T& fill) {
    if (FBlocks.empty() || FBlocks.back().size() + FTileItems > FBlocks.back().capacity()) {
      const size_t tiles = std::max<size_t>(1, (size_t(4) << 20) / sizeof(T) / FTileItems);
      FBlocks.emplace_back().reserve(tiles * FTileItems);
    }
    TBulkVector<T>& block = FBlocks.back();
    const size_t first = block.size();
    block.resize(first + FTileItems, fill);  // within the capacity: no tile moves
    return block.data() + first;
  }
  void Clear() { FBlocks.clear(); }
  void Swap(TBulkTileStore& other) {
    FBlocks.swap(other.FBlocks);
    std::swap(FTileItems, other.FTileItems);
  }

private:
  size_t FTileItems;
  std::vector<TBulkVector<T>> FBlocks;
};

// One item buffer, shared by every copy of the array record that refers to it.
template <class T>
class TArrayBuffer {
public:
  explicit TArrayBuffer(size_t capacity) : FCapacity(capacity) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (capacity > SIZE_MAX / sizeof(T)) throw EOutOfMemory();
      FItems = static_cast<T*>(AllocZeroedBlock(capacity * sizeof(T)));
    } else {
      FItems = new T[capacity]();
    }
  }
  ~TArrayBuffer() {
    if constexpr (std::is_trivially_copyable_v<T>)
      FreeZeroedBlock(FItems, FCapacity * sizeof(T));
    else
      delete[] FItems;
  }
  TArrayBuffer(const TArrayBuffer&) = delete;
  TArrayBuffer& operator=(const TArrayBuffer&) = delete;

  T* FItems = nullptr;
  size_t FCapacity = 0;
  // Slots from here on have never been written and are still zero; a
  // reallocation copies only below it.
  size_t FHighWater = 0;
};

template <class T>
struct TRiAnyStandardArray {
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  T* FItems = nullptr;  // first slot of FBuffer, for direct reads in hot loops
  std::shared_ptr<TArrayBuffer<T>> FBuffer;

  int32_t Count() const { return FCount; }
  int32_t capacity() const { return FCapacity; }
  T rroItem(int32_t index) const { return GetItem(index); }

  void Initialize() {
    FCount = 0;
    FCapacity = 0;
    FItems = nullptr;
    FBuffer.reset();
  }

  void InitAndSetCount(int32_t newcount) {
    Initialize();
    SetCount(newcount);
  }

  void InitAndSetCapacity(int32_t newcapacity) {
    SetCapacity(newcapacity);
    FCount = 0;
  }

  void SetCount(int32_t newcount) {
    MY_ASSERT(newcount >= 0);
    if (newcount < 0) newcount = 0;
    if (newcount == FCount) return;
    if (FCapacity < newcount) SetCapacity(newcount);
    FCount = newcount;
    if (FBuffer) FBuffer->FHighWater = std::max(FBuffer->FHighWater, static_cast<size_t>(newcount));
  }

  void SetCapacity(int32_t newcapacity) {
    MY_ASSERT(newcapacity >= FCount);
    if (newcapacity < 0) newcapacity = 0;
    if (FCount > newcapacity) FCount = newcapacity;
    if (FCapacity > 0 && ProjectGarbageFinder) ProjectGarbageFinder->MemoryBlockDestroyed(FItems);

    std::shared_ptr<TArrayBuffer<T>> buffer;
    if (newcapacity > 0) {
      buffer = std::make_shared<TArrayBuffer<T>>(static_cast<size_t>(newcapacity));
      if (FBuffer) {
        const size_t keep = std::min({FBuffer->FHighWater, static_cast<size_t>(newcapacity),
                                      static_cast<size_t>(FCapacity)});
        std::copy(FItems, FItems + keep, buffer->FItems);
        buffer->FHighWater = keep;
      }
    }
    FBuffer = std::move(buffer);
    FItems = FBuffer ? FBuffer->FItems : nullptr;
    FCapacity = newcapacity;
    if (newcapacity > 0 && ProjectGarbageFinder)
      ProjectGarbageFinder->MemoryBlockCreated(FItems, static_cast<int64_t>(newcapacity) * static_cast<int64_t>(sizeof(T)));
  }

  void Grow() {
    const int64_t grown = static_cast<int64_t>(FCapacity) * 4 + 1000;
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX)));
  }

  void AddElement() {
    while (FCapacity < FCount + 1) Grow();
    SetCount(FCount + 1);
  }

  void Add(const T& value) {
    T copy = value;  // the value may live in this array's buffer, which may move
    AddElement();
    FItems[FCount - 1] = std::move(copy);
  }

  T GetItem(int32_t index) const {
    const bool valid = index >= 0 && index < FCapacity;
    MY_ASSERT(index >= 0);
    MY_ASSERT(index < FCapacity);
    return valid ? FItems[index] : T{};
  }

  void SetItem(int32_t index, const T& value) {
    T copy = value;
    const bool valid = index >= 0 && index < FCapacity;
    MY_ASSERT(index >= 0);
    MY_ASSERT(index < FCapacity);
    if (!valid) return;
    FItems[index] = std::move(copy);
    FBuffer->FHighWater = std::max(FBuffer->FHighWater, static_cast<size_t>(index) + 1);
  }

  void Clear() {
    SetCount(0);
    SetCapacity(0);
  }

  void Finalize() { Clear(); }

  void Assign_varrec(const TRiAnyStandardArray& otherarray) {
    SetCount(otherarray.FCount);
    for (int32_t i = 0; i < FCount; ++i) FItems[i] = otherarray.FItems[i];
  }
};

// Rectangular array; element (x, y) lives at FItems[y * FWidth + x], so rows
// are contiguous and the whole array is one block.
template <class T>
struct TRiAnySimple2dArray {
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<T> FItems;

  void Initialize() {
    FWidth = 0;
    FHeight = 0;
    FItems.clear();
  }

  void SetCount(int32_t newwidth, int32_t newheight) {
    newwidth = std::max(newwidth, 0);
    newheight = std::max(newheight, 0);
    FItems.clear();
    FItems.resize(static_cast<size_t>(newwidth) * static_cast<size_t>(newheight));
    FWidth = newwidth;
    FHeight = newheight;
  }

  void InitAndSetCount(int32_t newwidth, int32_t newheight) {
    Initialize();
    SetCount(newwidth, newheight);
  }

  T* Row(int32_t y) { return FItems.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
  const T* Row(int32_t y) const { return FItems.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }

  T GetItem(int32_t x, int32_t y) const {
    const bool valid = x >= 0 && x < FWidth && y >= 0 && y < FHeight;
    MY_ASSERT(x >= 0 && x < FWidth);
    MY_ASSERT(y >= 0 && y < FHeight);
    return valid ? Row(y)[x] : T{};
  }

  void SetItem(int32_t x, int32_t y, const T& value) {
    const bool valid = x >= 0 && x < FWidth && y >= 0 && y < FHeight;
    MY_ASSERT(x >= 0 && x < FWidth);
    MY_ASSERT(y >= 0 && y < FHeight);
    if (valid) Row(y)[x] = value;
  }

  void Finalize() { SetCount(0, 0); }
};

template <class T>
class TAnySimpleArray : public TSafeObject {
public:
  explicit TAnySimpleArray(const char* className = "TAnySimpleArray") : TSafeObject(className) {}
  ~TAnySimpleArray() override { SetCount(0); }

  int32_t Count() const { return FCount; }

  void SetCount(int32_t newcount) {
    if (newcount < 0 || newcount == FCount) return;
    FCount = newcount;
    FItems.resize(static_cast<size_t>(newcount));
  }

  T GetItem(int32_t index) const {
    const bool valid = index >= 0 && index < FCount;
    MY_ASSERT(valid);
    return valid ? FItems[static_cast<size_t>(index)] : T{};
  }

  void SetItem(int32_t index, const T& value) {
    const bool valid = index >= 0 && index < FCount;
    MY_ASSERT(valid);
    if (valid) FItems[static_cast<size_t>(index)] = value;
  }

protected:
  int32_t FCount = 0;
  std::vector<T> FItems;
};

// The last FCount values, newest at element 0.
class TStandardQueue : public TAnySimpleArray<double> {
public:
  TStandardQueue() : TAnySimpleArray<double>("TStandardQueue") {}

  int32_t ActualCount() const { return FActualCount; }
  double Newest() const { return GetItem(0); }

  void ReInitActualCount() { FActualCount = 0; }

  void AddVal(double val) {
    MY_ASSERT(FCount >= 1);
    if (FCount < 1) return;
    if (FActualCount < FCount) ++FActualCount;
    const int32_t k = std::min(FActualCount - 1, FCount - 1);
    for (int32_t j = k; j >= 1; --j) FItems[static_cast<size_t>(j)] = FItems[static_cast<size_t>(j - 1)];
    FItems[0] = val;
  }

  bool TryGetAveActualSum2(double& res) const {
    if (FActualCount == 0) return false;
    res = GetAveActualSum2();
    return true;
  }

  // Mean of the squares of the held values, summed in extended precision.
  double GetAveActualSum2() const {
    const int32_t n = std::min(FActualCount, FCount);
    if (n <= 0) return 0;
    long double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += static_cast<long double>(FItems[static_cast<size_t>(i)]) * FItems[static_cast<size_t>(i)];
    return static_cast<double>(sum / n);
  }

private:
  int32_t FActualCount = 0;
};

// ---------------------------------------------------------------------------
// Point sector index

// One data point of the fit: plane metres and the value there (the depth).
struct TXYVYpoint {
  double x;
  double y;
  double vy;
};

// Position of a point in its data array.
using TIndex = int32_t;

// The smallest and largest x and y of the points; false (outputs untouched)
// for an empty array.
bool hfGetBorders(const TRiAnyStandardArray<TXYVYpoint>& array, double& begx, double& lastx, double& begy,
                  double& lasty);

// One sector: its points are FSectorPoints[pointsbeg .. pointsbeg + pointscount - 1],
// in ascending order.
struct TXYVYSector {
  int32_t pointscount = 0;
  int32_t pointsbeg = 0;
};

// Square sectors over the bounding box of a data array, each listing the
// points inside it, so that the fit reads only the points near a grid node.
// The sectors and their lists are two flat arrays (sector (sx, sy) is
// FSectors[sy * FXCount + sx]; the lists follow one another in that order), so
// building the index allocates twice, not once per sector.
struct TRiXYVYPointsArrayOptimizer {
  int32_t FXCount = 0;
  int32_t FYCount = 0;
  double FBegX = 0;
  double FBegY = 0;
  double FStep = 0;
  std::vector<TXYVYSector> FSectors;
  std::vector<TIndex> FSectorPoints;
  TRiAnyStandardArray<TXYVYpoint> Frodataarray;  // shares the indexed array's buffer; only read

  const TXYVYSector& Sector(int32_t sx, int32_t sy) const {
    return FSectors[static_cast<size_t>(sy) * static_cast<size_t>(FXCount) + static_cast<size_t>(sx)];
  }
  const TIndex* SectorPoints(const TXYVYSector& sector) const { return FSectorPoints.data() + sector.pointsbeg; }

  void Init();
  // All sectors empty afterwards.
  void SetCount(int32_t newxcount, int32_t newycount);
  // Sizes the grid so that about averagedcount² sectors cover the box.
  void SetAveragedCount(double begx, double lastx, double begy, double lasty, int32_t averagedcount);
  void InitAndAttachToArray(const TRiAnyStandardArray<TXYVYpoint>& dataarray, int32_t averagedcount);
  // The column (row) of x (y); a number outside the grid is reported and returned all the same.
  int32_t SafeXSectorNum(double x) const;
  int32_t SafeYSectorNum(double y) const;
  // The sector columns and rows the rectangle touches; only the sides towards
  // the grid's far edges are cut, so a rectangle beside the grid gives an empty
  // range (first above last).
  void FindXYSectorsIntervals(double begx, double lastx, double begy, double lasty, int32_t& sectbegx,
                              int32_t& sectlastx, int32_t& sectbegy, int32_t& sectlasty) const;
  // A copy with lists of its own; Frodataarray is not copied.
  void Assign(const TRiXYVYPointsArrayOptimizer& otheroptimizer);
  void Clear();
  void Finalize() { Clear(); }
};

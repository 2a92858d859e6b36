#include "UniversalArrays_u.h"

#include <sys/mman.h>

#include <cmath>

namespace {

constexpr size_t CHugePage = size_t(2) << 20;
// Below this size the C allocator's zeroed blocks are cheap enough.
constexpr size_t CMappedFrom = size_t(4) << 20;

size_t MappedLength(size_t bytes) { return (bytes + CHugePage - 1) / CHugePage * CHugePage; }

}  // namespace

void* AllocZeroedBlock(size_t bytes) {
  if (bytes < CMappedFrom) {
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block) throw EOutOfMemory();
    return block;
  }
  // Map one huge page more than needed and trim both ends, so that the block
  // starts on a huge-page boundary.
  const size_t length = MappedLength(bytes);
  void* raw = mmap(nullptr, length + CHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw EOutOfMemory();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + CHugePage - 1) / CHugePage * CHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = (start + length + CHugePage) - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeZeroedBlock(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < CMappedFrom) {
    std::free(block);
    return;
  }
  munmap(block, MappedLength(bytes));
}

// ---------------------------------------------------------------------------
// Point sector index

namespace {

// floor(value) as a sector number; values beyond 32 bits (and NaN) saturate,
// so a far-away or broken coordinate gives a number outside the grid, never
// an undefined conversion.
int32_t FloorToSectorNum(double value) {
  const double floored = std::floor(value);
  if (!(floored >= static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (floored > static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(floored);
}

// ceil(len / step) sectors, at least one, and enough that `edgeoffset` (the
// box's far edge, as an offset from the grid's start) lies inside: where the
// 1e-10 widening is lost (plane metres in the millions) an edge at an exact
// multiple of the step comes out in the sector after the last one. A straight
// transect along one latitude is such a box.
int32_t SectorsAlong(double len, double edgeoffset, double step) {
  const double count = std::max(std::ceil(len / step), std::floor(edgeoffset / step) + 1);
  if (!(count >= 1)) return 1;
  if (count > static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(count);
}

}  // namespace

bool hfGetBorders(const TRiAnyStandardArray<TXYVYpoint>& array, double& begx, double& lastx, double& begy,
                  double& lasty) {
  if (array.Count() == 0) return false;
  begx = 1e50;
  begy = 1e50;
  lastx = -1e50;
  lasty = -1e50;
  for (int32_t i = 0; i < array.Count(); ++i) {
    const TXYVYpoint point = array.GetItem(i);
    if (!(point.x >= begx)) begx = point.x;
    if (point.x > lastx) lastx = point.x;
    if (!(point.y >= begy)) begy = point.y;
    if (point.y > lasty) lasty = point.y;
  }
  return true;
}

void TRiXYVYPointsArrayOptimizer::Init() {
  FBegX = 0;
  FBegY = 0;
  FStep = 0;
  SetCount(0, 0);
}

void TRiXYVYPointsArrayOptimizer::SetCount(int32_t newxcount, int32_t newycount) {
  newxcount = std::max(newxcount, 0);
  newycount = std::max(newycount, 0);
  FSectors.clear();
  FSectors.shrink_to_fit();
  FSectorPoints.clear();
  FSectorPoints.shrink_to_fit();
  FSectors.resize(static_cast<size_t>(newxcount) * static_cast<size_t>(newycount));
  FXCount = newxcount;
  FYCount = newycount;
}

void TRiXYVYPointsArrayOptimizer::SetAveragedCount(double begx, double lastx, double begy, double lasty,
                                                   int32_t averagedcount) {
  MY_ASSERT(averagedcount >= 1);
  averagedcount = std::max(averagedcount, 1);
  const double edgex = lastx, edgey = lasty;
  begx = begx - 1e-10;
  lastx = lastx + 1e-10;
  begy = begy - 1e-10;
  lasty = lasty + 1e-10;
  const double xlen = lastx - begx;
  const double ylen = lasty - begy;
  FStep = std::sqrt(xlen * ylen) / averagedcount;
  // A box much longer than wide (all points on one line parallel to an axis)
  // would get a tiny step and an enormous number of rows or columns. The step
  // is therefore at least the long side / averagedcount², so that neither
  // direction has more than averagedcount² + 1 sectors and the whole grid at
  // most (X + 1)(Y + 1) <= 3 averagedcount² + 1, as X·Y <= averagedcount² and
  // X, Y <= averagedcount² (X, Y the sides in steps). Boxes up to an aspect
  // ratio of averagedcount² : 1 keep the plain step.
  const double maxSectorsAlong = static_cast<double>(averagedcount) * static_cast<double>(averagedcount);
  const double minStep = std::max(xlen, ylen) / maxSectorsAlong;
  if (!(FStep >= minStep)) FStep = minStep;
  // All points at one place with coordinates so large that the 1e-10 widening
  // is lost: the box has no extent at all, and one sector holds everything.
  if (!(FStep > 0)) FStep = 1;
  FBegX = begx;
  FBegY = begy;
  SetCount(SectorsAlong(xlen, edgex - FBegX, FStep), SectorsAlong(ylen, edgey - FBegY, FStep));
}

void TRiXYVYPointsArrayOptimizer::InitAndAttachToArray(const TRiAnyStandardArray<TXYVYpoint>& dataarray,
                                                       int32_t averagedcount) {
  Frodataarray = dataarray;
  const int32_t count = Frodataarray.Count();
  if (count == 0) return;
  double begx = 0, lastx = 0, begy = 0, lasty = 0;
  hfGetBorders(Frodataarray, begx, lastx, begy, lasty);
  SetAveragedCount(begx, lastx, begy, lasty, averagedcount);

  // The grid over the box holds every point of the box. A point that still
  // falls outside (a coordinate that is not a number) is reported and kept in
  // the nearest column or row, never stored outside the grid.
  const auto sectorOf = [this](const TXYVYpoint& point) {
    const int32_t sx = std::clamp(SafeXSectorNum(point.x), 0, FXCount - 1);
    const int32_t sy = std::clamp(SafeYSectorNum(point.y), 0, FYCount - 1);
    return static_cast<size_t>(sy) * static_cast<size_t>(FXCount) + static_cast<size_t>(sx);
  };
  for (int32_t i = 0; i < count; ++i) ++FSectors[sectorOf(Frodataarray.GetItem(i))].pointscount;
  int32_t beg = 0;
  for (TXYVYSector& sector : FSectors) {
    sector.pointsbeg = beg;
    beg += sector.pointscount;
    sector.pointscount = 0;
  }
  FSectorPoints.assign(static_cast<size_t>(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    TXYVYSector& sector = FSectors[sectorOf(Frodataarray.GetItem(i))];
    ++sector.pointscount;
    FSectorPoints[static_cast<size_t>(sector.pointsbeg + sector.pointscount - 1)] = i;
  }
}

int32_t TRiXYVYPointsArrayOptimizer::SafeXSectorNum(double x) const {
  const int32_t res = FloorToSectorNum((x - FBegX) / FStep);
  MY_ASSERT(res >= 0 && res < FXCount);
  return res;
}

int32_t TRiXYVYPointsArrayOptimizer::SafeYSectorNum(double y) const {
  const int32_t res = FloorToSectorNum((y - FBegY) / FStep);
  MY_ASSERT(res >= 0 && res < FYCount);
  return res;
}

void TRiXYVYPointsArrayOptimizer::FindXYSectorsIntervals(double begx, double lastx, double begy, double lasty,
                                                         int32_t& sectbegx, int32_t& sectlastx, int32_t& sectbegy,
                                                         int32_t& sectlasty) const {
  sectbegx = FloorToSectorNum((begx - FBegX) / FStep);
  sectlastx = FloorToSectorNum((lastx - FBegX) / FStep);
  sectbegy = FloorToSectorNum((begy - FBegY) / FStep);
  sectlasty = FloorToSectorNum((lasty - FBegY) / FStep);
  if (sectbegx < 0) sectbegx = 0;
  if (sectlastx >= FXCount) sectlastx = FXCount - 1;
  if (sectbegy < 0) sectbegy = 0;
  if (sectlasty >= FYCount) sectlasty = FYCount - 1;
}

void TRiXYVYPointsArrayOptimizer::Assign(const TRiXYVYPointsArrayOptimizer& otheroptimizer) {
  SetCount(otheroptimizer.FXCount, otheroptimizer.FYCount);
  FBegX = otheroptimizer.FBegX;
  FBegY = otheroptimizer.FBegY;
  FStep = otheroptimizer.FStep;
  FSectors = otheroptimizer.FSectors;
  FSectorPoints = otheroptimizer.FSectorPoints;
}

void TRiXYVYPointsArrayOptimizer::Clear() { SetCount(0, 0); }

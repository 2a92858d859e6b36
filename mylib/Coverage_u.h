// Where a survey is: the nodes of a grid that its data points cover. A node is
// covered when a point lies within the reach R of it, or when it lies in a
// gap narrower than `gap` between covered nodes: a morphological closing of
// the R-discs by a disc of diameter `gap`. The closing fills the water between
// survey lines and the concave bays of a survey, but never spreads beyond its
// outer edge. Both rules are distance transforms on the node grid, linear in
// the nodes, computed window by window so that a survey of thin tracks in a
// large box costs what its tracks cost, not the box.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "GeneralHelpers_u.h"
#include "UniversalArrays_u.h"

// A regular grid of nodes: node (i, j) lies at (XBeg + i · SqLen, YBeg + j · SqLen).
struct TNodeGrid {
  int32_t XCount = 0;
  int32_t YCount = 0;
  double XBeg = 0;
  double YBeg = 0;
  double SqLen = 0;

  bool operator==(const TNodeGrid&) const = default;
};

// The covered nodes of one window of the grid: XCount × YCount flags, row by
// row, of the nodes (I0 + i, J0 + j).
struct TCoverageWindow {
  int32_t I0 = 0;
  int32_t J0 = 0;
  int32_t XCount = 0;
  int32_t YCount = 0;
  const uint8_t* Covered = nullptr;

  // visit(j, i0, i1) for every run of covered nodes i0 … i1 of a row j, in
  // grid places, row by row. A window of thin tracks is mostly uncovered:
  // its flags are skipped eight at a time.
  template <class TVisit>
  void ForEachSpan(TVisit visit) const {
    for (int32_t y = 0; y < YCount; ++y) {
      const uint8_t* row = Covered + static_cast<size_t>(y) * static_cast<size_t>(XCount);
      for (int32_t x = 0; x < XCount;) {
        if (x + 8 <= XCount) {
          uint64_t eight;
          std::memcpy(&eight, row + x, sizeof eight);
          if (eight == 0) {
            x += 8;
            continue;
          }
        }
        if (!row[x]) {
          ++x;
          continue;
        }
        const int32_t first = x;
        while (x < XCount && row[x]) ++x;
        visit(J0 + y, I0 + first, I0 + x - 1);
      }
    }
  }
  // visit(i, j) for every covered node of the window, in grid places.
  template <class TVisit>
  void ForEachCovered(TVisit visit) const {
    ForEachSpan([&](int32_t j, int32_t i0, int32_t i1) {
      for (int32_t i = i0; i <= i1; ++i) visit(i, j);
    });
  }
};

// Hands the coverage of the grid to `take`, one window at a time, in order
// of rows of windows (the windows are computed two at a time on a machine
// of several cores, `take` is always called on the caller's thread); a window
// is handed over only when it may hold a covered node, and windows never
// overlap. The reach is raised to one square side, as the visible zones'
// radius is; gap 0 closes nothing. Raises EGridTooLarge when the reach or
// the gap is out of scale for the squares. The computer keeps its work
// arrays from call to call, so that a coverage computed again and again (as
// the options change) costs no fresh memory.
class TCoverageComputer {
public:
  TCoverageComputer();
  ~TCoverageComputer();
  TCoverageComputer(const TCoverageComputer&) = delete;
  TCoverageComputer& operator=(const TCoverageComputer&) = delete;

  void Compute(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach, double gap,
               const std::function<void(const TCoverageWindow&)>& take);

private:
  class TWork;
  std::unique_ptr<TWork> FWork[2];  // two windows at a time
  std::vector<int32_t> FFirstOf, FWindowOfPoint, FByWindow, FNext, FCandidates[2];
};

// The same with a computer of its own.
void ComputeCoverage(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach, double gap,
                     const std::function<void(const TCoverageWindow&)>& take);

// The same as one flag per node of the whole grid, row by row.
std::vector<uint8_t> CoverageMask(const TXYVYpoint* points, int32_t count, const TNodeGrid& grid, double reach,
                                  double gap);

// The nodes inside closed rings (a shoreline with its islands): a node is
// inside when a ray from it crosses the rings an odd number of times. Row by
// row as spans, take(j, i0, i1) for the nodes i0 … i1 of row j, found edge by
// edge so that a large grid costs the rings' length, not its rows.
void ComputeRingsSpans(const std::vector<std::vector<TVect2d>>& rings, const TNodeGrid& grid,
                       const std::function<void(int32_t, int32_t, int32_t)>& take);
// The same as one flag per node of the whole grid, row by row.
std::vector<uint8_t> RingsMask(const std::vector<std::vector<TVect2d>>& rings, const TNodeGrid& grid);

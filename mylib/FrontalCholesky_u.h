// A sparse Cholesky factorisation A = LLᵀ by fronts. The variables are numbered
// so that each front's are consecutive and a front comes after every front
// below it in the elimination tree (a nested dissection numbers them so). A
// front is eliminated as one dense block with Eigen's dense kernels, whose
// speed a column-by-column factorisation cannot reach; its update to later
// variables passes to its parent front.
//
// Eigen's dense products choose their blocking from the processor's cache
// sizes, and the blocking decides the order of the sums; Analyze fixes the
// sizes, so that the factor is the same, bit for bit, on every machine.
//
// On a machine of several cores a large factorisation runs in two lanes side
// by side: independent subtrees of the elimination tree, shared out by their
// work, and then the fronts above them. Each front is eliminated with the same
// sums in the same order either way (its children's updates are added in
// their elimination order), so the factor does not depend on the lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "UniversalArrays_u.h"

class TFrontalCholesky {
public:
  // cores: how many lanes may run side by side (one or two are used).
  explicit TFrontalCholesky(unsigned cores = std::thread::hardware_concurrency()) : FCores(cores) {}

  struct TFrontSpec {
    int32_t first = 0;   // its variables: first … first + count − 1
    int32_t count = 0;
    int32_t parent = -1;  // −1: a root
  };
  // One entry of the lower triangle, row ≥ column.
  struct TEntry {
    int32_t row = 0;
    int32_t column = 0;
  };

  // The structure: n variables, the fronts in elimination order, and the
  // entries whose values Factorize takes in the same order.
  void Analyze(int32_t n, const std::vector<TFrontSpec>& fronts, std::span<const TEntry> entries);
  // False when A is not positive definite.
  bool Factorize(const double* values);
  // Whether the last Analyze shared the fronts out to two lanes.
  bool SideBySide() const { return FSideBySide; }
  // x := A⁻¹ x, after a successful Factorize.
  void Solve(std::span<double> x) const;
  // A sparse matrix by rows: row r's entries are Columns[k] and Values[k]
  // for k = RowBegin[r] … RowBegin[r + 1] − 1.
  struct TSparseRows {
    std::vector<size_t> RowBegin;
    std::vector<int32_t> Columns;
    std::vector<double> Values;
  };
  // gram += Xᵀ A⁻¹ X = (L⁻¹ X)ᵀ (L⁻¹ X) for the n × `columns` matrix x, on
  // the lower triangle of gram (`columns` × `columns`, column-major), after a
  // successful Factorize. Only the forward solve is needed, front by front as
  // the factorisation went, and each front works only on the columns that are
  // not zero in it: a column whose entries lie in one corner of the grid
  // costs the fronts above that corner, not the whole factor.
  void AddForwardGram(const TSparseRows& x, int32_t columns, double* gram) const;

private:
  struct TFront {
    int32_t first = 0;
    int32_t count = 0;
    int32_t parent = -1;
    std::vector<int32_t> update;      // the later variables its columns reach, ascending
    std::vector<int32_t> placeInParent;  // where each of them lies in the parent's front
    int32_t childrenCount = 0;        // those that pass it an update
    size_t factorOffset = 0;          // its columns of L: (count + update.size()) × count, column-major
    size_t entriesBeg = 0;            // its entries in FEntryPlaces
  };
  // Where an entry lands in its front: value index and the front's row and column.
  struct TEntryPlace {
    int32_t value;
    int32_t row;
    int32_t column;
  };

  // Doubles on huge pages: a factor of some 100 MB costs more in page faults
  // than in arithmetic when it is touched page by page.
  class THugeBlock {
  public:
    THugeBlock() = default;
    ~THugeBlock() { Release(); }
    THugeBlock(const THugeBlock&) = delete;
    THugeBlock& operator=(const THugeBlock&) = delete;
    void Allocate(size_t count);
    void Release();
    double* FItems = nullptr;
    size_t FCount = 0;
  };

  // Fronts eliminated one after the other with buffers of their own: the
  // dense front being eliminated, and the updates of fronts whose parent is
  // still to come, on a stack.
  struct TLane {
    std::vector<int32_t> fronts;  // in elimination order
    THugeBlock frontWork;
    THugeBlock stack;
    size_t top = 0;
  };
  // Shares the fronts out to the lanes and sizes their buffers.
  void PlanLanes();
  // Plans one lane for its fronts: the largest front and stack it needs.
  void SizeLane(TLane& lane);
  // Front s into the factor, its update onto the lane's stack; false when
  // its pivot block is not positive definite.
  bool Eliminate(size_t s, const double* values, TLane& lane);

  TBulkVector<TFront> FFronts;
  TBulkVector<TEntryPlace> FEntryPlaces;
  // The children that pass an update, per front, in elimination order:
  // front s's are FChildren[FChildBegin[s]] … FChildren[FChildBegin[s + 1] − 1].
  std::vector<int32_t> FChildren;
  std::vector<size_t> FChildBegin;
  // Per front: its update (nU × nU) while its parent waits, and the lane
  // whose stack holds it.
  std::vector<double*> FUpdateAt;
  std::vector<TLane*> FUpdateLane;
  THugeBlock FFactor;
  // Lanes 0 and 1 run side by side, lane 2 after them (alone when the
  // factorisation is small or the machine has one core).
  TLane FLanes[3];
  bool FSideBySide = false;
  unsigned FCores;
};

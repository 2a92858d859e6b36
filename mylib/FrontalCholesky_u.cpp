/*
 * Carries out the frontal factorisation. Analyze turns the front specs and entry pattern into
 * per-front structure: each front's update variables, where each entry and each child's update
 * lands in the front, and where its columns of L sit in FFactor. PlanLanes and SizeLane then share
 * the fronts out to the lanes and size their buffers. Factorize must follow Analyze, and Eliminate
 * passes each front's Schur complement to its parent through FUpdateAt and the lane stacks. Solve
 * and AddForwardGram read only FFronts and FFactor, and need a Factorize that returned true.
 */
#include "FrontalCholesky_u.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <future>
#include <span>

#include "UniversalArrays_u.h"

namespace {

using TMatrixMap = Eigen::Map<Eigen::MatrixXd>;
using TConstMatrixMap = Eigen::Map<const Eigen::MatrixXd>;

// Fixed cache sizes for Eigen's blocking (see the header): those of a common
// x86-64 processor.
void FixEigenBlocking() {
  // The lambda runs once per process (a function-local static is initialised once, even across
  // threads), so every Analyze fixes the sizes before any product runs.
  static const bool fixed = [] {
    Eigen::setCpuCacheSizes(32 * 1024, 256 * 1024, 2 * 1024 * 1024);
    return true;
  }();
  (void)fixed;
}

}  // namespace

void TFrontalCholesky::Analyze(int32_t n, const std::vector<TFrontSpec>& fronts, std::span<const TEntry> entries) {
  FixEigenBlocking();
  const size_t frontsCount = fronts.size();
  FFronts.assign(frontsCount, TFront{});
  // Maps each variable to the front that eliminates it.
  TBulkVector<int32_t> frontOf(static_cast<size_t>(n), 0);
  // Each front's children, in elimination order: front s's are
  // childrenList[childrenBeg[s]] … childrenList[childrenBeg[s + 1] − 1].
  std::vector<size_t> childrenBeg(frontsCount + 1, 0);
  for (size_t s = 0; s < frontsCount; ++s) {
    FFronts[s].first = fronts[s].first;
    FFronts[s].count = fronts[s].count;
    FFronts[s].parent = fronts[s].parent;
    for (int32_t v = fronts[s].first; v < fronts[s].first + fronts[s].count; ++v) frontOf[static_cast<size_t>(v)] = static_cast<int32_t>(s);
    // Counting sort by parent: counts go to index parent + 1, and the prefix sum below turns them
    // into starts. Example: fronts 0 and 1 with parent 2 give [0,0,0,2], already prefixed.
    if (fronts[s].parent >= 0) ++childrenBeg[static_cast<size_t>(fronts[s].parent) + 1];
  }
  for (size_t s = 0; s < frontsCount; ++s) childrenBeg[s + 1] += childrenBeg[s];
  std::vector<int32_t> childrenList(childrenBeg.back());
  {
    // Write cursor per parent; filling with s ascending keeps each front's children in elimination
    // order.
    std::vector<size_t> filled(childrenBeg.begin(), childrenBeg.end() - 1);
    for (size_t s = 0; s < frontsCount; ++s)
      if (fronts[s].parent >= 0) childrenList[filled[static_cast<size_t>(fronts[s].parent)]++] = static_cast<int32_t>(s);
  }
  const auto children = [&](size_t s) {
    return std::span<const int32_t>(childrenList.data() + childrenBeg[s], childrenBeg[s + 1] - childrenBeg[s]);
  };

  // The entries grouped by the front of their column, which eliminates them:
  // each with its value's index, row and column, which become its place in
  // the front below. Copied whole, so that the fronts read them in order.
  std::vector<size_t> entriesBeg(frontsCount + 1, 0);
  // Same counting sort, keyed by the front of the entry's column; since row ≥ column, that front
  // is the first to touch the entry.
  for (const TEntry& e : entries) ++entriesBeg[static_cast<size_t>(frontOf[static_cast<size_t>(e.column)]) + 1];
  for (size_t s = 0; s < frontsCount; ++s) entriesBeg[s + 1] += entriesBeg[s];
  FEntryPlaces.resize(entries.size());
  {
    std::vector<size_t> filled(entriesBeg.begin(), entriesBeg.end() - 1);
    for (size_t e = 0; e < entries.size(); ++e)
      FEntryPlaces[filled[static_cast<size_t>(frontOf[static_cast<size_t>(entries[e].column)])]++] =
          TEntryPlace{static_cast<int32_t>(e), entries[e].row, entries[e].column};
  }

  size_t factorSize = 0;
  // Per variable: the last front whose update lists it, and its place there.
  TBulkVector<int32_t> listedBy(static_cast<size_t>(n), -1), updatePlace(static_cast<size_t>(n), 0);
  // Symbolic pass in elimination order: a front's update is the union of its entries' rows and its
  // children's update rows that lie past its own variables. Stamping listedBy with s drops
  // duplicates without clearing the array.
  for (size_t s = 0; s < frontsCount; ++s) {
    TFront& front = FFronts[s];
    const int32_t end = front.first + front.count;
    std::vector<int32_t>& update = front.update;
    const auto list = [&](int32_t row) {
      if (row < end || listedBy[static_cast<size_t>(row)] == static_cast<int32_t>(s)) return;
      listedBy[static_cast<size_t>(row)] = static_cast<int32_t>(s);
      update.push_back(row);
    };
    for (size_t k = entriesBeg[s]; k < entriesBeg[s + 1]; ++k) list(FEntryPlaces[k].row);
    for (const int32_t c : children(s))
      for (const int32_t row : FFronts[static_cast<size_t>(c)].update) list(row);
    std::sort(update.begin(), update.end());
    // The update variables follow the front's own rows. Example: first 10, count 3, update {20,
    // 25}: row 11 → 1, row 20 → 3, row 25 → 4.
    for (size_t k = 0; k < update.size(); ++k) updatePlace[static_cast<size_t>(update[k])] = front.count + static_cast<int32_t>(k);

    const auto place = [&](int32_t row) { return row < end ? row - front.first : updatePlace[static_cast<size_t>(row)]; };
    front.entriesBeg = entriesBeg[s];
    for (size_t k = entriesBeg[s]; k < entriesBeg[s + 1]; ++k) {
      TEntryPlace& e = FEntryPlaces[k];
      // Entries are rewritten into front-local coordinates now, while updatePlace holds this
      // front's places; later fronts overwrite it.
      e.row = place(e.row);
      e.column -= front.first;
    }
    // A child whose columns reach no later variable passes no update.
    front.childrenCount = static_cast<int32_t>(std::count_if(children(s).begin(), children(s).end(), [&](int32_t c) {
      return !FFronts[static_cast<size_t>(c)].update.empty();
    }));
    // The children's placeInParent is filled for the same reason: place() is valid only during
    // this front's iteration.
    for (const int32_t c : children(s)) {
      TFront& child = FFronts[static_cast<size_t>(c)];
      child.placeInParent.resize(child.update.size());
      for (size_t k = 0; k < child.update.size(); ++k) child.placeInParent[k] = place(child.update[k]);
    }
    const size_t size = static_cast<size_t>(front.count) + update.size();
    front.factorOffset = factorSize;
    // Its L block has count + update.size() rows and count columns. Example: count 3 with 2 update
    // rows takes 15 doubles.
    factorSize += size * static_cast<size_t>(front.count);
  }
  // FChildren keeps only children that pass an update, ascending, which is the order Eliminate
  // adds them in.
  FChildBegin.assign(frontsCount + 1, 0);
  FChildren.clear();
  for (size_t s = 0; s < frontsCount; ++s) {
    for (const int32_t c : children(s))
      if (!FFronts[static_cast<size_t>(c)].update.empty()) FChildren.push_back(c);
    FChildBegin[s + 1] = FChildren.size();
  }
  FUpdateAt.assign(frontsCount, nullptr);
  FUpdateLane.assign(frontsCount, nullptr);
  FFactor.Allocate(factorSize);
  PlanLanes();
}

void TFrontalCholesky::PlanLanes() {
  const size_t count = FFronts.size();
  for (TLane& lane : FLanes) lane.fronts.clear();
  FSideBySide = false;
  // Per subtree: its first front and its work, a front's about count · f²
  // multiply-adds (f its size). A nested dissection numbers each subtree's
  // fronts one after the other; when one does not, the fronts stay in one lane.
  std::vector<int32_t> first(count);
  std::vector<double> work(count, 0);
  std::vector<size_t> size(count, 1);
  double total = 0;
  bool consecutive = true;
  for (size_t s = 0; s < count; ++s) first[s] = static_cast<int32_t>(s);
  // A child comes before its parent, so one ascending pass can accumulate each subtree's work,
  // size and lowest front into its parent.
  for (size_t s = 0; s < count; ++s) {
    const TFront& front = FFronts[s];
    const double f = static_cast<double>(front.count) + static_cast<double>(front.update.size());
    work[s] += static_cast<double>(front.count) * f * f;
    total += static_cast<double>(front.count) * f * f;
    // A subtree is consecutive when its fronts fill first[s] … s exactly. Example: fronts 4, 5, 6
    // rooted at 6 give size 3 = 6 − 4 + 1.
    consecutive = consecutive && size[s] == s - static_cast<size_t>(first[s]) + 1;
    if (front.parent < 0) continue;
    const size_t p = static_cast<size_t>(front.parent);
    first[p] = std::min(first[p], first[s]);
    work[p] += work[s];
    size[p] += size[s];
  }
  // Below this the second lane's thread costs more than it saves.
  constexpr double CSideBySideWork = 5e7;
  // Two lanes only when the subtrees are consecutive, the work is large enough and there is more
  // than one core.
  if (consecutive && total >= CSideBySideWork && FCores > 1) {
    // The largest subtree is split into its children until none holds more
    // than an eighth of the work; the fronts split stay for the last lane.
    std::vector<int32_t> pieces;
    for (size_t s = 0; s < count; ++s)
      if (FFronts[s].parent < 0) pieces.push_back(static_cast<int32_t>(s));
    for (;;) {
      const auto largest = std::max_element(pieces.begin(), pieces.end(), [&](int32_t a, int32_t b) {
        return work[static_cast<size_t>(a)] < work[static_cast<size_t>(b)];
      });
      const int32_t s = *largest;
      // Splitting stops when the largest piece holds at most an eighth of the work, when it is a
      // single front (first[s] == s, so it has no children), or when there are 64 pieces.
      if (work[static_cast<size_t>(s)] <= total / 8 || first[static_cast<size_t>(s)] == s || pieces.size() >= 64) break;
      // The split front leaves pieces, so its laneOf stays 2 and it runs after both lanes.
      pieces.erase(largest);
      // Its children lie inside its consecutive range first[s] … s − 1.
      for (int32_t c = first[static_cast<size_t>(s)]; c < s; ++c)
        if (FFronts[static_cast<size_t>(c)].parent == s) pieces.push_back(c);
    }
    // The largest pieces first, each to the lane with less work.
    std::sort(pieces.begin(), pieces.end(), [&](int32_t a, int32_t b) {
      return work[static_cast<size_t>(a)] != work[static_cast<size_t>(b)] ? work[static_cast<size_t>(a)] > work[static_cast<size_t>(b)] : a < b;
    });
    double load[2] = {0, 0};
    std::vector<int8_t> laneOf(count, 2);
    for (const int32_t piece : pieces) {
      // Greedy: each piece goes to the lane with less load so far, and lane 0 takes ties.
      const int lane = load[0] <= load[1] ? 0 : 1;
      load[lane] += work[static_cast<size_t>(piece)];
      for (int32_t s = first[static_cast<size_t>(piece)]; s <= piece; ++s) laneOf[static_cast<size_t>(s)] = static_cast<int8_t>(lane);
    }
    // s ascends, so each lane's fronts stay in elimination order, children before parents.
    for (size_t s = 0; s < count; ++s) FLanes[laneOf[s]].fronts.push_back(static_cast<int32_t>(s));
    // If every piece went to one lane there is nothing to run alongside, so all fronts fall back
    // to lane 2.
    FSideBySide = !FLanes[0].fronts.empty() && !FLanes[1].fronts.empty();
  }
  if (!FSideBySide) {
    for (TLane& lane : FLanes) lane.fronts.clear();
    FLanes[2].fronts.resize(count);
    for (size_t s = 0; s < count; ++s) FLanes[2].fronts[s] = static_cast<int32_t>(s);
  }
  // Every lane is sized, and an empty lane gets blocks of size 0.
  for (TLane& lane : FLanes) SizeLane(lane);
}

void TFrontalCholesky::SizeLane(TLane& lane) {
  // The lane's stack as Factorize will fill it: a front's update goes on
  // top, and its parent takes off the updates of its children in this lane.
  std::vector<size_t> offset;
  std::vector<int8_t> inLane(FFronts.size(), 0);
  for (const int32_t s : lane.fronts) inLane[static_cast<size_t>(s)] = 1;
  offset.assign(FFronts.size(), 0);
  size_t largestFront = 0, top = 0, largestStack = 0;
  for (const int32_t s : lane.fronts) {
    const TFront& front = FFronts[static_cast<size_t>(s)];
    for (size_t k = FChildBegin[static_cast<size_t>(s)]; k < FChildBegin[static_cast<size_t>(s) + 1]; ++k)
      if (inLane[static_cast<size_t>(FChildren[k])]) top = std::min(top, offset[static_cast<size_t>(FChildren[k])]);
    const size_t nU = front.update.size();
    largestFront = std::max(largestFront, static_cast<size_t>(front.count) + nU);
    if (nU == 0) continue;
    offset[static_cast<size_t>(s)] = top;
    top += nU * nU;
    largestStack = std::max(largestStack, top);
  }
  lane.frontWork.Allocate(largestFront * largestFront);
  lane.stack.Allocate(largestStack);
}

void TFrontalCholesky::THugeBlock::Allocate(size_t count) {
  // Releasing first frees the previous block when Analyze runs again.
  Release();
  FItems = static_cast<double*>(AllocZeroedBlock(count * sizeof(double)));
  FCount = count;
}

void TFrontalCholesky::THugeBlock::Release() {
  FreeZeroedBlock(FItems, FCount * sizeof(double));
  FItems = nullptr;
  FCount = 0;
}

bool TFrontalCholesky::Factorize(const double* values) {
  // Each run resets its stack; a front whose pivot block fails stops its lane.
  const auto run = [&](TLane& lane) {
    lane.top = 0;
    for (const int32_t s : lane.fronts)
      if (!Eliminate(static_cast<size_t>(s), values, lane)) return false;
    return true;
  };
  if (FSideBySide) {
    // Lane 1 runs on another thread and lane 0 on this one. other.get() is evaluated first, so the
    // thread is always joined before returning, and lane 2, which reads both lanes' updates,
    // starts only after both finish.
    std::future<bool> other = std::async(std::launch::async, [&] { return run(FLanes[1]); });
    const bool firstDone = run(FLanes[0]);
    if (!other.get() || !firstDone) return false;
  }
  return run(FLanes[2]);
}

bool TFrontalCholesky::Eliminate(size_t s, const double* values, TLane& lane) {
  const TFront& front = FFronts[s];
  const Eigen::Index nS = front.count, nU = static_cast<Eigen::Index>(front.update.size()), f = nS + nU;
  TMatrixMap F(lane.frontWork.FItems, f, f);
  // The front is built by adding entries and updates, so it starts from zero.
  F.setZero();
  // The entries are grouped by front, so this front's entries end where the next front's begin.
  const size_t entriesEnd = s + 1 < FFronts.size() ? FFronts[s + 1].entriesBeg : FEntryPlaces.size();
  for (size_t k = front.entriesBeg; k < entriesEnd; ++k) {
    const TEntryPlace& e = FEntryPlaces[k];
    F(e.row, e.column) += values[e.value];
  }
  // The children's updates, in their elimination order; those on this
  // lane's stack are its top, and come off it.
  size_t top = lane.top;
  for (size_t k = FChildBegin[s]; k < FChildBegin[s + 1]; ++k) {
    const size_t c = static_cast<size_t>(FChildren[k]);
    const TFront& child = FFronts[c];
    const Eigen::Index nUc = static_cast<Eigen::Index>(child.update.size());
    const TConstMatrixMap U(FUpdateAt[c], nUc, nUc);
    for (Eigen::Index j = 0; j < nUc; ++j)
      for (Eigen::Index i = j; i < nUc; ++i) F(child.placeInParent[static_cast<size_t>(i)], child.placeInParent[static_cast<size_t>(j)]) += U(i, j);
    // A child's update on this lane's stack is popped by moving top down to it; this front's own
    // update may overwrite it only after it has been added above. Updates on another lane's stack
    // are left where they are.
    if (FUpdateLane[c] == &lane) top = std::min(top, static_cast<size_t>(FUpdateAt[c] - lane.stack.FItems));
  }
  lane.top = top;

  Eigen::Ref<Eigen::MatrixXd> F11 = F.topLeftCorner(nS, nS);
  // An LLT over a Ref factorises in place: F11's lower triangle becomes L11. Its upper triangle is
  // left as it was, and later code reads F11 only through lower triangular views.
  const Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>> llt(F11);
  if (llt.info() != Eigen::Success) return false;
  if (nU > 0) {
    auto F21 = F.bottomLeftCorner(nU, nS);
    // Solves L21 · L11ᵀ = F21 for L21 in place.
    F11.transpose().triangularView<Eigen::Upper>().solveInPlace<Eigen::OnTheRight>(F21);
    // Schur complement F22 −= L21 L21ᵀ, written to the lower triangle only.
    F.bottomRightCorner(nU, nU).selfadjointView<Eigen::Lower>().rankUpdate(F21, -1.0);
    double* update = lane.stack.FItems + lane.top;
    // The whole nU × nU block is copied, but the parent reads only its lower triangle.
    TMatrixMap(update, nU, nU) = F.bottomRightCorner(nU, nU);
    FUpdateAt[s] = update;
    FUpdateLane[s] = &lane;
    lane.top += static_cast<size_t>(nU * nU);
  }
  // Its f × nS columns go to the front's block of the factor, column-major, at the offset Analyze
  // assigned.
  TMatrixMap(FFactor.FItems + front.factorOffset, f, nS) = F.leftCols(nS);
  return true;
}

void TFrontalCholesky::Solve(std::span<double> x) const {
  Eigen::VectorXd gathered;
  // Forward solve L y = x in elimination order: solve with the front's diagonal block, then
  // subtract L21 y from the later variables its update lists.
  for (const TFront& front : FFronts) {
    const Eigen::Index nS = front.count, nU = static_cast<Eigen::Index>(front.update.size());
    const TConstMatrixMap L(FFactor.FItems + front.factorOffset, nS + nU, nS);
    Eigen::Map<Eigen::VectorXd> xs(x.data() + front.first, nS);
    L.topRows(nS).triangularView<Eigen::Lower>().solveInPlace(xs);
    if (nU == 0) continue;
    gathered.noalias() = L.bottomRows(nU) * xs;
    for (Eigen::Index k = 0; k < nU; ++k) x[static_cast<size_t>(front.update[static_cast<size_t>(k)])] -= gathered[k];
  }
  // Back solve Lᵀ x = y in reverse order: gather the already-solved update variables, subtract
  // L21ᵀ times them, then solve with L11ᵀ.
  for (size_t s = FFronts.size(); s-- > 0;) {
    const TFront& front = FFronts[s];
    const Eigen::Index nS = front.count, nU = static_cast<Eigen::Index>(front.update.size());
    const TConstMatrixMap L(FFactor.FItems + front.factorOffset, nS + nU, nS);
    Eigen::Map<Eigen::VectorXd> xs(x.data() + front.first, nS);
    if (nU > 0) {
      gathered.resize(nU);
      for (Eigen::Index k = 0; k < nU; ++k) gathered[k] = x[static_cast<size_t>(front.update[static_cast<size_t>(k)])];
      xs.noalias() -= L.bottomRows(nU).transpose() * gathered;
    }
    L.topRows(nS).triangularView<Eigen::Lower>().transpose().solveInPlace(xs);
  }
}

void TFrontalCholesky::AddForwardGram(const TSparseRows& x, int32_t columns, double* gram) const {
  using TRows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  // A front's part of L⁻¹ X in its update rows, waiting on the stack for its
  // parent as the factorisation's updates wait.
  struct TPending {
    const TFront* front;
    size_t offset;                // in the stack: update rows × active columns, by rows
    std::vector<int32_t> active;  // its columns that are not zero, ascending
  };
  std::vector<TPending> pending;
  std::vector<double> stack;
  // Each column's place is −1 between fronts, and the reset at the end of each front keeps it so.
  std::vector<int32_t> place(static_cast<size_t>(columns), -1);  // a column's place in the front, −1: zero there
  std::vector<int32_t> active;
  TRows F;
  Eigen::MatrixXd local;
  Eigen::Map<Eigen::MatrixXd> G(gram, columns, columns);
  for (const TFront& front : FFronts) {
    const Eigen::Index nS = front.count, nU = static_cast<Eigen::Index>(front.update.size());
    // Pieces pend as a stack, so this front's children must be the last childrenCount entries;
    // this holds when each subtree's fronts are numbered consecutively.
    const size_t firstChild = pending.size() - static_cast<size_t>(front.childrenCount);
    const size_t ownBeg = x.RowBegin[static_cast<size_t>(front.first)];
    const size_t ownEnd = x.RowBegin[static_cast<size_t>(front.first + front.count)];
    active.clear();
    const auto activate = [&](int32_t c) {
      if (place[static_cast<size_t>(c)] >= 0) return;
      // A temporary 0 marks the column as already active, so duplicates are skipped before the
      // columns are sorted.
      place[static_cast<size_t>(c)] = 0;
      active.push_back(c);
    };
    for (size_t e = ownBeg; e < ownEnd; ++e) activate(x.Columns[e]);
    for (size_t c = firstChild; c < pending.size(); ++c)
      for (const int32_t column : pending[c].active) activate(column);
    std::sort(active.begin(), active.end());
    for (size_t k = 0; k < active.size(); ++k) place[static_cast<size_t>(active[k])] = static_cast<int32_t>(k);

    const Eigen::Index w = static_cast<Eigen::Index>(active.size());
    // Row-major: nS own rows, then nU update rows, over the front's active columns only.
    F.setZero(nS + nU, w);
    for (Eigen::Index r = 0; r < nS; ++r) {
      const size_t row = static_cast<size_t>(front.first + r);
      for (size_t e = x.RowBegin[row]; e < x.RowBegin[row + 1]; ++e) F(r, place[static_cast<size_t>(x.Columns[e])]) += x.Values[e];
    }
    for (size_t c = firstChild; c < pending.size(); ++c) {
      const TPending& child = pending[c];
      const std::vector<int32_t>& rowsInFront = child.front->placeInParent;
      const Eigen::Map<const TRows> U(stack.data() + child.offset, static_cast<Eigen::Index>(rowsInFront.size()),
                                      static_cast<Eigen::Index>(child.active.size()));
      for (Eigen::Index i = 0; i < U.rows(); ++i)
        for (Eigen::Index k = 0; k < U.cols(); ++k)
          F(rowsInFront[static_cast<size_t>(i)], place[static_cast<size_t>(child.active[static_cast<size_t>(k)])]) += U(i, k);
    }
    // The children's rows lie together at the top of the stack, so they come off by truncating to
    // the first child's offset.
    if (firstChild < pending.size()) stack.resize(pending[firstChild].offset);
    pending.resize(firstChild);

    if (w > 0) {
      const TConstMatrixMap L(FFactor.FItems + front.factorOffset, nS + nU, nS);
      auto Y = F.topRows(nS);
      // Y = L11⁻¹ (own rows); then the update rows lose L21 Y and wait for the parent, as in
      // Eliminate.
      L.topRows(nS).triangularView<Eigen::Lower>().solveInPlace(Y);
      if (nU > 0) F.bottomRows(nU).noalias() -= L.bottomRows(nU) * Y;
      local.setZero(w, w);
      // local = YᵀY on its lower triangle; active ascends, so i ≥ j maps into gram's lower
      // triangle.
      local.selfadjointView<Eigen::Lower>().rankUpdate(Y.transpose());
      for (Eigen::Index j = 0; j < w; ++j)
        for (Eigen::Index i = j; i < w; ++i) G(active[static_cast<size_t>(i)], active[static_cast<size_t>(j)]) += local(i, j);
    }
    // A front with update rows pushes a piece even when w is 0, so its parent still finds
    // childrenCount pieces.
    if (nU > 0) {
      pending.push_back(TPending{&front, stack.size(), active});
      // F is row-major, so the update rows are contiguous after the first nS · w values.
      const double* updateRows = F.data() + nS * w;
      stack.insert(stack.end(), updateRows, updateRows + nU * w);
    }
    // Restores place to −1 for the next front.
    for (const int32_t column : active) place[static_cast<size_t>(column)] = -1;
  }
}

#include "FrontalCholesky_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The five-point grid operator of nx × ny nodes plus `shift` on the
// diagonal, numbered by a nested dissection: a rectangle is cut across its
// longer side by one line of nodes, both halves come first, the line is
// their parent front.
struct TGridSystem {
  int32_t nx, ny;
  std::vector<int32_t> position;  // per node i + nx · j: its variable
  std::vector<TFrontalCholesky::TFrontSpec> fronts;
  std::vector<TFrontalCholesky::TEntry> entries;
  std::vector<double> values;

  TGridSystem(int32_t nx_, int32_t ny_, double shift) : nx(nx_), ny(ny_), position(static_cast<size_t>(nx_ * ny_)) {
    int32_t next = 0;
    Dissect(0, nx, 0, ny, next);
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        const int32_t p = At(i, j);
        entries.push_back({p, p});
        values.push_back(4 + shift);
        for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}}) {
          if (i + di >= nx || j + dj >= ny) continue;
          const int32_t q = At(i + di, j + dj);
          entries.push_back({std::max(p, q), std::min(p, q)});
          values.push_back(-1);
        }
      }
  }
  int32_t At(int32_t i, int32_t j) const { return position[static_cast<size_t>(i + nx * j)]; }

  int32_t Dissect(int32_t i0, int32_t i1, int32_t j0, int32_t j1, int32_t& next) {
    const int32_t w = i1 - i0, h = j1 - j0;
    const auto block = [&](int32_t bi0, int32_t bi1, int32_t bj0, int32_t bj1) {
      const int32_t first = next;
      for (int32_t j = bj0; j < bj1; ++j)
        for (int32_t i = bi0; i < bi1; ++i) position[static_cast<size_t>(i + nx * j)] = next++;
      fronts.push_back({first, next - first, -1});
      return static_cast<int32_t>(fronts.size()) - 1;
    };
    if (w * h <= 16) return block(i0, i1, j0, j1);
    std::vector<int32_t> children;
    if (w >= h) {
      const int32_t cut = i0 + w / 2;
      children = {Dissect(i0, cut, j0, j1, next), Dissect(cut + 1, i1, j0, j1, next)};
      const int32_t band = block(cut, cut + 1, j0, j1);
      for (const int32_t c : children) fronts[static_cast<size_t>(c)].parent = band;
      return band;
    }
    const int32_t cut = j0 + h / 2;
    children = {Dissect(i0, i1, j0, cut, next), Dissect(i0, i1, cut + 1, j1, next)};
    const int32_t band = block(i0, i1, cut, cut + 1);
    for (const int32_t c : children) fronts[static_cast<size_t>(c)].parent = band;
    return band;
  }
};

std::vector<double> SolveOn(unsigned cores, const TGridSystem& system, const std::vector<double>& values,
                            const std::vector<double>& rhs, bool& sideBySide, bool& factored) {
  TFrontalCholesky cholesky(cores);
  cholesky.Analyze(static_cast<int32_t>(rhs.size()), system.fronts, system.entries);
  sideBySide = cholesky.SideBySide();
  factored = cholesky.Factorize(values.data());
  std::vector<double> x = rhs;
  if (factored) cholesky.Solve(x);
  return x;
}

// A grid large enough to be shared out to two lanes: the solution is the
// same, bit for bit, as with one lane, and it solves the system.
TEST(FrontalCholesky, TwoLanesGiveTheFactorOfOne) {
  const TGridSystem system(300, 200, 0.01);
  const size_t n = system.position.size();
  std::vector<double> rhs(n);
  for (size_t k = 0; k < n; ++k) rhs[k] = std::sin(0.37 * static_cast<double>(k)) + 0.5;
  bool sideBySide = false, factored = false;
  const std::vector<double> one = SolveOn(1, system, system.values, rhs, sideBySide, factored);
  ASSERT_TRUE(factored);
  EXPECT_FALSE(sideBySide);
  const std::vector<double> two = SolveOn(2, system, system.values, rhs, sideBySide, factored);
  ASSERT_TRUE(factored);
  EXPECT_TRUE(sideBySide);
  ASSERT_EQ(one.size(), two.size());
  EXPECT_EQ(std::memcmp(one.data(), two.data(), n * sizeof(double)), 0);

  // A x = rhs, row by row.
  std::vector<double> ax(n, 0);
  for (size_t e = 0; e < system.entries.size(); ++e) {
    const auto [row, column] = system.entries[e];
    ax[static_cast<size_t>(row)] += system.values[e] * two[static_cast<size_t>(column)];
    if (row != column) ax[static_cast<size_t>(column)] += system.values[e] * two[static_cast<size_t>(row)];
  }
  double worst = 0;
  for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(ax[k] - rhs[k]));
  EXPECT_LT(worst, 1e-9);
}

// A matrix that is not positive definite is reported whichever lane meets
// it: a negative diagonal in the first front (a leaf of one side), in the
// last leaf before the top, and in the top front.
TEST(FrontalCholesky, NotPositiveDefiniteInAnyLane) {
  const TGridSystem system(300, 200, 0.01);
  const std::vector<double> rhs(system.position.size(), 1);
  const int32_t lastLeaf = [&] {
    for (size_t s = system.fronts.size(); s-- > 0;)
      if (system.fronts[s].count <= 16) return system.fronts[s].first;
    return 0;
  }();
  for (const int32_t variable : {0, lastLeaf, system.fronts.back().first}) {
    std::vector<double> values = system.values;
    for (size_t e = 0; e < system.entries.size(); ++e)
      if (system.entries[e].row == variable && system.entries[e].column == variable) values[e] = -1;
    bool sideBySide = false, factored = true;
    SolveOn(2, system, values, rhs, sideBySide, factored);
    EXPECT_TRUE(sideBySide);
    EXPECT_FALSE(factored) << "variable " << variable;
  }
}

}  // namespace

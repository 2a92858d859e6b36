// The coverage of a grid by points: the reach around each point, the closing
// of the gaps between, and windows that join without a seam. Small cases are
// checked against the definition computed by brute force.
#include "Coverage_u.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::vector<TXYVYpoint> Line(double x0, double y0, double x1, double y1, double spacing) {
  std::vector<TXYVYpoint> points;
  const double length = std::hypot(x1 - x0, y1 - y0);
  const int n = static_cast<int>(length / spacing);
  for (int k = 0; k <= n; ++k) {
    const double t = n == 0 ? 0 : static_cast<double>(k) / n;
    points.push_back(TXYVYpoint{x0 + t * (x1 - x0), y0 + t * (y1 - y0), 5});
  }
  return points;
}

// The distance from (x, y) to the nearest point, or a distance above 100 m
// when none lies that near (farther than any reach and gap here).
class TNearest {
public:
  explicit TNearest(std::vector<TXYVYpoint> points) : FPoints(std::move(points)) {
    std::sort(FPoints.begin(), FPoints.end(), [](const TXYVYpoint& a, const TXYVYpoint& b) { return a.x < b.x; });
  }
  double operator()(double x, double y) const {
    double best = 101;
    auto it = std::lower_bound(FPoints.begin(), FPoints.end(), x - 100,
                               [](const TXYVYpoint& p, double v) { return p.x < v; });
    for (; it != FPoints.end() && it->x <= x + 100; ++it) best = std::min(best, std::hypot(it->x - x, it->y - y));
    return best;
  }

private:
  std::vector<TXYVYpoint> FPoints;
};

// The definition: the reach discs, dilated by half the gap and eroded by it
// again, on a domain padded far beyond the grid.
std::vector<uint8_t> BruteCoverage(const std::vector<TXYVYpoint>& points, const TNodeGrid& grid, double reach,
                                   double gap) {
  const TNearest nearest(points);
  const double r = std::max(reach, grid.SqLen), half = gap / 2;
  const int32_t pad = static_cast<int32_t>(std::ceil((r + gap) / grid.SqLen)) + 2;
  const int32_t w = grid.XCount + 2 * pad, h = grid.YCount + 2 * pad;
  std::vector<double> distance(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      distance[static_cast<size_t>(y) * w + x] =
          nearest(grid.XBeg + (x - pad) * grid.SqLen, grid.YBeg + (y - pad) * grid.SqLen);
  const int32_t rad = static_cast<int32_t>(std::ceil(half / grid.SqLen));
  std::vector<std::pair<int32_t, int32_t>> disc;
  for (int32_t dy = -rad; dy <= rad; ++dy)
    for (int32_t dx = -rad; dx <= rad; ++dx)
      if (std::hypot(dx, dy) * grid.SqLen <= half) disc.emplace_back(dx, dy);
  std::vector<uint8_t> mask(static_cast<size_t>(grid.XCount) * grid.YCount);
  for (int32_t j = 0; j < grid.YCount; ++j)
    for (int32_t i = 0; i < grid.XCount; ++i) {
      bool closed = half > 0;
      for (size_t k = 0; closed && k < disc.size(); ++k)
        closed = distance[static_cast<size_t>(j + pad + disc[k].second) * w + (i + pad + disc[k].first)] <= r + half;
      mask[static_cast<size_t>(j) * grid.XCount + i] = closed || distance[static_cast<size_t>(j + pad) * w + i + pad] <= r;
    }
  return mask;
}

int64_t Count(const std::vector<uint8_t>& mask) { return std::count(mask.begin(), mask.end(), 1); }

TEST(Coverage, ReachAloneCoversTheDiscsAroundThePoints) {
  // Points off the nodes: a node is covered when the point held by its
  // nearest seed lies within the reach, so the definition may differ only for
  // nodes whose distance lies within a square of the reach.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 90);
  std::vector<TXYVYpoint> points;
  for (int k = 0; k < 40; ++k) points.push_back(TXYVYpoint{coordinate(random), coordinate(random), 1});
  const TNodeGrid grid{31, 31, 0, 0, 3};
  const TNearest nearest(points);
  for (const double reach : {0.0, 5.0, 12.5}) {
    const std::vector<uint8_t> mask = CoverageMask(points.data(), static_cast<int32_t>(points.size()), grid, reach, 0);
    const double r = std::max(reach, grid.SqLen);
    for (int32_t j = 0; j < grid.YCount; ++j)
      for (int32_t i = 0; i < grid.XCount; ++i) {
        const double d = nearest(i * grid.SqLen, j * grid.SqLen);
        if (std::abs(d - r) < grid.SqLen) continue;
        EXPECT_EQ(mask[static_cast<size_t>(j) * grid.XCount + i], d <= r) << "reach " << reach << " node " << i << "," << j;
      }
  }
}

TEST(Coverage, ClosingFillsNarrowGapsAsTheDefinitionSays) {
  // Points on nodes, so that the reach discs are exact: the closing must then
  // equal the brute-force one node for node.
  struct TCase {
    const char* name;
    std::vector<TXYVYpoint> points;
    double reach, gap;
  };
  std::vector<TXYVYpoint> ell = Line(0, 0, 0, 60, 2);
  const std::vector<TXYVYpoint> foot = Line(0, 60, 60, 60, 2);
  ell.insert(ell.end(), foot.begin(), foot.end());
  std::vector<TXYVYpoint> lines = Line(0, 0, 60, 0, 2);
  const std::vector<TXYVYpoint> second = Line(0, 30, 60, 30, 2);
  lines.insert(lines.end(), second.begin(), second.end());
  const TCase cases[] = {
      {"two lines nearer than the gap", lines, 4, 40},
      {"two lines farther than the gap", lines, 4, 20},
      {"an L-shaped bend", ell, 2, 30},
      {"a single point", {TXYVYpoint{30, 30, 1}}, 4, 30},
  };
  const TNodeGrid grid{31, 31, 0, 0, 2};
  for (const TCase& c : cases) {
    const std::vector<uint8_t> mask =
        CoverageMask(c.points.data(), static_cast<int32_t>(c.points.size()), grid, c.reach, c.gap);
    EXPECT_EQ(mask, BruteCoverage(c.points, grid, c.reach, c.gap)) << c.name;
  }
  // The same far inside a grid of many blocks of nodes, most of them without
  // a point near: the work confined to the blocks near the points must still
  // see every node that decides the closing.
  std::vector<TXYVYpoint> far = Line(80, 80, 80, 150, 1);
  const std::vector<TXYVYpoint> farSecond = Line(120, 70, 160, 110, 1.4);  // on the diagonal nodes
  far.insert(far.end(), farSecond.begin(), farSecond.end());
  const TNodeGrid large{230, 230, 0, 0, 1};
  for (const double gap : {30.0, 80.0}) {
    const std::vector<uint8_t> mask = CoverageMask(far.data(), static_cast<int32_t>(far.size()), large, 6, gap);
    EXPECT_EQ(mask, BruteCoverage(far, large, 6, gap)) << "lines among empty blocks, gap " << gap;
  }
}

TEST(Coverage, FillsBetweenParallelLinesButNotBeyondTheOuterOnes) {
  // Lines 100 m apart across a 1 km square, reach 20 m, gap 150 m: the band
  // between the outer lines and 20 m beyond them.
  std::vector<TXYVYpoint> points;
  for (int k = 0; k <= 5; ++k) {
    const std::vector<TXYVYpoint> line = Line(200 + 100 * k, 100, 200 + 100 * k, 900, 1.5);
    points.insert(points.end(), line.begin(), line.end());
  }
  const TNodeGrid grid{401, 401, 0, 0, 2.5};
  const std::vector<uint8_t> mask = CoverageMask(points.data(), static_cast<int32_t>(points.size()), grid, 20, 150);
  const auto at = [&](double x, double y) {
    return mask[static_cast<size_t>(std::lround(y / 2.5)) * grid.XCount + std::lround(x / 2.5)];
  };
  EXPECT_TRUE(at(250, 500));  // between two lines
  EXPECT_TRUE(at(650, 500));
  EXPECT_FALSE(at(177.5, 500));  // beyond the outer line by more than the reach
  EXPECT_FALSE(at(727.5, 500));
  EXPECT_FALSE(at(450, 50));  // beyond the lines' ends
  EXPECT_FALSE(at(100, 100));
  // The band is 540 m wide (500 between the outer lines, the reach on both
  // sides) and 840 m long with rounded ends; its area within a few squares' rim.
  const double area = static_cast<double>(Count(mask)) * 2.5 * 2.5;
  EXPECT_NEAR(area, 540.0 * 800 + 2 * 540 * 20, 0.03 * 540 * 840);
  const std::vector<uint8_t> strips = CoverageMask(points.data(), static_cast<int32_t>(points.size()), grid, 20, 0);
  EXPECT_FALSE(strips[static_cast<size_t>(200) * grid.XCount + 100]);  // x 250: between lines without the gap fill
}

TEST(Coverage, WindowsJoinWithoutASeam) {
  // A grid three windows wide (2048 nodes each), crossed by a diagonal line,
  // with a second line that ends a few metres before the first window's edge:
  // the nodes beyond that edge are covered by the points of the window
  // before, and the gap between the lines is closed across the edge.
  std::vector<TXYVYpoint> points = Line(10, 10, 5990, 140, 3);
  const std::vector<TXYVYpoint> stub = Line(2000, 40, 2452, 40, 3);
  points.insert(points.end(), stub.begin(), stub.end());
  const TNodeGrid grid{5000, 60, 0, 0, 1.2};
  const std::vector<uint8_t> mask = CoverageMask(points.data(), static_cast<int32_t>(points.size()), grid, 8, 30);
  const std::vector<uint8_t> expected = BruteCoverage(points, grid, 8, 30);
  const TNearest nearest(points);
  int64_t compared = 0;
  for (int32_t i = 0; i < grid.XCount; ++i) {
    const bool nearEdge = std::abs(i - 2048) < 40 || std::abs(i - 4096) < 40;
    if (!nearEdge && i % 97 != 0) continue;
    for (int32_t j = 0; j < grid.YCount; ++j) {
      const double d = nearest(i * grid.SqLen, j * grid.SqLen);
      if (std::abs(d - 8) < 2 * grid.SqLen) continue;  // where the seeds' rounding may decide
      const size_t n = static_cast<size_t>(j) * grid.XCount + i;
      EXPECT_EQ(mask[n], expected[n]) << "node " << i << "," << j;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5000);
}

TEST(Coverage, NoPointsCoverNothing) {
  const TNodeGrid grid{10, 10, 0, 0, 1};
  EXPECT_EQ(Count(CoverageMask(nullptr, 0, grid, 20, 150)), 0);
}

}  // namespace

// The exact fit: its surface is the minimum of Q on the descent's grids (below
// the descent, zero gradient, the dense solution of the same system), it stops
// and fails leaving an evaluable surface, singular cases stay finite, and a
// refit that reuses a grid's factorisation set-up gives the same surface.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ExactFit_u.h"
#include "GeneralHelpers_u.h"
#include "LakeSurveyPoints.h"
#include "PlaneModels_u.h"
#include "SpeedManager_u.h"
#include "TestSupport.h"

namespace {

// Every 20th sounding of the generated lake: about 1.5 × 1 km.
TRiAnyStandardArray<TXYVYpoint> SmallLake(int64_t soundings = 40000) {
  TRiAnyStandardArray<TXYVYpoint> all = LakeSurveyPoints(soundings);
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  for (int32_t i = 0; i < all.Count(); i += 20) points.Add(all.GetItem(i));
  all.Finalize();
  return points;
}

TFitParams SmallLakeParams(int32_t derivn) {
  TFitParams params;
  params.squarelen = 100;
  params.initsquaremult = 4;
  params.derivn = derivn;
  params.kderiv2 = 0.3;
  params.initval = 5;
  return params;
}

std::vector<double> NodeValues(const TLinearTrianlesPlaneUnpackedModel& model) {
  std::vector<double> values;
  for (const TModelPointRec& node : model.FPoints) values.push_back(node.val);
  return values;
}

// Fits exactly and stops at the level whose square side is `side`: the solved
// grid itself, before it is refined.
void FitExactToLevel(TLinearTrianlesPlaneUnpackedModel& model, TRiAnyStandardArray<TXYVYpoint>& points,
                     const TFitParams& params, double side) {
  TExactPlaneFit fit;
  fit.FitByDataArray(model, points, params, [&](double) { return model.FCurProcessData.CurSquareLen == side; });
  ASSERT_EQ(model.FPSqLen, side);
}

// ∂D2/∂v(px, py), exactly: 2 × Σ t × c over the second differences t that
// hold the node with coefficient c.
double ExactD2Deriv(const TLinearTrianlesPlaneUnpackedModel& m, int px, int py) {
  double sum = 0;
  const auto v = [&](int i, int j) { return m.Node(i, j).val; };
  for (int q = std::max(px, 2); q <= std::min(px + 2, m.FPXCount - 1); ++q) {
    const double t = v(q, py) - 2 * v(q - 1, py) + v(q - 2, py);
    sum += 2 * t * (q == px ? 1 : q - 1 == px ? -2 : 1);
  }
  for (int q = std::max(py, 2); q <= std::min(py + 2, m.FPYCount - 1); ++q) {
    const double t = v(px, q) - 2 * v(px, q - 1) + v(px, q - 2);
    sum += 2 * t * (q == py ? 1 : q - 1 == py ? -2 : 1);
  }
  return sum;
}

// The analytic ∂Q/∂v of every node: the exact data part and the exact
// smoothness part (for first differences the model's own with valshift 0).
double LargestGradient(TLinearTrianlesPlaneUnpackedModel& m) {
  valshift = 0;
  double largest = 0;
  for (int j = 0; j < m.FPYCount; ++j) {
    for (int i = 0; i < m.FPXCount; ++i) {
      const double smooth = m.FDerivN == 1 ? m.CalculateQDerivDNByPointVal_An(i, j) : ExactD2Deriv(m, i, j);
      const double g = m.CalculateQDerivRByPointVal_An(i, j) * (1 - m.FKDeriv2) * m.FQRCoef +
                       smooth * m.FKDeriv2 * m.FQDNCoef;
      largest = std::max(largest, std::fabs(g));
    }
  }
  return largest;
}

class ExactFitOrder : public ::testing::TestWithParam<int32_t> {};

TEST_P(ExactFitOrder, BelowTheFinishedDescentOnTheSameGrid) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  // A descent with second differences needs some 10^5 iterations on its
  // finest level; fewer points and nodes keep that short.
  TRiAnyStandardArray<TXYVYpoint> points = SmallLake(GetParam() == 1 ? 40000 : 10000);
  TFitParams params = SmallLakeParams(GetParam());
  if (GetParam() == 2) params.squarelen = 150;
  TLinearTrianlesPlaneUnpackedModel descent, exact;
  RandSeed(3);
  descent.FitByDataArray(points, params.squarelen, params.initsquaremult, params.derivn, params.kderiv2,
                         params.usemaxfilledrad, params.maxfitrad, params.usestepfit, params.stepfitsize,
                         params.minqchangesize, params.shiftincrprob, params.initval, nullptr);
  TExactPlaneFit fit;
  int calls = 0;
  EXPECT_TRUE(fit.FitByDataArray(exact, points, params, [&](double) {
    ++calls;
    EXPECT_EQ(exact.FCurProcessData.Curstep, 0);
    EXPECT_FALSE(exact.FCurProcessData.CurHasActualQDiffPercent);
    return false;
  }));
  EXPECT_EQ(calls, 3);  // one per level
  ASSERT_EQ(exact.FPXCount, descent.FPXCount);
  ASSERT_EQ(exact.FPYCount, descent.FPYCount);
  EXPECT_EQ(exact.FPSqLen, params.squarelen / 2);
  EXPECT_EQ(exact.FPXBeg, descent.FPXBeg);
  EXPECT_EQ(exact.FPYBeg, descent.FPYBeg);
  // Both published their last Q on the finest level's grid, the one solved;
  // the refinement after it changes the smoothness sums of the two surfaces
  // differently, so Q on the refined grid is no measure of the fit.
  EXPECT_EQ(exact.FCurProcessData.CurSquareLen, params.squarelen);
  EXPECT_EQ(descent.FCurProcessData.CurSquareLen, params.squarelen);
  EXPECT_LT(exact.FCurProcessData.Curq, descent.FCurProcessData.Curq);
  points.Finalize();
}

TEST_P(ExactFitOrder, TheGradientVanishesAtTheSolvedLevel) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallLake();
  const TFitParams params = SmallLakeParams(GetParam());
  TLinearTrianlesPlaneUnpackedModel model;
  FitExactToLevel(model, points, params, params.squarelen);
  const std::vector<double> solved = NodeValues(model);
  model.FillWithVals(params.initval);
  const double atStart = LargestGradient(model);
  for (size_t n = 0; n < solved.size(); ++n) model.FPoints[n].val = solved[n];
  EXPECT_GT(atStart, 0);
  EXPECT_LE(LargestGradient(model), 1e-8 * atStart);
  points.Finalize();
}

// W written out densely from its definition: the surface evaluated at each
// point with one node at 1. The model's values are 0 afterwards.
Eigen::MatrixXd DenseW(TLinearTrianlesPlaneUnpackedModel& model, const TRiAnyStandardArray<TXYVYpoint>& points) {
  const int n = model.FPXCount * model.FPYCount;
  Eigen::MatrixXd W = Eigen::MatrixXd::Zero(points.Count(), n);
  for (int node = 0; node < n; ++node) {
    model.FillWithVals(0);
    model.FPoints[static_cast<size_t>(node)].val = 1;
    for (int p = 0; p < points.Count(); ++p)
      EXPECT_TRUE(model.CalculateValueForAlgorithm(points.FItems[p].x, points.FItems[p].y, W(p, node)));
  }
  model.FillWithVals(0);
  return W;
}

// D from the sums of Q: one row per difference.
Eigen::MatrixXd DenseD(const TLinearTrianlesPlaneUnpackedModel& model, int derivn) {
  const int nx = model.FPXCount, ny = model.FPYCount, n = nx * ny;
  std::vector<Eigen::VectorXd> rows;
  const auto difference = [&](std::initializer_list<std::pair<int, double>> terms) {
    Eigen::VectorXd row = Eigen::VectorXd::Zero(n);
    for (const auto& [node, coef] : terms) row[node] += coef;
    rows.push_back(row);
  };
  const auto at = [&](int i, int j) { return j * nx + i; };
  for (int j = 0; j < ny; ++j)
    for (int i = derivn; i < nx; ++i)
      derivn == 1 ? difference({{at(i, j), 1}, {at(i - 1, j), -1}})
                  : difference({{at(i, j), 1}, {at(i - 1, j), -2}, {at(i - 2, j), 1}});
  for (int i = 0; i < nx; ++i)
    for (int j = derivn; j < ny; ++j)
      derivn == 1 ? difference({{at(i, j), 1}, {at(i, j - 1), -1}})
                  : difference({{at(i, j), 1}, {at(i, j - 1), -2}, {at(i, j - 2), 1}});
  Eigen::MatrixXd D(static_cast<Eigen::Index>(rows.size()), n);
  for (size_t r = 0; r < rows.size(); ++r) D.row(static_cast<Eigen::Index>(r)) = rows[r].transpose();
  return D;
}

Eigen::VectorXd Depths(const TRiAnyStandardArray<TXYVYpoint>& points) {
  Eigen::VectorXd y(points.Count());
  for (int p = 0; p < points.Count(); ++p) y[p] = points.FItems[p].vy;
  return y;
}

// The system written out densely from its definition.
TEST_P(ExactFitOrder, ATinyGridAgreesWithADenseSolve) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  for (int k = 0; k < 40; ++k) {
    const double x = 50 * std::fmod(k * 0.6180339887, 1.0), y = 30 * std::fmod(k * 0.4142135624, 1.0);
    points.Add({x, y, 4 + 0.05 * x - 0.02 * y + std::sin(x / 7)});
  }
  TFitParams params;
  params.squarelen = 10;
  params.initsquaremult = 1;
  params.derivn = GetParam();
  params.kderiv2 = 0.2;
  TLinearTrianlesPlaneUnpackedModel model;
  FitExactToLevel(model, points, params, 10);
  const int n = model.FPXCount * model.FPYCount;
  ASSERT_LE(n, 60);

  const std::vector<double> solved = NodeValues(model);
  const Eigen::MatrixXd W = DenseW(model, points);
  const Eigen::MatrixXd D = DenseD(model, GetParam());
  const double alpha = (1 - model.FKDeriv2) * model.FQRCoef, beta = model.FKDeriv2 * model.FQDNCoef;
  const Eigen::MatrixXd A = alpha * W.transpose() * W + beta * D.transpose() * D;
  const Eigen::VectorXd dense = A.llt().solve(alpha * W.transpose() * Depths(points));
  double largest = 0;
  for (int node = 0; node < n; ++node) largest = std::max(largest, std::fabs(solved[static_cast<size_t>(node)] - dense[node]));
  EXPECT_LE(largest, 1e-10);
  points.Finalize();
}

INSTANTIATE_TEST_SUITE_P(Orders, ExactFitOrder, ::testing::Values(1, 2),
                         [](const auto& info) { return "D" + std::to_string(info.param); });

TEST(ExactFit, AStopOnTheFirstCallbackLeavesTheFirstLevel) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points = SmallLake();
  const TFitParams params = SmallLakeParams(1);
  TLinearTrianlesPlaneUnpackedModel model;
  TExactPlaneFit fit;
  int calls = 0;
  EXPECT_TRUE(fit.FitByDataArray(model, points, params, [&](double) { return ++calls == 1; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(model.FPSqLen, 400);
  EXPECT_TRUE(model.FHasData);
  double depth = 0;
  EXPECT_TRUE(model.CalculateValueVis(points.FItems[0].x, points.FItems[0].y, depth));
  EXPECT_TRUE(std::isfinite(depth));
  double qr = 0, qd = 0;
  EXPECT_EQ(model.CalculateQ(qr, qd), model.FCurProcessData.Curq);
  EXPECT_GT(model.FCurProcessData.Curq, 0);
  points.Finalize();
}

struct TSingularCase {
  const char* name;
  int32_t derivn;
  double kderiv2;
  int pointsKind;  // 0: none, 1: the lake, 2: on one straight line
  bool startSurface;  // the result is initval everywhere
};

class ExactFitSingular : public ::testing::TestWithParam<TSingularCase> {};

TEST_P(ExactFitSingular, GivesAFiniteMinimum) {
  const TSingularCase& c = GetParam();
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points;
  if (c.pointsKind == 1) {
    points = SmallLake();
  } else {
    points.Initialize();
    for (int k = 0; c.pointsKind == 2 && k < 30; ++k) points.Add({3.0 * k, 20 + 1.5 * k, 6 + 0.1 * k});
  }
  TFitParams params = SmallLakeParams(c.derivn);
  params.squarelen = 10;
  params.kderiv2 = c.kderiv2;
  params.initval = 3.5;
  TLinearTrianlesPlaneUnpackedModel model;
  TExactPlaneFit fit;
  EXPECT_TRUE(fit.FitByDataArray(model, points, params, nullptr)) << c.name;
  ASSERT_GT(model.FPoints.size(), 0u) << c.name;
  for (const TModelPointRec& node : model.FPoints) {
    ASSERT_TRUE(std::isfinite(node.val)) << c.name;
    if (c.startSurface) {
      ASSERT_EQ(node.val, 3.5) << c.name;
    }
  }
  EXPECT_TRUE(std::isfinite(model.FCurProcessData.Curq)) << c.name;
  if (c.pointsKind == 2) {
    // The points lie on a line along which the depth is linear: a surface through all of them exists.
    EXPECT_LT(model.FCurProcessData.CurQR, 1e-8) << c.name;
  }
  points.Finalize();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactFitSingular,
                         ::testing::Values(TSingularCase{"k0", 1, 0, 1, false},
                                           TSingularCase{"k1", 1, 1, 1, true},
                                           TSingularCase{"k1_D2", 2, 1, 1, true},
                                           TSingularCase{"no_points", 1, 0.3, 0, true},
                                           TSingularCase{"no_points_D2", 2, 0.3, 0, true},
                                           TSingularCase{"no_smoothness_order", 0, 0.3, 1, false},
                                           TSingularCase{"D2_points_on_a_line", 2, 0.3, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExactFit, AFailedFactorisationLeavesThePreviousSurface) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points = SmallLake();
  TFitParams params = SmallLakeParams(1);
  TLinearTrianlesPlaneUnpackedModel model;
  TExactPlaneFit fit;
  fit.FitByDataArray(model, points, params, nullptr);
  const std::vector<double> before = NodeValues(model);
  const TFitProcessRec published = model.FCurProcessData;
  // A weight above 1 turns the data part negative: Q has no minimum.
  params.kderiv2 = 1.5;
  try {
    fit.FitByDataArray(model, points, params, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
  EXPECT_EQ(NodeValues(model), before);
  EXPECT_EQ(model.FCurProcessData.Curq, published.Curq);
  EXPECT_EQ(model.FPSqLen, params.squarelen / 2);
  points.Finalize();
}

// Soundings removed inside the survey keep the box, so every grid is the same.
TEST(ExactFit, ARefitReusesTheGridsAndGivesTheSameSurfaceAsAFreshFit) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points = SmallLake();
  TRiAnyStandardArray<TXYVYpoint> fewer;
  fewer.Initialize();
  for (int32_t i = 0; i < points.Count(); ++i)
    if (i % 200 != 7) fewer.Add(points.GetItem(i));
  for (const int32_t derivn : {1, 2}) {
    const TFitParams params = SmallLakeParams(derivn);
    TLinearTrianlesPlaneUnpackedModel refitted, fresh;
    TExactPlaneFit reusing, first;
    reusing.FitByDataArray(refitted, points, params, nullptr);
    EXPECT_EQ(reusing.ReusedLevels(), 0);
    reusing.FitByDataArray(refitted, fewer, params, nullptr);
    EXPECT_EQ(reusing.ReusedLevels(), 3) << derivn;
    first.FitByDataArray(fresh, fewer, params, nullptr);
    EXPECT_EQ(NodeValues(refitted), NodeValues(fresh)) << derivn;
    EXPECT_EQ(refitted.Frodataarray.Count(), fewer.Count());
  }
  fewer.Finalize();
  points.Finalize();
}

}  // namespace

// ---------------------------------------------------------------------------
// Offsets of groups of points

struct TOffsetsCase {
  const char* name;
  int32_t derivn;
  int32_t reference;
};

// Three groups along crossing lines, one of five points that crosses the
// third, one far from the rest, and points of no group.
const double CGroupOffsets[5] = {0.4, -0.3, 0.1, 0.7, -0.5};

void CrossingGroups(TRiAnyStandardArray<TXYVYpoint>& points, TGroupOffsetsProblem& problem) {
  points.Initialize();
  problem.GroupsCount = 5;
  const auto add = [&](int32_t g, double x, double y) {
    const double bottom = 5 + 0.05 * x + std::sin(y / 5) + 0.01 * std::sin(13.0 * points.Count());
    points.Add({x, y, bottom + (g >= 0 ? CGroupOffsets[g] : 0)});
    problem.PointGroups.push_back(g);
  };
  for (int k = 0; k < 15; ++k) add(0, 1 + 3 * k, 12 + 0.3 * k);
  for (int k = 0; k < 15; ++k) add(1, 22 + 0.2 * k, 2 * k);
  for (int k = 0; k < 15; ++k) add(2, 5 + 2.5 * k, 28 - 1.8 * k);
  for (int k = 0; k < 5; ++k) add(3, 10 + k, 20);
  for (int k = 0; k < 12; ++k) add(4, 200 + 0.8 * k, 15 + 0.5 * k);
  for (int k = 0; k < 6; ++k) add(-1, 30 + 3 * k, 5);
  problem.Links = {{0, 1}, {2, 1}, {0, 2}, {3, 2}};
}

class GroupOffsets : public ::testing::TestWithParam<TOffsetsCase> {};

TEST_P(GroupOffsets, AgreeWithTheDenseSolutionOfTheWholeSystem) {
  const TOffsetsCase& c = GetParam();
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points;
  TGroupOffsetsProblem problem;
  CrossingGroups(points, problem);
  problem.ReferenceGroup = c.reference;

  TFitParams params;
  params.squarelen = 10;
  params.initsquaremult = 2;
  params.derivn = c.derivn;
  params.kderiv2 = 0.2;
  TExactPlaneFit fit;
  const TGroupOffsets result = fit.EstimateGroupOffsets(points, params, problem, nullptr);
  ASSERT_FALSE(result.Stopped);
  ASSERT_EQ(result.Groups.size(), 5u);
  for (int32_t g = 0; g < 3; ++g) {
    EXPECT_EQ(result.Groups[g].State, g == c.reference ? gosReference : gosEstimated) << c.name << " " << g;
    EXPECT_EQ(result.Groups[g].Links, 2) << c.name << " " << g;
  }
  EXPECT_EQ(result.Groups[3].State, gosTooFewPoints) << c.name;
  EXPECT_EQ(result.Groups[4].State, gosNoOverlap) << c.name;
  EXPECT_EQ(result.Groups[4].Links, 0) << c.name;
  EXPECT_EQ(result.Groups[3].Offset, 0) << c.name;
  EXPECT_EQ(result.Groups[4].Offset, 0) << c.name;

  // The whole system of the estimated groups' points alone on the same
  // grid, with group 0's offset (or the reference's) left out, then shifted
  // as the estimate defines.
  TRiAnyStandardArray<TXYVYpoint> part;
  part.Initialize();
  std::vector<int32_t> groups;
  for (int p = 0; p < points.Count(); ++p) {
    const int32_t g = problem.PointGroups[static_cast<size_t>(p)];
    if (g < 0 || g > 2) continue;
    part.Add(points.FItems[p]);
    groups.push_back(g);
  }
  TLinearTrianlesPlaneUnpackedModel model;
  FitExactToLevel(model, part, params, params.squarelen);
  const Eigen::MatrixXd W = DenseW(model, part);
  const Eigen::MatrixXd D = DenseD(model, c.derivn);
  const int32_t pinned = c.reference >= 0 ? c.reference : 0;
  std::vector<int32_t> unknowns;  // their groups
  for (int32_t g = 0; g < 3; ++g)
    if (g != pinned) unknowns.push_back(g);
  const Eigen::Index n = W.cols(), m = static_cast<Eigen::Index>(unknowns.size());
  Eigen::MatrixXd G = Eigen::MatrixXd::Zero(part.Count(), m);
  for (int p = 0; p < part.Count(); ++p)
    for (Eigen::Index u = 0; u < m; ++u)
      if (groups[static_cast<size_t>(p)] == unknowns[static_cast<size_t>(u)]) G(p, u) = 1;
  const double alpha = (1 - model.FKDeriv2) * model.FQRCoef, beta = model.FKDeriv2 * model.FQDNCoef;
  Eigen::MatrixXd WG(part.Count(), n + m);
  WG << W, G;
  Eigen::MatrixXd M = alpha * WG.transpose() * WG;
  M.topLeftCorner(n, n) += beta * D.transpose() * D;
  const Eigen::VectorXd dense = M.llt().solve(alpha * WG.transpose() * Depths(part));
  double expected[3] = {0, 0, 0};
  for (Eigen::Index u = 0; u < m; ++u) expected[unknowns[static_cast<size_t>(u)]] = dense[n + u];
  if (c.reference < 0) {
    const double mean = (expected[0] + expected[1] + expected[2]) / 3;  // 15 points each
    for (double& o : expected) o -= mean;
  }
  for (int32_t g = 0; g < 3; ++g) {
    EXPECT_NEAR(result.Groups[g].Offset, expected[g], 1e-9) << c.name << " " << g;
  }
  part.Finalize();
  points.Finalize();
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupOffsets,
                         ::testing::Values(TOffsetsCase{"D1_mean", 1, -1}, TOffsetsCase{"D1_reference", 1, 1},
                                           TOffsetsCase{"D2_mean", 2, -1}, TOffsetsCase{"D2_reference", 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroupOffsetsRun, AStopEstimatesNothingAndAReferenceOfFewPointsLinksNoGroup) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points;
  TGroupOffsetsProblem problem;
  CrossingGroups(points, problem);
  TFitParams params;
  params.squarelen = 10;
  params.initsquaremult = 2;
  TExactPlaneFit fit;
  int calls = 0;
  const TGroupOffsets stopped = fit.EstimateGroupOffsets(points, params, problem, [&](double percent) {
    EXPECT_GT(percent, 0);
    return ++calls == 1;
  });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_TRUE(stopped.Groups.empty());

  problem.ReferenceGroup = 3;
  const TGroupOffsets result = fit.EstimateGroupOffsets(points, params, problem, nullptr);
  EXPECT_FALSE(result.Stopped);
  ASSERT_EQ(result.Groups.size(), 5u);
  EXPECT_EQ(result.Groups[3].State, gosTooFewPoints);
  for (const int g : {0, 1, 2, 4}) {
    EXPECT_EQ(result.Groups[g].State, gosNoOverlap) << g;
    EXPECT_EQ(result.Groups[g].Offset, 0) << g;
  }
  points.Finalize();
}

// ---------------------------------------------------------------------------
// Fits of a region

namespace {

// A region that holds every node of the rectangle is the whole grid: its
// surface is the dense fit's, under second differences but for the tiny pull
// towards the start surface that keeps a region's free planes fixed.
class RegionFit : public ::testing::TestWithParam<int32_t> {};

TEST_P(RegionFit, AWholeRectangleGivesTheDenseSurface) {
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(2000, 3);
  TFitParams params;
  params.squarelen = 20;
  params.initsquaremult = 2;
  params.derivn = GetParam();
  TLinearTrianlesPlaneUnpackedModel dense, region;
  TExactPlaneFit().FitByDataArray(dense, points, params, nullptr);
  TFitRegion everywhere;
  everywhere.Reach = 1e4;
  everywhere.Gap = 0;
  TExactPlaneFit().FitByDataArray(region, points, params, nullptr, &everywhere);
  ASSERT_TRUE(region.Tiled());
  ASSERT_EQ(region.FPXCount, dense.FPXCount);
  ASSERT_EQ(region.FPYCount, dense.FPYCount);
  double worst = 0;
  for (int32_t j = 0; j < dense.FPYCount; ++j)
    for (int32_t i = 0; i < dense.FPXCount; ++i) {
      ASSERT_TRUE(region.Node(i, j).visible) << i << "," << j;
      worst = std::max(worst, std::abs(region.Node(i, j).val - dense.Node(i, j).val));
    }
  EXPECT_LT(worst, GetParam() == 1 ? 1e-9 : 2e-3) << "derivative order " << GetParam();
  points.Finalize();
}

INSTANTIATE_TEST_SUITE_P(Orders, RegionFit, ::testing::Values(1, 2));

// A passage: 15 km of winding track in a box of 10 × 10 km, on 6 m squares.
// The rectangle has 4.6 million nodes at the finish; the surface holds about
// 465,000 of them, some seven times the 70,000 it shows (tiles of 32 × 32
// nodes along a band 40 m wide), and the fit's memory follows those.
TEST(ExactFit, APassageHoldsTheNodesWhereItWentNotItsRectangle) {
  TPassageGenOptions passage;
  passage.SoundingsCount = 5000;
  passage.TracksCount = 2;
  passage.LengthKm = 15;
  passage.WidthKm = passage.HeightKm = 10;
  TRiAnyStandardArray<TXYVYpoint> points = SurveyPoints(GeneratePassageSurvey(passage));
  TFitParams params;
  params.squarelen = 6;
  TLinearTrianlesPlaneUnpackedModel model;
  const TFitRegion region;
  ASSERT_TRUE(TExactPlaneFit().FitByDataArray(model, points, params, nullptr, &region));
  int64_t shown = 0;
  model.ForEachHeldNode([&](int32_t i, int32_t j) { shown += model.Node(i, j).visible; });
  const double rectangle = static_cast<double>(model.FPXCount) * model.FPYCount;
  EXPECT_GT(rectangle, 4e6);
  EXPECT_GT(shown, 0);
  EXPECT_LT(static_cast<double>(model.HeldNodes()), 10.0 * static_cast<double>(shown));
  EXPECT_LT(static_cast<double>(model.HeldNodes()), rectangle / 8);
  // Every sounding lies on the surface it was fitted to.
  double value = 0;
  for (int32_t p = 0; p < points.Count(); p += 97) EXPECT_TRUE(model.CalculateValueForAlgorithm(points.FItems[p].x, points.FItems[p].y, value)) << p;
  points.Finalize();
}

}  // namespace

// The surface, its objective and the objective's derivatives.
#include "PlaneModels_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "LakeSurveyPoints.h"
#include "SpeedManager_u.h"
#include "TestSupport.h"

namespace {

// A surface of nx × ny nodes from (x0, y0) with square side L and node values v(i, j).
void MakeSurface(TLinearTrianlesPlaneUnpackedModel& model, int32_t nx, int32_t ny, double x0, double y0, double L,
                 const std::function<double(int, int)>& v) {
  model.SetCount(nx, ny);
  model.FPXBeg = x0;
  model.FPYBeg = y0;
  model.SetPSqLen(L);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) model.SetPoint(i, j, v(i, j));
  model.FHasData = true;
}

// Node values that follow no plane, different at every node.
double Rough(int i, int j) { return std::sin(1.3 * i + 0.7 * j * j) * 3 + 0.25 * i * j; }

std::vector<double> NodeValues(const TLinearTrianlesPlaneUnpackedModel& model) {
  std::vector<double> values;
  for (const TModelPointRec& node : model.FPoints) values.push_back(node.val);
  return values;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// ---------------------------------------------------------------------------
// The surface

TEST(TLinearTrianlesPlaneUnpackedModel, EvaluationOnNodesTrianglesEdgesAndOutside) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  // One raised node, (1, 1): the upper-left corner of square (1, 0), the
  // lower-left of (1, 1). In square (1, 0) the surface is ky − kx above the
  // diagonal and 0 on or below it.
  MakeSurface(model, 4, 3, 10, 20, 2, [](int i, int j) { return i == 1 && j == 1 ? 1.0 : 0.0; });
  struct TCase {
    const char* name;
    double x, y;
    bool found;
    double value;
  };
  const TCase cases[] = {
      {"the raised node", 12, 22, true, 1},
      {"node (0, 0)", 10, 20, true, 0},
      {"upper-left triangle of square (1, 0)", 12.5, 21.5, true, 0.5},   // kx 0.25, ky 0.75
      {"lower-right triangle of square (1, 0)", 13.5, 20.5, true, 0},    // kx 0.75, ky 0.25
      {"diagonal of square (1, 0)", 13, 21, true, 0},
      {"diagonal of square (1, 1), from the raised node", 13, 23, true, 0.5},
      {"just inside the last column", 15.999999, 21, true, 0},
      {"last node column", 16, 21, false, 0},
      {"last node row", 12, 24, false, 0},
      {"left of node (0, 0)", 9.999, 21, false, 0},
      {"below node (0, 0)", 12, 19.999, false, 0},
  };
  for (const TCase& c : cases) {
    double res = -77;
    EXPECT_EQ(model.CalculateValueForAlgorithm(c.x, c.y, res), c.found) << c.name;
    if (c.found) {
      EXPECT_NEAR(res, c.value, 1e-12) << c.name;
    } else {
      EXPECT_EQ(res, -77) << c.name << ": untouched";
    }
  }

  // A plane is reproduced everywhere inside, on both sides of every diagonal.
  MakeSurface(model, 4, 3, 10, 20, 2, [](int i, int j) { return 1.5 * i - 0.75 * j + 4; });
  for (double x = 10; x < 16; x += 0.37) {
    for (double y = 20; y < 24; y += 0.29) {
      double res = 0;
      ASSERT_TRUE(model.CalculateValueForAlgorithm(x, y, res)) << x << " " << y;
      EXPECT_NEAR(res, 1.5 * (x - 10) / 2 - 0.75 * (y - 20) / 2 + 4, 1e-12) << x << " " << y;
    }
  }

  // x = −0 on the left edge of a grid from 0: kx is 0, and the point half way
  // up lies above the diagonal, where the raised upper-left node counts half.
  MakeSurface(model, 3, 3, 0, 0, 2, [](int i, int j) { return i == 0 && j == 1 ? 1.0 : 0.0; });
  double res = 0;
  EXPECT_TRUE(model.CalculateValueForAlgorithm(-0.0, 1, res));
  EXPECT_EQ(res, 0.5);

  model.Clear();
  EXPECT_FALSE(model.CalculateValueForAlgorithm(12, 22, res));
  EXPECT_EQ(model.FPXCount, 0);
}

TEST(TLinearTrianlesPlaneUnpackedModel, VisibilityRadiusIsAtLeastOneSquareSide) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  MakeSurface(model, 5, 5, 0, 0, 10, Rough);
  // One point on node (2, 2), one 10.001 m left of node (0, 4).
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  points.Add({20, 20, 1});
  points.Add({-10.001, 40, 1});
  model.Frodataarray = points;
  model.SetFilledZones(true, 0);  // the radius becomes 10
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      const bool within10m = (i == 2 && std::abs(j - 2) <= 1) || (j == 2 && std::abs(i - 2) <= 1);
      EXPECT_EQ(model.Node(i, j).visible, within10m) << i << " " << j;
    }
  }
  // Three visible corners hide a square from drawing, not from the algorithm.
  double res = 0;
  EXPECT_FALSE(model.CalculateValueVis(23, 23, res));
  EXPECT_TRUE(model.CalculateValueForAlgorithm(23, 23, res));
  model.SetFilledZones(true, 15);
  EXPECT_TRUE(model.Node(1, 1).visible);  // 14.1 m
  EXPECT_TRUE(model.CalculateValueVis(23, 23, res));

  model.SetFilledZones(false, 0);
  for (const TModelPointRec& node : model.FPoints) EXPECT_TRUE(node.visible);
  points.Finalize();
}

TEST(TLinearTrianlesPlaneUnpackedModel, EnlargeModelBy4KeepsTheFunction) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  MakeSurface(model, 3, 3, -5, 7, 4, Rough);
  TLinearTrianlesPlaneUnpackedModel before;
  before.Assign(model);
  before.FHasData = true;
  const int logged = registry.finder().FullLogCount();
  RandSeed(8);
  model.EnlargeModelBy4();
  // The refinement's temporary surface is registered and freed: one random
  // tag drawn, two log entries.
  EXPECT_EQ(DrawsSince(8), 1);
  EXPECT_EQ(registry.LogTexts(logged), (std::vector<std::string>{"Class created: TLinearTrianlesPlaneUnpackedModel",
                                                                  "Object destroyed: TLinearTrianlesPlaneUnpackedModel"}));
  EXPECT_EQ(registry.finder().ObjectsCount(), 2);
  EXPECT_EQ(model.FPXCount, 5);
  EXPECT_EQ(model.FPYCount, 5);
  EXPECT_EQ(model.FPSqLen, 2);
  EXPECT_EQ(model.FPSqLenUnder, 0.5);
  EXPECT_EQ(model.FPXBeg, -5);
  EXPECT_EQ(model.FPYBeg, 7);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.Node(2 * i, 2 * j).val, before.Node(i, j).val);
  for (const TModelPointRec& node : model.FPoints) EXPECT_FALSE(node.visible);
  for (double x = -5; x < 3; x += 0.31) {
    for (double y = 7; y < 15; y += 0.43) {
      double oldval = 0, newval = 0;
      ASSERT_TRUE(before.CalculateValueForAlgorithm(x, y, oldval));
      ASSERT_TRUE(model.CalculateValueForAlgorithm(x, y, newval));
      EXPECT_NEAR(newval, oldval, 1e-12) << x << " " << y;
    }
  }
}

TEST(TLinearTrianlesPlaneUnpackedModel, NodeAccessCopyAndReset) {
  TRegistryScope registry;
  TMessageRecorder recorder;
  TLinearTrianlesPlaneUnpackedModel model;
  MakeSurface(model, 4, 4, 1, 2, 3, Rough);
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(200);
  model.Frodataarray = points;
  model.FDataOptimizer.InitAndAttachToArray(points, 10);
  model.FKDeriv2 = 0.4;
  model.FDerivN = 2;
  model.FQRCoef = 3;
  model.FBegX = 99;
  model.FCurProcessData.Curq = 1.25;
  model.Node(2, 1).visible = true;

  double res = 5;
  EXPECT_FALSE(model.GetPointVal(4, 0, res));
  EXPECT_EQ(recorder.AssertCount(), 1u);
  EXPECT_FALSE(model.GetPointVal(0, -1, res));
  EXPECT_EQ(recorder.AssertCount(), 2u);
  EXPECT_TRUE(model.GetPointVal(3, 3, res));
  EXPECT_EQ(res, Rough(3, 3));
  EXPECT_EQ(model.GetPoint(-1, 0), 0);
  model.SetPoint(4, 4, 123);  // ignored
  EXPECT_EQ(recorder.AssertCount(), 2u);

  TLinearTrianlesPlaneUnpackedModel copy;
  copy.Assign(model);
  EXPECT_EQ(copy.FPXCount, 4);
  EXPECT_EQ(copy.FPXBeg, 1);
  EXPECT_EQ(copy.FPSqLen, 3);
  EXPECT_TRUE(SameBits(NodeValues(copy), NodeValues(model)));
  EXPECT_TRUE(copy.Node(2, 1).visible);
  EXPECT_EQ(copy.Frodataarray.FItems, points.FItems);
  EXPECT_EQ(copy.FKDeriv2, 0.4);
  EXPECT_EQ(copy.FCurProcessData.Curq, 1.25);
  EXPECT_EQ(copy.FDataOptimizer.FSectorPoints, model.FDataOptimizer.FSectorPoints);
  EXPECT_FALSE(copy.FHasData);  // not copied, nor the rectangle, order and coefficients
  EXPECT_EQ(copy.FBegX, 0);
  EXPECT_EQ(copy.FDerivN, 0);
  EXPECT_EQ(copy.FQRCoef, 0);

  model.SetCount(4, 4);
  for (const TModelPointRec& node : model.FPoints) {
    EXPECT_EQ(node.val, 0);
    EXPECT_FALSE(node.visible);
  }
  model.Clear();
  EXPECT_EQ(model.Frodataarray.Count(), 200);  // the data stay
  EXPECT_EQ(model.FDataOptimizer.FXCount, 0);
  points.Finalize();
}

// ---------------------------------------------------------------------------
// The objective

TEST(Objective, SmoothnessSumsOfAPlane) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  const int nx = 6, ny = 4;
  const double a = 0.5, b = -1.25;
  MakeSurface(model, nx, ny, 0, 0, 1, [&](int i, int j) { return a * i + b * j; });
  EXPECT_EQ(model.CalculateQD2(), 0);
  EXPECT_EQ(model.CalculateQD1(), a * a * (nx - 1) * ny + b * b * nx * (ny - 1));
  MakeSurface(model, nx, ny, 0, 0, 1, [](int, int) { return 3.5; });
  EXPECT_EQ(model.CalculateQD1(), 0);
  EXPECT_EQ(model.CalculateQD2(), 0);
  // Second differences along a row of a parabola, 2 each; a 2-node column adds nothing.
  MakeSurface(model, 5, 2, 0, 0, 1, [](int i, int) { return double(i * i); });
  EXPECT_EQ(model.CalculateQD2(), 2 * 3 * 4.0);
}

TEST(Objective, QIsTheWeightedSumOfItsParts) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  MakeSurface(model, 4, 3, 0, 0, 10, Rough);
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  points.Add({5, 5, 1});
  points.Add({22, 13, -2});
  points.Add({30, 10, 7});  // on the last node column: no value, no term
  model.Frodataarray = points;
  double f0 = 0, f1 = 0;
  ASSERT_TRUE(model.CalculateValueForAlgorithm(5, 5, f0));
  ASSERT_TRUE(model.CalculateValueForAlgorithm(22, 13, f1));
  EXPECT_EQ(model.CalculateQR(), (1 - f0) * (1 - f0) + (-2 - f1) * (-2 - f1));

  model.FQRCoef = 0.5;
  model.FQDNCoef = 0.25;
  struct TCase {
    int32_t derivn;
    double k;
  };
  for (const TCase c : {TCase{1, 0}, TCase{1, 1}, TCase{2, 0.3}, TCase{0, 0.3}, TCase{3, 0.3}}) {
    model.FDerivN = c.derivn;
    model.FKDeriv2 = c.k;
    double QR = 0, QD = 0;
    const double Q = model.CalculateQ(QR, QD);
    const double dn = c.derivn == 1 ? model.CalculateQD1() : c.derivn == 2 ? model.CalculateQD2() : 0;
    EXPECT_EQ(QR, model.CalculateQR() * 0.5) << c.derivn << " " << c.k;
    EXPECT_EQ(QD, dn * 0.25) << c.derivn << " " << c.k;
    EXPECT_EQ(Q, (1 - c.k) * QR + c.k * QD) << c.derivn << " " << c.k;
    EXPECT_NEAR(model.CalculateQ(), Q, 1e-12 * std::abs(Q)) << c.derivn << " " << c.k;
    if (c.k == 0) {
      EXPECT_EQ(Q, QR);
    }
    if (c.k == 1) {
      EXPECT_EQ(Q, QD);
    }
  }
  points.Finalize();
}

TEST(Objective, LocalSmoothnessWindows) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  MakeSurface(model, 3, 3, 0, 0, 1, Rough);
  const auto v = [&](int i, int j) { return model.Node(i, j).val; };
  const auto sq = [](double d) { return d * d; };
  // Node (0, 0): rows and columns 0 and 1, two horizontal and two vertical differences.
  EXPECT_NEAR(model.CalculateQPartD1(0, 0),
              sq(v(1, 0) - v(0, 0)) + sq(v(1, 1) - v(0, 1)) + sq(v(0, 1) - v(0, 0)) + sq(v(1, 1) - v(1, 0)), 1e-12);
  // The middle node's window is the whole 3 × 3 grid.
  EXPECT_NEAR(model.CalculateQPartD1(1, 1), model.CalculateQD1(), 1e-12);

  // Node (1, 1) of a 5 × 5 grid: in each of rows 0 … 3 the second differences
  // centred on columns 1 and 2, and the same in columns 0 … 3.
  MakeSurface(model, 5, 5, 0, 0, 1, Rough);
  double expected = 0;
  for (int j = 0; j <= 3; ++j)
    for (int c = 1; c <= 2; ++c) expected += sq(v(c + 1, j) - 2 * v(c, j) + v(c - 1, j));
  for (int i = 0; i <= 3; ++i)
    for (int c = 1; c <= 2; ++c) expected += sq(v(i, c + 1) - 2 * v(i, c) + v(i, c - 1));
  EXPECT_NEAR(model.CalculateQPartD2(1, 1), expected, 1e-12);
  // Every second difference holding the middle node lies in its window.
  EXPECT_NEAR(model.CalculateQPartD2(2, 2), model.CalculateQD2(), 1e-12);

  model.FDerivN = 2;
  EXPECT_EQ(model.CalculateQPartDN(1, 1), model.CalculateQPartD2(1, 1));
  model.FDerivN = 0;
  EXPECT_EQ(model.CalculateQPartDN(1, 1), 0);
}

// ---------------------------------------------------------------------------
// The derivatives

// A surface over part of the lake with its data, sector index and coefficients, as a fit sets them up.
struct TLakeSurface {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(3000);
  TLinearTrianlesPlaneUnpackedModel model;

  explicit TLakeSurface(int32_t derivn) {
    ProjectSpeedManager.Initialize("/dev/null");
    double begx = 0, lastx = 0, begy = 0, lasty = 0;
    hfGetBorders(points, begx, lastx, begy, lasty);
    const double L = 40;
    MakeSurface(model, static_cast<int32_t>((lastx - begx) / L) + 3, static_cast<int32_t>((lasty - begy) / L) + 3,
                begx - L, begy - L, L, [](int i, int j) { return 8 + Rough(i, j); });
    model.Frodataarray = points;
    model.FDataOptimizer.InitAndAttachToArray(points, 400);
    model.FDerivN = derivn;
    model.FKDeriv2 = 0.3;
    model.FQRCoef = 1.0 / points.Count();
    model.FQDNCoef = 400 / ((lastx - begx) * (lasty - begy));
  }
  ~TLakeSurface() { points.Finalize(); }
};

TEST(Gradient, DataDerivativeIsExactAndZeroWithoutData) {
  TLakeSurface lake(1);
  TLinearTrianlesPlaneUnpackedModel& model = lake.model;
  int withoutData = 0;
  for (int j = 0; j < model.FPYCount; j += 3) {
    for (int i = 0; i < model.FPXCount; i += 2) {
      const double R = model.CalculateQDerivRByPointVal_An(i, j);
      // QR is quadratic in a node value: the central quotient is its derivative.
      const double h = 1e-3, saved = model.Node(i, j).val;
      model.Node(i, j).val = saved + h;
      const double up = model.CalculateQR();
      model.Node(i, j).val = saved - h;
      const double down = model.CalculateQR();
      model.Node(i, j).val = saved;
      EXPECT_NEAR(R, (up - down) / (2 * h), 1e-6 * (1 + std::abs(R))) << i << " " << j;
      if (up == down) {
        EXPECT_EQ(R, 0) << i << " " << j;
        ++withoutData;
      }
      EXPECT_EQ(model.CalculateQDerivRByPointVal_Grad1(i, j), model.CalculateQPartR(i, j));
    }
  }
  EXPECT_GT(withoutData, 0);  // the corners of the box lie outside the lake
}

TEST(Gradient, FirstDifferencesExactlyAndByQuotient) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  model.FDerivN = 1;
  const double a = 0.75;
  MakeSurface(model, 5, 4, 0, 0, 1, [&](int i, int) { return a * i; });
  valshift = 0;
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(model.CalculateQDerivD1ByPointVal_An(0, j), -2 * a);
    EXPECT_EQ(model.CalculateQDerivD1ByPointVal_An(4, j), 2 * a);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(model.CalculateQDerivD1ByPointVal_An(i, j), 0);
  }
  MakeSurface(model, 5, 4, 0, 0, 1, [](int, int) { return 2.5; });
  EXPECT_EQ(model.CalculateQDerivD1ByPointVal_An(2, 2), 0);

  // The quotient exceeds the exact value by the squared step of the four
  // neighbours' differences: 4 × 0.001.
  MakeSurface(model, 5, 4, 0, 0, 1, Rough);
  for (const int node : {6, 7, 8, 11, 12, 13}) {
    const int i = node % 5, j = node / 5;
    valshift = 0;
    const double exact = model.CalculateQDerivD1ByPointVal_An(i, j);
    valshift = 0.001;
    const double quotient = model.CalculateQDerivD1ByPointVal_An(i, j);
    EXPECT_NEAR(quotient - exact, 4 * 0.001, 1e-9) << i << " " << j;
  }
  model.FDerivN = 0;
  EXPECT_EQ(model.CalculateQDerivDNByPointVal_An(2, 2), 0);
}

TEST(Gradient, EveryDerivativeLeavesTheNodesBitForBit) {
  for (const int32_t derivn : {1, 2}) {
    TLakeSurface lake(derivn);
    TLinearTrianlesPlaneUnpackedModel& model = lake.model;
    const std::vector<double> before = NodeValues(model);
    const std::function<double(int, int)> derivatives[] = {
        [&](int i, int j) { return model.CalculateQDerivByPointVal(i, j); },
        [&](int i, int j) { return model.CalculateQDerivDNByPointVal_An(i, j); },
        [&](int i, int j) { return model.CalculateQDerivD1ByPointVal_An(i, j); },
        [&](int i, int j) { return model.CalculateQDerivDNByPointVal_Num(i, j); },
        [&](int i, int j) { return model.CalculateQDerivByPointVal_old(i, j); },
        [&](int i, int j) { return model.CalculateQDerivByPointVal_simple(i, j); },
    };
    for (const double shift : {0.0, 0.001}) {
      valshift = shift;
      for (size_t d = 0; d < std::size(derivatives); ++d) {
        for (const int node : {0, 45, 301, 555}) {
          derivatives[d](node % model.FPXCount, node / model.FPXCount);
          ASSERT_TRUE(SameBits(NodeValues(model), before)) << "derivn " << derivn << ", derivative " << d;
        }
      }
    }
  }
}

TEST(Gradient, QuotientVariantsAgreeWithTheDerivative) {
  TLakeSurface lake(1);
  TLinearTrianlesPlaneUnpackedModel& model = lake.model;
  valshift = 0;
  for (const int node : {45, 301, 555, 700}) {
    const int i = node % model.FPXCount, j = node / model.FPXCount;
    const double derivative = model.CalculateQDerivByPointVal(i, j);
    const double local = model.CalculateQDerivByPointVal_old(i, j);
    const double whole = model.CalculateQDerivByPointVal_simple(i, j);
    // Q minus the local part does not depend on the node: the same quotient,
    // but of a sum over all points, whose rounding the step of 1e-4 magnifies.
    EXPECT_NEAR(local, whole, 1e-8) << node;
    // A forward quotient of a quadratic is off by half the step (1e-4) times
    // Q's curvature, below 0.1 here.
    EXPECT_NEAR(derivative, whole, 1e-5) << node;
    EXPECT_GT(std::abs(whole), 1e-4) << node;
  }
}

// The fit's pass over all nodes gives every node's CalculateQDerivByPointVal.
TEST(Gradient, FitPassEqualsTheNodeByNodeDerivative) {
  for (const int32_t derivn : {1, 2}) {
    TRegistryScope registry;
    ProjectSpeedManager.Initialize("/dev/null");
    TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(4000);
    TLinearTrianlesPlaneUnpackedModel model;
    TFitParams params;
    params.squarelen = 30;
    params.initsquaremult = 2;
    params.derivn = derivn;
    RandSeed(5);
    TModelFitRun run(model, points, params);
    for (int iteration = 0; iteration < 40; ++iteration) run.Iterate(nullptr);
    for (const double shift : {0.001, 0.0}) {
      valshift = shift;
      run.CalculateAllDerivs();
      int differing = 0;
      for (int j = 0; j < model.FPYCount; ++j) {
        for (int i = 0; i < model.FPXCount; ++i) {
          const double byNode = model.CalculateQDerivByPointVal(i, j);
          const double inPass = run.Derivs().GetItem(i, j);
          differing += std::memcmp(&byNode, &inPass, sizeof byNode) != 0;
        }
      }
      EXPECT_EQ(differing, 0) << "derivn " << derivn << ", valshift " << shift;
      double QR = 0, QD = 0, fitQR = 0, fitQD = 0;
      const double Q = model.CalculateQ(QR, QD);
      EXPECT_EQ(run.CalculateQ(fitQR, fitQD), Q);
      EXPECT_EQ(fitQR, QR);
      EXPECT_EQ(fitQD, QD);
    }
    points.Finalize();
  }
}

}  // namespace

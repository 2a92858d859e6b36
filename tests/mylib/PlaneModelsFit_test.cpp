// The fit driver: its observable rules, and a proof that the fast fit gives
// the same surface, bit for bit, as a plain transcription of the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GeneralHelpers_u.h"
#include "LakeSurveyPoints.h"
#include "PlaneModels_u.h"
#include "SpeedManager_u.h"
#include "TestSupport.h"

namespace {

// ---------------------------------------------------------------------------
// The plain transcription: a sector walk for every node's data derivative,
// every node's evaluation on its own, Q evaluated twice in every iteration,
// nothing kept from one iteration to the next. It shares only the sector
// index and the queues with the product.

struct TReferenceFit {
  // Held by reference, so the caller's array must outlive the fit. Fit attaches index to it again.
  const TRiAnyStandardArray<TXYVYpoint>& data;
  TRiXYVYPointsArrayOptimizer index;
  int nx = 0, ny = 0;
  // xbeg, ybeg is the position of node (0, 0) and sqlen is the node spacing. Value divides by
  // sqlen while DerivR multiplies by sqlenunder, and the two can differ in the last bit.
  double xbeg = 0, ybeg = 0, sqlen = 0, sqlenunder = 0;
  // Rows are indexed by y (j) and columns by x (i).
  std::vector<std::vector<double>> v;  // v[j][i]
  int derivn = 0;
  double k = 0, qrcoef = 0, qdncoef = 0;
  // While nonzero, smoothness derivatives are forward differences with this step. At zero D1 is
  // exact and D2 uses a step of 1e-6.
  double refValShift = 0;
  std::vector<TFitProcessRec> published;

  // Init here pairs with Finalize in the destructor. Fit finalizes and attaches again with its own
  // sector size.
  explicit TReferenceFit(const TRiAnyStandardArray<TXYVYpoint>& points) : data(points) { index.Init(); }
  ~TReferenceFit() { index.Finalize(); }

  // Out-of-grid reads give 0. In Enlarge they only feed positions that set() drops.
  double Get(int i, int j) const { return i >= 0 && i < nx && j >= 0 && j < ny ? v[j][i] : 0.0; }

  // CalculateValueForAlgorithm
  bool Value(double x, double y, double& res) const {
    const double tx = (x - xbeg) / sqlen, ty = (y - ybeg) / sqlen;
    const int i = static_cast<int>(std::floor(tx)), j = static_cast<int>(std::floor(ty));
    // i must be at most nx - 2 so that column i + 1 exists. Points in the last row or column, or
    // outside the grid, give false.
    if (i < 0 || i > nx - 2 || j < 0 || j > ny - 2) return false;
    const double kx = tx - std::trunc(tx), ky = ty - std::trunc(ty);
    const double LD = v[j][i], LU = v[j + 1][i], RD = v[j][i + 1], RU = v[j + 1][i + 1];
    // Each square is split along its LD–RU diagonal; above it (ky > kx) the triangle is LD, LU,
    // RU. With kx = 0.25 and ky = 0.75 the result is 0.25 LD + 0.5 LU + 0.25 RU. The weights
    // always sum to 1.
    if (ky > kx)
      res = (1 - ky) * LD + (ky - kx) * LU + kx * RU;
    else
      res = (1 - kx) * LD + (kx - ky) * RD + ky * RU;
    return true;
  }

  // Points for which Value fails add nothing, so data outside the grid are ignored.
  double QR() const {
    double sum = 0;
    for (int p = 0; p < data.Count(); ++p) {
      const TXYVYpoint pt = data.GetItem(p);
      double f;
      if (Value(pt.x, pt.y, f)) sum += (pt.vy - f) * (pt.vy - f);
    }
    return sum;
  }
  double QD1() const {
    double sum = 0;
    for (int j = 0; j < ny; ++j)
      for (int i = 1; i < nx; ++i) sum += (v[j][i] - v[j][i - 1]) * (v[j][i] - v[j][i - 1]);
    for (int i = 0; i < nx; ++i)
      for (int j = 1; j < ny; ++j) sum += (v[j][i] - v[j - 1][i]) * (v[j][i] - v[j - 1][i]);
    return sum;
  }
  // The guards skip a direction with fewer than three nodes, where no second difference exists.
  double QD2() const {
    double sum = 0;
    for (int j = 0; j < ny && nx >= 3; ++j) {
      double prev = v[j][1] - v[j][0];
      for (int i = 2; i < nx; ++i) {
        const double cur = v[j][i] - v[j][i - 1];
        sum += (cur - prev) * (cur - prev);
        prev = cur;
      }
    }
    for (int i = 0; i < nx && ny >= 3; ++i) {
      double prev = v[1][i] - v[0][i];
      for (int j = 2; j < ny; ++j) {
        const double cur = v[j][i] - v[j - 1][i];
        sum += (cur - prev) * (cur - prev);
        prev = cur;
      }
    }
    return sum;
  }
  double QDN() const { return derivn == 1 ? QD1() : derivn == 2 ? QD2() : 0; }
  // k weighs smoothness against fit. Each part is first scaled by its own coefficient, and the
  // scaled parts come back through qr and qd.
  double Q(double& qr, double& qd) const {
    qr = QR() * qrcoef;
    qd = QDN() * qdncoef;
    return (1 - k) * qr + k * qd;
  }

  // Sums the first differences within the 3 × 3 window around the node, clamped at the border.
  // Differences that do not involve the node cancel in Quotient's s1 - s0.
  double PartD1(int px, int py) const {
    const int j0 = std::max(py - 1, 0), j1 = std::min(py + 1, ny - 1);
    const int i0 = std::max(px - 1, 0), i1 = std::min(px + 1, nx - 1);
    double sum = 0;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0 + 1; i <= i1; ++i) sum += (v[j][i] - v[j][i - 1]) * (v[j][i] - v[j][i - 1]);
    for (int i = i0; i <= i1; ++i)
      for (int j = j0 + 1; j <= j1; ++j) sum += (v[j][i] - v[j - 1][i]) * (v[j][i] - v[j - 1][i]);
    return sum;
  }
  double PartD2(int px, int py) const {
    double sum = 0;
    for (int j = std::max(py - 2, 0); j <= std::min(py + 2, ny - 1); ++j)
      for (int i = std::max(px, 2); i <= std::min(px + 2, nx - 1); ++i) {
        const double t = v[j][i] - 2 * v[j][i - 1] + v[j][i - 2];
        sum += t * t;
      }
    for (int i = std::max(px - 2, 0); i <= std::min(px + 2, nx - 1); ++i)
      for (int j = std::max(py, 2); j <= std::min(py + 2, ny - 1); ++j) {
        const double t = v[j][i] - 2 * v[j - 1][i] + v[j - 2][i];
        sum += t * t;
      }
    return sum;
  }
  double PartDN(int px, int py) const { return derivn == 1 ? PartD1(px, py) : derivn == 2 ? PartD2(px, py) : 0; }

  // Forward difference (s1 - s0) / h on the node alone, put back to its saved value before
  // returning.
  double Quotient(int px, int py, double h, double (TReferenceFit::*part)(int, int) const) {
    const double s0 = (this->*part)(px, py);
    const double saved = v[py][px];
    v[py][px] = saved + h;
    const double s1 = (this->*part)(px, py);
    v[py][px] = saved;
    return (s1 - s0) / h;
  }

  // CalculateQDerivRByPointVal_An with the nested CalcModValueAndDeriv.
  double DerivR(int px, int py) const {
    const double L = sqlen;
    int sbx, slx, sby, sly;
    // The window spans one square on each side of the node, padded by 1e-10 so that points on the
    // edges are found.
    index.FindXYSectorsIntervals((px - 1) * L + xbeg - 1e-10, (px + 1) * L + xbeg + 1e-10,
                                 (py - 1) * L + ybeg - 1e-10, (py + 1) * L + ybeg + 1e-10, sbx, slx, sby, sly);
    double sum = 0;
    for (int sy = sby; sy <= sly; ++sy) {
      // Sectors are stored row by row, FXCount to a row.
      const TXYVYSector* row = index.FSectors.data() + static_cast<size_t>(sy) * index.FXCount;
      for (int sx = sbx; sx <= slx; ++sx) {
        const TXYVYSector& sector = row[sx];
        for (int n = 0; n < sector.pointscount; ++n) {
          const TXYVYpoint pt = data.FItems[index.FSectorPoints[sector.pointsbeg + n]];
          const double tx = (pt.x - xbeg) * sqlenunder, ty = (pt.y - ybeg) * sqlenunder;
          const int i = static_cast<int>(std::floor(tx)), j = static_cast<int>(std::floor(ty));
          if (i < 0 || i > nx - 2 || j < 0 || j > ny - 2) continue;  // no corners to read
          const double kx = tx - std::trunc(tx), ky = ty - std::trunc(ty);
          const double LD = v[j][i], LU = v[j + 1][i], RD = v[j][i + 1], RU = v[j + 1][i + 1];
          double f, d = 0;
          if (ky > kx) {
            f = (1 - ky) * LD + (ky - kx) * LU + kx * RU;
            if (px == i && py == j) d = 1 - ky;
            if (px == i && py == j + 1) d = ky - kx;
            if (px == i + 1 && py == j + 1) d = kx;
          } else {
            f = (1 - kx) * LD + (kx - ky) * RD + ky * RU;
            if (px == i && py == j) d = 1 - kx;
            if (px == i + 1 && py == j) d = kx - ky;
            if (px == i + 1 && py == j + 1) d = ky;
          }
          // The sign is f − vy, the derivative of (vy − f)² with respect to the node value divided
          // by −(−1).
          sum += (f - pt.vy) * d;
        }
      }
    }
    return 2 * sum;
  }

  // Each squared difference (a − b)² adds 2(a − b) to a's derivative and −2(a − b) to b's.
  double DerivD1(int px, int py) {
    if (!Equal(refValShift, 0)) return Quotient(px, py, refValShift, &TReferenceFit::PartD1);
    const int j0 = std::max(py - 1, 0), j1 = std::min(py + 1, ny - 1);
    const int i0 = std::max(px - 1, 0), i1 = std::min(px + 1, nx - 1);
    double sum = 0;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0 + 1; i <= i1; ++i) {
        if (i == px && j == py) sum += 2 * (v[j][i] - v[j][i - 1]);
        if (i - 1 == px && j == py) sum -= 2 * (v[j][i] - v[j][i - 1]);
      }
    for (int i = i0; i <= i1; ++i)
      for (int j = j0 + 1; j <= j1; ++j) {
        if (i == px && j == py) sum += 2 * (v[j][i] - v[j - 1][i]);
        if (i == px && j - 1 == py) sum -= 2 * (v[j][i] - v[j - 1][i]);
      }
    return sum;
  }

  double Deriv(int px, int py) {
    const double R = DerivR(px, py);
    double D = 0;
    if (derivn == 1) D = DerivD1(px, py);
    if (derivn == 2) D = Quotient(px, py, Equal(refValShift, 0) ? 1e-6 : refValShift, &TReferenceFit::PartDN);
    // Uses the same weights as Q, so the result is the derivative of Q itself.
    return R * (1 - k) * qrcoef + D * k * qdncoef;
  }

  // Halves the spacing: nx becomes 2nx − 1 and old node (i, j) becomes (2i, 2j). Every new node
  // lies on an old edge or LD–RU diagonal, where the surface is the mean of the two ends, so new
  // nodes take the old surface's values.
  void Enlarge() {
    // The refinement's temporary surface, registered like every surface.
    const TLinearTrianlesPlaneUnpackedModel temporary;
    std::vector<std::vector<double>> nv(2 * ny - 1, std::vector<double>(2 * nx - 1, 0.0));
    const auto set = [&](int i, int j, double val) {
      if (i < 2 * nx - 1 && j < 2 * ny - 1) nv[j][i] = val;
    };
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        set(2 * i, 2 * j, Get(i, j));
        set(2 * i, 2 * j + 1, (Get(i, j) + Get(i, j + 1)) * 0.5);
        set(2 * i + 1, 2 * j, (Get(i, j) + Get(i + 1, j)) * 0.5);
        set(2 * i + 1, 2 * j + 1, (Get(i, j) + Get(i + 1, j + 1)) * 0.5);
      }
    v = nv;
    nx = 2 * nx - 1;
    ny = 2 * ny - 1;
    sqlen = sqlen * 0.5;
    sqlenunder = 1 / sqlen;
  }

  // Stops after `stopAfter` published states (0: never), like a callback returning true.
  void Fit(const TFitParams& p, size_t stopAfter) {
    derivn = p.derivn;
    // quee holds the last 4 values of Q and diffQuee the last 4 absolute changes.
    TStandardQueue quee, diffQuee;
    quee.SetCount(4);
    diffQuee.SetCount(4);
    index.Finalize();
    index.InitAndAttachToArray(data, 400);
    k = p.kderiv2;
    int mult = p.initsquaremult;
    double begx = 0, lastx = 0, begy = 0, lasty = 0;
    hfGetBorders(data, begx, lastx, begy, lasty);
    sqlen = mult * p.squarelen;
    sqlenunder = 1 / sqlen;
    qrcoef = 1 / Safe(data.Count());
    const double area = (lastx - begx) * (lasty - begy);
    // For a 95 × 40 m box with D1 this gives 400 / 3800.
    qdncoef = p.derivn == 2 ? (1 / Safe(area)) * 2400 : (1 / Safe(area)) * 400;
    begx -= sqlen;
    lastx += sqlen;
    begy -= sqlen;
    lasty += sqlen;
    // The 1e-5 puts an exact multiple one node further. For the 115 × 60 m box of a test below
    // with squares of 10 m, this gives 12 × 7 nodes.
    nx = static_cast<int>(std::ceil((lastx - begx) / sqlen + 1e-5));
    ny = static_cast<int>(std::ceil((lasty - begy) / sqlen + 1e-5));
    xbeg = begx;
    ybeg = begy;
    v.assign(ny, std::vector<double>(nx, p.initval));
    double shift = 10000;
    // After every change of step the change statistics start again.
    const auto setNewShift = [&](double s) {
      shift = s;
      quee.ReInitActualCount();
      diffQuee.ReInitActualCount();
    };
    // Coarse levels use difference quotients with step 0.001 until a level at multiple 4 or 2
    // ends.
    refValShift = mult == 1 ? 0 : 0.001;
    bool needFinish = false;
    for (;;) {
      std::vector<std::vector<double>> derivs(ny, std::vector<double>(nx));
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) derivs[j][i] = Deriv(i, j);
      double oldqr, oldqd, newqr, newqd;
      const double oldq = Q(oldqr, oldqd);
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) v[j][i] = v[j][i] - shift * derivs[j][i];
      double newq = Q(newqr, newqd);
      // A tie counts as a failure. The step is undone and, below, halved.
      const bool less = newq >= oldq;
      if (less) {
        for (int j = 0; j < ny; ++j)
          for (int i = 0; i < nx; ++i) v[j][i] = v[j][i] + shift * derivs[j][i];
        newq = oldq;
        newqr = oldqr;
        newqd = oldqd;
      }
      bool finished = false;
      if (less) {
        setNewShift(shift * 0.5);
        // With step fit a coarse level ends once the step falls below stepfitsize. Any level ends
        // below 1e-5, since sqrt(1e-10) = 1e-5.
        if ((p.usestepfit && mult > 1 && shift < p.stepfitsize) || shift < std::sqrt(1e-10)) finished = true;
      }
      if (needFinish && mult > 1) finished = true;
      // With start multiple 8, squares of 80 m and 40 m use 0.001, and 20 m and 10 m use exact
      // derivatives.
      if (finished && (mult == 2 || mult == 4)) refValShift = 0;
      if (finished) {
        // The record below is built after Enlarge, so a finishing iteration already publishes the
        // new side. The level at multiple 1 is also refined before mult reaches 0, so the final
        // squares are half of squarelen.
        Enlarge();
        needFinish = false;
        setNewShift(10000);
        mult = mult / 2;
        if (mult < 1) return;
      }
      TFitProcessRec rec;
      rec.Curq = newq;
      rec.CurQR = newqr;
      rec.CurQD = newqd;
      rec.Curstep = shift;
      rec.CurSquareLen = sqlen;
      rec.CurHasActualQDiffPercent = diffQuee.ActualCount() == 4;
      // The square root of the mean squared recent change, relative to the current Q.
      if (rec.CurHasActualQDiffPercent) rec.CurActualQDiffPercent = std::sqrt(diffQuee.GetAveActualSum2()) / newq;
      published.push_back(rec);
      // The size is at least 1 here, so stopAfter 0 never stops the fit.
      if (published.size() == stopAfter) return;
      // Right after a reset there is no earlier Q to compare, so the change queue just restarts.
      if (quee.ActualCount() == 0)
        diffQuee.ReInitActualCount();
      else
        diffQuee.AddVal(std::fabs(newq - quee.Newest()));
      quee.AddVal(newq);
      if (p.usestepfit && rec.CurHasActualQDiffPercent && rec.CurActualQDiffPercent < p.minqchangesize) needFinish = true;
      // Random is drawn only under step fit.
      if (p.usestepfit && Random() < p.shiftincrprob) setNewShift(shift * 2);
    }
  }
};

// Unlike ==, this tells 0.0 from −0.0 and treats equal NaN bits as the same.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameState(const TFitProcessRec& a, const TFitProcessRec& b, const std::string& where) {
  EXPECT_TRUE(SameBits(a.Curq, b.Curq)) << where << ": Q " << a.Curq << " vs " << b.Curq;
  EXPECT_TRUE(SameBits(a.CurQR, b.CurQR)) << where;
  EXPECT_TRUE(SameBits(a.CurQD, b.CurQD)) << where;
  EXPECT_TRUE(SameBits(a.Curstep, b.Curstep)) << where;
  EXPECT_TRUE(SameBits(a.CurSquareLen, b.CurSquareLen)) << where;
  EXPECT_EQ(a.CurHasActualQDiffPercent, b.CurHasActualQDiffPercent) << where;
  if (a.CurHasActualQDiffPercent && b.CurHasActualQDiffPercent) {
    EXPECT_TRUE(SameBits(a.CurActualQDiffPercent, b.CurActualQDiffPercent)) << where;
  }
}

// About 2400 soundings of the generated lake, every tenth of those in the
// middle 800 × 480 m, so that data lie near every node.
TRiAnyStandardArray<TXYVYpoint> MiddleOfTheLake() {
  TRiAnyStandardArray<TXYVYpoint> all = LakeSurveyPoints(60000);
  double begx = 0, lastx = 0, begy = 0, lasty = 0;
  hfGetBorders(all, begx, lastx, begy, lasty);
  const double cx = (begx + lastx) / 2, cy = (begy + lasty) / 2;
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  int inside = 0;
  for (int32_t i = 0; i < all.Count(); ++i) {
    const TXYVYpoint p = all.GetItem(i);
    // The post-increment keeps the 1st, 11th, 21st, … point found inside the box.
    if (std::fabs(p.x - cx) < 400 && std::fabs(p.y - cy) < 240 && inside++ % 10 == 0) points.Add(p);
  }
  all.Finalize();
  return points;
}

// Unoptimised and instrumented, the transcription's sector walks (some 640,000
// sector visits per iteration, whatever the square side) make whole fits take
// minutes; under the sanitizers every case stops after this many iterations,
// which still reach the finest level of the step-fit cases.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t CSanitizedIterations = 300;
#else
constexpr size_t CSanitizedIterations = 0;
#endif

struct TFitCase {
  const char* name;
  int32_t derivn;
  bool usestepfit;
  // 0: the whole fit. A fit with second differences needs about 10^5
  // iterations on its finest level, too many for a test; it is stopped.
  size_t stopAfter;
};

class FastFitMatchesTranscription : public ::testing::TestWithParam<TFitCase> {};

TEST_P(FastFitMatchesTranscription, NodeForNodeBitForBit) {
  const TFitCase& c = GetParam();
  size_t stopAfter = c.stopAfter;
  // Under the sanitizers, a whole fit or a longer stop is cut to CSanitizedIterations.
  if (CSanitizedIterations > 0 && (stopAfter == 0 || stopAfter > CSanitizedIterations)) stopAfter = CSanitizedIterations;
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = MiddleOfTheLake();
  TFitParams params;
  params.squarelen = 50;
  params.initsquaremult = 4;
  params.derivn = c.derivn;
  params.kderiv2 = 0.9;
  params.usestepfit = c.usestepfit;
  params.stepfitsize = 1e-3;
  params.minqchangesize = 1e-4;
  params.shiftincrprob = 0.05;
  params.initval = 5;

  TLinearTrianlesPlaneUnpackedModel model;
  std::vector<TFitProcessRec> published;
  std::vector<double> valshifts;
  // The same seed before both fits lets the step doublings and the registration draws follow the
  // same sequence.
  RandSeed(7);
  model.FitByDataArray(points, params.squarelen, params.initsquaremult, params.derivn, params.kderiv2,
                       params.usemaxfilledrad, params.maxfitrad, params.usestepfit, params.stepfitsize,
                       params.minqchangesize, params.shiftincrprob, params.initval, [&](double) {
                         published.push_back(model.FCurProcessData);
                         valshifts.push_back(valshift);
                         // Returning true asks the fit to stop, as stopAfter does in the
                         // transcription.
                         return published.size() == stopAfter;
                       });

  TReferenceFit reference(points);
  RandSeed(7);
  reference.Fit(params, stopAfter);

  ASSERT_EQ(published.size(), reference.published.size()) << c.name;
  for (size_t n = 0; n < published.size(); ++n) {
    ExpectSameState(published[n], reference.published[n], std::string(c.name) + ", iteration " + std::to_string(n));
    // Stops at the first differing iteration, since every later one would differ too.
    if (::testing::Test::HasFailure()) break;
  }
  ExpectSameState(model.FCurProcessData, reference.published.back(), std::string(c.name) + ", final");
  ASSERT_EQ(model.FPXCount, reference.nx);
  ASSERT_EQ(model.FPYCount, reference.ny);
  EXPECT_TRUE(SameBits(model.FPSqLen, reference.sqlen));
  EXPECT_TRUE(SameBits(model.FPXBeg, reference.xbeg));
  EXPECT_TRUE(SameBits(model.FPYBeg, reference.ybeg));
  int differing = 0;
  for (int j = 0; j < reference.ny; ++j)
    for (int i = 0; i < reference.nx; ++i) differing += !SameBits(model.Node(i, j).val, reference.v[j][i]);
  EXPECT_EQ(differing, 0) << c.name;
  EXPECT_TRUE(SameBits(valshift, reference.refValShift));
  EXPECT_EQ(valshifts.front(), 0.001) << c.name;  // the fit started at multiple 4
  points.Finalize();
}

INSTANTIATE_TEST_SUITE_P(Fits, FastFitMatchesTranscription,
                         ::testing::Values(TFitCase{"D1", 1, false, 0}, TFitCase{"D1 step fit", 1, true, 0},
                                           TFitCase{"D2", 2, false, 400}, TFitCase{"D2 step fit", 2, true, 600}),
                         [](const auto& info) {
                           // Spaces are replaced because test names are built from this text.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The driver's rules, on small data

// count points in a 100 × 60 m box, on a gently sloping bottom with ripples.
TRiAnyStandardArray<TXYVYpoint> SmallSurvey(int count) {
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  for (int i = 0; i < count; ++i) {
    // The fractional part of i times a fixed constant, scaled to the box, spreads the points
    // without a random generator, so every run gets the same data.
    const double x = 100 * std::fmod(i * 0.6180339887, 1.0), y = 60 * std::fmod(i * 0.4142135624, 1.0);
    points.Add({x, y, 5 + 0.03 * x + 0.5 * std::sin(x / 9) * std::cos(y / 7)});
  }
  return points;
}

struct TPublished {
  double side;
  double shift;
};

TEST(FitByDataArray, LevelsHalveTheSquareAndValshiftTurnsExact) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(300);
  TLinearTrianlesPlaneUnpackedModel model;
  std::vector<TPublished> published;
  bool percentZero = true;
  RandSeed(1);
  // Multiple 8 with squares of 10 m and no step fit. Every level runs until the step is below
  // 1e-5.
  EXPECT_TRUE(model.FitByDataArray(points, 10, 8, 1, 0.5, false, 0, false, 1e-8, 0, 0.05, 0, [&](double percent) {
    percentZero = percentZero && percent == 0;
    published.push_back({model.FCurProcessData.CurSquareLen, valshift});
    return false;
  }));
  EXPECT_TRUE(percentZero);
  // Side by side in the order the levels ran; the iteration that finishes a
  // level already publishes the next side, with the valshift that level uses.
  std::vector<TPublished> levels;
  for (const TPublished& p : published) {
    // Consecutive states with the same side form one level.
    if (levels.empty() || levels.back().side != p.side) {
      levels.push_back(p);
    } else {
      EXPECT_EQ(levels.back().shift, p.shift) << "side " << p.side;
    }
  }
  ASSERT_EQ(levels.size(), 4u);
  const double sides[] = {80, 40, 20, 10}, shifts[] = {0.001, 0.001, 0, 0};
  for (size_t l = 0; l < 4; ++l) {
    EXPECT_EQ(levels[l].side, sides[l]) << l;
    EXPECT_EQ(levels[l].shift, shifts[l]) << l;
  }
  // The finished fit is refined once more.
  EXPECT_EQ(model.FPSqLen, 5);
  EXPECT_EQ(valshift, 0);
  points.Finalize();
}

TEST(FitByDataArray, FirstGridOfA95By40MetreBoxAndACallbackThatStopsAtOnce) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  points.Add({1000, 500, 3});
  points.Add({1095, 540, 4});
  points.Add({1050, 520, 6});
  TLinearTrianlesPlaneUnpackedModel model;
  int calls = 0;
  // Multiple 1 on squares of 10 m over three points. The callback stops after the first published
  // state.
  EXPECT_TRUE(model.FitByDataArray(points, 10, 1, 1, 0.05, false, 0, true, 1e-8, 0, 0.05, 7, [&](double) {
    ++calls;
    return true;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(model.FPXCount, 12);  // the widened box is 115 × 60 m
  EXPECT_EQ(model.FPYCount, 7);
  EXPECT_EQ(model.FPXBeg, 990);
  EXPECT_EQ(model.FPYBeg, 490);
  EXPECT_EQ(model.FPSqLen, 10);
  EXPECT_EQ(model.FBegX, 990);
  EXPECT_EQ(model.FLastX, 1105);
  // One over the three points.
  EXPECT_EQ(model.FQRCoef, 1.0 / 3);
  EXPECT_EQ(model.FQD1Coef, (1 / (95.0 * 40)) * 400);
  EXPECT_EQ(model.FQDNCoef, model.FQD1Coef);
  EXPECT_EQ(valshift, 0);  // a fit starting at multiple 1
  EXPECT_TRUE(model.FHasData);
  // One step of 10000 from the flat start at 7 fails, and the undo restores it.
  EXPECT_EQ(model.FCurProcessData.Curstep, 5000);
  for (const TModelPointRec& node : model.FPoints) EXPECT_NEAR(node.val, 7, 1e-9);
  double depth = 0;
  EXPECT_TRUE(model.CalculateValueVis(1050, 520, depth));  // visibility is set
  points.Finalize();
}

TEST(FitByDataArray, NoDataPointsLeaveOnlySmoothness) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points;
  points.Initialize();
  TLinearTrianlesPlaneUnpackedModel model;
  int calls = 0;
  // With squares of 5 m and multiple 2 the spacing is 10 m. The empty box 0 … 0 widens to −10 …
  // 10, giving ceil(2.00001) = 3 nodes per side, then 5, then 9.
  EXPECT_TRUE(model.FitByDataArray(points, 5, 2, 1, 0.5, true, 3, true, 1e-8, 0, 0.05, 2.5, [&](double) {
    ++calls;
    EXPECT_EQ(model.FCurProcessData.CurQR, 0);
    return false;
  }));
  // The box stays 0 … 0, widened by one square: 3 × 3 nodes; refined after
  // each of the two levels. Flat nodes have no gradient, so every step ties
  // and fails until the step is below 1e-5.
  EXPECT_EQ(model.FPXCount, 9);
  EXPECT_EQ(model.FPYCount, 9);
  EXPECT_EQ(model.FQRCoef, 1e10);
  // 10000 must halve 30 times to fall below 1e-5 (2^30 ≈ 1.07e9), so each of the two levels
  // publishes about 30 states. Random doublings can add more.
  EXPECT_GT(calls, 2 * 29);
  for (const TModelPointRec& node : model.FPoints) {
    EXPECT_EQ(node.val, 2.5);
    EXPECT_FALSE(node.visible);  // no point is near any node
  }
  EXPECT_EQ(model.FCurProcessData.Curq, 0);
  points.Finalize();
}

// Other commands of the window run inside the callback.
TEST(FitByDataArray, ACallbackThatClearsTheSurfaceEndsTheFit) {
  TRegistryScope registry;
  TMessageRecorder recorder;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(100);
  TLinearTrianlesPlaneUnpackedModel model;
  int calls = 0;
  EXPECT_TRUE(model.FitByDataArray(points, 10, 2, 1, 0.5, false, 0, true, 1e-8, 0, 0.05, 0, [&](double) {
    // The third call empties the model while the fit runs.
    if (++calls == 3) model.Clear();
    return false;
  }));
  EXPECT_EQ(calls, 3);
  // Clearing inside the fit produces exactly one recorded assertion message.
  EXPECT_EQ(recorder.AssertCount(), 1u);
  EXPECT_EQ(model.FPXCount, 0);
  points.Finalize();
}

// A smoothing coefficient outside 0 … 1 makes Q unbounded below: the descent
// diverges until Q is no longer a finite number, and the fit stops there with
// the platform's invalid operation, the nodes still finite. A start value so
// large that Q overflows stops it at once.
TEST(FitByDataArray, ANonFiniteObjectiveEndsTheFitWithInvalidOperation) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(300);
  struct TCase {
    double kderiv2, initval;
  };
  // Cases are kderiv2 below 0, kderiv2 above 1, and a start value of 1e200.
  for (const TCase c : {TCase{-0.5, 0}, TCase{1.5, 0}, TCase{0.05, 1e200}}) {
    TLinearTrianlesPlaneUnpackedModel model;
    int calls = 0;
    RandSeed(2);
    try {
      // The callback gives up long after a diverging fit must have stopped.
      model.FitByDataArray(points, 10, 2, 1, c.kderiv2, false, 0, true, 1e-8, 0, 0.05, c.initval,
                           [&](double) { return ++calls == 1000000; });
      ADD_FAILURE() << c.kderiv2 << ": ended after " << calls << " iterations without an error";
    } catch (const EInvalidOp& e) {
      EXPECT_STREQ(e.what(), "Invalid floating point operation") << c.kderiv2;
    }
    EXPECT_TRUE(std::isfinite(model.FCurProcessData.Curq)) << c.kderiv2;
    for (const TModelPointRec& node : model.FPoints) ASSERT_TRUE(std::isfinite(node.val)) << c.kderiv2;
  }
  points.Finalize();
}

TEST(CheckModelGridBudget, NamesTheGridAndTheExtent) {
  const double budget = ModelGridNodesBudget();
  EXPECT_GT(budget, 1e6);  // any machine that runs the program
  EXPECT_NO_THROW(CheckModelGridBudget(1000, 1000, 1500, 1000, 48, 3));
  EXPECT_NO_THROW(CheckModelGridBudget(budget, 1, 1500, 1000, 48, 3));
  try {
    // 12600450 m appears as 12600.5 km in the message.
    CheckModelGridBudget(8400001, 3300001, 12600450, 4950120, 48, 3);
    ADD_FAILURE() << "no error";
  } catch (const EGridTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "The model grid would have 8400001 x 3300001 nodes for a survey of 12600.5 km x 4950.1 km; "
                                     "at most " + FloatToStr(budget) +
                                         " nodes fit in memory. Check the data for stray positions or choose a larger square.");
  }
  // A start multiple of 1000000000 on squares of 3 m: a start square of
  // 3000000 km around a lake, refined thirty times.
  try {
    CheckModelGridBudget(2147483649, 2147483649, 1400, 1000, 3e9, 3e9 / 1073741824);
    ADD_FAILURE() << "no error";
  } catch (const EGridTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "The model grid would have 2147483649 x 2147483649 nodes: the start square of 3000000000 m "
                                     "(start multiple x square) lies around the survey of 1.4 km x 1.0 km on every side; "
                                     "at most " + FloatToStr(budget) + " nodes fit in memory. Choose a smaller start multiple.");
  }
}

TEST(CheckFilledZonesBudget, CountsTheNodeTestsOfEveryPoint) {
  TRegistryScope registry;
  TRiAnyStandardArray<TXYVYpoint> points;
  points.InitAndSetCount(200000);
  // A 1000 × 200 lattice with 0.1 m × 0.3 m spacing covers 0 … 99.9 × 0 … 59.7 m.
  for (int32_t p = 0; p < points.Count(); ++p) points.FItems[p] = TXYVYpoint{p % 1000 * 0.1, p / 1000 * 0.3, 5};
  // A grid of 401 x 241 nodes of 0.25 m over the 100 x 60 m box.
  EXPECT_NO_THROW(CheckFilledZonesBudget(points, 0, 0, 0.25, 401, 241, 20));
  // Every point's square of 1000 km covers the whole grid: 200000 x 96641 tests.
  try {
    CheckFilledZonesBudget(points, 0, 0, 0.25, 401, 241, 1e6);
    ADD_FAILURE() << "no error";
  } catch (const EGridTooLarge& e) {
    // 401 × 241 = 96641 nodes, times 200000 points, gives 19328200000 tests, above the limit of
    // 10000000000.
    EXPECT_EQ(std::string(e.what()), "Finding the visible zones would test 19328200000 node distances (filled distance 1000000 m "
                                     "on squares of 0.25 m); at most 10000000000 are allowed. Choose a smaller filled distance.");
  }
  points.Finalize();
}

// A stray position makes the grid too large for the machine: the fit raises
// before it touches the surface it had.
TEST(FitByDataArray, AGridTooLargeLeavesThePreviousSurface) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(100);
  TLinearTrianlesPlaneUnpackedModel model;
  model.FitByDataArray(points, 10, 2, 1, 0.5, true, 20, true, 1e-8, 0, 0.05, 0, [](double) { return false; });
  const auto nodes = model.FPoints;
  const int32_t nx = model.FPXCount, ny = model.FPYCount;

  TRiAnyStandardArray<TXYVYpoint> stray = SmallSurvey(100);
  // This one far point widens the box so much that the grid exceeds the budget.
  stray.Add({-6636000, 1600000, 5});
  EXPECT_THROW(model.FitByDataArray(stray, 3, 16, 1, 0.05, false, 0, true, 1e-8, 0, 0.05, 0, [](double) { return false; }),
               EGridTooLarge);
  ASSERT_EQ(model.FPXCount, nx);
  ASSERT_EQ(model.FPYCount, ny);
  EXPECT_TRUE(model.FHasData);
  // The model still refers to the first fit's data array.
  EXPECT_EQ(model.Frodataarray.FItems, points.FItems);
  for (size_t n = 0; n < nodes.size(); ++n) {
    EXPECT_EQ(model.FPoints[n].val, nodes[n].val) << n;
    EXPECT_EQ(model.FPoints[n].visible, nodes[n].visible) << n;
  }
  stray.Finalize();
  points.Finalize();
}

// Every level ends in a refinement, whose temporary surface draws its random
// tag when it is registered; without step fit nothing else draws.
TEST(FitByDataArray, DrawsAndLifetimeLogOfAWholeFit) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(300);
  TLinearTrianlesPlaneUnpackedModel model;
  const int logged = registry.finder().FullLogCount();
  RandSeed(3);
  model.FitByDataArray(points, 10, 4, 1, 0.5, false, 0, false, 1e-8, 0, 0.05, 0, [](double) { return false; });
  // With multiple 4 the levels at 4, 2 and 1 each end in a refinement.
  EXPECT_EQ(DrawsSince(3), 2 + 3);  // the two queues, three refinements
  const std::string queueCreated = "Class created: TStandardQueue", queueDestroyed = "Object destroyed: TStandardQueue";
  const std::string surfaceCreated = "Class created: TLinearTrianlesPlaneUnpackedModel";
  const std::string surfaceDestroyed = "Object destroyed: TLinearTrianlesPlaneUnpackedModel";
  // The queues are created first and destroyed last. One surface is created and destroyed per
  // refinement between them.
  EXPECT_EQ(registry.LogTexts(logged),
            (std::vector<std::string>{queueCreated, queueCreated, surfaceCreated, surfaceDestroyed, surfaceCreated,
                                      surfaceDestroyed, surfaceCreated, surfaceDestroyed, queueDestroyed,
                                      queueDestroyed}));
  points.Finalize();
}

TEST(FitByDataArray, TheSameSeedGivesTheSameSurface) {
  TRegistryScope registry;
  ProjectSpeedManager.Initialize("/dev/null");
  TRiAnyStandardArray<TXYVYpoint> points = SmallSurvey(300);
  std::vector<std::vector<double>> surfaces;
  std::vector<TFitProcessRec> states;
  for (int run = 0; run < 2; ++run) {
    TLinearTrianlesPlaneUnpackedModel model;
    RandSeed(11);
    // Step fit with frequent random doublings, so the path depends on the draws.
    model.FitByDataArray(points, 10, 4, 1, 0.5, false, 0, true, 1e-3, 1e-6, 0.5, 0, [](double) { return false; });
    surfaces.emplace_back();
    for (const TModelPointRec& node : model.FPoints) surfaces.back().push_back(node.val);
    states.push_back(model.FCurProcessData);
  }
  ASSERT_EQ(surfaces[0].size(), surfaces[1].size());
  // memcmp compares the node values bit for bit.
  EXPECT_EQ(std::memcmp(surfaces[0].data(), surfaces[1].data(), surfaces[0].size() * sizeof(double)), 0);
  EXPECT_TRUE(SameBits(states[0].Curq, states[1].Curq));
  EXPECT_TRUE(SameBits(states[0].Curstep, states[1].Curstep));
  points.Finalize();
}

}  // namespace

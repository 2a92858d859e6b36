#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GeneratedSurvey.h"
#include "LineSurvey.h"
#include "SurfaceNodes.h"
#include "Lotvane_u.h"
#include "TestSupport.h"

namespace {

class ModelTest : public ::testing::Test {
protected:
  void LoadGenerated(int64_t soundings) {
    AddGeneratedSurvey(data, TSurveyGenOptions{soundings, 4, 9});
    data.DetermineCurRangesAndAveVals();
    data.FOptions.FModelSqureLen = 40;
    data.FOptions.FModelInitSquareMult = 2;
  }

  TRegistryScope registry;
  TScanTrackData data;
};

TEST_F(ModelTest, FitsTheDepthsOfEverySounding) {
  LoadGenerated(3000);
  data.FTrackRecs.FItems[10].Selected = true;  // selected soundings are fitted too
  data.FOptions.DrawModelMode = dmmDrawDifference;  // the depths are fitted, never differences
  const int blocks = registry.finder().MemoryBlocksCount();
  int calls = 0;
  bool onlyZero = true;
  EXPECT_TRUE(data.ComputeModel([&](double percent) {
    ++calls;
    onlyZero = onlyZero && percent == 0;
    return false;
  }));
  EXPECT_GT(calls, 2);
  EXPECT_TRUE(onlyZero);
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), blocks);  // our array was released; the surface shares it

  // The surface kept the points, one per sounding, in sounding order.
  ASSERT_EQ(data.FModel->Frodataarray.FCount, data.FTrackRecs.FCount);
  const TBasicTrackRec p = data.GetBasTrackRec(77);
  EXPECT_EQ(data.FModel->Frodataarray.FItems[77].x, p.x);
  EXPECT_EQ(data.FModel->Frodataarray.FItems[77].vy, p.Depthm);

  double sum = 0;
  int n = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec s = data.GetBasTrackRec(k);
    double m;
    ASSERT_TRUE(data.FModel->CalculateValueForAlgorithm(s.x, s.y, m)) << k;
    sum += (s.Depthm - m) * (s.Depthm - m);
    ++n;
  }
  EXPECT_LT(std::sqrt(sum / n), 2.0);  // a 2 to 25 m basin on a 20 m grid
  EXPECT_EQ(data.FModel->FPSqLen, 20.0);  // the finished fit refines once more
}

TEST_F(ModelTest, StoppedFitKeepsTheFirstLevel) {
  LoadGenerated(500);
  EXPECT_TRUE(data.ComputeModel([](double) { return true; }));
  EXPECT_TRUE(data.FModel->FHasData);
  EXPECT_EQ(data.FModel->FPSqLen, 80.0);
}

// A removal moves the mean latitude; the soundings that stay must keep their
// plane positions, so the surface fitted before still lies under them (the
// difference views and selections by difference) and the map stays put.
TEST_F(ModelTest, RemovalKeepsThePlaneFrameOfTheFit) {
  LoadGenerated(3000);
  ASSERT_TRUE(data.ComputeModel([](double) { return false; }));
  data.FOptions.DrawModelMode = dmmDrawDifference;
  data.UpdateBitmapSize(400, 300);
  data.SetCoordRecountForBestFit();
  const double frameLat = data.PlaneFrameLatitude();
  // Remove the northern half: the mean latitude moves far.
  std::vector<TBasicTrackRec> before;
  std::vector<TMyPoint> pixels;
  const double midLat = (data.FCurrentDataBorders.beglatid + data.FCurrentDataBorders.lastlatid) / 2;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    r.Selected = r.Latitudegry > midLat;
    if (r.Selected) continue;
    TBasicTrackRec rec{};
    before.push_back(data.GetBasTrackRecWithModel(k, rec) ? rec : TBasicTrackRec{0, 0, -999});
    pixels.push_back(data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(rec.x, rec.y));
  }
  const TStandardCoordRecountRec view = data.FCoordToPixelsRecount.CoordRec;
  data.RemoveSelectedPoints();

  ASSERT_EQ(data.FTrackRecs.FCount, static_cast<int32_t>(before.size()));
  EXPECT_LT(data.FCurrentDataBorders.AveLat, midLat);  // the mean is recomputed
  EXPECT_EQ(data.PlaneFrameLatitude(), frameLat);       // the frame is not
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XAdd, view.XAdd);
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XYK, view.XYK);
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    TBasicTrackRec rec{};
    if (!data.GetBasTrackRecWithModel(k, rec)) rec = TBasicTrackRec{0, 0, -999};
    ASSERT_EQ(rec.x, before[size_t(k)].x) << k;
    ASSERT_EQ(rec.Depthm, before[size_t(k)].Depthm) << k;
    const TMyPoint p = data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(rec.x, rec.y);
    ASSERT_EQ(p.x, pixels[size_t(k)].x) << k;
  }
  // The ranges in metres are those of the kept soundings in that frame.
  EXPECT_LE(data.FCurrentDataBorders.Begy, data.GetBasTrackRec(0).y);

  // A new load starts a new frame at the new mean latitude.
  data.DetermineCurRangesAndAveVals();
  EXPECT_EQ(data.PlaneFrameLatitude(), data.FCurrentDataBorders.AveLat);
}

// A load while the fit runs (the window lets its buttons work from the
// progress callback) moves the plane frame; the surface keeps the frame of
// the soundings it was fitted to, for both fits.
TEST_F(ModelTest, ALoadDuringTheFitLeavesTheSurfaceInItsOwnFrame) {
  for (const bool exact : {false, true}) {
    TScanTrackData survey;
    AddGeneratedSurvey(survey, TSurveyGenOptions{1500, 4, 9});
    survey.DetermineCurRangesAndAveVals();
    survey.FOptions.FModelSqureLen = 40;
    survey.FOptions.FModelInitSquareMult = 2;
    survey.FOptions.FModelUseExactSolver = exact;
    const double fitFrame = survey.PlaneFrameLatitude();
    bool loaded = false;
    survey.ComputeModel([&](double) {
      if (!loaded) {
        loaded = true;
        survey.FTrackRecs.Add(TOriginalTrackRec{10, fitFrame + 20, 5, 0, false});
        survey.FitDataForImage(200, 100);
      }
      return false;
    });
    ASSERT_TRUE(loaded) << exact;
    EXPECT_NE(survey.PlaneFrameLatitude(), fitFrame) << exact;
    EXPECT_EQ(survey.FModelFrameAveLat, fitFrame) << exact;
  }
}

// The exact fit takes the same soundings and, when it fails, leaves the
// surface of the fit before (the descent would have cleared it first).
TEST_F(ModelTest, ExactFitOnTheOptionAndAFailedOneKeepsTheSurface) {
  LoadGenerated(3000);
  data.FOptions.FModelUseExactSolver = true;
  const int blocks = registry.finder().MemoryBlocksCount();
  EXPECT_TRUE(data.ComputeModel(nullptr));
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), blocks);
  ASSERT_EQ(data.FModel->Frodataarray.FCount, data.FTrackRecs.FCount);
  EXPECT_EQ(data.FModel->FPSqLen, 20.0);
  EXPECT_EQ(data.FModel->FCurProcessData.Curstep, 0);  // no descent step was taken
  const std::vector<THeldNode> before = HeldNodesOf(*data.FModel);
  ASSERT_FALSE(before.empty());

  data.FOptions.FModelSmoothCoef = 1.5;  // no minimum
  for (int32_t k = 100; k < 110; ++k) data.FTrackRecs.FItems[k].Selected = true;
  data.RemoveSelectedPoints();
  EXPECT_THROW(data.ComputeModel(nullptr), EInvalidOp);
  EXPECT_TRUE(HeldNodesOf(*data.FModel) == before);
  EXPECT_EQ(data.FModel->Frodataarray.FCount, data.FTrackRecs.FCount + 10);
}

// A sounding without a position fix (latitude 0, longitude 0) among those of
// a lake: the grid would need far more nodes than the machine holds. The fit
// names the grid and the survey's extent, and the surface stays as it was.
TEST_F(ModelTest, AStrayPositionKeepsThePreviousSurface) {
  LoadGenerated(500);
  ASSERT_TRUE(data.ComputeModel([](double) { return true; }));
  const auto nodes = data.FModel->FPoints;
  const double side = data.FModel->FPSqLen;

  data.FTrackRecs.Add(TOriginalTrackRec{0, 0, 5, 0, false});
  data.DetermineCurRangesAndAveVals();
  data.FOptions = TScanTrackOptions{};
  const TDataBorders& b = data.FCurrentDataBorders;
  try {
    data.ComputeModel([](double) { return false; });
    ADD_FAILURE() << "no error";
  } catch (const EGridTooLarge& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("The model grid would have ", 0), 0u) << text;
    EXPECT_NE(text.find(" nodes for a survey of " + FormatFixed((b.Lastx - b.Begx) / 1000, 1) + " km x " +
                        FormatFixed((b.Lasty - b.Begy) / 1000, 1) + " km; at most "),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(data.FModel->FPSqLen, side);
  ASSERT_EQ(data.FModel->FPoints.size(), nodes.size());
  for (size_t n = 0; n < nodes.size(); ++n) EXPECT_EQ(data.FModel->FPoints[n].val, nodes[n].val) << n;
}

// All soundings on one latitude: the box has no height, and plane metres in
// the millions lose the sector index's widening at the far end.
TEST_F(ModelTest, AStraightTransectFitsWithoutAssertions) {
  TMessageRecorder recorder;
  for (int k = 0; k < 300; ++k)
    data.FTrackRecs.Add(TOriginalTrackRec{30.0 + k * 0.00003, 60.1, 5 + k * 0.01, 0, false});
  data.DetermineCurRangesAndAveVals();
  ASSERT_EQ(data.FCurrentDataBorders.Begy, data.FCurrentDataBorders.Lasty);
  data.FOptions.FModelInitSquareMult = 4;
  EXPECT_TRUE(data.ComputeModel([](double) { return false; }));
  EXPECT_EQ(recorder.AssertCount(), 0u);
}

// A bowl surveyed along six lines 100 m apart and 800 m long, with two cross
// lines: by default the surface is shown over the water between the lines
// and no further than the 20 m radius beyond the outer ones; the options and
// a shoreline change that at once, without a fit.
TEST_F(ModelTest, TheSurfaceIsShownWhereTheSurveyWent) {
  std::vector<TSurveyLine> lines;
  for (int k = 0; k <= 5; ++k) lines.push_back(TSurveyLine{100.0 * k, 0, 100.0 * k, 800});
  lines.push_back(TSurveyLine{0, 200, 500, 200});
  lines.push_back(TSurveyLine{0, 600, 500, 600});
  AddLineSurvey(data, lines, 2, [](double x, double y) {
    return 2 + 10 * (1 - std::pow((x - 250) / 300, 2) - std::pow((y - 400) / 450, 2));
  });
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelUseExactSolver = true;
  data.FOptions.FModelSqureLen = 5;
  data.FOptions.FModelInitSquareMult = 4;
  ASSERT_TRUE(data.ComputeModel(nullptr));
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  const TBasicTrackRec origin = data.GetBasTrackRec(0);  // the line's end at (0, 0)
  const auto visibleAt = [&](double x, double y) {
    const int32_t i = static_cast<int32_t>(std::lround((origin.x + x - m.FPXBeg) / m.FPSqLen));
    const int32_t j = static_cast<int32_t>(std::lround((origin.y + y - m.FPYBeg) / m.FPSqLen));
    return m.Node(i, j).visible;
  };
  int64_t visible = 0;
  for (int32_t j = 0; j < m.FPYCount; ++j)
    for (int32_t i = 0; i < m.FPXCount; ++i) {
      if (!m.Node(i, j).visible) continue;
      ++visible;
      const double x = m.FPXBeg + i * m.FPSqLen - origin.x, y = m.FPYBeg + j * m.FPSqLen - origin.y;
      EXPECT_TRUE(x >= -20 - m.FPSqLen && x <= 520 + m.FPSqLen && y >= -20 - m.FPSqLen && y <= 820 + m.FPSqLen)
          << "a node shown at " << x << ", " << y;
    }
  for (double y = 20; y <= 780; y += 40) EXPECT_TRUE(visibleAt(50, y) && visibleAt(450, y)) << "between the lines at " << y;
  // The lines' rectangle widened by the radius, with rounded corners.
  const double band = 500.0 * 800 + 2 * (500 + 800) * 20 + M_PI * 20 * 20;
  EXPECT_NEAR(static_cast<double>(visible) * m.FPSqLen * m.FPSqLen, band, 0.05 * band);

  data.FOptions.FModelGapFill = 0;  // the radius alone: strips along the lines
  data.UpdateCoverage();
  EXPECT_FALSE(visibleAt(50, 400));
  EXPECT_TRUE(visibleAt(100, 400));

  // A shoreline replaces the soundings' coverage: inside it, and nowhere else.
  const double kx = std::cos(60 * M_PI / 180) * CLongLatMetersInGr;
  const auto shore = [&](double x, double y) { return TLongLat{30 + x / kx, 60 - y / CLongLatMetersInGr}; };
  data.FCoverageShore = {{shore(150, 100), shore(380, 100), shore(380, 700), shore(150, 700)}};
  data.UpdateCoverage();
  EXPECT_TRUE(visibleAt(200, 400));
  EXPECT_FALSE(visibleAt(100, 400));
  EXPECT_FALSE(visibleAt(400, 400));
  EXPECT_FALSE(visibleAt(200, 50));

  // "Пустые зоны" off: every node the fit solved is shown; the rest of the
  // rectangle waits for a fit without them.
  data.FOptions.FModelUseMaxFilledDist = false;
  data.UpdateCoverage();
  for (const THeldNode& node : HeldNodesOf(m)) ASSERT_EQ(node.Visible, std::isfinite(std::bit_cast<double>(node.ValueBits)));
  EXPECT_TRUE(visibleAt(50, 400) && visibleAt(520, 400));
}

TEST_F(ModelTest, EmptySurveyStillFits) {
  data.FOptions.FModelInitSquareMult = 2;
  EXPECT_TRUE(data.ComputeModel([](double) { return false; }));
  EXPECT_EQ(data.FModel->Frodataarray.FCount, 0);
}

}  // namespace

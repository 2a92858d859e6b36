#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "GeneratedSurvey.h"
#include "Lotvane_u.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

constexpr IntColor CWhite = 0xFFFFFF;
constexpr IntColor CBlackPixel = 0;

class ViewTest : public ::testing::Test {
protected:
  // Soundings from "lat,lon,depth,name" lines, with the ranges determined.
  void Load(const std::string& lines) {
    const std::string file = dir.file("v" + std::to_string(files++) + ".csv");
    std::ofstream(file) << lines;
    data.LoadFromFileCSV(file);
    data.DetermineCurRangesAndAveVals();
  }
  // A transform that puts plane point (x0, y0) on pixel (px, py) at k pixels per metre.
  void PlaceView(double x0, double y0, double px, double py, double k) {
    TStandardCoordRecountRec& c = data.FCoordToPixelsRecount.CoordRec;
    c.XYK = k;
    c.XAdd = px - x0 * k;
    c.YAdd = py - y0 * k;
  }
  // A flat surface of `value` with all nodes visible over the given plane box.
  void FlatModel(double begx, double begy, int nx, int ny, double side, double value) {
    TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
    m.SetCount(nx, ny);
    m.SetPSqLen(side);
    m.FPXBeg = begx;
    m.FPYBeg = begy;
    m.FillWithVals(value);
    m.FHasData = true;
    m.SetFilledZones(false, 0);
  }
  IntColor Pixel(int x, int y) const { return data.FBitmap->fRows[static_cast<size_t>(y)][x]; }
  std::set<IntColor> Colours() const {
    std::set<IntColor> colours;
    for (int y = 0; y < data.FBitmap->GetHeight(); ++y)
      for (int x = 0; x < data.FBitmap->GetWidth(); ++x) colours.insert(Pixel(x, y));
    return colours;
  }
  int CountPixels(IntColor col) const {
    int n = 0;
    for (int y = 0; y < data.FBitmap->GetHeight(); ++y)
      for (int x = 0; x < data.FBitmap->GetWidth(); ++x) n += Pixel(x, y) == col;
    return n;
  }

  TRegistryScope registry;
  TTempDir dir;
  TScanTrackData data;
  int files = 0;
};

TEST_F(ViewTest, NewObjectHasStandardRampIdentityScalingAndEmptyRaster) {
  EXPECT_EQ(data.FCoordToPixelsRecount.ColValRecountRec.ValK, 1.0);
  EXPECT_EQ(data.FCoordToPixelsRecount.ColValRecountRec.ValAdd, 0.0);
  EXPECT_EQ(data.FCoordToPixelsRecount.ColMapRec.rangeintcolors[0], 0xFF0000u);
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XYK, 0.0);
  EXPECT_EQ(data.FBitmap->GetWidth(), 0);
  EXPECT_FALSE(data.FModel->FHasData);
}

// The box is centred and kept CViewFitMargin (8) pixels inside the raster
// on the tighter axis: 200 m across 400 − 2 × 8 pixels.
TEST_F(ViewTest, BestFitCentresTheBoxOnTheTighterAxisWithAMargin) {
  data.UpdateBitmapSize(400, 400);
  TDataBorders& b = data.FCurrentDataBorders;
  b.Begx = 1000;
  b.Lastx = 1200;
  b.Begy = -500;
  b.Lasty = -400;
  data.SetCoordRecountForBestFit();
  TStandardCoordRecountRec& c = data.FCoordToPixelsRecount.CoordRec;
  EXPECT_DOUBLE_EQ(c.XYK, 384.0 / 200);
  EXPECT_EQ(c.ReoountCoordsToPixels(1000, -500).x, CViewFitMargin);
  EXPECT_EQ(c.ReoountCoordsToPixels(1200, -400).x, 400 - CViewFitMargin);
  EXPECT_EQ(c.ReoountCoordsToPixels(1000, -500).y, 104);
  EXPECT_EQ(c.ReoountCoordsToPixels(1200, -400).y, 296);
  // No soundings: the colour scale stays as it was.
  EXPECT_EQ(data.FCoordToPixelsRecount.ColValRecountRec.ValK, 1.0);

  double x, y;
  c.ReoountPixelxToCoords(200, 200, x, y);
  c.ZoomIn(2, 200, 200);
  EXPECT_DOUBLE_EQ(c.XYK, 2 * 384.0 / 200);
  double x2, y2;
  c.ReoountPixelxToCoords(200, 200, x2, y2);
  EXPECT_DOUBLE_EQ(x2, x);
  EXPECT_DOUBLE_EQ(y2, y);
  c.ZoomIn(0.5, 200, 200);
  EXPECT_DOUBLE_EQ(c.XYK, 384.0 / 200);
  EXPECT_DOUBLE_EQ(c.XAdd, 400 / 2 - 2200.0 * c.XYK / 2);
  c.ShiftXYAdd(3, -4);
  EXPECT_EQ(c.ReoountCoordsToPixels(1000, -500).x, 11);
  EXPECT_EQ(c.ReoountCoordsToPixels(1000, -500).y, 100);

  // A raster too small for the margins is filled edge to edge.
  data.UpdateBitmapSize(30, 30);
  data.SetCoordRecountForBestFit();
  EXPECT_DOUBLE_EQ(c.XYK, 30.0 / 200);
}

// Whatever its shape, a survey fitted to the view lies whole inside the
// raster with a margin, so that every sounding counts as in view.
TEST_F(ViewTest, AFittedViewHoldsEverySoundingWithAMargin) {
  AddGeneratedSurvey(data, TSurveyGenOptions{3000, 6, 11});
  // Three far logs: a sounding far east and one far south of the survey.
  const TOriginalTrackRec first = data.FTrackRecs.FItems[0];
  data.FTrackRecs.Add(TOriginalTrackRec{first.Longitudegrx + 0.05, first.Latitudegry, 7, 0, false});
  data.FTrackRecs.Add(TOriginalTrackRec{first.Longitudegrx, first.Latitudegry - 0.03, 9, 0, false});
  data.SyncSoundingExtras();
  for (const auto& [width, height] : {std::pair{1228, 89}, std::pair{1600, 800}, std::pair{300, 1000}, std::pair{97, 61}}) {
    data.FitDataForImage(width, height);
    const TStandardCoordRecountRec& c = data.FCoordToPixelsRecount.CoordRec;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const TBasicTrackRec r = data.GetBasTrackRec(k);
      const TMyPoint p = c.ReoountCoordsToPixels(r.x, r.y);
      ASSERT_TRUE(p.x >= CViewFitMargin && p.x <= width - CViewFitMargin && p.y >= CViewFitMargin &&
                  p.y <= height - CViewFitMargin)
          << width << " x " << height << " sounding " << k << " at " << p.x << ", " << p.y;
    }
  }
}

// The depths' colour range a load sets leaves the spikes out and ends on
// round numbers; the differences keep theirs, and a later fit of the view
// keeps the colours.
TEST_F(ViewTest, TheViewFitTakesARoundDepthRangeWithoutTheSpikes) {
  std::string lines;
  for (int k = 0; k < 2000; ++k)
    lines += "60." + std::to_string(1000 + k) + ",30." + std::to_string(1000 + k) + "," +
             std::to_string(3.1 + 31.5 * k / 1999.0) + ",A\n";
  lines += "60.0999,30.1,102.3,A\n60.0998,30.1,0.3,A\n";
  Load(lines);
  data.SetColourRange(crkDifference, TColourRange{-0.2, 0.3});
  data.FitDataForImage(200, 200);
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{0, 35}));
  EXPECT_DOUBLE_EQ(data.FCoordToPixelsRecount.ColValRecountRec.RecountVal(35), 1.0);
  EXPECT_EQ(data.ColourRange(crkDifference), (TColourRange{-0.2, 0.3}));
  data.SetColourRange(crkDepth, TColourRange{5, 30});
  data.UpdateBitmapSize(300, 100);
  data.SetCoordRecountForBestFit();
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{5, 30}));
  // By the extremes, to the centimetre.
  data.FOptions.ColourByExtremes = true;
  data.FitDataForImage(200, 200);
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{0.3, 102.3}));
}

// Each kind of view keeps its colour range: the soundings and the surface
// share the depths', the differences have theirs (±0.5 m at first).
TEST_F(ViewTest, EachKindOfViewKeepsItsColourRange) {
  EXPECT_EQ(data.ColourRange(crkDifference), (TColourRange{-0.5, 0.5}));
  EXPECT_EQ(data.ColourRange(crkAbsDifference), (TColourRange{0, 0.5}));
  EXPECT_EQ(ColourRangeKindOf(dmmNoDrawModel), crkDepth);
  EXPECT_EQ(ColourRangeKindOf(dmmDrawModel), crkDepth);
  EXPECT_EQ(ColourRangeKindOf(dmmDrawDifference), crkDifference);
  EXPECT_EQ(ColourRangeKindOf(dmmDrawAbsDifference), crkAbsDifference);
  const TStandardValuesRecountRec& scale = data.FCoordToPixelsRecount.ColValRecountRec;
  data.SetColourRange(crkDepth, TColourRange{2, 30});
  EXPECT_DOUBLE_EQ(scale.RecountVal(30), 1);
  // Another kind's range waits until its view is shown.
  data.SetColourRange(crkDifference, TColourRange{-0.25, 0.25});
  EXPECT_DOUBLE_EQ(scale.RecountVal(30), 1);
  data.SetDrawModelMode(dmmDrawDifference);
  EXPECT_EQ(data.FOptions.DrawModelMode, dmmDrawDifference);
  EXPECT_DOUBLE_EQ(scale.RecountVal(0.25), 1);
  data.SetDrawModelMode(dmmDrawAbsDifference);
  EXPECT_DOUBLE_EQ(scale.RecountVal(0.5), 1);
  data.SetDrawModelMode(dmmDrawModel);
  EXPECT_DOUBLE_EQ(scale.RecountVal(2), 0);
  EXPECT_DOUBLE_EQ(scale.RecountVal(30), 1);
  // Equal ends change nothing.
  EXPECT_THROW(data.SetColourRange(crkDepth, TColourRange{4, 4}), EZeroDivide);
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{2, 30}));
  EXPECT_DOUBLE_EQ(scale.RecountVal(30), 1);
}

// "Fit for current view": the values the view shows at the soundings inside
// the raster, here the differences to a flat surface.
TEST_F(ViewTest, TheColourRangeFitsTheValuesInView) {
  Load("60.1,30.1,5.3,A\n60.1001,30.1001,4.6,A\n60.1002,30.11,9,A\n");
  data.UpdateBitmapSize(100, 100);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0), s2 = data.GetBasTrackRec(2);
  PlaceView(s0.x, s0.y, 50, 50, 1);
  ASSERT_GE(s2.x * 1 + data.FCoordToPixelsRecount.CoordRec.XAdd, 100);  // the third is out of view
  FlatModel(s0.x - 50, s2.y - 50, 30, 30, 5, 5);
  data.SetDrawModelMode(dmmDrawDifference);
  std::vector<double> values;
  data.ValuesInView(values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 0.3, 1e-9);
  ASSERT_TRUE(data.FitColourRangeToView());
  EXPECT_EQ(data.ColourRange(crkDifference), (TColourRange{-0.4, 0.3}));
  EXPECT_DOUBLE_EQ(data.FCoordToPixelsRecount.ColValRecountRec.RecountVal(0.3), 1);
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{0, 1}));
  // Hidden soundings are not in view; with none the range stays.
  data.FOptions.SelectedPointsVisualizationMode = smvmHideNonSelected;
  EXPECT_FALSE(data.FitColourRangeToView());
  EXPECT_EQ(data.ColourRange(crkDifference), (TColourRange{-0.4, 0.3}));
}

// Isobaths over the soundings would hide them: only the views of the
// surface draw them.
TEST_F(ViewTest, IsobathsOnlyOverTheSurface) {
  Load("60.1,30.1,5,A\n60.1002,30.1004,6,A\n");
  data.UpdateBitmapSize(120, 120);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0);
  PlaceView(s0.x, s0.y, 20, 100, 1);
  FlatModel(s0.x - 40, s0.y - 80, 20, 20, 5, 4);
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) data.FModel->Node(i, j).val = 2 + 0.3 * i;
  data.FOptions.IsobathStep = 1;
  data.SetColourRange(crkDepth, TColourRange{0, 10});
  for (const TDrawModelMode mode : {dmmNoDrawModel, dmmDrawModel, dmmDrawDifference}) {
    data.SetDrawModelMode(mode);
    data.FOptions.DrawIsobaths = false;
    data.DrawOnBitmap();
    const int blackWithout = CountPixels(CBlackPixel);
    data.FOptions.DrawIsobaths = true;
    EXPECT_EQ(data.IsobathsShown(), mode != dmmNoDrawModel);
    data.DrawOnBitmap();
    if (mode == dmmNoDrawModel)
      EXPECT_EQ(CountPixels(CBlackPixel), blackWithout);
    else
      EXPECT_GT(CountPixels(CBlackPixel), blackWithout + 100) << int(mode);
  }
}

TEST_F(ViewTest, PixelRoundingAndExtremeZoom) {
  TStandardCoordRecountRec c{0, 0, 1};
  EXPECT_EQ(c.ReoountCoordsToPixels(2.5, 3.5).x, 2);
  EXPECT_EQ(c.ReoountCoordsToPixels(2.5, 3.5).y, 4);
  EXPECT_EQ(c.ReoountCoordsToPixels(-2.5, 2.4999).x, -2);
  // Beyond the 32-bit range the position is clamped, never wrapped.
  c.XYK = 1e12;
  EXPECT_EQ(c.ReoountCoordsToPixels(5, -5).x, 1000000000);
  EXPECT_EQ(c.ReoountCoordsToPixels(5, -5).y, -1000000000);
}

TEST_F(ViewTest, BestFitFailuresKeepTheOldValues) {
  Load("60.1,30.1,5,A\n");
  data.UpdateBitmapSize(100, 100);
  data.FCoordToPixelsRecount.CoordRec = TStandardCoordRecountRec{7, 8, 9};
  try {
    data.SetCoordRecountForBestFit();
    FAIL();
  } catch (const EZeroDivide& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XYK, 9.0);

  // Two soundings of equal depth: a centimetre around it.
  Load("60.2,30.2,5,A\n");
  data.FitDataForImage(100, 100);
  EXPECT_NE(data.FCoordToPixelsRecount.CoordRec.XYK, 9.0);
  EXPECT_EQ(data.ColourRange(crkDepth), (TColourRange{4.99, 5.01}));
}

TEST_F(ViewTest, NoSoundingsGiveATinyNegativeScaleAndAWhiteMap) {
  data.FitDataForImage(50, 40);
  EXPECT_LT(data.FCoordToPixelsRecount.CoordRec.XYK, 0.0);
  data.DrawOnBitmap();
  EXPECT_EQ(Colours(), std::set<IntColor>{CWhite});
}

TEST_F(ViewTest, SoundingsAsSquaresMarksAndCurrentSounding) {
  Load("60.1,30.1,5,A\n60.1001,30.1002,9,A\n");
  data.UpdateBitmapSize(200, 200);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0);
  PlaceView(s0.x, s0.y, 50, 60, 1);
  data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(5, 9);
  data.FTrackRecs.FItems[1].Selected = true;
  data.FSelectedTrackRec = 0;
  data.DrawOnBitmap();

  const IntColor first = data.FCoordToPixelsRecount.ColMapRec.GetColorFromRange(0);
  EXPECT_EQ(Pixel(48, 58), first);
  EXPECT_EQ(Pixel(52, 62), first);
  EXPECT_EQ(Pixel(53, 60), CWhite);
  // The current sounding's outline, half side 10.
  EXPECT_EQ(Pixel(40, 50), CBlackPixel);
  EXPECT_EQ(Pixel(60, 55), CBlackPixel);
  EXPECT_EQ(Pixel(45, 70), CBlackPixel);
  // A cross on the selected sounding.
  const TMyPoint p1 = data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(data.GetBasTrackRec(1).x, data.GetBasTrackRec(1).y);
  EXPECT_EQ(Pixel(p1.x - 7, p1.y - 7), CBlackPixel);
  EXPECT_EQ(Pixel(p1.x + 6, p1.y - 6), CBlackPixel);
  EXPECT_EQ(Pixel(p1.x, p1.y), CBlackPixel);  // the cross lies on top of the square

  data.FOptions.ColorByReliability = true;
  data.FTrackRecs.FItems[0].Reliability = 1;
  data.FSelectedTrackRec = -1;
  data.RedrawPointsOnBitmap();
  EXPECT_EQ(Pixel(50, 60), StandColorMapRec.GetColorFromRange(1));
}

TEST_F(ViewTest, DiscRadiusFollowsTheScale) {
  Load("60.1,30.1,5,A\n");
  data.UpdateBitmapSize(80, 80);
  data.FOptions.DrawCircles = true;
  data.FOptions.CicrlesRadm = 1;
  const TBasicTrackRec s0 = data.GetBasTrackRec(0);
  struct Case {
    double xyk;
    int radius;
  };
  for (const Case c : {Case{0.3, 1}, Case{2.5, 2}, Case{10, 10}}) {
    PlaceView(s0.x, s0.y, 40, 40, c.xyk);
    data.RedrawPointsOnBitmap();
    int lastx = 40;
    while (lastx + 1 < 80 && Pixel(lastx + 1, 40) != CWhite) ++lastx;
    EXPECT_EQ(lastx - 40, c.radius) << c.xyk;  // a disc of radius r reaches r pixels out
  }
}

TEST_F(ViewTest, HiddenSelectionLeavesOnlyTrackLines) {
  Load("60.1,30.1,5,A\n60.1002,30.1004,6,A\n");
  data.UpdateBitmapSize(100, 100);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0);
  PlaceView(s0.x, s0.y, 20, 80, 1);
  data.FOptions.SelectedPointsVisualizationMode = smvmHideNonSelected;
  data.FOptions.DrawLines = true;
  data.RedrawPointsOnBitmap();
  EXPECT_EQ(Colours(), (std::set<IntColor>{CWhite, CBlackPixel}));
  EXPECT_EQ(Pixel(20, 80), CBlackPixel);  // the line starts at the first sounding

  data.FOptions.DrawLines = false;
  data.RedrawPointsOnBitmap();
  EXPECT_EQ(Colours(), std::set<IntColor>{CWhite});
}

TEST_F(ViewTest, DifferenceModesAndTheModelMode) {
  Load("60.1,30.1,5,A\n60.1002,30.1004,6,A\n");
  data.UpdateBitmapSize(120, 120);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0), s1 = data.GetBasTrackRec(1);
  PlaceView(s0.x, s0.y, 20, 100, 1);
  // A surface of 4 m that covers the first sounding only.
  FlatModel(s0.x - 5, s0.y - 5, 3, 3, 5, 4);

  data.FOptions.DrawModelMode = dmmDrawDifference;
  TBasicTrackRec res;
  ASSERT_TRUE(data.GetBasTrackRecWithModel(0, res));
  EXPECT_DOUBLE_EQ(res.Depthm, 1.0);
  EXPECT_FALSE(data.GetBasTrackRecWithModel(1, res));
  EXPECT_EQ(res.Depthm, 6.0);  // the plain depth stays
  data.FOptions.DrawModelMode = dmmDrawAbsDifference;
  data.FTrackRecs.FItems[0].Depthm = 3;
  ASSERT_TRUE(data.GetBasTrackRecWithModel(0, res));
  EXPECT_DOUBLE_EQ(res.Depthm, 1.0);

  // The sounding without a model value is not drawn, but its selection is
  // marked and the track line through it is drawn.
  data.FOptions.DrawModelMode = dmmDrawDifference;
  data.FOptions.DrawLines = true;
  data.FTrackRecs.FItems[1].Selected = true;
  data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(-2, 2);
  data.DrawOnBitmap();
  const TMyPoint p1 = data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(s1.x, s1.y);
  EXPECT_EQ(Pixel(p1.x - 7, p1.y - 7), CBlackPixel);
  EXPECT_EQ(Pixel(p1.x - 1, p1.y), CWhite);
  EXPECT_EQ(Pixel(20, 100), CBlackPixel);
  EXPECT_EQ(Pixel(18, 98), data.FCoordToPixelsRecount.RecountDepthToCol(-1));

  // The model mode draws the surface, white where it is not visible, and
  // over it the marks of the selection and of the current sounding.
  data.FOptions.DrawModelMode = dmmDrawModel;
  data.FSelectedTrackRec = 0;
  data.DrawOnBitmap();
  const IntColor surface = data.FCoordToPixelsRecount.RecountDepthToCol(4);
  EXPECT_EQ(Colours(), (std::set<IntColor>{CWhite, surface, CBlackPixel}));
  EXPECT_EQ(Pixel(20, 100), surface);
  EXPECT_EQ(Pixel(10, 90), CBlackPixel);  // the current sounding's outline
  EXPECT_EQ(Pixel(p1.x - 7, p1.y - 7), CBlackPixel);  // the selected one's cross
  EXPECT_EQ(Pixel(p1.x - 1, p1.y), CWhite);
  EXPECT_EQ(CountPixels(surface), 10 * 10);  // pixels 15..24 in x and y: the grid's 10 m square
  data.FOptions.SelectedPointsVisualizationMode = spvmnone;
  data.FSelectedTrackRec = -1;
  data.DrawOnBitmap();
  EXPECT_EQ(Colours(), (std::set<IntColor>{CWhite, surface}));
}

// Every pixel against the surface evaluated at the pixel's plane position and
// coloured by the ramp, for every smoothing type with and without cycles and
// for colour ranges that hold the surface or cut it.
TEST_F(ViewTest, SurfacePictureMatchesEvaluationAtEveryPixel) {
  data.UpdateBitmapSize(97, 61);
  // An uneven surface with some invisible nodes, seen at a scale and offset
  // that put pixels on nodes, on the diagonals and off the grid.
  FlatModel(1000.25, -700.5, 9, 6, 7.5, 0);
  std::mt19937 rnd(4);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 9; ++i) {
      data.FModel->Node(i, j).val = static_cast<double>(rnd() % 1000) / 37.0;
      data.FModel->Node(i, j).visible = rnd() % 7 != 0;
    }
  PlaceView(1000.25, -700.5, 3, 2, 1.5);
  data.FOptions.DrawModelMode = dmmDrawModel;
  struct Range {
    double beg, last;
  };
  for (const auto smoothing : {cistNoSmoothing, cist5Subintervals, cistFullSmoothing})
    for (const bool cycles : {false, true})
      for (const Range range : {Range{0, 27}, Range{8, 14}, Range{30, -5}}) {
        data.FCoordToPixelsRecount.ColMapRec.FSmothingType = smoothing;
        data.FCoordToPixelsRecount.ColMapRec.FWithCycles = cycles;
        data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(range.beg, range.last);
        data.DrawOnBitmap();
        int surfacePixels = 0;
        std::set<IntColor> colours;
        for (int y = 0; y < 61; ++y)
          for (int x = 0; x < 97; ++x) {
            double xval, yval, v;
            data.FCoordToPixelsRecount.CoordRec.ReoountPixelxToCoords(x, y, xval, yval);
            const bool has = data.FModel->CalculateValueVis(xval, yval, v);
            surfacePixels += has;
            double atPlace = -1;
            ASSERT_EQ(data.FModel->CalculateValueVisAt(data.FModel->PlaceX(xval), data.FModel->PlaceY(yval), atPlace),
                      has);
            if (has) {
              ASSERT_EQ(atPlace, v) << x << " " << y;
            }
            ASSERT_EQ(Pixel(x, y), has ? data.FCoordToPixelsRecount.RecountDepthToCol(v) : CWhite)
                << x << " " << y << " smoothing " << int(smoothing) << " cycles " << cycles << " range " << range.beg;
            colours.insert(Pixel(x, y));
          }
        EXPECT_GT(surfacePixels, 1000);
        EXPECT_LT(surfacePixels, 97 * 61);
        EXPECT_GE(colours.size(), 5u);
      }
}

// The soundings drawn step by step as the map view defines them: each value
// through GetBasTrackRecWithModel, each pixel through ReoountCoordsToPixels,
// each colour through the ramp records, squares pixel by pixel, discs and lines
// with the raster's primitives, the marks over all. The redraw's shortcuts
// must give these pixels.
void DrawPointsStepByStep(const TScanTrackData& d, TBitmap32& out) {
  out.SetSize(d.FBitmap->GetWidth(), d.FBitmap->GetHeight());
  out.FillAll(CWhite);
  const TStandardCoordRecountRec& coords = d.FCoordToPixelsRecount.CoordRec;
  const TScanTrackOptions& o = d.FOptions;
  for (int32_t k = 0; k < d.FTrackRecs.FCount; ++k) {
    TBasicTrackRec rec;
    if (!d.GetBasTrackRecWithModel(k, rec)) continue;
    const TOriginalTrackRec& s = d.FTrackRecs.FItems[k];
    if (o.SelectedPointsVisualizationMode == smvmHideNonSelected && !s.Selected) continue;
    const TMyPoint p = coords.ReoountCoordsToPixels(rec.x, rec.y);
    const IntColor col = o.ColorByReliability ? StandColorMapRec.GetColorFromRange(s.Reliability)
                                              : d.FCoordToPixelsRecount.RecountDepthToCol(rec.Depthm);
    if (o.DrawCircles) {
      const double r = std::max<int64_t>(RoundToEven(coords.XYK * o.CicrlesRadm), 1);
      out.PutSimpleSphere(p.x, p.y, r, col);
    } else {
      for (int y = p.y - 2; y <= p.y + 2; ++y)
        for (int x = p.x - 2; x <= p.x + 2; ++x) out.PutPoint(x, y, col);
    }
  }
  if (o.DrawLines)
    for (int32_t t = 0; t < d.FTracks.FCount; ++t)
      for (int32_t k = d.FTracks.FItems[t].begtrackrec; k < d.FTracks.FItems[t].lasttrackrec; ++k) {
        const TBasicTrackRec a = d.GetBasTrackRec(k), b = d.GetBasTrackRec(k + 1);
        const TMyPoint pa = coords.ReoountCoordsToPixels(a.x, a.y), pb = coords.ReoountCoordsToPixels(b.x, b.y);
        out.PutSimpleLine(pa.x, pa.y, pb.x, pb.y, 1, CBlackPixel);
      }
  // The marks over everything, also of soundings without a value in the view.
  for (int32_t k = 0; k < d.FTrackRecs.FCount; ++k) {
    const TOriginalTrackRec& s = d.FTrackRecs.FItems[k];
    if (o.SelectedPointsVisualizationMode == smvmHideNonSelected && !s.Selected) continue;
    const TBasicTrackRec rec = d.GetBasTrackRec(k);
    const TMyPoint p = coords.ReoountCoordsToPixels(rec.x, rec.y);
    if (o.SelectedPointsVisualizationMode == spvmMarkSelected && s.Selected) {
      out.PutSimpleLine(p.x - 7, p.y - 7, p.x + 7, p.y + 7, 1, CBlackPixel);
      out.PutSimpleLine(p.x - 7, p.y + 7, p.x + 7, p.y - 7, 1, CBlackPixel);
    }
    if (k == d.FSelectedTrackRec) {
      out.PutSimpleLine(p.x - 10, p.y - 10, p.x + 10, p.y - 10, 1, CBlackPixel);
      out.PutSimpleLine(p.x + 10, p.y - 10, p.x + 10, p.y + 10, 1, CBlackPixel);
      out.PutSimpleLine(p.x + 10, p.y + 10, p.x - 10, p.y + 10, 1, CBlackPixel);
      out.PutSimpleLine(p.x - 10, p.y + 10, p.x - 10, p.y - 10, 1, CBlackPixel);
    }
  }
}

// How many pixels of the redraw differ from the step-by-step picture.
int CountDifferences(const TBitmap32& a, const TBitmap32& b) {
  int n = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      n += a.fRows[static_cast<size_t>(y)][x] != b.fRows[static_cast<size_t>(y)][x];
  return n;
}

// Every combination of the options that steer the drawing of soundings, on a
// generated survey seen whole and zoomed in (soundings cut at the edges and
// beyond them), with selected soundings, a current one, reliabilities and
// colour values beyond 0..1 and a surface that covers part of the survey.
TEST_F(ViewTest, SoundingsRedrawMatchesTheStepByStepDrawingForEveryOption) {
  AddGeneratedSurvey(data, TSurveyGenOptions{1500, 5, 3});
  data.FitDataForImage(130, 90);
  std::mt19937 rnd(5);
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    data.FTrackRecs.FItems[k].Selected = rnd() % 5 == 0;
    data.FTrackRecs.FItems[k].Reliability = static_cast<double>(rnd() % 1400) / 1000 - 0.2;
  }
  data.FSelectedTrackRec = 700;
  const TDataBorders& b = data.FCurrentDataBorders;
  const double side = (b.Lastx - b.Begx) / 10;
  FlatModel(b.Begx, b.Begy, 7, 12, side, 0);
  for (TModelPointRec& node : data.FModel->FPoints)
    node.val = b.begdepth + (b.lastdepth - b.begdepth) * (rnd() % 1000) / 1000.0;
  const TStandardCoordRecountRec whole = data.FCoordToPixelsRecount.CoordRec;
  TStandardCoordRecountRec zoomed = whole;
  zoomed.ZoomIn(3.7, 50, 40);

  TBitmap32 expected;
  int drawn = 0, colourful = 0;
  for (const auto smoothing : {cistNoSmoothing, cist5Subintervals, cistFullSmoothing})
    for (const bool cycles : {false, true})
      for (const TDrawModelMode mode : {dmmNoDrawModel, dmmDrawDifference, dmmDrawAbsDifference})
        for (const TStandardCoordRecountRec& view : {whole, zoomed})
          for (const bool lines : {false, true})
            for (const bool circles : {false, true})
              for (const bool reliability : {false, true})
                for (const auto selection : {spvmnone, spvmMarkSelected, smvmHideNonSelected}) {
                  data.FOptions.DrawModelMode = mode;
                  data.FCoordToPixelsRecount.CoordRec = view;
                  data.FOptions.DrawLines = lines;
                  data.FOptions.DrawCircles = circles;
                  data.FOptions.CicrlesRadm = 3;
                  data.FOptions.ColorByReliability = reliability;
                  data.FOptions.SelectedPointsVisualizationMode = selection;
                  data.FCoordToPixelsRecount.ColMapRec.FSmothingType = smoothing;
                  data.FCoordToPixelsRecount.ColMapRec.FWithCycles = cycles;
                  if (mode == dmmNoDrawModel)
                    data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(b.begdepth + 2, b.lastdepth - 3);
                  else
                    data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(-2, 3);
                  data.DrawOnBitmap();
                  DrawPointsStepByStep(data, expected);
                  ASSERT_EQ(CountDifferences(*data.FBitmap, expected), 0)
                      << "mode " << int(mode) << (view.XYK == whole.XYK ? " whole" : " zoomed") << " lines " << lines
                      << " circles " << circles << " reliability " << reliability << " selection " << int(selection)
                      << " smoothing " << int(smoothing) << " cycles " << cycles;
                  drawn += CountPixels(CWhite) <= 130 * 90 - 500;
                  std::vector<IntColor> pixels(expected.fRows[0], expected.fRows[0] + 130 * 90);
                  std::sort(pixels.begin(), pixels.end());
                  colourful += std::unique(pixels.begin(), pixels.end()) - pixels.begin() >= 5;
                }
  // The pictures are not empty and show more than the ramp's ends.
  EXPECT_EQ(drawn, 864);
  EXPECT_GT(colourful, 300);
}

// What the status line shows after a redraw comes from the drawing's own
// pass: every sounding whose pixel lies on the raster, drawn or not, and the
// selected ones; a drawing of the surface passes no sounding.
TEST_F(ViewTest, TheSoundingsDrawingCountsThoseOnTheRasterAndTheSelected) {
  AddGeneratedSurvey(data, TSurveyGenOptions{1500, 5, 3});
  data.FitDataForImage(130, 90);
  std::mt19937 rnd(7);
  int32_t selected = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) selected += data.FTrackRecs.FItems[k].Selected = rnd() % 3 == 0;
  const TDataBorders& b = data.FCurrentDataBorders;
  // A surface over the western half only: the difference view leaves the rest out.
  FlatModel(b.Begx, b.Begy, 6, 12, (b.Lastx - b.Begx) / 10, b.begdepth);
  const TStandardCoordRecountRec whole = data.FCoordToPixelsRecount.CoordRec;
  TStandardCoordRecountRec zoomed = whole, shifted = whole;
  zoomed.ZoomIn(3.7, 50, 40);
  shifted.ShiftXYAdd(-61.5, 20);
  int partial = 0;
  for (const TStandardCoordRecountRec& view : {whole, zoomed, shifted})
    for (const TDrawModelMode mode : {dmmNoDrawModel, dmmDrawDifference})
      for (const auto selection : {spvmMarkSelected, smvmHideNonSelected}) {
        data.FCoordToPixelsRecount.CoordRec = view;
        data.FOptions.DrawModelMode = mode;
        data.FOptions.SelectedPointsVisualizationMode = selection;
        int32_t inView = 0;
        for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
          const TBasicTrackRec r = data.GetBasTrackRec(k);
          const TMyPoint p = view.ReoountCoordsToPixels(r.x, r.y);
          inView += p.x >= 0 && p.x < 130 && p.y >= 0 && p.y < 90;
        }
        partial += inView < data.FTrackRecs.FCount;
        data.RedrawPointsOnBitmap();
        const TScanTrackData::TDrawnCounts& counts = data.DrawnCounts();
        EXPECT_TRUE(counts.Known);
        EXPECT_EQ(counts.InView, inView) << int(mode) << " " << int(selection) << " " << view.XAdd;
        EXPECT_EQ(counts.Selected, selected) << int(mode) << " " << int(selection) << " " << view.XAdd;
      }
  EXPECT_GE(partial, 8);
  data.RedrawModelOnBitmap();
  EXPECT_FALSE(data.DrawnCounts().Known);
}

TEST_F(ViewTest, TrackLinesKeepTheirDirectionBeyondThe32BitRange) {
  Load("60.1,30.1,5,A\n60.1,30.1001,5,A\n");
  data.UpdateBitmapSize(100, 100);
  const TBasicTrackRec s0 = data.GetBasTrackRec(0), s1 = data.GetBasTrackRec(1);
  // The second sounding lies about 5.6 m east: at 1e9 pixels per metre it is
  // some 5.6e9 pixels away, straight to the right of the first.
  PlaceView(s0.x, s0.y, 10, 50, 1e9);
  data.FOptions.DrawLines = true;
  data.FOptions.SelectedPointsVisualizationMode = smvmHideNonSelected;
  data.RedrawPointsOnBitmap();
  ASSERT_GT((s1.x - s0.x) * 1e9, 4e9);
  for (int x = 10; x < 100; ++x) EXPECT_EQ(Pixel(x, 50), CBlackPixel) << x;
  EXPECT_EQ(CountPixels(CBlackPixel), 90);
}

}  // namespace

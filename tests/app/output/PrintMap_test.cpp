// The map to print, read back as a reader sees it: the PNG's pixels (the
// legend's colours, the map's and the scale bar's lengths against the stated
// scale, the margins), the PDF's text and embedded map, the isobath labels'
// places; the lake's curves; the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>
#include <span>

#include "BowlLake.h"
#include "CairoPage_u.h"
#include "GisExport_u.h"
#include "JpegFile_u.h"
#include "LakeCurves_u.h"
#include "Lotvane_u.h"
#include "PdfText.h"
#include "PrintMap_u.h"
#include "TestSupport.h"

namespace {

// A decoded PNG, pixels 0x00RRGGBB.
struct TPng {
  // Pixels holds Width × Height values row after row with no padding, so At(x, y) reads index
  // y·Width + x. At drops the top byte, so comparisons see only red, green and blue.
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)] & 0xFFFFFF; }
};

// Loads a PNG through cairo and copies it into a TPng without cairo's row stride. If cairo cannot
// read the file, the result stays 0 × 0 with no pixels, and the callers' size assertions catch
// that.
TPng ReadPng(const std::string& filename) {
  TPng png;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(filename.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    png.Width = cairo_image_surface_get_width(surface);
    png.Height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Each pixel is read as one native 32-bit word at row offset y·stride. In cairo's image
    // formats that word keeps red, green and blue in the low three bytes, the ones At keeps.
    for (int y = 0; y < png.Height; ++y)
      for (int x = 0; x < png.Width; ++x)
        png.Pixels.push_back(*reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4));
  }
  // Runs on success and failure alike, since cairo returns a surface object even when loading
  // fails.
  cairo_surface_destroy(surface);
  return png;
}

// Near black means every channel is below 100 of 255. This tells the scale bar's dark strokes
// apart from the white page and the map's colours.
bool Dark(uint32_t c) { return ((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100; }

// The largest difference over the three channels, not a sum. For example, 0x3C5A78 against
// 0x405070 differs by 4, 10 and 8, giving 10.
int ColourDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

class PrintMapTest : public ::testing::Test {
protected:
  // A bowl 12 m deep sounded every 10 m over 300 × 300 m at 60° N; its
  // surface fitted by hand on a 2 m grid and shown only over a block of 200
  // × 160 plane metres, whose printed size is measured.
  void SetUp() override {
    // Soundings every 10 m over 300 m give 31 per side, 961 in all, which is the count the PDF
    // test looks for in the printed text.
    AddBowlSoundings(data, bowl, 150, 10, 1e9);
    data.DetermineCurRangesAndAveVals();
    data.UpdateBitmapSize(900, 700);
    data.SetCoordRecountForBestFit();
    // The surface is laid out by hand, not fitted. 151 × 151 nodes 2 m apart span 300 m from the
    // data's lower-left corner.
    TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
    model.SetCount(151, 151);
    model.SetPSqLen(2);
    model.FPXBeg = data.FCurrentDataBorders.Begx;
    model.FPYBeg = data.FCurrentDataBorders.Begy;
    const double frame = data.PlaneFrameLatitude();
    for (int32_t j = 0; j < 151; ++j)
      for (int32_t i = 0; i < 151; ++i) {
        double longitude, latitude;
        // Each node's plane position is turned back into longitude and latitude at the frame
        // latitude the map uses, then into the bowl's own metres. The depth drawn at a place is
        // therefore the bowl's depth there.
        PlaneToLongLat(frame, model.FPXBeg + 2 * i, model.FPYBeg + 2 * j, longitude, latitude);
        TModelPointRec& node = model.Node(i, j);
        node.val = bowl.DepthAt((longitude - CBowlLongitude) * CBowlMetresPerLongitude,
                                (latitude - CBowlLatitude) * CBowlMetresPerLatitude);
        // Only nodes 20–120 across and 30–110 down are visible. That is 100 and 80 steps of 2 m,
        // the 200 × 160 m block whose printed size the scale test measures.
        node.visible = i >= CBlockI0 && i <= CBlockI1 && j >= CBlockJ0 && j <= CBlockJ1;
      }
    model.FHasData = true;
    // The model is given the same frame latitude the nodes were placed with above.
    data.FModelFrameAveLat = frame;
    data.FOptions.DrawModelMode = dmmDrawModel;
    data.FOptions.DrawIsobaths = true;
    data.FOptions.IsobathStep = 1;
    data.FCoordToPixelsRecount.ColMapRec.SetStandMap();
    data.FCoordToPixelsRecount.ColMapRec.FSmothingType = cist5Subintervals;
    // The colour ramp covers 0–12 m, the end values the legend is expected to show.
    data.FCoordToPixelsRecount.ColValRecountRec.SetIntervals(0, 12);
    settings.Title = "Озеро Круглое";
    settings.Date = "2024-07-15";
  }

  // Inclusive node bounds of the visible block.
  static constexpr int32_t CBlockI0 = 20, CBlockI1 = 120, CBlockJ0 = 30, CBlockJ1 = 110;
  const TBowlLake bowl{12, 170};
  TRegistryScope registry;
  TScanTrackData data;
  TPrintMapSettings settings;
  TTempDir dir;
};

// The window's view fitted to the survey leaves a margin round the
// soundings, and so does the page that prints it: no track is cut at the frame.
TEST_F(PrintMapTest, EverySoundingLiesInsideThePrintedFrame) {
  const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file("whole.png"));
  const TPageRect& frame = layout.MapFrame;
  // 8 pixels of the window's 900 across, or of its 700 down.
  const double margin = std::min(frame.Width * 8 / 900, frame.Height * 8 / 700) * 0.9;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec r = data.GetBasTrackRec(k);
    // PageX and PageY turn a sounding's plane coordinates into millimetres on the page, the unit
    // MapFrame is given in.
    const double x = layout.PageX(r.x), y = layout.PageY(r.y);
    ASSERT_TRUE(x >= frame.Left + margin && x <= frame.Right() - margin && y >= frame.Top + margin &&
                y <= frame.Bottom() - margin)
        << "sounding " << k << " at " << x << ", " << y << " mm";
  }
}

TEST_F(PrintMapTest, ThePngShowsTheMapAtItsStatedScaleWithTheLegendsColours) {
  data.FOptions.FModelUseMaxFilledDist = false;  // the block is measured without its outline
  const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file("map.png"));
  const TPng png = ReadPng(dir.file("map.png"));
  ASSERT_EQ(png.Width, 1240);  // A4 at 150 dpi
  ASSERT_EQ(png.Height, 1754);
  const double pixelsPerMm = 150 / 25.4;
  const std::string bytes = ReadFileBytes(dir.file("map.png"));
  // By the PNG standard the file opens with an 8-byte signature, then IHDR's 25 bytes (length,
  // type, 13 data bytes, CRC), then the next chunk's 4-byte length. A name found at byte 37
  // therefore means pHYs comes right after IHDR.
  EXPECT_EQ(bytes.find("pHYs", 8), 37u) << "the resolution follows the header";

  // The block's true size, from the published lengths of a degree, at the
  // stated scale, against the coloured block counted in pixels.
  const double cosFrame = std::cos(data.PlaneFrameLatitude() * std::numbers::pi / 180);
  // The block's 200 plane metres across become degrees at 110600 m per degree times the frame's
  // cosine. Those degrees then become the bowl's metres per degree of longitude: the length the
  // map must print at scale.
  const double trueWidth = 2.0 * (CBlockI1 - CBlockI0) / (110600 * cosFrame) * CBowlMetresPerLongitude;
  // Down the block it is 160 plane metres, with no cosine, since a degree of latitude has one
  // length everywhere.
  const double trueHeight = 2.0 * (CBlockJ1 - CBlockJ0) / 110600 * CBowlMetresPerLatitude;
  // Paper millimetres per metre times pixels per millimetre. At 1 : 2500 a metre is 0.4 mm, about
  // 2.36 pixels, so 200 m is about 472 pixels.
  const double pixelsPerMetre = 1000 / layout.ScaleDenominator * pixelsPerMm;
  // Gives the span from the first to the last non-white pixel on one row or column, white gaps
  // inside included. With no coloured pixel at all it returns 1.
  const auto run = [&](bool across, int fixed, int from, int to) {
    int first = -1, last = -1;
    for (int k = from; k <= to; ++k) {
      const uint32_t c = across ? png.At(k, fixed) : png.At(fixed, k);
      if (c == 0xFFFFFF) continue;
      if (first < 0) first = k;
      last = k;
    }
    return last - first + 1;
  };
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  // The block's centre in plane metres: nodes 20 and 120 average to node 70, and 2 m × 70 = 140 =
  // 20 + 120.
  const double centreX = model.FPXBeg + (CBlockI0 + CBlockI1), centreY = model.FPYBeg + (CBlockJ0 + CBlockJ1);
  const int row = int(layout.PageY(centreY) * pixelsPerMm), column = int(layout.PageX(centreX) * pixelsPerMm);
  const TPageRect& frame = layout.MapFrame;
  // Six pixels in from each side of the frame keep the frame's own line out of the count.
  const int inset = 6;
  EXPECT_NEAR(run(true, row, int(frame.Left * pixelsPerMm) + inset, int(frame.Right() * pixelsPerMm) - inset),
              trueWidth * pixelsPerMetre, 2);
  EXPECT_NEAR(run(false, column, int(frame.Top * pixelsPerMm) + inset, int(frame.Bottom() * pixelsPerMm) - inset),
              trueHeight * pixelsPerMetre, 2);
  // The denominator is the needed scale rounded up by ReadableScale, tested below.
  EXPECT_EQ(layout.ScaleDenominator, 2500);

  // The scale bar, as long as its metres at that scale.
  const TPageRect& bar = layout.ScaleBar;
  // Searches the bar's middle row from 3 mm before the bar to 3 mm after it. The first and last
  // dark pixels give the bar's drawn length.
  const int barRow = int((bar.Top + bar.Height / 2) * pixelsPerMm);
  int first = -1, last = -1;
  for (int x = int((bar.Left - 3) * pixelsPerMm); x <= int((bar.Right() + 3) * pixelsPerMm); ++x)
    if (Dark(png.At(x, barRow))) {
      if (first < 0) first = x;
      last = x;
    }
  EXPECT_GT(layout.ScaleBarMetres, 0);
  EXPECT_NEAR(last - first, layout.ScaleBarMetres * pixelsPerMetre, 2);

  // The legend: the ramp's twenty flat colours, each in its place.
  const TPageRect& legend = layout.Legend;
  EXPECT_EQ(layout.LegendLeftValue, 0);
  EXPECT_EQ(layout.LegendRightValue, 12);
  const int legendRow = int((legend.Top + legend.Height / 2) * pixelsPerMm);
  const double legendLeft = legend.Left * pixelsPerMm, legendWidth = legend.Width * pixelsPerMm;
  for (int band = 0; band < 20; ++band) {
    // Samples the centre of each twentieth of the legend: 0.025 for band 0, 0.975 for band 19.
    // These points lie far from the borders between bands, so each sample hits one flat colour.
    const double place = 0.025 + 0.05 * band;
    EXPECT_EQ(png.At(int(legendLeft + place * legendWidth), legendRow),
              data.FCoordToPixelsRecount.ColMapRec.GetColorFromRange(place))
        << band;
  }

  // Nothing in the margins of 9 mm.
  const int margin = int(9 * pixelsPerMm);
  int marked = 0;
  for (int y = 0; y < png.Height; ++y)
    for (int x = 0; x < png.Width; ++x)
      if ((x < margin || y < margin || x >= png.Width - margin || y >= png.Height - margin) && png.At(x, y) != 0xFFFFFF)
        ++marked;
  EXPECT_EQ(marked, 0);
}

// Beyond the surface's visible part nothing is drawn, isobaths neither; its
// edge is outlined where the colours end.
TEST_F(PrintMapTest, NothingIsDrawnBeyondTheSurveyAndItsEdgeIsOutlined) {
  const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file("map.png"));
  const TPng png = ReadPng(dir.file("map.png"));
  const double pixelsPerMm = 150 / 25.4;
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  // Returns the PNG pixel under a plane point, going through the page's millimetres.
  const auto pixel = [&](double planeX, double planeY) {
    return png.At(int(layout.PageX(planeX) * pixelsPerMm), int(layout.PageY(planeY) * pixelsPerMm));
  };
  const auto nodeX = [&](double i) { return model.FPXBeg + i * model.FPSqLen; };
  const auto nodeY = [&](double j) { return model.FPYBeg + j * model.FPSqLen; };
  const double middleJ = (CBlockJ0 + CBlockJ1) / 2.0, middleI = (CBlockI0 + CBlockI1) / 2.0;
  EXPECT_NE(pixel(nodeX(middleI), nodeY(middleJ)), 0xFFFFFFu);  // the surface
  // Outside the block, within the frame: white, though the surface has
  // values there and isobaths would run through them.
  int marked = 0;
  // Scans nodes 2 to 17.5 across at half steps, two nodes clear of both the block's left edge at
  // 20 and the grid's border, over nearly the whole height.
  for (double i = 2; i < CBlockI0 - 2; i += 0.5)
    for (double j = 2; j < 148; j += 0.5) marked += pixel(nodeX(i), nodeY(j)) != 0xFFFFFF;
  EXPECT_EQ(marked, 0);
  // The outline: along the block's left edge the outline's colour, not the ramp's.
  const uint32_t edge = pixel(nodeX(CBlockI0), nodeY(middleJ));
  EXPECT_LT(ColourDistance(edge, 0x3C5A78), 60) << std::hex << edge;
}

TEST_F(PrintMapTest, IsobathLabelsLieOnTheirLinesUprightApartAndInsideTheFrame) {
  const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file("map.png"));
  const std::vector<TPrintMapLabel>& labels = layout.IsobathLabels;
  ASSERT_GT(labels.size(), 8u);
  std::set<double> depths;
  int bold = 0;
  // Turns a page point into the label's own axes: u along the text at Angle, v across it. The
  // point is inside when both lie within half the box's width and height.
  const auto inside = [](const TPrintMapLabel& l, double x, double y) {
    const double dx = x - l.X, dy = y - l.Y;
    const double u = dx * std::cos(l.Angle) + dy * std::sin(l.Angle), v = -dx * std::sin(l.Angle) + dy * std::cos(l.Angle);
    return std::fabs(u) <= l.Width / 2 && std::fabs(v) <= l.Height / 2;
  };
  for (size_t a = 0; a < labels.size(); ++a) {
    const TPrintMapLabel& l = labels[a];
    depths.insert(l.Depth);
    EXPECT_EQ(l.Text, FloatToStr(l.Depth));
    // Depths that are multiples of 5 are bold: for example 5 and 10 are, 7 is not.
    EXPECT_EQ(l.Bold, std::fmod(l.Depth, 5) == 0) << l.Depth;
    bold += l.Bold;
    // An angle in [−π/2, π/2) keeps the text's baseline running left to right, never upside down.
    EXPECT_GE(l.Angle, -std::numbers::pi / 2) << "upright";
    EXPECT_LT(l.Angle, std::numbers::pi / 2) << "upright";
    // On its isobath: the surface under the label's centre has its depth.
    double depth = 0;
    // The label's page centre is turned back into plane coordinates. There CalculateValueVis must
    // find visible surface, with a depth within 0.3 m of the label's.
    ASSERT_TRUE(data.FModel->CalculateValueVis(layout.PlaneX(l.X), layout.PlaneY(l.Y), depth));
    EXPECT_NEAR(depth, l.Depth, 0.3);
    // Every point of the box inside the frame and in no other box (sampled every 0.1 mm).
    const double reach = std::hypot(l.Width, l.Height) / 2;
    for (double y = l.Y - reach; y <= l.Y + reach; y += 0.1)
      for (double x = l.X - reach; x <= l.X + reach; x += 0.1) {
        if (!inside(l, x, y)) continue;
        ASSERT_TRUE(x > layout.MapFrame.Left && x < layout.MapFrame.Right() && y > layout.MapFrame.Top &&
                    y < layout.MapFrame.Bottom())
            << l.Text;
        // Checked against every other label, so overlapping boxes fail at the first shared sample
        // point.
        for (size_t b = 0; b < labels.size(); ++b) ASSERT_TRUE(b == a || !inside(labels[b], x, y)) << l.Text;
      }
  }
  EXPECT_GE(depths.size(), 6u);
  EXPECT_GT(bold, 0);
}

TEST_F(PrintMapTest, ThePdfHoldsTextAndTheMapAtTheResolution) {
  settings.Landscape = true;
  settings.Dpi = 100;
  const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file("map.pdf"));
  const TPdfPage page = ReadPdfPage(dir.file("map.pdf"));
  ASSERT_TRUE(page.Ok);
  // A4 landscape in PDF points: 297 mm / 25.4 · 72 ≈ 841.89 wide and 210 mm ≈ 595.28 high.
  EXPECT_NEAR(page.Width, 297 / 25.4 * 72, 0.01);
  EXPECT_NEAR(page.Height, 210 / 25.4 * 72, 0.01);
  std::string scale = std::to_string(std::lround(layout.ScaleDenominator));
  // Groups digits by three from the right with spaces. 2500 becomes "2 500" and 12500 becomes "12
  // 500"; 100 stays as it is because pos starts at 0.
  for (int pos = int(scale.size()) - 3; pos > 0; pos -= 3) scale.insert(size_t(pos), " ");
  for (const std::string& text : std::vector<std::string>{"Озеро Круглое", "Масштаб 1 : " + scale, "Глубина, м",
        "изобаты через 1 м, утолщённые через 5 м", "2024-07-15", "промеров: 961", "60°00", "30°00", "С"})
    EXPECT_NE(page.Text.find(text), std::string::npos) << text << "\n" << page.Text;
  // Every isobath label is text a reader finds.
  std::multiset<std::string> words;
  // A multiset keeps every occurrence, so labels repeating the same depth's text are still found.
  for (const TPdfWord& w : page.Words) words.insert(w.Text);
  for (const TPrintMapLabel& label : layout.IsobathLabels) EXPECT_GT(words.count(label.Text), 0u) << label.Text;
  // Nothing outside the page.
  for (const TPdfWord& w : page.Words)
    EXPECT_TRUE(w.Left >= 0 && w.Top >= 0 && w.Right <= page.Width && w.Bottom <= page.Height) << w.Text;
  // The map is one picture of the frame's size at 100 dpi; everything else is lines and text.
  const std::string pdf = ReadFileBytes(dir.file("map.pdf"));
  // Raster width follows the frame's width and the dpi; for example, a 250 mm frame at 100 dpi
  // gives about 984 pixels.
  EXPECT_NEAR(layout.RasterWidth, layout.MapFrame.Width / 25.4 * 100, 1);
  // The image's width and height are looked for as written in the file's raw bytes.
  EXPECT_NE(pdf.find("/Width " + std::to_string(layout.RasterWidth) + "\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Height " + std::to_string(layout.RasterHeight) + "\n"), std::string::npos);
}

TEST_F(PrintMapTest, EveryFormatAndPaperAndTheSurveyIsLeftAsItWas) {
  // Saved before printing, so the test can check afterwards that SavePrintMap leaves the window's
  // bitmap, its view transform and the selected sounding as they were.
  const TBitmap32* raster = data.FBitmap.get();
  const TStandardCoordRecountRec view = data.FCoordToPixelsRecount.CoordRec;
  data.FSelectedTrackRec = 7;
  struct Case {
    std::string name, paper;
    bool landscape;
    int32_t dpi;
    double width, height;
  };
  // The A3 JPEG at 60 dpi should be 297/25.4·60 ≈ 702 by 420/25.4·60 ≈ 992 pixels. The custom
  // paper, landscape, is expected 200 mm wide and 300 mm high. The lower-case "a4" and the ".PNG"
  // extension are both accepted.
  const Case cases[] = {{"a3.jpg", "A3", false, 60, 297, 420}, {"custom.svg", "300x200mm", true, 150, 200, 300},
                        {"a4.PNG", "a4", true, 50, 297, 210}};
  for (const Case& c : cases) {
    settings.Landscape = c.landscape;
    settings.Dpi = c.dpi;
    SetPrintPaper(settings, c.paper);
    const TPrintMapLayout layout = SavePrintMap(data, settings, dir.file(c.name));
    EXPECT_EQ(layout.PageWidth, c.width) << c.name;
    EXPECT_EQ(layout.PageHeight, c.height) << c.name;
    const std::string bytes = ReadFileBytes(dir.file(c.name));
    if (c.name.ends_with(".jpg")) {
      std::vector<uint32_t> pixels;
      int32_t w = 0, h = 0;
      DecodeJpeg(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), pixels, w, h);
      EXPECT_EQ(w, std::lround(c.width / 25.4 * c.dpi));
      EXPECT_EQ(h, std::lround(c.height / 25.4 * c.dpi));
      EXPECT_EQ(bytes.substr(13, 5), std::string("\x01\x00\x3C\x00\x3C", 5)) << "60 dots per inch";
    } else if (c.name.ends_with(".svg")) {
      // 200 mm and 300 mm in points: 200/25.4·72 ≈ 566.929134 and 300/25.4·72 ≈ 850.393701.
      EXPECT_NE(bytes.find("width=\"566.929134pt\" height=\"850.393701pt\""), std::string::npos) << bytes.substr(0, 300);
    } else {
      const TPng png = ReadPng(dir.file(c.name));
      // A4 landscape at 50 dpi: 297/25.4·50 ≈ 584.6 rounds to 585, and 210/25.4·50 ≈ 413.4 rounds
      // to 413.
      EXPECT_EQ(png.Width, 585);
      EXPECT_EQ(png.Height, 413);
    }
  }
  EXPECT_EQ(data.FBitmap.get(), raster);
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XYK, view.XYK);
  EXPECT_EQ(data.FCoordToPixelsRecount.CoordRec.XAdd, view.XAdd);
  EXPECT_TRUE(data.FOptions.DrawIsobaths);
  EXPECT_EQ(data.FSelectedTrackRec, 7);
}

TEST_F(PrintMapTest, BadRequestsAreRefusedWithoutAFile) {
  // Runs one request and returns the EBaseError's message, or "no error" if nothing was thrown. A
  // wrong message and a missing refusal both show as a mismatch; any other exception type escapes
  // and fails the test.
  const auto attempt = [&](const std::function<void()>& print) -> std::string {
    try {
      print();
    } catch (const EBaseError& e) {
      return e.what();
    }
    return "no error";
  };
  struct Case {
    const char* name;
    std::function<void()> print;
    std::string message;
  };
  TPrintMapSettings tiny = settings;
  tiny.PaperWidth = tiny.PaperHeight = 60;
  TPrintMapSettings coarse = settings;
  coarse.Dpi = 20;
  const Case cases[] = {
      {"another format", [&] { SavePrintMap(data, settings, dir.file("map.tif")); },
       "Cannot save the map as \"" + dir.file("map.tif") + "\": the file name must end in .pdf, .svg, .png or .jpg"},
      {"paper too small", [&] { SavePrintMap(data, tiny, dir.file("map.pdf")); },
       "The paper is too small for a map with its legend: 60 x 60 mm"},
      {"resolution", [&] { SavePrintMap(data, coarse, dir.file("map.png")); },
       "The resolution must lie between 50 and 1200 dpi, not 20"},
      {"paper name", [&] { SetPrintPaper(settings, "B5"); },
       "The paper is A4, A3 or WxH in millimetres (such as 300x400), not 'B5'"},
      {"paper size", [&] { SetPrintPaper(settings, "300x-2"); },
       "The paper is A4, A3 or WxH in millimetres (such as 300x400), not '300x-2'"},
      {"no soundings", [&] {
         // A fresh survey with no soundings, separate from the fixture's.
         TScanTrackData empty;
         SavePrintMap(empty, settings, dir.file("map.pdf"));
       },
       "There is no map to print: the survey holds no soundings"},
  };
  for (const Case& c : cases) EXPECT_EQ(attempt(c.print), c.message) << c.name;
  // The directory must still be empty, so no refused print left a partial file. The SetPrintPaper
  // cases write nothing and only check parsing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// A raster written as its name's extension says: a PNG holds every pixel as it
// was, a JPEG reads back at its size, and any other name is refused.
TEST(RasterPictureTest, TheExtensionNamesTheFormat) {
  TRegistryScope registry;
  TTempDir dir;
  TBitmap32 raster;
  raster.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) raster.fRows[size_t(y)][x] = IntColor(0x102030 + 0x0F0301 * uint32_t(x) + 0x200709 * uint32_t(y));
  for (const char* name : {"p.png", "q.PNG"}) {
    SaveRasterPicture(raster, dir.file(name), "the map");
    const TPng png = ReadPng(dir.file(name));
    ASSERT_EQ(png.Width, 7) << name;
    ASSERT_EQ(png.Height, 5) << name;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(png.At(x, y), raster.fRows[size_t(y)][x]) << name << " " << x << "," << y;
  }
  // JPEG compression is lossy, so only the decoded size is checked.
  for (const char* name : {"j.jpg", "k.JPEG"}) {
    SaveRasterPicture(raster, dir.file(name), "the map");
    const std::string bytes = ReadFileBytes(dir.file(name));
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    DecodeJpeg(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), pixels, width, height);
    EXPECT_EQ(width, 7) << name;
    EXPECT_EQ(height, 5) << name;
  }
  // An unknown extension, or none at all, is refused and leaves no file behind.
  for (const char* name : {"m.tif", "m"}) {
    EXPECT_THROW(SaveRasterPicture(raster, dir.file(name), "the map"), EBaseError) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
  }
}

TEST(PrintMapScale, ReadableScalesRoundUp) {
  struct Case {
    double needed, scale;
  };
  // For example, 2212 rounds up to 2500, 2501 to 3000, 7600 to 10000 and 101 to 150. 2500 stays as
  // it is, and 0.4 comes back unchanged.
  const Case cases[] = {{2212, 2500}, {2500, 2500}, {2501, 3000}, {7600, 10000}, {99, 100}, {101, 150}, {0.4, 0.4}};
  for (const Case& c : cases) EXPECT_EQ(ReadableScale(c.needed), c.scale) << c.needed;
}

// The bar of the page and of the window's map: the longest round length
// that fits the room, in parts of a round length.
TEST(PrintMapScale, ScaleBarsAreRoundAndFitTheirRoom) {
  struct Case {
    double room, perMetre, metres;
    int32_t parts;
  };
  const Case cases[] = {
      {120, 1, 100, 5},
      {100, 0.5, 200, 4},
      {120, 0.5, 125, 5},  // 250 halved
      {60, 0.2, 250, 5},
      {100, 4.5, 12.5, 5},
      {150, 0.001, 1e5, 5},
      {0, 1, 0, 0},
      {100, 0, 0, 0},
      {100, std::numeric_limits<double>::infinity(), 0, 0},
      {std::nan(""), 1, 0, 0},
  };
  for (const Case& c : cases) {
    // For example, a room of 120 at 1 per metre gives 100 m in 5 parts, drawn 100 long. A room of
    // 100 at 0.5 per metre gives 200 m, exactly 100 long.
    const TScaleBarChoice bar = ChooseScaleBar(c.room, c.perMetre);
    EXPECT_EQ(bar.Metres, c.metres) << c.room << " " << c.perMetre;
    EXPECT_EQ(bar.Parts, c.parts) << c.room << " " << c.perMetre;
    // Zero room, a zero or infinite scale and a NaN room all give zero metres and zero parts. With
    // no bar there is no length to fit, so the fit check is skipped.
    if (bar.Parts > 0) {
      EXPECT_LE(bar.Metres * c.perMetre, c.room) << c.room << " " << c.perMetre;
    }
  }
}

// ---------------------------------------------------------------------------

TEST(LakeCurvesTest, CurvesRunThroughTheTablesRows) {
  TRegistryScope registry;
  TLinearTrianlesPlaneUnpackedModel model;
  model.SetCount(60, 50);
  model.SetPSqLen(2);
  model.FHasData = true;
  model.SetFilledZones(false, 0);
  for (int32_t j = 0; j < 50; ++j)
    for (int32_t i = 0; i < 60; ++i) model.Node(i, j).val = 11 - 0.01 * ((i - 30) * (i - 30) + (j - 25) * (j - 25));
  const TLakeFigures figures = ComputeLakeFigures(model, TTrueMetres{}, 1, nullptr);
  TTempDir dir;
  const TLakeCurvesLayout layout = SaveLakeCurves(figures, dir.file("curves.png"));
  const TPng png = ReadPng(dir.file("curves.png"));
  const double pixelsPerMm = 150 / 25.4;
  // The page is 160 mm wide; at 150 dpi that is 944.9, rounded to 945 pixels.
  ASSERT_EQ(png.Width, std::lround(160 * pixelsPerMm));
  EXPECT_EQ(layout.DepthAtBottom, 12);
  // Near every row's point a pixel of the curve's colour (the volume's line
  // is dashed); depth 0 lies in the plot's corner, on its frame.
  const auto near = [&](double xmm, double ymm, IntColor colour, int reach) {
    const int cx = int(xmm * pixelsPerMm), cy = int(ymm * pixelsPerMm);
    for (int y = cy - reach; y <= cy + reach; ++y)
      for (int x = cx - reach; x <= cx + reach; ++x)
        if (ColourDistance(png.At(x, y), colour) < 40) return true;
    return false;
  };
  ASSERT_EQ(figures.Levels.size(), 12u);
  for (size_t k = 1; k < figures.Levels.size(); ++k) {
    const TLakeLevel& level = figures.Levels[k];
    EXPECT_TRUE(near(layout.X(level.AreaPercent), layout.Y(level.Depth), CAreaCurveColour, 2)) << level.Depth;
    // The volume line gets 8 pixels of reach, since a gap between dashes can fall on the point;
    // the area line gets only 2.
    EXPECT_TRUE(near(layout.X(level.VolumePercent), layout.Y(level.Depth), CVolumeCurveColour, 8)) << level.Depth;
  }

  // The window's picture is the same drawing, and the SVG keeps the page's size.
  TBitmap32 raster;
  raster.SetSize(800, 550);
  const TLakeCurvesLayout shown = RenderLakeCurves(figures, raster, 5);
  // The window's plot must be as wide as the page's plot, though the window's raster is 800 × 550
  // pixels.
  EXPECT_EQ(shown.Plot.Width, layout.Plot.Width);
  int coloured = 0;
  for (int32_t y = 0; y < 550; ++y)
    for (int32_t x = 0; x < 800; ++x) coloured += ColourDistance(raster.fRows[size_t(y)][x], CAreaCurveColour) < 40;
  // More than 300 pixels must be in the area curve's colour, and the top-left corner must stay
  // white.
  EXPECT_GT(coloured, 300);
  EXPECT_EQ(raster.fRows[0][0], WhiteIntColor);
  SaveLakeCurves(figures, dir.file("curves.svg"));
  // 160 mm and 110 mm in points: 160/25.4·72 ≈ 453.543307 and 110/25.4·72 ≈ 311.811024.
  EXPECT_NE(ReadFileBytes(dir.file("curves.svg")).find("width=\"453.543307pt\" height=\"311.811024pt\""), std::string::npos);
}

}  // namespace

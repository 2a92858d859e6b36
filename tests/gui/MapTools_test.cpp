// What the map tells beyond its colours: the pointer's degrees and depth
// under it, the scale bar over it, "Измерить расстояние" and "Профиль глубин".
#include <algorithm>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "DepthProfileChart_u.h"
#include "DepthProfileFile_u.h"
#include "GuiTestSupport.h"
#include "LakeFigures_u.h"
#include "Lotvane_u.h"
#include "MapMeasures_u.h"
#include "MapTools_u.h"
#include "PrintMap_u.h"
#include "RasterImage_u.h"

namespace {

void Move(TRasterImage* image, QPoint to, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent move(QEvent::MouseMove, QPointF(to), image->mapToGlobal(QPointF(to)), Qt::NoButton, buttons, {});
  QApplication::sendEvent(image, &move);
}

void Click(TRasterImage* image, Qt::MouseButton button, QPoint at) {
  QTest::mousePress(image, button, {}, at);
  QTest::mouseRelease(image, button, {}, at);
}

void Drag(TRasterImage* image, Qt::MouseButton button, QPoint from, QPoint to) {
  QTest::mousePress(image, button, {}, from);
  Move(image, (from + to) / 2, button);
  Move(image, to, button);
  QTest::mouseRelease(image, button, {}, to);
}

void ChooseAction(TTestWindow& w, const char* item) {
  auto* combo = w.Find<QComboBox>("LeftClickActionCombo");
  const int index = combo->findText(QString::fromUtf8(item));
  QVERIFY2(index >= 0, item);
  combo->setCurrentIndex(index);
}

// The plane point under a map pixel (the image shows the raster 1:1 here).
TVect2d PlaneAt(TTestWindow& w, QPoint pixel) {
  TVect2d p;
  w->ScanData().FCoordToPixelsRecount.CoordRec.ReoountPixelxToCoords(pixel.x(), pixel.y(), p.x, p.y);
  return p;
}

// The true length between two pixels, through their degrees and the
// ellipsoid's lengths of a degree at the survey's mean latitude.
double TrueLengthThroughDegrees(TTestWindow& w, const std::vector<QPoint>& pixels) {
  const TScanTrackData& data = w->ScanData();
  double perLatitude, perLongitude;
  Wgs84MetresPerDegree(data.FCurrentDataBorders.AveLat, perLatitude, perLongitude);
  double length = 0;
  for (size_t k = 1; k < pixels.size(); ++k) {
    double lon0, lat0, lon1, lat1;
    const TVect2d a = PlaneAt(w, pixels[k - 1]), b = PlaneAt(w, pixels[k]);
    PlaneToLongLat(data.PlaneFrameLatitude(), a.x, a.y, lon0, lat0);
    PlaneToLongLat(data.PlaneFrameLatitude(), b.x, b.y, lon1, lat1);
    length += std::hypot((lon1 - lon0) * perLongitude, (lat1 - lat0) * perLatitude);
  }
  return length;
}

// The text of a length: metres to a decimetre below 10 km, kilometres to
// ten metres from there, rounded.
bool ShowsLength(const QString& text, double metres) {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+\\.\\d+) (м|км)$")).match(text);
  if (!m.hasMatch()) return false;
  const double value = m.captured(1).toDouble();
  if (m.captured(2) == QStringLiteral("км"))
    return metres >= 10000 && m.captured(1).section(u'.', 1).size() == 2 && std::fabs(value * 1000 - metres) <= 5.01;
  return metres < 10000 && m.captured(1).section(u'.', 1).size() == 1 && std::fabs(value - metres) <= 0.0501;
}

}  // namespace

class MapToolsTest : public QObject {
  Q_OBJECT
private slots:
  // Under the map: latitude and longitude to 6 decimals wherever the pointer
  // is, the surface's depth to the centimetre only where it is shown; nothing
  // once the pointer has left the map.
  void ThePointerShowsDegreesAndTheSurfaceDepth() {
    TTestWindow w;
    auto* image = w.Find<TRasterImage>("Image1");
    auto* label = w.Find<QLabel>("PointerLabel");
    Move(image, QPoint(50, 50));
    QVERIFY(label->text().isEmpty());  // nothing loaded

    TTempDir dir;
    FitCoarseSurface(w, dir);
    const TScanTrackData& data = w->ScanData();
    // A pixel where the surface is shown and one where it is not.
    std::optional<QPoint> shown, bare;
    for (int y = 5; y < w->ImageHeight() && !(shown && bare); y += 7)
      for (int x = 5; x < w->ImageWidth() && !(shown && bare); x += 7) {
        double depth;
        const TVect2d p = PlaneAt(w, QPoint(x, y));
        (data.FModel->CalculateValueVis(p.x, p.y, depth) ? shown : bare) = QPoint(x, y);
      }
    QVERIFY(shown && bare);
    const QRegularExpression readout(QStringLiteral(
        "^Широта (-?\\d+\\.\\d{6})°    долгота (-?\\d+\\.\\d{6})°(?:    глубина (-?\\d+\\.\\d{2}) м)?$"));
    for (const QPoint pixel : {*shown, *bare}) {
      Move(image, pixel);
      const QRegularExpressionMatch m = readout.match(label->text());
      QVERIFY2(m.hasMatch(), qPrintable(label->text()));
      const TVect2d p = PlaneAt(w, pixel);
      double longitude, latitude, depth;
      PlaneToLongLat(data.PlaneFrameLatitude(), p.x, p.y, longitude, latitude);
      QVERIFY(std::fabs(m.captured(1).toDouble() - latitude) <= 5.1e-7);
      QVERIFY(std::fabs(m.captured(2).toDouble() - longitude) <= 5.1e-7);
      if (data.FModel->CalculateValueVis(p.x, p.y, depth)) {
        QVERIFY2(std::fabs(m.captured(3).toDouble() - depth) <= 0.0051, qPrintable(label->text()));
      } else {
        QVERIFY(m.captured(3).isEmpty());
      }
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(image, &leave);
    QVERIFY(label->text().isEmpty());
  }

  // A bar of round metres at the map's own scale in its corner, which zooming
  // shortens in metres; on the screen, never in the raster that is saved.
  void TheScaleBarFollowsTheZoomAndStaysOutOfTheRaster() {
    TTestWindow w;
    auto* bar = w.form->findChild<TMapScaleBar*>();
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    const TScanTrackData& data = w->ScanData();
    const auto pixelsPerMetre = [&] {
      const TTrueMetres metres = TrueMetresOfPlaneFrame(data.PlaneFrameLatitude(), data.FCurrentDataBorders.AveLat);
      return data.FCoordToPixelsRecount.CoordRec.XYK / metres.PerPlaneX;
    };
    QVERIFY(bar->isVisible());
    const double fitted = bar->Metres();
    for (int zoom = 0; zoom < 2; ++zoom) {
      const TScaleBarChoice expected = ChooseScaleBar(std::min(150.0, 0.3 * w->ImageWidth()), pixelsPerMetre());
      QCOMPARE(bar->Metres(), expected.Metres);
      QCOMPARE(bar->Parts(), expected.Parts);
      QVERIFY(std::fabs(bar->Pixels() - bar->Metres() * pixelsPerMetre()) < 1e-6);
      QVERIFY(bar->Pixels() > 30 && bar->Pixels() <= 150);
      const bool km = bar->Metres() >= 1000;
      QCOMPARE(bar->EndText(), QString::fromStdString(FloatToStr(km ? bar->Metres() / 1000 : bar->Metres())) +
                                   (km ? QStringLiteral(" км") : QStringLiteral(" м")));
      w.Find<QToolButton>("BitBtn3")->click();  // zoom in by 2
    }
    QVERIFY(bar->Metres() < fitted);
    // In the bar's corner the screen shows black parts, the raster only its map.
    const QRect place(bar->mapTo(w.Find<TRasterImage>("Image1"), QPoint(0, 0)), bar->size());
    const QImage screen = w.Find<TRasterImage>("Image1")->grab().toImage();
    const QImage raster = RasterAsImage(*data.FBitmap);
    int black = 0, blackInRaster = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x) {
        const auto isBlack = [](QRgb c) { return qRed(c) < 30 && qGreen(c) < 30 && qBlue(c) < 30; };
        black += isBlack(screen.pixel(x, y));
        blackInRaster += isBlack(raster.pixel(x, y));
      }
    QVERIFY(black > 50);
    QCOMPARE(blackInRaster, 0);
  }

  // A point a left click, the length of the line so far and up to the
  // pointer by its last point, in true metres; a right click ends it, a pan
  // does not, and the line follows the map; the next click starts a new one,
  // another action takes it away.
  void TheDistanceIsMeasuredAlongAPolyline() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    ChooseAction(w, "Измерить расстояние");
    auto* image = w.Find<TRasterImage>("Image1");
    auto* sketch = w.form->findChild<TMapSketch*>();
    const std::vector<QPoint> clicks = {QPoint(100, 120), QPoint(180, 150), QPoint(170, 220)};
    for (const QPoint p : clicks) Click(image, Qt::LeftButton, p);
    QCOMPARE(sketch->Pixels().size(), size_t{3});
    for (size_t k = 0; k < clicks.size(); ++k)
      QVERIFY(QLineF(sketch->Pixels()[k], QPointF(clicks[k])).length() < 1e-6);
    const double length = TrueLengthThroughDegrees(w, clicks);
    QVERIFY2(ShowsLength(sketch->Text(), length), qPrintable(sketch->Text()));
    QVERIFY(length > 100);

    // Up to the pointer while the line goes on.
    Move(image, QPoint(200, 420));
    QCOMPARE(sketch->Pixels().size(), size_t{4});
    QVERIFY2(ShowsLength(sketch->Text(), TrueLengthThroughDegrees(w, {clicks[0], clicks[1], clicks[2], QPoint(200, 420)})),
             qPrintable(sketch->Text()));

    // A pan moves the line with the map and leaves it open.
    Drag(image, Qt::RightButton, QPoint(300, 300), QPoint(340, 330));
    Move(image, QPoint(300, 300));
    QCOMPARE(sketch->Pixels().size(), size_t{4});
    QVERIFY(QLineF(sketch->Pixels()[0], QPointF(clicks[0] + QPoint(40, 30))).length() < 1e-6);

    // A right click ends it: the pointer no longer draws it on.
    Click(image, Qt::RightButton, QPoint(300, 300));
    Move(image, QPoint(50, 60));
    QCOMPARE(sketch->Pixels().size(), size_t{3});
    QVERIFY(ShowsLength(sketch->Text(), length));

    Click(image, Qt::LeftButton, QPoint(70, 80));
    QCOMPARE(sketch->Pixels().size(), size_t{1});
    QCOMPARE(sketch->Text(), QStringLiteral("0.0 м"));

    ChooseAction(w, "Выделить/развыделить точку");
    QVERIFY(sketch->Pixels().empty());
  }

  // The status line after a pan counts the soundings the map shows and the
  // selected ones, as they are.
  void TheStatusLineCountsWhatAPanShows() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    TScanTrackData& data = w->ScanData();
    for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 7) data.FTrackRecs.FItems[k].Selected = true;
    auto* image = w.Find<TRasterImage>("Image1");
    const QRegularExpression counts(QStringLiteral("на карте: (\\d+)    выделено: (\\d+)"));
    // The fitted survey fills the map along one axis at least: half a map
    // down, then half a map left, leaves part of it out each time.
    const int width = w->ImageWidth(), height = w->ImageHeight();
    for (const QPoint shift : {QPoint(0, height / 2), QPoint(-width / 2, -height / 4)}) {
      Drag(image, Qt::RightButton, QPoint(400, 300), QPoint(400, 300) + shift);
      const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
      int inView = 0, selected = 0;
      for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
        const TMyPoint p = view.ReoountCoordsToPixels(data.GetBasTrackRec(k).x, data.GetBasTrackRec(k).y);
        inView += p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
        selected += data.FTrackRecs.FItems[k].Selected;
      }
      const QRegularExpressionMatch m = counts.match(w.Find<QLabel>("StatusLabel")->text());
      QVERIFY(m.hasMatch());
      QCOMPARE(m.captured(1).toInt(), inView);
      QCOMPARE(m.captured(2).toInt(), selected);
      QVERIFY(inView > 0 && inView < data.FTrackRecs.FCount);
    }
  }

  // A line dragged across the map opens the chart of the surface along it
  // and the soundings within 5 m, which saves as CSV and PNG; a click without
  // a drag opens none.
  void TheDepthProfileIsChartedAndSaved() {
    TTestWindow w;
    TTempDir dir;
    FitCoarseSurface(w, dir);
    ChooseAction(w, "Профиль глубин");
    auto* image = w.Find<TRasterImage>("Image1");
    Click(image, Qt::LeftButton, QPoint(200, 200));
    QVERIFY(!w.form->findChild<TDepthProfileWindow*>());

    const QPoint from(60, w->ImageHeight() / 2), to(w->ImageWidth() - 60, w->ImageHeight() / 2 + 40);
    Drag(image, Qt::LeftButton, from, to);
    auto* window = w.form->findChild<TDepthProfileWindow*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Профиль глубин"));
    const TDepthProfile expected = DepthProfileAlong(w->ScanData(), PlaneAt(w, from), PlaneAt(w, to));
    const TDepthProfile& shown = window->Chart().Profile();
    QCOMPARE(shown.Length, expected.Length);
    QCOMPARE(shown.Surface.size(), expected.Surface.size());
    QCOMPARE(shown.Soundings.size(), expected.Soundings.size());
    QVERIFY(!shown.Soundings.empty());
    QVERIFY(std::any_of(shown.Surface.begin(), shown.Surface.end(),
                        [](const TProfilePoint& p) { return std::isfinite(p.Depth); }));
    // The line stays on the map with its length.
    auto* sketch = w.form->findChild<TMapSketch*>();
    QCOMPARE(sketch->Pixels().size(), size_t{2});
    QVERIFY2(ShowsLength(sketch->Text(), expected.Length), qPrintable(sketch->Text()));

    // Depth downwards, distance across, every depth inside the axis.
    const TDepthProfileChart& chart = window->Chart();
    const QSize size(600, 300);
    QVERIFY(chart.Place(size, 0, chart.BottomDepth()).y() > chart.Place(size, 0, chart.TopDepth()).y());
    QVERIFY(chart.Place(size, expected.Length, 0).x() > chart.Place(size, 0, 0).x());
    for (const TProfileSounding& s : expected.Soundings)
      QVERIFY(s.Depth >= chart.TopDepth() && s.Depth <= chart.BottomDepth());

    const std::string csv = dir.file("profile.csv"), png = dir.file("profile.png"), same = dir.file("same.csv");
    w.dialogs->SaveAnswers = {csv, png};
    window->SaveCsvButton().click();
    window->SavePngButton().click();
    QVERIFY(w.dialogs->Errors.empty());
    SaveDepthProfileCsv(expected, same);
    QCOMPARE(ReadFileBytes(csv), ReadFileBytes(same));
    const QImage picture(QString::fromStdString(png));
    QCOMPARE(picture.size(), QSize(1200, 560));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), chart.Picture(QSize(1200, 560)));
    // The surface's line and the soundings' dots are in it.
    int blue = 0, orange = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        blue += c.blue() > 150 && c.red() < 80;
        orange += c.red() > 200 && c.green() > 80 && c.green() < 140 && c.blue() < 60;
      }
    QVERIFY(blue > 20);
    QVERIFY(orange > 20);
  }
};

LOTVANE_GUI_TEST_MAIN(MapToolsTest)
#include "MapTools_test.moc"

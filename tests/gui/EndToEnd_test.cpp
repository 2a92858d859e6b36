// The whole workflow through the real window on a real X server: load the
// sample survey, fit, look at the surface and the differences, stop a fit,
// select and remove, save, fill the table, and check what reaches the screen.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "GuiTestSupport.h"
#include "Lotvane_u.h"
#include "OriginGrid_u.h"
#include "RasterImage_u.h"

namespace {

// Every colour the window's ramp gives, for any value.
std::set<IntColor> RampColours(const TExtendedColorMapRec& ramp) {
  std::set<IntColor> colours;
  for (int i = -100; i <= 1100; ++i) colours.insert(ramp.GetColorFromRange(i / 1000.0));
  return colours;
}

// The share of the map's pixels on the screen that are ramp colours, and
// whether every other pixel is white (no value) or black (marks, lines); the
// boxes in the map's corners (the colour legend, the scale bar, the picked
// sounding's facts) are left out, the see-through layers over the whole map
// are not.
double ShareOfRampColours(TMainForm& form, TRasterImage* image, bool& onlyRampWhiteOrBlack) {
  QCoreApplication::processEvents();
  const QPoint origin = image->mapTo(&form, QPoint(0, 0));
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(form.winId(), origin.x(), origin.y(), form.ImageWidth(), form.ImageHeight())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  const std::set<IntColor> ramp = RampColours(form.ScanData().FCoordToPixelsRecount.ColMapRec);
  std::vector<QRect> boxes;
  for (const QWidget* child : image->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible() && child->width() < image->width() / 2) boxes.push_back(child->geometry());
  int64_t inRamp = 0;
  onlyRampWhiteOrBlack = true;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      if (std::any_of(boxes.begin(), boxes.end(), [&](const QRect& box) { return box.contains(x, y); })) continue;
      const IntColor c = shot.pixel(x, y) & 0xFFFFFF;
      if (ramp.count(c)) ++inRamp;
      else if (c != WhiteIntColor && c != 0) onlyRampWhiteOrBlack = false;
    }
  return double(inRamp) / (double(shot.width()) * shot.height());
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT
private slots:
  void TheWholeWorkflowThroughTheWindow() {
    TTestWindow w;
    TTempDir out;
    TScanTrackData& data = w->ScanData();
    auto* image = w.Find<TRasterImage>("Image1");

    w.dialogs->OpenAnswers.push_back(LOTVANE_SAMPLES_DIR "/acu/track_001.acu");
    w.Find<QPushButton>("Button6")->click();
    QCOMPARE(data.FTrackRecs.FCount, 40000);
    QCOMPARE(data.FTracks.FCount, 20);
    bool clean = false;
    QVERIFY(ShareOfRampColours(*w.form, image, clean) > 0.05);  // the soundings, coloured by depth
    QVERIFY(clean);

    // A coarse fit of one level by the descent runs to its end; the finished
    // grid is refined once more.
    UseTheDescent(w);
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("24"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("1"));
    QElapsedTimer timer;
    timer.start();
    w.Find<QPushButton>("ComputeModelButton")->click();
    const qint64 fullFit = timer.elapsed();
    QVERIFY(!w->FStopped);
    QCOMPARE(data.FModel->FPSqLen, 12.0);
    // The surface fills the lake, not the rectangle around it.
    const double surfaceShare = ShareOfRampColours(*w.form, image, clean);
    QVERIFY2(surfaceShare > 0.3 && surfaceShare < 0.5, qPrintable(QString::number(surfaceShare)));
    QVERIFY(clean);
    // The fit's figures show whole at the window's size.
    w.Find<QTabWidget>("PageControl2")->setCurrentIndex(3);
    const QLabel* q = w.Find<QLabel>("QFLabel");
    QTRY_VERIFY2(q->sizeHint().width() <= q->width() && q->sizeHint().height() <= q->height(),
             qPrintable(QStringLiteral("%1: %2 x %3 in %4 x %5")
                            .arg(q->text())
                            .arg(q->sizeHint().width())
                            .arg(q->sizeHint().height())
                            .arg(q->width())
                            .arg(q->height())));

    w.Find<QListWidget>("DrawModelModeList")->setCurrentRow(2);
    w.Find<QPushButton>("FitColorsButton")->click();
    QVERIFY(ShareOfRampColours(*w.form, image, clean) > 0.05);
    QVERIFY(clean);

    // "Стоп" during a second fit ends it long before its end.
    QTimer::singleShot(300, w.form.get(), [&] { w.Find<QPushButton>("StopComputingButton")->click(); });
    timer.restart();
    w.Find<QPushButton>("ComputeModelButton")->click();
    QVERIFY(w->FStopped);
    QVERIFY2(timer.elapsed() < fullFit, qPrintable(QStringLiteral("%1 ms against %2 ms").arg(timer.elapsed()).arg(fullFit)));
    QCOMPARE(data.FModel->FPSqLen, 24.0);  // stopped before the level ended

    // Select a rectangle in the middle of the map and remove it.
    w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(3);
    const QPoint a(w->ImageWidth() * 2 / 5, w->ImageHeight() * 2 / 5), b(w->ImageWidth() * 3 / 5, w->ImageHeight() * 3 / 5);
    QTest::mousePress(image, Qt::LeftButton, {}, a);
    QMouseEvent move(QEvent::MouseMove, QPointF(b), image->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(image, &move);
    QTest::mouseRelease(image, Qt::LeftButton, {}, b);
    int32_t selected = 0;
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) selected += data.FTrackRecs.FItems[i].Selected;
    QVERIFY(selected > 100);
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(data.FTrackRecs.FCount, 40000 - selected);

    // Save the data and the map.
    w.dialogs->SaveAnswers = {out.file("clean.csv"), out.file("map")};
    w.Find<QAction>("Savetocsvfile1")->trigger();
    std::ifstream csv(out.file("clean.csv"));
    int lines = 0;
    for (std::string line; std::getline(csv, line);) ++lines;
    QCOMPARE(lines, 1 + data.FTrackRecs.FCount);
    w.Find<QPushButton>("Button3")->click();
    QCOMPARE(DecodedJpegSize(out.file("map.jpg")), QSize(w->ImageWidth(), w->ImageHeight()));

    w.Find<QTabWidget>("BigPageControl")->setCurrentIndex(1);
    QCOMPARE(w.Find<TOriginGrid>("OriginGrid1")->RowCount(), 1001);
    QVERIFY(w.dialogs->Errors.empty());
  }
};

LOTVANE_GUI_TEST_MAIN(EndToEndTest)
#include "EndToEnd_test.moc"

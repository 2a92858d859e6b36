// The map as a user reads it: a colour range per view, an automatic range
// that a few spikes do not take, the same rounded numbers in the legend and
// the fields, the picked sounding's facts, a fitted view that holds every
// sounding, isobaths only over the surface, the selection over every view,
// and a left-click action that stays until Esc.
#include <cmath>
#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeZone>
#include <QToolButton>

#include "ColorLegend_u.h"
#include "EchoSurvey.h"
#include "GuiTestSupport.h"
#include "Lotvane_u.h"
#include "PickedSoundingBox_u.h"
#include "RasterImage_u.h"
#include "ReadableNumbers_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A generated lake of 2000 soundings with a coarse surface fitted by the
// window's own command (which shows the model).
void LoadAndFit(TTestWindow& w, const TTempDir& dir, int64_t soundings = 2000) {
  w->LoadPaths({Text(WriteGeneratedCsv(dir, soundings))});
  w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
  w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
  w.Find<QPushButton>("ComputeModelButton")->click();
  if (!w->ScanData().FModel->FHasData) qFatal("no surface");
}

QStringList Fields(TTestWindow& w) {
  return {w.Find<QLineEdit>("MinDeptEdit")->text(), w.Find<QLineEdit>("MaxDeptEdit")->text()};
}

QStringList LegendValues(TTestWindow& w) {
  const auto* legend = w.Find<TColorLegend>("");
  return {legend->Low(), legend->High()};
}

void ShowView(TTestWindow& w, int row) { w.Find<QListWidget>("DrawModelModeList")->setCurrentRow(row); }

TMyPoint PixelOf(TScanTrackData& data, int32_t k) {
  const TBasicTrackRec r = data.GetBasTrackRec(k);
  return data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(r.x, r.y);
}

IntColor RasterPixel(TScanTrackData& data, int x, int y) { return data.FBitmap->fRows[size_t(y)][x]; }

int BlackPixels(TScanTrackData& data) {
  int n = 0;
  for (int y = 0; y < data.FBitmap->GetHeight(); ++y)
    for (int x = 0; x < data.FBitmap->GetWidth(); ++x) n += RasterPixel(data, x, y) == 0;
  return n;
}

}  // namespace

class MapReadingTest : public QObject {
  Q_OBJECT
private slots:
  // The soundings and the surface share the depths' range; the difference
  // starts at ±0.5 m and keeps what the user gives it; the absolute
  // difference has its own. A saved project brings them all back.
  void EachViewKeepsItsColourRange() {
    TTestWindow w;
    TTempDir dir;
    LoadAndFit(w, dir);
    const QStringList depths = Fields(w);
    QCOMPARE(LegendValues(w), depths);
    ShowView(w, 2);
    QCOMPARE(Fields(w), (QStringList{"-0.5", "0.5"}));
    QCOMPARE(LegendValues(w), Fields(w));
    QCOMPARE(w.Find<TColorLegend>("")->Title(), QStringLiteral("Разность, м"));
    w.Find<QLineEdit>("MinDeptEdit")->setText(QStringLiteral("-0.2"));
    w.Find<QLineEdit>("MaxDeptEdit")->setText(QStringLiteral("0.3"));
    w.Find<QPushButton>("Button12")->click();
    QCOMPARE(LegendValues(w), (QStringList{"-0.2", "0.3"}));
    ShowView(w, 1);
    QCOMPARE(Fields(w), depths);
    ShowView(w, 3);
    QCOMPARE(Fields(w), (QStringList{"0", "0.5"}));
    ShowView(w, 2);
    QCOMPARE(Fields(w), (QStringList{"-0.2", "0.3"}));
    QCOMPARE(w->ScanData().FCoordToPixelsRecount.ColValRecountRec.RecountVal(0.3), 1.0);
    ShowView(w, 0);
    QCOMPARE(Fields(w), depths);
    QCOMPARE(LegendValues(w), depths);

    ShowView(w, 2);
    w.dialogs->SaveAnswers = {dir.file("ranges.lvproj")};
    w.Find<QPushButton>("SaveProjectButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    TTestWindow other;
    other->OpenProjectFile(dir.file("ranges.lvproj"));
    QCOMPARE(Fields(other), (QStringList{"-0.2", "0.3"}));
    ShowView(other, 1);
    QCOMPARE(Fields(other), depths);
    ShowView(other, 3);
    QCOMPARE(Fields(other), (QStringList{"0", "0.5"}));
  }

  // "Fit for current view" takes the values in view without their spikes,
  // on a readable step; "по крайним значениям" takes them all, to the
  // centimetre. The legend always shows the fields' numbers.
  void TheAutomaticRangeLeavesSpikesOutAndRounds() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({Text(WriteGeneratedCsv(dir, 3000))});
    TScanTrackData& data = w->ScanData();
    // A few second echoes and surface clutter: 0.2 % each way.
    for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 500) data.FTrackRecs.FItems[k].Depthm = 102.3;
    for (int32_t k = 250; k < data.FTrackRecs.FCount; k += 500) data.FTrackRecs.FItems[k].Depthm = 0.3;
    w.Find<QPushButton>("FitColorsButton")->click();
    std::vector<double> depths;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) depths.push_back(data.FTrackRecs.FItems[k].Depthm);
    TColourRange expected;
    QVERIFY(AutomaticColourRange(depths, false, expected));
    QVERIFY(expected.Last < 100 && expected.Beg > 0.3);
    QCOMPARE(Fields(w), (QStringList{Text(CentimetreText(expected.Beg)), Text(CentimetreText(expected.Last))}));
    QCOMPARE(LegendValues(w), Fields(w));
    const double step = NiceStep((expected.Last - expected.Beg) / 10);
    QCOMPARE(std::remainder(expected.Beg, step), 0.0);
    QCOMPARE(data.FCoordToPixelsRecount.ColValRecountRec.RecountVal(expected.Last), 1.0);
    auto* extremes = w.Find<QCheckBox>("ColourExtremesCheck");
    extremes->click();
    QCOMPARE(Fields(w), (QStringList{"0.3", "102.3"}));
    QCOMPARE(LegendValues(w), Fields(w));
    extremes->click();
    w.Find<QPushButton>("FitColorsButton")->click();
    QCOMPARE(Fields(w), (QStringList{Text(CentimetreText(expected.Beg)), Text(CentimetreText(expected.Last))}));
    // Typed to the millimetre: the fields and the legend show centimetres,
    // and the colours follow what they show.
    w.Find<QLineEdit>("MinDeptEdit")->setText(QStringLiteral("1.234"));
    w.Find<QPushButton>("Button12")->click();
    QCOMPARE(LegendValues(w)[0], QStringLiteral("1.23"));
    QCOMPARE(Fields(w)[0], QStringLiteral("1.23"));
    w.Find<QPushButton>("Button12")->click();
    QCOMPARE(data.FCoordToPixelsRecount.ColValRecountRec.RecountVal(1.23), 0.0);
  }

  void TheFitsTimeReadsInSecondsOrMinutes() {
    TTestWindow w;
    TTempDir dir;
    LoadAndFit(w, dir);
    const QString time = w.Find<QLabel>("TimePastLabel")->text();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^([0-9.]+) (s|min)$")).match(time);
    QVERIFY2(m.hasMatch(), qPrintable(time));
    QString digits = m.captured(1);
    digits.remove(u'.');
    while (digits.startsWith(u'0')) digits.remove(0, 1);
    QVERIFY2(digits.size() <= 3, qPrintable(time));
  }

  // Its track and place, its local time, its difference to the surface
  // against the scatter round it, its bad stretch and its crossing; the
  // degrees to 6 decimals or in minutes, the depth to the centimetre.
  void ThePickedSoundingTellsItsFacts() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({Text(WriteEchoSurvey(dir).File)});
    // A sounding a second from 2024-06-01 10:00 UTC on.
    for (size_t k = 0; k < w->ScanData().FTrackRecExtras.size(); ++k)
      w->ScanData().FTrackRecExtras[k].Time = 1717236000 + double(k);
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("10"));
    w.Find<QPushButton>("ComputeModelButton")->click();
    TScanTrackData& data = w->ScanData();
    QVERIFY(data.FModel->FHasData);
    auto* box = w.Find<TPickedSoundingBox>("");
    QVERIFY(box->isHidden());
    // On the sixth line 303 m along: in the second echo, 3 m from where the
    // cross line at 300 m crosses it.
    const int32_t k = data.FTracks.FItems[5].begtrackrec + 303;
    // Zoomed in to 4 pixels a metre around it, whatever the map's size.
    const TBasicTrackRec at = data.GetBasTrackRec(k);
    TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
    view.XYK = 4;
    view.XAdd = w->ImageWidth() / 2 - at.x * 4;
    view.YAdd = w->ImageHeight() / 2 - at.y * 4;
    w->RedrawPicture();
    const TMyPoint p = PixelOf(data, k);
    w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(1);
    auto* image = w.Find<TRasterImage>("Image1");
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(p.x, p.y));
    QCOMPARE(data.FSelectedTrackRec, k);
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    QCOMPARE(w.Find<QLineEdit>("LongOutEdit")->text(), Text(FormatFixed(r.Longitudegrx, 6)));
    QCOMPARE(w.Find<QLineEdit>("LatOutEdit")->text(), Text(FormatFixed(r.Latitudegry, 6)));
    QCOMPARE(w.Find<QLineEdit>("DepOutEdit")->text(), Text(CentimetreText(r.Depthm)));
    QVERIFY(box->isVisible());
    QStringList lines = box->Lines();
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Трек «line_6»: точка 304 из 1001"));
    const double time = data.FTrackRecExtras[size_t(k)].Time;
    QCOMPARE(lines[1], QStringLiteral("Время: ") + QDateTime::fromSecsSinceEpoch(qint64(time), QTimeZone::systemTimeZone())
                                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QVERIFY2(QRegularExpression(QStringLiteral("^Глубина \\d+\\.?\\d* м − поверхность \\d+\\.?\\d* м = \\+\\d+\\.?\\d* м$"))
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(QStringLiteral("σ рядом ")), qPrintable(lines[3]));
    QCOMPARE(lines[4], QStringLiteral("Плохие участки не искались"));
    QVERIFY2(lines[5].startsWith(QStringLiteral("Пересечение с треком «line_13» в ")), qPrintable(lines[5]));
    QVERIFY2(lines[5].contains(QStringLiteral("глубже на +")), qPrintable(lines[5]));
    QVERIFY(!box->toolTip().isEmpty());
    QVERIFY(box->toolTip().contains(QStringLiteral("1,4826")));

    w.Find<QPushButton>("FindBadStretchesButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    lines = box->Lines();
    QVERIFY2(lines[4].startsWith(QStringLiteral("В плохом участке: line_6: ")), qPrintable(lines[4]));
    // A sounding of a good line is in no bad stretch.
    const TBasicTrackRec other = data.GetBasTrackRec(data.FTracks.FItems[2].begtrackrec + 420);
    view.XAdd = w->ImageWidth() / 2 - other.x * 4;
    view.YAdd = w->ImageHeight() / 2 - other.y * 4;
    w->RedrawPicture();
    const TMyPoint good = PixelOf(data, data.FTracks.FItems[2].begtrackrec + 420);
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(good.x, good.y));
    QCOMPARE(box->Lines()[4], QStringLiteral("Не в плохом участке"));
    QCOMPARE(box->Lines()[5], QStringLiteral("Пересечений треков рядом нет"));

    w.Find<QCheckBox>("DegreesMinutesCheck")->click();
    const TOriginalTrackRec& g = data.FTrackRecs.FItems[data.FSelectedTrackRec];
    QCOMPARE(w.Find<QLineEdit>("LatOutEdit")->text(), Text(DegreesMinutesText(g.Latitudegry, true)));
    QVERIFY(w.Find<QLineEdit>("LongOutEdit")->text().endsWith(QStringLiteral("′ E")));
    // The right button drops the pick and its facts.
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(good.x, good.y));
    QVERIFY(box->isHidden());
  }

  // After a load every sounding is in view, a few pixels inside the map,
  // also for logs far apart; so after "fit the view".
  void TheFittedViewHoldsEverySounding() {
    TTestWindow w;
    TTempDir dir;
    QStringList files;
    for (int log = 0; log < 3; ++log) {
      const std::string file = dir.file("log" + std::to_string(log) + ".csv");
      std::ofstream out(file);
      for (int k = 0; k < 40; ++k)
        out << 60.00001 + 0.05 * log + 0.0001 * k << "," << 30.00001 + 0.2 * (log % 2) + 0.00013 * k << ","
            << 3.5 + k % 7 << ",log" << log << "\n";
      files << Text(file);
    }
    w->LoadPaths(files);
    QVERIFY(w.dialogs->Errors.empty());
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTrackRecs.FCount, 120);
    auto* status = w.Find<QLabel>("StatusLabel");
    QVERIFY2(status->text().startsWith(QStringLiteral("Точек: 120    на карте: 120 ")), qPrintable(status->text()));
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const TMyPoint p = PixelOf(data, k);
      QVERIFY(p.x >= CViewFitMargin && p.x <= w->ImageWidth() - CViewFitMargin && p.y >= CViewFitMargin &&
              p.y <= w->ImageHeight() - CViewFitMargin);
    }
    w.Find<QToolButton>("BitBtn3")->click();
    QVERIFY(!status->text().startsWith(QStringLiteral("Точек: 120    на карте: 120 ")));
    w.Find<QToolButton>("FitSizeButton")->click();
    QVERIFY(status->text().startsWith(QStringLiteral("Точек: 120    на карте: 120 ")));
  }

  // Over the soundings isobaths would hide them: only the surface's views
  // draw them.
  void IsobathsOnlyOverTheSurface() {
    TTestWindow w;
    TTempDir dir;
    LoadAndFit(w, dir);
    TScanTrackData& data = w.form->ScanData();
    for (const int row : {0, 1, 2, 3}) {
      ShowView(w, row);
      const int without = BlackPixels(data);
      w.Find<QCheckBox>("IsobathsCheck")->click();
      QVERIFY(w.Find<QCheckBox>("IsobathsCheck")->isChecked());
      const int with = BlackPixels(data);
      if (row == 0)
        QCOMPARE(with, without);
      else
        QVERIFY2(with > without + 200, qPrintable(QString::number(row)));
      w.Find<QCheckBox>("IsobathsCheck")->click();
    }
  }

  // The selected soundings are marked over the surface and the differences
  // as over the soundings; so is the picked one.
  void TheSelectionShowsOverEveryView() {
    TTestWindow w;
    TTempDir dir;
    LoadAndFit(w, dir);
    TScanTrackData& data = w->ScanData();
    std::vector<int32_t> chosen;
    for (int32_t k = 100; k < data.FTrackRecs.FCount && chosen.size() < 5; k += 377) {
      data.FTrackRecs.FItems[k].Selected = true;
      chosen.push_back(k);
    }
    for (const int row : {0, 1, 2, 3}) {
      ShowView(w, row);
      for (const int32_t k : chosen) {
        const TMyPoint p = PixelOf(data, k);
        // The cross's arms, off the sounding's own square.
        QVERIFY2(RasterPixel(data, p.x - 6, p.y - 6) == 0 && RasterPixel(data, p.x + 5, p.y - 5) == 0,
                 qPrintable(QStringLiteral("view %1, sounding %2").arg(row).arg(k)));
      }
    }
    ShowView(w, 1);
    data.FSelectedTrackRec = chosen[0];
    w->RedrawPicture();
    const TMyPoint p = PixelOf(data, chosen[0]);
    QCOMPARE(RasterPixel(data, p.x, p.y - 10), IntColor(0));
    QCOMPARE(RasterPixel(data, p.x + 10, p.y + 3), IntColor(0));
  }

  // A chosen action stays for as many rectangles as the user drags; Esc
  // goes back to zooming.
  void TheChosenActionStaysUntilEsc() {
    TTestWindow w;
    TTempDir dir;
    // Esc is the window's key: it must be the active one.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w->LoadPaths({Text(WriteGeneratedCsv(dir, 2000))});
    TScanTrackData& data = w->ScanData();
    auto* action = w.Find<QComboBox>("LeftClickActionCombo");
    auto* image = w.Find<TRasterImage>("Image1");
    action->setCurrentIndex(3);
    QCOMPARE(image->cursor().shape(), Qt::CrossCursor);
    const auto selected = [&] {
      int32_t n = 0;
      for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) n += data.FTrackRecs.FItems[k].Selected;
      return n;
    };
    const int width = w->ImageWidth(), height = w->ImageHeight();
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(width / 2, height));
    const int32_t first = selected();
    QVERIFY(first > 0);
    QCOMPARE(action->currentIndex(), 3);
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(width / 2, 0));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(width, height));
    QVERIFY(selected() > first);
    QCOMPARE(action->currentIndex(), 3);
    // Esc in the middle of a drag drops the rectangle with the action.
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClick(w.form.get(), Qt::Key_Escape);
    QCOMPARE(action->currentIndex(), 0);
    QVERIFY(!w->FRegionChoosing);
    QCOMPARE(image->cursor().shape(), Qt::ArrowCursor);
    const int32_t before = selected();
    w.Find<QPushButton>("UnselectAllButton")->click();
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(width - 10, height - 10));
    QCOMPARE(selected(), 0);
    QVERIFY(before > 0);
  }
};

LOTVANE_GUI_TEST_MAIN(MapReadingTest)
#include "MapReading_test.moc"

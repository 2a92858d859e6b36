/*
 * Drives the main window through TTestWindow to check its start-up layout, its placement, error
 * reporting, input parsing, redraw throttling, loading and saving, selection, the map's mouse
 * actions, isobaths, and how it behaves during a fit. The tests press buttons and edit fields by
 * object name and answer dialogs through `w.dialogs`. They then check the resulting `ScanData()`,
 * the label texts, and the errors collected in `dialogs->Errors`. Tests that need exact pixels
 * load three soundings on the equator and set the view so that pixel positions follow from
 * whole-metre coordinates. Tests about a running fit use a fine square and a single-shot timer
 * that acts inside the fit's event processing before pressing stop.
 */
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QFileDialog>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "ColorLegend_u.h"
#include "FormHelpers_u.h"
#include "choosedir_u.h"
#include "GuiTestSupport.h"
#include "Lotvane_u.h"
#include "OriginGrid_u.h"
#include "RasterImage_u.h"

namespace {

// Gives the item texts in row order, so a whole list can be compared with one `QCOMPARE`.
QStringList Items(QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QStringList Items(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Three soundings on the equator whose plane x are whole metres (110600 ×
// 0.5 and so on): with the view set by ViewWithExactPixels, pixel 100 lies
// exactly on the first one.
std::string WriteEquatorCsv(const TTempDir& dir) {
  const std::string file = dir.file("equator.csv");
  std::ofstream out(file);
  // A header line, then three soundings of one track, "a", at depths 3, 4 and 5.
  out << "Latitude,Longitude,Depth,Name\n"
         "0,0.5,3.0,a\n"
         "0,0.5009,4.0,a\n"
         "0,0.6,5.0,a\n";
  return file;
}

// Sets one pixel per metre and pixel x = plane x + 100 - 55300. The first sounding, at plane x
// 55300, falls on pixel 100. The third, at 66360, falls on pixel 11160, far off the map. `YAdd` 50
// puts the equator on row 50.
void ViewWithExactPixels(TScanTrackData& data) {
  TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  view.XYK = 1;
  view.XAdd = 100 - 55300;
  view.YAdd = 50;
}

// `QTest::mouseMove` reports no pressed buttons, so the move is built by hand with the held button
// in its button state. This lets the window see a drag and not a hover.
void Drag(TRasterImage* image, Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
  QTest::mousePress(image, button, mods, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), image->mapToGlobal(QPointF(to)), Qt::NoButton, button, mods);
  QApplication::sendEvent(image, &move);
  QTest::mouseRelease(image, button, mods, to);
}

std::vector<bool> Selection(TScanTrackData& data) {
  std::vector<bool> selected;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) selected.push_back(data.FTrackRecs.FItems[i].Selected);
  return selected;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
private slots:
  // Checks the start-up texts, list entries, current rows, enabled states and model options
  // against their expected defaults.
  void StartsWithTheLayoutDefaults() {
    TTestWindow w;
    QCOMPARE(w->windowTitle(), QStringLiteral("Build 28"));
    QCOMPARE(w.Find<QComboBox>("LeftClickActionCombo")->currentText(), QStringLiteral("Zoom/unzoom (with Ctrl)"));
    QCOMPARE(Items(w.Find<QComboBox>("LeftClickActionCombo")),
             (QStringList{"Zoom/unzoom (with Ctrl)", "Выделить/развыделить точку", "Показать глубину в модели",
                          "Выбрать участок", "Выбрать участок и треки за его границами", "Измерить расстояние",
                          "Профиль глубин"}));
    QCOMPARE(w.Find<QListWidget>("DrawModelModeList")->currentItem()->text(), QStringLiteral("Отобр. точки"));
    QCOMPARE(Items(w.Find<QListWidget>("DrawModelModeList")),
             (QStringList{"Отобр. точки", "Отобр. модель", "Разность", "Абсолютн. разность"}));
    QCOMPARE(w.Find<QComboBox>("SelectionVisualizatModeCombo")->currentText(), QStringLiteral("Отметить выделение"));
    QCOMPARE(Items(w.Find<QComboBox>("SelectionVisualizatModeCombo")),
             (QStringList{"Без отобр. выделения", "Отметить выделение", "Спрятать не выделенное"}));
    QCOMPARE(w.Find<QListWidget>("SmoothIntervalsTypeListBox")->currentRow(), 1);
    QCOMPARE(w.Find<QListWidget>("DerivListBox")->currentItem()->text(), QStringLiteral("Пр. 1"));
    // The fields show what SetIntervals(0, 1) gives back.
    QCOMPARE(w.Find<QLineEdit>("MinDeptEdit")->text(), QStringLiteral("0"));
    QCOMPARE(w.Find<QLineEdit>("MaxDeptEdit")->text(), QStringLiteral("1"));
    QVERIFY(!w.Find<QPushButton>("StopComputingButton")->isEnabled());
    QVERIFY(!w.Find<QPushButton>("Button4")->isEnabled());
    QVERIFY(!w.Find<QLineEdit>("StepFitEdit")->isEnabled());
    QVERIFY(w.Find<QCheckBox>("StepFitCheck")->isChecked());
    QVERIFY(w.Find<QCheckBox>("ExactSolverCheck")->isChecked());
    // The exact-solver box and the option behind it must agree from the start.
    QVERIFY(w->ScanData().FOptions.FModelUseExactSolver);
    QCOMPARE(w.Find<QTabWidget>("BigPageControl")->tabText(1), QStringLiteral("Таблица"));
    const QTabWidget* pages = w.Find<QTabWidget>("PageControl2");
    QCOMPARE(pages->currentIndex(), 0);
    QStringList titles;
    for (int i = 0; i < pages->count(); ++i) titles << pages->tabText(i);
    QCOMPARE(titles, (QStringList{"Исходные данные", "Визуализация", "Надёжность*", "Модель", "Выделение", "Треки"}));
    const TScanTrackOptions& o = w->ScanData().FOptions;
    // Default model options: a square of 3, a starting multiplier of 16, and a smoothing
    // coefficient of 0.05.
    QCOMPARE(o.FModelSqureLen, 3.0);
    QCOMPARE(o.FModelInitSquareMult, 16);
    QCOMPARE(o.FModelSmoothCoef, 0.05);
    QCOMPARE(o.SelectedPointsVisualizationMode, spvmMarkSelected);
    QCOMPARE(w->ScanData().FCoordToPixelsRecount.ColMapRec.FSmothingType, cist5Subintervals);
    QCOMPARE(w->ScanData().FCoordToPixelsRecount.ColMapRec.rangeintcolors[4], IntColor{0x00008C});
  }

  // The window's outer size, frame included, is sized and centred from the
  // design's proportions (on a desktop a window manager frames it only once
  // it is shown: the suite runs under one as well).
  void TheWindowIsPlacedByItsOuterSize() {
    TTestWindow w;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The frame is the window manager's, known only once it has framed the
    // window: the expectation follows it.
    const auto expected = [&] {
      // The frame's size is the outer size minus the inner size. It is zero until the window
      // manager frames the window.
      const QSize frame = w->frameGeometry().size() - w->size();
      // Never below the size the window's contents need (a small screen).
      return AlignFormCustomSize(screen, QSize(1321, 665) + frame, 0.8, 700).expandedTo(w->minimumSize() + frame);
    };
    // Both sides are worked out again on each try, so the check waits for the frame to appear
    // rather than failing on an unframed window.
    QTRY_VERIFY2(w->frameGeometry().size() == expected(), qPrintable(QStringLiteral("%1x%2, expected %3x%4")
                                                                         .arg(w->frameGeometry().width())
                                                                         .arg(w->frameGeometry().height())
                                                                         .arg(expected().width())
                                                                         .arg(expected().height())));
    // Centred where it fits the screen (the offscreen platform's is narrower
    // than the window's contents).
    if (expected().width() <= screen.width())
      QTRY_COMPARE(w->frameGeometry().topLeft(), AlignFormPos(screen, expected(), 0, 0));
  }

  void ErrorsReachTheUserAsTheirOwnText() {
    // Standard exceptions map to fixed user texts: out of memory and division by zero.
    QCOMPARE(UserErrorText(std::make_exception_ptr(std::bad_alloc())), std::string("Out of memory"));
    QCOMPARE(UserErrorText(std::make_exception_ptr(EZeroDivide())), std::string("Floating point division by zero"));
    // An error that escapes an event handler is shown by the application.
    struct TThrowing : QObject {
      bool event(QEvent*) override { throw EConvertError("'x' is not a valid floating point value"); }
    } throwing;
    QString shown;
    // The escaped exception opens a modal message box, and its loop runs this queued callback. The
    // callback reads the box's text and presses Ok, so `sendEvent` can return.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      shown = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    QEvent event(QEvent::User);
    // `sendEvent` delivers the event at once. The throw happens inside it and reaches the
    // application's handler.
    QApplication::sendEvent(&throwing, &event);
    QCOMPARE(shown, QStringLiteral("'x' is not a valid floating point value"));
  }

  void SetTakesTheIntervalAsTheColourRange() {
    TTestWindow w;
    w.Find<QLineEdit>("IntervalsmEdit")->setText(QStringLiteral("2.5"));
    // Button11 takes the interval as the colour range: 0 to 2.5. The top of the range then maps to
    // 1.0 on the colour scale.
    w.Find<QPushButton>("Button11")->click();
    QCOMPARE(w.Find<QLineEdit>("MinDeptEdit")->text(), QStringLiteral("0"));
    QCOMPARE(w.Find<QLineEdit>("MaxDeptEdit")->text(), QStringLiteral("2.5"));
    QCOMPARE(w->ScanData().FCoordToPixelsRecount.ColValRecountRec.RecountVal(2.5), 1.0);
  }

  // A click on the row already chosen applies the settings again: how typed
  // colour limits are taken from the draw-mode and smoothing lists.
  void AClickOnTheCurrentRowAppliesTheSettings() {
    TTestWindow w;
    const TStandardValuesRecountRec& scale = w->ScanData().FCoordToPixelsRecount.ColValRecountRec;
    double top = 4;
    // Each list gets a higher top, 4 then 5. The second check can therefore pass only if the
    // second click applied the field again.
    for (const char* name : {"DrawModelModeList", "SmoothIntervalsTypeListBox"}) {
      auto* list = w.Find<QListWidget>(name);
      w.Find<QLineEdit>("MaxDeptEdit")->setText(QString::number(top));
      const QRect row = list->visualItemRect(list->currentItem());
      // Item views receive mouse events on their viewport, so the click goes there, at the centre
      // of the current row.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
      QVERIFY2(scale.RecountVal(top) == 1.0, name);
      top += 1;
    }
  }

  void BadNumbersStopTheCommandWithTheConversionMessage() {
    TTestWindow w;
    // The radius is read only while circles are drawn.
    w.Find<QLineEdit>("CircleRadEdit")->setText(QStringLiteral("abc"));
    // With circles off, the bad radius is not read and no error is raised. Checking the box makes
    // the radius be read, which gives the single error.
    w->UpdateOptions();
    w.Find<QCheckBox>("DrawCirclesCheck")->click();
    QCOMPARE(w.dialogs->Errors, (std::vector<std::string>{"'abc' is not a valid floating point value"}));

    w.Find<QCheckBox>("DrawCirclesCheck")->click();
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("3,5"));
    w.Find<QLineEdit>("MaxDeptEdit")->setText(QStringLiteral("9"));
    // The bad square length stops Button12 before the colour range is taken. The range keeps its
    // default top of 1, not the typed 9.
    w.Find<QPushButton>("Button12")->click();
    QCOMPARE(w.dialogs->Errors.back(), std::string("'3,5' is not a valid floating point value"));
    QCOMPARE(w->ScanData().FCoordToPixelsRecount.ColValRecountRec.RecountVal(1), 1.0);  // range untouched
    // The fit is refused too (the third error), and the buttons are left as before a fit.
    w.Find<QPushButton>("ComputeModelButton")->click();
    QCOMPARE(w.dialogs->Errors.size(), size_t(3));
    QVERIFY(w.Find<QPushButton>("ComputeModelButton")->isEnabled());
    QVERIFY(!w.Find<QPushButton>("StopComputingButton")->isEnabled());
    // The square length is made valid so that the next error comes from the integer multiplier
    // field, which refuses "1.5".
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("1.5"));
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("3"));
    w.Find<QPushButton>("Button12")->click();
    QCOMPARE(w.dialogs->Errors.back(), std::string("'1.5' is not a valid integer value"));
  }

  void RedrawsAtMostEvery200Milliseconds() {
    TTestWindow w;
    // The first call redraws. A second call 50 ms later is skipped. After 250 ms in total it
    // redraws again.
    QVERIFY(w->RedrawPicture_KeepSpeed());
    QTest::qWait(50);
    QVERIFY(!w->RedrawPicture_KeepSpeed());
    QTest::qWait(200);
    QVERIFY(w->RedrawPicture_KeepSpeed());
    // The counter wrapped since the last redraw: the last redraw, taken
    // modulo 2^32, lies long ago.
    w->FLastTime = GetTickCount() + 1000;
    QVERIFY(w->RedrawPicture_KeepSpeed());
  }

  void ProgressCallbackStopsOnlyAfterItsNextRedraw() {
    TTestWindow w;
    QVERIFY(w->ScanData().FModel);
    // `OutProc` returns whether the fit must stop. Here it redraws, fills the labels, and returns
    // false.
    QVERIFY(!w->OutProc(0));  // redrew: shows the state, no stop asked
    QCOMPARE(w.Find<QLabel>("QDiffPercLabel")->text(), QStringLiteral("-"));
    QVERIFY(w.Find<QLabel>("QFLabel")->text().endsWith(QStringLiteral(") ")));
    // The tooltip is the label's text with its line breaks removed.
    QCOMPARE(w.Find<QLabel>("QFLabel")->toolTip(), w.Find<QLabel>("QFLabel")->text().remove(u'\n'));
    w->FStopped = true;
    // Within 200 ms of its last redraw it returns at once and does not look at `FStopped`. The
    // next call, after the wait, sees the stop.
    QVERIFY(!w->OutProc(0));  // within 200 ms: nothing happens
    QTest::qWait(210);
    QVERIFY(w->OutProc(0));
  }

  void LoadsEveryAcuFileOfTheFolderOnceInNameOrder() {
    TTestWindow w;
    TTempDir dir;
    const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{600, 3, 2});
    WriteAcuFolder(tracks, dir.path().string());
    // In byte order an uppercase name sorts before a lowercase one, so TRACK_009.ACU is loaded
    // first.
    std::filesystem::rename(dir.file("track_001.acu"), dir.file("TRACK_009.ACU"));
    // Choosing one .acu file loads every .acu file in its folder: three tracks in all.
    w.dialogs->OpenAnswers.push_back(dir.file("track_002.acu"));
    w.Find<QPushButton>("Button6")->click();
    QCOMPARE(w.dialogs->Filters.back(), QStringLiteral("*.acu files (*.acu)"));
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 3);
    QCOMPARE(data.FTrackRecs.FCount, int32_t(tracks[0].Soundings.size() + tracks[1].Soundings.size() +
                                             tracks[2].Soundings.size()));
    QCOMPARE(QString::fromStdString(data.FTracks.FItems[0].Name), QStringLiteral("TRACK_009.ACU"));
    QCOMPARE(QString::fromStdString(data.FTracks.FItems[1].Name), QStringLiteral("track_002.acu"));
    // The caption is the folder followed by "*", the mark for unsaved soundings.
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.path().string() + "/" + "*"));
    // The raster is as wide as the image widget's device area.
    QCOMPARE(w->ImageWidth(), w.Find<TRasterImage>("Image1")->DeviceSize().width());
    w.dialogs->OpenAnswers.push_back(dir.file("missing.csv"));
    w.Find<QPushButton>("Button1")->click();
    // A missing file stops the load with a message that starts with "Cannot open file".
    QVERIFY(QString::fromStdString(w.dialogs->Errors.back()).startsWith(QStringLiteral("Cannot open file")));
  }

  // Soundings that cannot be fitted into the view (all at one place) stop the
  // load with its message; the map keeps its picture and the window its
  // caption, marked as holding unsaved soundings (they were read). (One
  // depth is no failure: its colour range is a centimetre round it.)
  void AFailedLoadLeavesThePictureAsItWas() {
    TTestWindow w;
    TTempDir dir;
    const std::string file = dir.file("flat.csv");
    // Two soundings at one point with different depths: the view cannot be fitted to an area of
    // zero size.
    std::ofstream(file) << "Latitude,Longitude,Depth,Name\n55.1,37.1,4,a\n55.1,37.1,5,a\n";
    const QImage before = w.Find<TRasterImage>("Image1")->ShownPicture();
    w->LoadPaths({QString::fromStdString(file)});
    QCOMPARE(w.dialogs->Errors, (std::vector<std::string>{"Floating point division by zero"}));
    QCOMPARE(w.Find<TRasterImage>("Image1")->ShownPicture(), before);
    // The soundings were read, so the caption gains the unsaved mark even though the load failed.
    QCOMPARE(w->windowTitle(), QStringLiteral("Build 28*"));
  }

  // A load that finds no soundings fails with a message that says so (and
  // why, where the reader can tell); the caption and the map stay. (Given as
  // a start path, a .csv file not in the survey's own form is imported as a
  // log instead.)
  void ALoadThatFindsNoSoundingsSaysSo() {
    TTestWindow w;
    TTempDir dir;
    std::ofstream(dir.file("fishfinder.csv")) << "Latitude,Longitude,Depth,Temperature,Time\n"
                                                  "60.1,30.1,4.5,12.5,10:00\n";
    std::ofstream(dir.file("notes.csv")) << "Nothing here\nat all\n";
    // Split on commas, "60,1;30,1;4.5;T" gives three fields, "60", "1;30" and "1;4.5;T". That is
    // why the expected message reports 3.
    std::ofstream(dir.file("commas.csv")) << "60,1;30,1;4.5;T\n";
    std::filesystem::create_directories(dir.file("empty"));
    const struct {
      std::string path;
      std::string message;
    } cases[] = {
        {dir.file("fishfinder.csv"), "No soundings found in " + dir.file("fishfinder.csv") +
                                         ": lines must have 4 fields (latitude, longitude, depth, track name); its "
                                         "lines have 5"},
        {dir.file("notes.csv"), "No soundings found in " + dir.file("notes.csv") +
                                    ": no line holds a number with \".\" as decimal separator"},
        {dir.file("commas.csv"), "No soundings found in " + dir.file("commas.csv") +
                                     ": lines must have 4 fields (latitude, longitude, depth, track name); its lines "
                                     "have 3"},
    };
    for (const auto& c : cases) {
      // Errors are cleared for each case so that each case's message is compared alone.
      w.dialogs->Errors.clear();
      w.dialogs->OpenAnswers.push_back(c.path);
      w.Find<QPushButton>("Button1")->click();
      QCOMPARE(w.dialogs->Errors, std::vector<std::string>{c.message});
      QCOMPARE(w->windowTitle(), QStringLiteral("Build 28"));
      // After a failed load the window still holds no data and keeps its plain caption.
      QVERIFY(!w->ScanData().FHasData);
    }
    w.dialogs->Errors.clear();
    // An empty folder fails through the same message, with a trailing slash after the folder name.
    w->LoadPaths({QString::fromStdString(dir.file("empty"))});
    QCOMPARE(w.dialogs->Errors, std::vector<std::string>{"No soundings found in " + dir.file("empty") +
                                                         "/: the folder holds neither .acu files nor logs of a "
                                                         "known format"});
    QCOMPARE(w->windowTitle(), QStringLiteral("Build 28"));
    QVERIFY(!w->ScanData().FHasData);
  }

  // The status line counts the soundings loaded, in view and selected, the
  // last removal, and says when reliability is computed.
  void TheStatusLineCountsTheSoundings() {
    TTestWindow w;
    TTempDir dir;
    // No header line. The third sounding is slightly north so that it differs from the first in
    // both coordinates.
    std::ofstream(dir.file("three.csv")) << "0,0.5,3.0,a\n0,0.5009,4.0,a\n0.0001,0.6,5.0,a\n";
    w->LoadPaths({QString::fromStdString(dir.file("three.csv"))});
    auto* status = w.Find<QLabel>("StatusLabel");
    QVERIFY(status->text().startsWith(QStringLiteral("Точек: 3    на карте: ")));
    TScanTrackData& data = w->ScanData();
    ViewWithExactPixels(data);  // the third sounding lies 11060 pixels to the right
    // The first and third soundings are selected. The third is off the map but still counted as
    // selected.
    data.FTrackRecs.FItems[0].Selected = data.FTrackRecs.FItems[2].Selected = true;
    w->RedrawPicture();
    QCOMPARE(status->text(), QStringLiteral("Точек: 3    на карте: 2    выделено: 2"));
    // Button7 computes reliability, which the status line then reports.
    w.Find<QPushButton>("Button7")->click();
    QCOMPARE(status->text(), QStringLiteral("Точек: 3    на карте: 2    выделено: 2    надёжность рассчитана"));
    // Button9 removes the two selected soundings. One remains, none is selected, and the removal
    // count is 2.
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(status->text(), QStringLiteral("Точек: 1    на карте: 1    выделено: 0    удалено: 2    надёжность рассчитана"));
  }

  // "Очистить данные" starts a new survey once the user agrees; the next
  // load is then alone on the map.
  void ClearingTheSurveyAsksFirst() {
    TTestWindow w;
    TTempDir dir;
    w.Find<QPushButton>("ClearDataButton")->click();  // nothing held: no question
    QVERIFY(w.dialogs->Questions.empty() && w.dialogs->SaveChangesQuestions.empty());
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300))});
    TScanTrackData& data = w->ScanData();
    // Unsaved soundings: saved, or let go, first.
    using TAnswer = TMainFormDialogs::TSaveAnswer;
    // Answers are used in order: Cancel keeps the soundings, then Discard clears them.
    w.dialogs->SaveChangesAnswers = {TAnswer::Cancel, TAnswer::Discard};
    w.Find<QPushButton>("ClearDataButton")->click();
    QCOMPARE(data.FTrackRecs.FCount, 300);
    w.Find<QPushButton>("ClearDataButton")->click();
    QCOMPARE(w.dialogs->SaveChangesQuestions.size(), size_t(2));
    QVERIFY(w.dialogs->Questions.empty());
    QCOMPARE(data.FTrackRecs.FCount, 0);
    QCOMPARE(data.FTracks.FCount, 0);
    QVERIFY(!data.FHasData && !data.FModel->FHasData);
    QCOMPARE(w->windowTitle(), QStringLiteral("Build 28"));
    QCOMPARE(w.Find<QLabel>("StatusLabel")->text(), QStringLiteral("Точек: 0    на карте: 0    выделено: 0"));
    // Saved soundings go on a yes.
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 200, "next.csv"))});
    QCOMPARE(data.FTrackRecs.FCount, 200);
    w.dialogs->SaveAnswers = {dir.file("next")};
    w.Find<QPushButton>("SaveProjectButton")->click();
    QVERIFY(!w->Modified());
    // Once the project is saved there is no unsaved-changes question. A plain confirmation is
    // asked instead: the first is refused, the second accepted.
    w.dialogs->ConfirmAnswers = {false, true};
    w.Find<QPushButton>("ClearDataButton")->click();
    QCOMPARE(data.FTrackRecs.FCount, 200);
    w.Find<QPushButton>("ClearDataButton")->click();
    // Two confirmations were asked. The unsaved-changes count stays at the two from before.
    QCOMPARE(w.dialogs->Questions.size(), size_t(2));
    QCOMPARE(data.FTrackRecs.FCount, 0);
    QCOMPARE(w.dialogs->SaveChangesQuestions.size(), size_t(2));
    QVERIFY(w.dialogs->Errors.empty());
  }

  // The legend over the map names what the colours mean and their limits; it
  // is no part of the raster, so the saved map never holds it.
  void TheLegendExplainsTheColoursOutsideTheRaster() {
    TTestWindow w;
    TTempDir dir;
    auto* legend = w.Find<TColorLegend>("");
    QVERIFY(!legend->isVisible());
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    QVERIFY(legend->isVisible());
    // The same numbers as the colour fields.
    QCOMPARE(legend->Title(), QStringLiteral("Глубина, м"));
    QCOMPARE(legend->Low(), w.Find<QLineEdit>("MinDeptEdit")->text());
    QCOMPARE(legend->High(), w.Find<QLineEdit>("MaxDeptEdit")->text());
    w.Find<QPushButton>("ComputeModelButton")->click();
    // Row 2 is the difference mode. FitColorsButton then sets the limits, and the legend takes
    // them.
    w.Find<QListWidget>("DrawModelModeList")->setCurrentRow(2);
    w.Find<QPushButton>("FitColorsButton")->click();
    QCOMPARE(legend->Title(), QStringLiteral("Разность, м"));
    QCOMPARE(legend->Low(), w.Find<QLineEdit>("MinDeptEdit")->text());
    QCOMPARE(legend->High(), w.Find<QLineEdit>("MaxDeptEdit")->text());
    // The shown picture (what "Сохранить рисунок" saves) is the raster's, under the legend too.
    auto* image = w.Find<TRasterImage>("Image1");
    const QPoint under = legend->geometry().center();
    QVERIFY(image->rect().contains(legend->geometry()));
    // The alpha byte is masked off, and the bitmap is indexed by row and then column. The pixel
    // under the legend must be the raster's.
    QCOMPARE(image->ShownPicture().pixel(under) & 0xFFFFFFu, w->ScanData().FBitmap->fRows[size_t(under.y())][under.x()]);
    w.Find<QCheckBox>("ColorByReliabilityCheck")->click();
    QVERIFY(legend->isHidden());
  }

  // The file and folder dialogs open where the user last chose a file or a
  // folder, in this run or an earlier one (the settings live in a test folder).
  void TheDialogsOpenWhereTheUserLastWas() {
    TTempDir settings, data;
    // Settings are redirected to a temporary folder so that the folders remembered here stay
    // within the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path().string()));
    std::filesystem::create_directories(data.path() / "survey");
    const std::string csv = WriteGeneratedCsv(data, 10, "survey/a.csv");
    QWidget parent;
    QString openedIn;
    // The callback waits for the modal file dialog and records the folder it opened in. With an
    // empty name it rejects the dialog; otherwise it selects the file and accepts.
    const auto answer = [&](const std::string& file) {
      QTimer::singleShot(0, [&, file] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        openedIn = dialog->directory().absolutePath();
        if (file.empty()) return dialog->reject();
        dialog->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(dialog, "accept");
      });
    };
    answer(csv);
    QCOMPARE(MakeStandardDialogs()->OpenFileName(parent, QStringLiteral("*.csv files (*.csv)")), csv);
    answer("");
    // The save dialog opens in the folder of the file just opened.
    QCOMPARE(MakeStandardDialogs()->SaveFileName(parent, QStringLiteral("JPG files (*.jpg)")), std::string());
    QCOMPARE(openedIn, QString::fromStdString((data.path() / "survey").string()));
    std::string startedAt, dir;
    // The folder chooser starts in the survey folder. The test switches it to the data root and
    // confirms with SpeedButton1.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(ChooseDirForm()->isVisible());
      startedAt = ChooseDirForm()->CurrentDir();
      ChooseDirForm()->SetDir(data.path().string());
      ChooseDirForm()->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
    });
    QVERIFY(MakeStandardDialogs()->GetDir(parent, dir));
    QCOMPARE(startedAt, (data.path() / "survey").string());
    answer("");
    MakeStandardDialogs()->OpenFileName(parent, QStringLiteral("*.acu files (*.acu)"));
    // The next file dialog opens where the folder was last chosen, because the latest choice wins,
    // whether it was a file or a folder.
    QCOMPARE(openedIn, QString::fromStdString(data.path().string()));
  }

  void CtrlClicksZoomAroundTheClickedPoint() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 400))});
    auto* image = w.Find<TRasterImage>("Image1");
    TStandardCoordRecountRec& view = w->ScanData().FCoordToPixelsRecount.CoordRec;
    const TStandardCoordRecountRec start = view;
    const QPoint centre(w->ImageWidth() / 2, w->ImageHeight() / 2);
    // The zoom keeps the plane point at the raster's exact middle.
    const auto middle = [&] { return QPointF((w->ImageWidth() / 2.0 - view.XAdd) / view.XYK, (w->ImageHeight() / 2.0 - view.YAdd) / view.XYK); };
    const QPointF before = middle();
    QTest::mouseClick(image, Qt::LeftButton, {}, centre);
    QCOMPARE(view.XYK, start.XYK);  // no Ctrl: nothing
    QTest::mouseClick(image, Qt::LeftButton, Qt::ControlModifier, centre);
    // Ctrl with the left button doubles the scale. Ctrl with the right button halves it back.
    QCOMPARE(view.XYK, 2 * start.XYK);
    QVERIFY((middle() - before).manhattanLength() < 1e-6);
    QTest::mouseClick(image, Qt::RightButton, Qt::ControlModifier, centre);
    QCOMPARE(view.XYK, start.XYK);
    // The wheel keeps the point under the pointer.
    const QPoint at(centre.x() / 2, centre.y() / 3);
    double cx = 0, cy = 0, x = 0, y = 0;
    view.ReoountPixelxToCoords(at.x(), at.y(), cx, cy);
    // A delta of 120 is one wheel notch. It zooms by 1.25 and keeps the plane point under `at`
    // where it was.
    QWheelEvent wheel(QPointF(at), image->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(image, &wheel);
    QCOMPARE(view.XYK, 1.25 * start.XYK);
    view.ReoountPixelxToCoords(at.x(), at.y(), x, y);
    QVERIFY(std::abs(x - cx) < 1e-6 && std::abs(y - cy) < 1e-6);
  }

  void RectanglesSelectStrictlyInsideWhicheverWayDragged() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteEquatorCsv(dir))});
    TScanTrackData& data = w->ScanData();
    auto* image = w.Find<TRasterImage>("Image1");
    auto* action = w.Find<QComboBox>("LeftClickActionCombo");
    ViewWithExactPixels(data);
    action->setCurrentIndex(3);
    // The drag runs from (300, 100) to (100, 0). The first sounding lies on its edge at (100, 50)
    // and stays out. The second, near x 199.5, is inside. The third is off the map.
    Drag(image, Qt::LeftButton, QPoint(300, 100), QPoint(100, 0));
    QCOMPARE(Selection(data), (std::vector<bool>{false, true, false}));  // the first lies on the edge
    QCOMPARE(action->currentIndex(), 3);  // the action stays for the next rectangle
    data.FTrackRecs.FItems[1].Selected = false;
    // The same rectangle dragged the other way selects the same sounding.
    Drag(image, Qt::LeftButton, QPoint(100, 0), QPoint(300, 100));
    QCOMPARE(Selection(data), (std::vector<bool>{false, true, false}));
    // Action 4 takes the whole track; the selection only grows.
    action->setCurrentIndex(4);
    // All three soundings share track "a", so taking whole tracks selects all of them.
    Drag(image, Qt::RightButton, QPoint(100, 0), QPoint(300, 100));
    QCOMPARE(Selection(data), (std::vector<bool>{true, true, true}));
    // Both drag flags are cleared when the drag ends.
    QVERIFY(!w->FImageMouseScrolling && !w->FRegionChoosing);
  }

  void AReleaseEndsTheDragEvenWhenItsRedrawFails() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    w.Find<QPushButton>("ComputeModelButton")->click();
    auto* image = w.Find<TRasterImage>("Image1");
    auto* action = w.Find<QComboBox>("LeftClickActionCombo");
    action->setCurrentIndex(3);
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 10));
    // Isobaths far too dense for this surface: the release's redraw fails.
    w->ScanData().FOptions.DrawIsobaths = true;
    w->ScanData().FOptions.IsobathStep = 0.0001;
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(60, 40));
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QVERIFY(!w->FRegionChoosing && !w->FImageMouseScrolling);
    QCOMPARE(action->currentIndex(), 3);
    // The release still records its position as the last point.
    QCOMPARE(QPoint(w->FLastX, w->FLastY), QPoint(60, 40));
  }

  void PickingAndClearingTheCurrentSounding() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteEquatorCsv(dir))});
    TScanTrackData& data = w->ScanData();
    auto* image = w.Find<TRasterImage>("Image1");
    ViewWithExactPixels(data);
    w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(1);
    // Pixel (198, 50) is nearest the second sounding, which lies near x 199.5 on row 50.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(198, 50));
    QCOMPARE(data.FSelectedTrackRec, 1);
    // Longitude is shown to six decimals. The depth is shown as "4".
    QCOMPARE(w.Find<QLineEdit>("LongOutEdit")->text(), QStringLiteral("0.500900"));
    QCOMPARE(w.Find<QLineEdit>("DepOutEdit")->text(), QStringLiteral("4"));
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(data.FSelectedTrackRec, -1);
    QCOMPARE(w.Find<QLineEdit>("LongOutEdit")->text(), QStringLiteral("0.500900"));  // the fields keep their texts
    // Without a surface the model depth under the pointer is empty.
    w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(2);
    // With no surface, the model depth field is left empty.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(198, 50));
    QCOMPARE(w.Find<QLineEdit>("DepOutEdit")->text(), QString());
  }

  void RightDragPansTheMap() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteEquatorCsv(dir))});
    const TStandardCoordRecountRec& view = w->ScanData().FCoordToPixelsRecount.CoordRec;
    const double xadd = view.XAdd, yadd = view.YAdd;
    Drag(w.Find<TRasterImage>("Image1"), Qt::RightButton, QPoint(40, 40), QPoint(70, 20));
    // The offsets move by the pointer's motion: +30 in x and -20 in y.
    QCOMPARE(view.XAdd, xadd + 30);
    QCOMPARE(view.YAdd, yadd - 20);
  }

  void TableShowsTheFirstThousandSoundingsInView() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 1500))});
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 1500);
    w.Find<QTabWidget>("BigPageControl")->setCurrentIndex(1);
    const TOriginGrid* grid = w.Find<TOriginGrid>("OriginGrid1");
    // One header row plus 1000 soundings, although 1500 are loaded. `Cell` takes the column first,
    // then the row.
    QCOMPARE(grid->RowCount(), 1001);
    QCOMPARE(grid->Cell(0, 1), QStringLiteral("2"));
    QCOMPARE(grid->Cell(0, 1000), QStringLiteral("1001"));
    // Soundings on the right or bottom edge of the best fit fall just outside.
    const TScanTrackData& data = w->ScanData();
    int32_t first = 0;
    // Finds the first sounding whose pixel lies in [0, width) × [0, height), the same test the
    // table uses.
    for (;; ++first) {
      const TBasicTrackRec r = data.GetBasTrackRec(first);
      const TMyPoint p = data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(r.x, r.y);
      if (p.x >= 0 && p.x < w->ImageWidth() && p.y >= 0 && p.y < w->ImageHeight()) break;
    }
    QCOMPARE(grid->Cell(1, 1), QString::number(first));
    QCOMPARE(grid->Cell(4, 1), QString::fromStdString(FloatToStr(data.FTrackRecs.FItems[first].Depthm)));
    // Only what the map shows: hidden unselected soundings stay out.
    w->ScanData().FTrackRecs.FItems[first + 3].Selected = true;
    // Mode 2 hides unselected soundings, so only the one selected sounding in view remains under
    // the header.
    w.Find<QComboBox>("SelectionVisualizatModeCombo")->setCurrentIndex(2);
    w->UpdateOptions();
    w->ShowCurTrackRecsInTable();
    QCOMPARE(grid->RowCount(), 2);
    QCOMPARE(grid->Cell(1, 1), QString::number(first + 3));
  }

  void SavesTheMapAndTheDataUnderTheirExtensions() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300, "in.csv"))});
    // The two saves take these names in order. "map" gains .jpg, and "data.txt" is saved as
    // data.csv.
    w.dialogs->SaveAnswers = {dir.file("map"), dir.file("data.txt")};
    w.Find<QPushButton>("Button3")->click();
    QCOMPARE(w.dialogs->Filters.back(), QStringLiteral("JPG files (*.jpg)"));
    // The JPEG's decoded size equals the raster's.
    QCOMPARE(DecodedJpegSize(dir.file("map.jpg")), QSize(w->ImageWidth(), w->ImageHeight()));
    w.Find<QAction>("Savetocsvfile1")->trigger();
    QCOMPARE(w.dialogs->Filters.back(), QStringLiteral("csv files (*.csv)"));
    QVERIFY(std::filesystem::exists(dir.file("data.csv")));
    w.dialogs->DirAnswers.push_back(dir.file("copies/"));
    w.Find<QAction>("Savecopyacustoafolder1")->trigger();  // tracks of a .csv have no files to copy
    QVERIFY(w.dialogs->Errors.empty());
    // Tracks read from a .csv have no files of their own. The message reports 0 copied and the 4
    // tracks without a file.
    QCOMPARE(w.dialogs->Messages.back(), QStringLiteral("Скопировано файлов: 0\nтреков без своего файла: 4"));
  }

  void SelectionCommands() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 200))});
    TScanTrackData& data = w->ScanData();
    for (int32_t i = 0; i < data.FTrackRecs.FCount; i += 3) data.FTrackRecs.FItems[i].Selected = true;
    const std::vector<bool> start = Selection(data);
    // Button8 inverts the selection, so pressing it twice restores the starting selection.
    w.Find<QPushButton>("Button8")->click();
    QVERIFY(Selection(data) != start);
    w.Find<QPushButton>("Button8")->click();
    QCOMPARE(Selection(data), start);
    // Unchecking the reliability box clears every selection, whatever made it.
    auto* cut = w.Find<QCheckBox>("CutUnrelPoints");
    // `setChecked` sets the box without a click. The click then unchecks it, which clears every
    // selection.
    cut->setChecked(true);
    cut->click();
    QCOMPARE(Selection(data), std::vector<bool>(size_t(data.FTrackRecs.FCount), false));
    // The value interval, both ends included, on the depths.
    w.Find<QLineEdit>("MinDepthSelectEdit")->setText(QString::fromStdString(FloatToStr(data.FTrackRecs.FItems[5].Depthm)));
    w.Find<QLineEdit>("MaxDepthSelectEdit")->setText(QString::fromStdString(FloatToStr(data.FTrackRecs.FItems[5].Depthm)));
    w.Find<QPushButton>("SelectIntervalButton")->click();
    QVERIFY(data.FTrackRecs.FItems[5].Selected);
    w.Find<QPushButton>("Button13")->click();
    QCOMPARE(Selection(data), std::vector<bool>(size_t(data.FTrackRecs.FCount), true));
    w.Find<QPushButton>("UnselectAllButton")->click();
    QCOMPARE(Selection(data), std::vector<bool>(size_t(data.FTrackRecs.FCount), false));
  }

  void RemovalAfterAFitKeepsTheDifferencesAndTheView() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("40"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    w.Find<QPushButton>("ComputeModelButton")->click();
    w.Find<QListWidget>("DrawModelModeList")->setCurrentRow(2);
    TScanTrackData& data = w->ScanData();
    std::vector<double> kept;
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
      data.FTrackRecs.FItems[i].Selected = i < data.FTrackRecs.FCount / 2;
      TBasicTrackRec rec{};
      // Each kept sounding's model depth is recorded, or -999 when it has none, in order.
      if (!data.FTrackRecs.FItems[i].Selected) kept.push_back(data.GetBasTrackRecWithModel(i, rec) ? rec.Depthm : -999);
    }
    const double xadd = data.FCoordToPixelsRecount.CoordRec.XAdd;
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(data.FTrackRecs.FCount, int32_t(kept.size()));
    // The removal leaves the view's offset unchanged.
    QCOMPARE(data.FCoordToPixelsRecount.CoordRec.XAdd, xadd);
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
      TBasicTrackRec rec{};
      // Each remaining sounding has the same model depth, or none, as before the removal.
      QCOMPARE(data.GetBasTrackRecWithModel(i, rec) ? rec.Depthm : -999, kept[size_t(i)]);
    }
  }

  void IsobathsOnTheMapAndInFiles() {
    TTestWindow w;
    TTempDir dir;
    w.dialogs->SaveAnswers = {dir.file("early")};
    w.Find<QAction>("SaveGeoTiffAction")->trigger();  // no surface yet
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QVERIFY(!std::filesystem::exists(dir.file("early.tif")));

    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    w.Find<QCheckBox>("IsobathsCheck")->click();
    TScanTrackData& data = w->ScanData();
    bool drawnDuringFit = true;
    // The timer fires inside the fit's event processing and reads the option while the fit runs.
    QTimer::singleShot(0, w.form.get(), [&] { drawnDuringFit = data.FOptions.DrawIsobaths; });
    w.Find<QPushButton>("ComputeModelButton")->click();
    QVERIFY(!drawnDuringFit);  // the changing surface is drawn without them
    QVERIFY(data.FOptions.DrawIsobaths);
    const int computed = data.FIsobaths.ComputeCount();
    QVERIFY(computed > 0);
    // A pan redraws them without computing them again.
    data.FCoordToPixelsRecount.CoordRec.ShiftXYAdd(5, 5);
    w->RedrawPicture();
    QCOMPARE(data.FIsobaths.ComputeCount(), computed);

    w.Find<QLineEdit>("IsobathStepEdit")->setText(QStringLiteral("0"));
    // Off, then on: turning them on with a step of 0 gives the single new error.
    w.Find<QCheckBox>("IsobathsCheck")->click();
    w.Find<QCheckBox>("IsobathsCheck")->click();
    QCOMPARE(w.dialogs->Errors.size(), size_t(2));  // the interval must be positive
    // An interval that gives too many lines says so once and switches them off.
    w.Find<QLineEdit>("IsobathStepEdit")->setText(QStringLiteral("0.0001"));
    // Unchecked without a click, so the click below turns the lines on with the too-small step.
    w.Find<QCheckBox>("IsobathsCheck")->setChecked(false);
    w.Find<QCheckBox>("IsobathsCheck")->click();
    QCOMPARE(w.dialogs->Errors.size(), size_t(3));
    QVERIFY(!w.Find<QCheckBox>("IsobathsCheck")->isChecked());
    // The lines were switched off, so a redraw raises no new error.
    w->RedrawPicture();
    QCOMPARE(w.dialogs->Errors.size(), size_t(3));
    w.Find<QLineEdit>("IsobathStepEdit")->setText(QStringLiteral("2"));
    // The two exports take these names in order and gain .tif and .gpkg.
    w.dialogs->SaveAnswers = {dir.file("depth"), dir.file("lines")};
    w.Find<QAction>("SaveGeoTiffAction")->trigger();
    w.Find<QAction>("SaveIsobathsAction")->trigger();
    QCOMPARE(w.dialogs->Errors.size(), size_t(3));
    QVERIFY(std::filesystem::file_size(dir.file("depth.tif")) > 0);
    QVERIFY(std::filesystem::file_size(dir.file("lines.gpkg")) > 0);
  }

  void DuringAFitNothingCanStartAnotherAndStopEndsIt() {
    TTestWindow w;
    UseTheDescent(w);
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 3000))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("2"));
    bool checked = false;
    QTimer::singleShot(300, w.form.get(), [&] {
      checked = true;
      QVERIFY(w->Busy());
      for (const char* name : {"StopComputingButton", "OutliersStopButton", "TracksStopButton"})
        QVERIFY2(w.Find<QPushButton>(name)->isEnabled(), name);
      // Nor may the soundings or the selection change under the fit.
      for (const char* name : {"ComputeModelButton", "Button15", "Button5", "Button1", "Button6", "UndoButton",
                               "RedoButton", "FindOutliersButton", "AutoCleanButton", "ApplyCorrectionsButton",
                               "ResetCorrectionsButton", "LoadWaterLevelButton", "EstimateOffsetsButton", "Button13",
                               "UnselectAllButton", "Button8", "SelectIntervalButton", "CutUnrelPoints", "Button9",
                               "TracksTable", "ImportLogsButton", "ShorelineButton", "PrintMapButton",
                               "LakeStatsButton"})
        QVERIFY2(!w.Find<QWidget>(name)->isEnabled(), name);
      w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(3);
      // A drag over nearly the whole raster must not select anything while the fit runs.
      Drag(w.Find<TRasterImage>("Image1"), Qt::LeftButton, QPoint(1, 1), QPoint(w->ImageWidth() - 2, w->ImageHeight() - 2));
      QCOMPARE(Selection(w->ScanData()), std::vector<bool>(3000, false));
      w.Find<QPushButton>("StopComputingButton")->click();
    });
    QElapsedTimer timer;
    timer.start();
    w.Find<QPushButton>("ComputeModelButton")->click();
    QVERIFY(checked);
    QVERIFY(w->FStopped);
    // The stop must end the fit well before a full fit could finish.
    QVERIFY(timer.elapsed() < 5000);  // a 2 m fit of this survey runs for minutes
    for (const char* name : {"ComputeModelButton", "Button1", "Button6", "UndoButton", "Button13", "ImportLogsButton"})
      QVERIFY2(w.Find<QPushButton>(name)->isEnabled(), name);
    for (const char* name : {"StopComputingButton", "OutliersStopButton", "RedoButton"})
      QVERIFY2(!w.Find<QPushButton>(name)->isEnabled(), name);
    // The elapsed time is shown as a number followed by "s" or "min".
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9.]+ (s|min)$")).match(w.Find<QLabel>("TimePastLabel")->text()).hasMatch());
    // After the fit, the draw mode is row 1, the model.
    QCOMPARE(w.Find<QListWidget>("DrawModelModeList")->currentRow(), 1);
  }

  void ClosingDuringAFitStopsItThenCloses() {
    TTestWindow w;
    UseTheDescent(w);
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 3000))});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("2"));
    // `close` returns false while the fit runs. It stops the fit instead, and the window closes
    // once the fit has ended.
    QTimer::singleShot(300, w.form.get(), [&] { QVERIFY(!w->close()); });
    w.Find<QPushButton>("ComputeModelButton")->click();
    QVERIFY(w->FStopped);
    QVERIFY(w->ScanData().FModel->FHasData);  // the survey and its surface are whole
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 3000);
    // `QTRY` waits for the window to hide after the fit ends.
    QTRY_VERIFY(!w->isVisible());
  }
};

LOTVANE_GUI_TEST_MAIN(MainFormTest)
#include "MainForm_test.moc"

/*
 * Drives the main window through TTestWindow to check the lake commands: the print-map dialog, the
 * lake statistics dialog, which surface nodes are shown, the shoreline as extra soundings, and the
 * locking of these commands during a fit. Modal dialogs are answered through `w.dialogs`:
 * `OnDialog` gets each dialog and returns whether it is accepted, `SaveAnswers` and `OpenAnswers`
 * are taken in order, and `Errors` collects every message shown. Most tests compare what the
 * window shows with the same non-GUI function run on the same data: `ComputeLakeFigures`,
 * `RunBatch` or `AppendShorelineAsSoundings`. Two helpers write a rectangular GeoJSON shoreline
 * around the soundings and compare lake figures field by field.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "BatchRun_u.h"
#include "GisExport_u.h"
#include "GuiTestSupport.h"
#include "History_u.h"
#include "LakeCurves_u.h"
#include "LakeFigures_u.h"
#include "LakeStatsDialog_u.h"
#include "Lotvane_u.h"
#include "PrintMapDialog_u.h"
#include "RasterImage_u.h"
#include "Shoreline_u.h"
#include "SurfaceNodes.h"

namespace {

// A GeoJSON rectangle around the survey's soundings, `margin` degrees out.
std::string WriteShorelineAround(const TScanTrackData& data, const TTempDir& dir, double margin) {
  // The box starts inverted, so the first sounding sets all four sides. With no soundings it stays
  // inverted: west 1e9 - margin lies east of east.
  double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
    west = std::min(west, r.Longitudegrx);
    east = std::max(east, r.Longitudegrx);
    south = std::min(south, r.Latitudegry);
    north = std::max(north, r.Latitudegry);
  }
  // Each side moves out by `margin`. With 0.0005 the box grows by 0.001 degrees in each direction.
  west -= margin, east += margin, south -= margin, north += margin;
  // GeoJSON puts longitude before latitude. Nine decimals keep the margin's size exact in the
  // text.
  const auto corner = [](double lon, double lat) { return "[" + FormatFixed(lon, 9) + "," + FormatFixed(lat, 9) + "]"; };
  const std::string file = dir.file("shore.geojson");
  // The ring ends on its first corner, (west, south), as GeoJSON rings must. The temporary stream
  // closes at the end of the statement, so the file is complete before its name is returned.
  std::ofstream(file) << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},)"
                      << R"( "geometry": {"type": "Polygon", "coordinates": [[)" << corner(west, south) << ","
                      << corner(east, south) << "," << corner(east, north) << "," << corner(west, north) << ","
                      << corner(west, south) << "]]}}]}";
  return file;
}

// Doubles are compared with ==, not a tolerance: both sides come from the same computation on the
// same data, so any difference, even in the last bit, or a different level count means different
// figures.
bool SameFigures(const TLakeFigures& a, const TLakeFigures& b) {
  if (a.ByShoreline != b.ByShoreline || a.Step != b.Step || a.Area != b.Area || a.Volume != b.Volume ||
      a.MaxDepth != b.MaxDepth || a.MaxDepthLatitude != b.MaxDepthLatitude || a.Levels.size() != b.Levels.size())
    return false;
  for (size_t i = 0; i < a.Levels.size(); ++i)
    if (a.Levels[i].Depth != b.Levels[i].Depth || a.Levels[i].Area != b.Levels[i].Area ||
        a.Levels[i].Volume != b.Levels[i].Volume)
      return false;
  return true;
}

// The dialog's figures, table and curves are the surface's at its step; a
// bad step leaves them as they were; the table and curves are saved.
void UseTheStatsDialog(TLakeStatsDialog& stats, const TScanTrackData& data, const TTempDir& dir,
                       const TAnsweringDialogs& dialogs) {
  QDialog& dialog = stats;
    // The dialog opens at step 1 without a shoreline (nullptr), so the figures it shows must equal
    // this computation.
    const TLakeFigures expected = ComputeLakeFigures(data, 1, nullptr);
    QVERIFY(expected.Area > 0 && expected.Levels.size() > 2);
    QVERIFY(SameFigures(stats.Figures(), expected));
    // Only the formatted number is looked for inside the label: the area to 0 decimals and the
    // depth to 2. Any text or unit around it does not matter.
    QVERIFY(Child<QLabel>(dialog, "AreaLabel")->text().contains(QString::fromStdString(FormatFixed(expected.Area, 0))));
    QVERIFY(Child<QLabel>(dialog, "MaxDepthLabel")->text().contains(QString::fromStdString(FormatFixed(expected.MaxDepth, 2))));
    // The table model is read once. The later checks on the same pointer show that a recompute
    // refills this model rather than replacing it.
    QAbstractItemModel* table = Child<QTableView>(dialog, "LevelsTable")->model();
    QCOMPARE(table->rowCount(), int(expected.Levels.size()));
    // Row 1, column 3 holds that level's volume rounded to whole units.
    QCOMPARE(table->index(1, 3).data().toString(), QString::fromStdString(FormatFixed(expected.Levels[1].Volume, 0)));
    // The curves as the page unit draws them, whole.
  const QImage shown = Child<QLabel>(dialog, "CurvesLabel")->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  TBitmap32 curves;
  curves.SetSize(shown.width(), shown.height());
  RenderLakeCurves(stats.Figures(), curves, 4);
  QVERIFY(shown.width() > 100);
  QVERIFY(shown == RasterAsImage(curves));

    // A valid step of 0.5 replaces the figures with those computed at 0.5, and the table's row
    // count follows the new number of levels.
    Child<QLineEdit>(dialog, "StepEdit")->setText(QStringLiteral("0.5"));
    Child<QPushButton>(dialog, "RecomputeButton")->click();
    QVERIFY(SameFigures(stats.Figures(), ComputeLakeFigures(data, 0.5, nullptr)));
    QCOMPARE(table->rowCount(), int(stats.Figures().Levels.size()));
    // "0" and "x" are each refused on recompute, and each refusal adds one error.
    for (const char* bad : {"0", "x"}) {
      Child<QLineEdit>(dialog, "StepEdit")->setText(QString::fromLatin1(bad));
      Child<QPushButton>(dialog, "RecomputeButton")->click();
    }
    // Three errors: the calling test's earlier "No surface" error plus one for each bad step.
    QCOMPARE(dialogs.Errors.size(), size_t(3));
    QCOMPARE(stats.Figures().Step, 0.5);  // kept from the last good step

    // Both saves take their names from the test's `SaveAnswers`. The name "table" has no extension
    // and becomes table.csv, which must equal `LakeFiguresCsv` byte for byte.
    Child<QPushButton>(dialog, "SaveTableButton")->click();
    Child<QPushButton>(dialog, "SaveCurvesButton")->click();
    QCOMPARE(ReadFileBytes(dir.file("table.csv")), LakeFiguresCsv(stats.Figures()));
    QVERIFY(ReadFileBytes(dir.file("curves.svg")).find("<svg") != std::string::npos);
}

}  // namespace

class LakeWindowTest : public QObject {
  Q_OBJECT
private slots:
  // Checks the settings the dialog starts with, then which page sizes and DPI values `Settings()`
  // accepts or refuses.
  void ThePrintDialogGivesThePageItShows() {
    TPrintMapSettings start;
    start.Title = "Озеро";
    TPrintMapDialog standard(nullptr, start);
    // The default settings choose A4 from the list. A standard paper locks the width field, and
    // the DPI field starts at 150.
    QCOMPARE(Child<QComboBox>(standard, "PaperCombo")->currentText(), QStringLiteral("A4"));
    QVERIFY(!Child<QLineEdit>(standard, "PaperWidthEdit")->isEnabled());
    QCOMPARE(Child<QLineEdit>(standard, "DpiEdit")->text(), QStringLiteral("150"));
    QCOMPARE(Child<QLineEdit>(standard, "TitleEdit")->text(), QStringLiteral("Озеро"));
    TPrintMapSettings own = start;
    own.PaperWidth = 300;
    own.PaperHeight = 400;
    own.Landscape = true;
    // A width and height that match no standard paper select entry 2, the custom size, and unlock
    // the size fields.
    TPrintMapDialog custom(nullptr, own);
    QCOMPARE(Child<QComboBox>(custom, "PaperCombo")->currentIndex(), 2);
    QVERIFY(Child<QLineEdit>(custom, "PaperWidthEdit")->isEnabled());
    QVERIFY(Child<QCheckBox>(custom, "LandscapeCheck")->isChecked());

    // `paper` is the list index, with 2 being the custom size. `width` and `height` are typed only
    // for that size. `valid` says whether `Settings()` must succeed.
    struct Case {
      int paper;
      const char *width, *height;
      bool landscape;
      const char* dpi;
      bool valid;
      double expectedWidth, expectedHeight;
    };
    // Standard papers ignore the typed sizes and keep portrait measures even when Landscape is
    // set: paper 1 with landscape on still gives 297 x 420. Surrounding spaces in the DPI are
    // accepted. An empty or zero custom side, a non-numeric DPI, and a DPI of 20 each throw.
    const Case cases[] = {
        {0, "1", "1", false, "150", true, 210, 297},  // a standard paper's fields follow it
        {1, "", "", true, " 300 ", true, 297, 420},
        {2, "300", "400.5", false, "72", true, 300, 400.5},
        {2, "300", "", false, "150", false, 0, 0},
        {2, "0", "400", false, "150", false, 0, 0},
        {0, "", "", false, "abc", false, 0, 0},
        {0, "", "", false, "20", false, 0, 0},  // below any page's resolution
    };
    for (const Case& c : cases) {
      // Each case gets a fresh dialog, so no choice carries over from the previous case.
      TPrintMapDialog dialog(nullptr, start);
      Child<QComboBox>(dialog, "PaperCombo")->setCurrentIndex(c.paper);
      if (c.paper == 2) {
        Child<QLineEdit>(dialog, "PaperWidthEdit")->setText(QString::fromUtf8(c.width));
        Child<QLineEdit>(dialog, "PaperHeightEdit")->setText(QString::fromUtf8(c.height));
      }
      Child<QCheckBox>(dialog, "LandscapeCheck")->setChecked(c.landscape);
      Child<QLineEdit>(dialog, "DpiEdit")->setText(QString::fromUtf8(c.dpi));
      // The label names the case in failure messages, for example "2 300x400.5 72".
      const QByteArray label = QByteArray::number(c.paper) + " " + c.width + "x" + c.height + " " + c.dpi;
      if (!c.valid) {
        // A refused entry must throw EBaseError from `Settings()` itself. There is nothing further
        // to check for that case.
        QVERIFY_THROWS_EXCEPTION(EBaseError, dialog.Settings());
        continue;
      }
      const TPrintMapSettings s = dialog.Settings();
      QVERIFY2(s.PaperWidth == c.expectedWidth && s.PaperHeight == c.expectedHeight, label);
      QVERIFY2(s.Landscape == c.landscape, label);
      // The expected DPI is the typed text trimmed and read as an integer, so " 300 " gives 300.
      QCOMPARE(s.Dpi, StrToInt(QByteArray(c.dpi).trimmed().toStdString()));
      QCOMPARE(s.Title, std::string("Озеро"));
    }
  }

  // The window's page of its view is the batch's page of the same view, to
  // the byte; a name without an extension gives a PDF.
  void PrintsTheViewAsTheBatchDoes() {
    TTestWindow w;
    TTempDir dir;
    int opened = 0;
    // The handler only counts openings. Printing with no data must fail before any dialog opens.
    w.dialogs->OnDialog = [&](QDialog&) { return ++opened, true; };
    w.Find<QPushButton>("PrintMapButton")->click();  // nothing to print yet
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QCOMPARE(opened, 0);

    FitCoarseSurface(w, dir);
    w.Find<QCheckBox>("IsobathsCheck")->click();
    w.Find<QLineEdit>("IsobathStepEdit")->setText(QStringLiteral("2"));
    w.Find<QLineEdit>("MinDeptEdit")->setText(QStringLiteral("0"));
    w.Find<QLineEdit>("MaxDeptEdit")->setText(QStringLiteral("20"));
    // Button12 copies the typed isobath and colour fields into the options, as the `DrawIsobaths`
    // check after it shows.
    w.Find<QPushButton>("Button12")->click();
    TScanTrackData& data = w->ScanData();
    QVERIFY(data.FOptions.DrawIsobaths);
    QString title;
    // The title field comes prefilled. The DPI is set to 100 to match `--dpi 100` in the batch run
    // below.
    w.dialogs->OnDialog = [&](QDialog& dialog) {
      title = Child<QLineEdit>(dialog, "TitleEdit")->text();
      Child<QLineEdit>(dialog, "DpiEdit")->setText(QStringLiteral("100"));
      return true;
    };
    // The two prints use these names in order: "page", which has no extension and becomes a PDF,
    // then "page.png".
    w.dialogs->SaveAnswers = {dir.file("page"), dir.file("page.png")};
    w.Find<QPushButton>("PrintMapButton")->click();
    w.Find<QPushButton>("PrintMapButton")->click();
    // Still only the first error, so both prints succeeded.
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QCOMPARE(title, QStringLiteral("survey"));  // the survey's file name
    QCOMPARE(ReadFileBytes(dir.file("page.pdf")).substr(0, 5), std::string("%PDF-"));

    // The batch gets the window's square, multiplier, colour range, isobath step, DPI and image
    // size, so the two PNG pages can be compared byte for byte.
    const std::string size = std::to_string(w->ImageWidth()) + "x" + std::to_string(w->ImageHeight());
    RunBatch(ParseBatchArguments({"--csv", dir.file("survey.csv"), "--square", "20", "--init-mult", "2", "--fit",
                                  "--size", size, "--mode", "model", "--colours", "0:20", "--isobaths",
                                  "--isobath-step", "2", "--dpi", "100", "--print-map", dir.file("batch.png")}));
    const std::string page = ReadFileBytes(dir.file("page.png"));
    QVERIFY(page.size() > 1000);
    QVERIFY(page == ReadFileBytes(dir.file("batch.png")));

    // A cancelled dialog writes nothing.
    w.dialogs->OnDialog = nullptr;
    w.dialogs->SaveAnswers = {dir.file("never.png")};
    w.Find<QPushButton>("PrintMapButton")->click();
    // Nothing may be written under the name offered to a cancelled dialog.
    QVERIFY(!std::filesystem::exists(dir.file("never.png")));
  }

  void TheLakesFiguresAreThoseOfTheSurface() {
    TTestWindow w;
    TTempDir dir;
    int opened = 0;
    w.dialogs->OnDialog = [&](QDialog&) { return ++opened, true; };
    // 2000 generated soundings, loaded without a fit.
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    w.Find<QPushButton>("LakeStatsButton")->click();  // no surface yet
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QVERIFY(QString::fromStdString(w.dialogs->Errors[0]).contains(QStringLiteral("No surface")));
    QCOMPARE(opened, 0);

    // A square of 20 and a multiplier of 2 give a coarse surface that fits quickly.
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    w.Find<QPushButton>("ComputeModelButton")->click();
    const TScanTrackData& data = w->ScanData();
    // The stats dialog's two save buttons take these names in order.
    w.dialogs->SaveAnswers = {dir.file("table"), dir.file("curves.svg")};
    w.dialogs->OnDialog = [&](QDialog& dialog) {
      ++opened;
      // `dynamic_cast` to a reference throws if the dialog opened is not the statistics dialog.
      UseTheStatsDialog(dynamic_cast<TLakeStatsDialog&>(dialog), data, dir, *w.dialogs);
      return true;
    };
    w.Find<QPushButton>("LakeStatsButton")->click();
    QCOMPARE(opened, 1);
    // The earlier "No surface" error plus the two bad steps tried inside `UseTheStatsDialog`.
    QCOMPARE(w.dialogs->Errors.size(), size_t(3));
  }

  // "Пустые зоны" is on at start; its radius and gap fill change the map and
  // the lake's figures at once, without a fit.
  void WhereTheSurfaceIsShownChangesWithoutAFit() {
    TTestWindow w;
    TTempDir dir;
    QVERIFY(w.Find<QCheckBox>("WithFilledDistCheck")->isChecked());
    FitCoarseSurface(w, dir);
    const TScanTrackData& data = w->ScanData();
    // The fitted nodes are kept so that, at the end, their values can be compared bit for bit with
    // the nodes after the visibility changes.
    const std::vector<THeldNode> fitted = HeldNodesOf(*data.FModel);
    const auto visible = [&] {
      int64_t shown = 0;
      for (const THeldNode& node : HeldNodesOf(*data.FModel)) shown += node.Visible;
      return shown;
    };
    // Each call installs a new handler and opens the statistics dialog, so the area read is the
    // one for the current visibility settings.
    const auto shownArea = [&] {
      double area = -1;
      w.dialogs->OnDialog = [&](QDialog& dialog) {
        area = dynamic_cast<TLakeStatsDialog&>(dialog).Figures().Area;
        return true;
      };
      w.Find<QPushButton>("LakeStatsButton")->click();
      return area;
    };
    int64_t solved = 0;
    // Nodes the fit solved hold a finite value. The bits are reinterpreted as a double to test
    // this.
    for (const THeldNode& node : fitted) solved += std::isfinite(std::bit_cast<double>(node.ValueBits));
    const int64_t byDefault = visible();
    const double defaultArea = shownArea();
    // With the option on by default, some solved nodes are hidden but not all.
    QVERIFY(byDefault > 0 && byDefault < solved);
    const QImage before = w.Find<TRasterImage>("Image1")->ShownPicture();

    auto* gap = w.Find<QLineEdit>("GapFillEdit");
    gap->setText(QStringLiteral("0"));
    // `setText` does not emit `editingFinished`, so the signal is invoked by name, as if the user
    // had left the field.
    QMetaObject::invokeMethod(gap, "editingFinished");
    // A gap fill of 0 hides more nodes, reduces the area and changes the picture.
    QVERIFY(visible() < byDefault);
    QVERIFY(shownArea() < defaultArea);
    QVERIFY(w.Find<TRasterImage>("Image1")->ShownPicture() != before);
    auto* radius = w.Find<QLineEdit>("MaxFilledDistEdit");
    radius->setText(QStringLiteral("60"));
    QMetaObject::invokeMethod(radius, "editingFinished");
    // A radius of 60 shows more again: over half of the default count.
    QVERIFY(visible() > byDefault / 2);
    // Off: every node the fit solved is shown.
    w.Find<QCheckBox>("WithFilledDistCheck")->click();
    QCOMPARE(visible(), solved);
    // The surface itself is the fit's, node for node.
    const std::vector<THeldNode> now = HeldNodesOf(*data.FModel);
    QCOMPARE(now.size(), fitted.size());
    // Only visibility changed: every node value is still the fit's, bit for bit.
    for (size_t n = 0; n < fitted.size(); ++n) QCOMPARE(now[n].ValueBits, fitted[n].ValueBits);
    QVERIFY(w.dialogs->Errors.empty());
  }

  void TheShorelineLoadsAndAddsItsSoundingsAsAStep() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    TScanTrackData& data = w.form->ScanData();
    const int32_t survey = data.FTrackRecs.FCount;
    // The box lies 0.0005 degrees outside the outermost soundings.
    const std::string file = WriteShorelineAround(data, dir, 0.0005);
    auto* check = w.Find<QCheckBox>("ShorelineSoundingsCheck");
    auto* label = w.Find<QLabel>("ShorelineLabel");

    // The missing file gives one error and leaves the label at its unloaded text.
    w.dialogs->OpenAnswers = {dir.file("missing.geojson")};
    w.Find<QPushButton>("ShorelineButton")->click();
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QCOMPARE(label->text(), QStringLiteral("Берег не загружен"));
    check->click();  // no shoreline: the box waits for one
    QVERIFY(check->isChecked());
    QCOMPARE(data.FTrackRecs.FCount, survey);

    // Loaded with the box checked, its soundings come at once, a grid square apart.
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("7"));
    // The undo count before the load, to show that loading with the box checked adds exactly one
    // step.
    const int undos = data.FHistory->UndoCount();
    w.dialogs->OpenAnswers = {file};
    w.Find<QPushButton>("ShorelineButton")->click();
    // The only error is still the missing-file one. If the check fails, the newest error is shown
    // as the reason.
    QVERIFY2(w.dialogs->Errors.size() == 1, w.dialogs->Errors.back().c_str());
    QCOMPARE(label->text(), QStringLiteral("Берег: shore.geojson"));
    TScanTrackData alone;
    // The same shoreline added at the same square of 7 to an empty survey gives the number of
    // soundings to expect.
    const int32_t added = AppendShorelineAsSoundings(alone, ReadShoreline(file), 7);
    QVERIFY(added > 4);
    QCOMPARE(data.FTrackRecs.FCount, survey + added);
    QCOMPARE(data.FHistory->UndoCount(), undos + 1);
    // The added soundings form a track that `ShorelineTrack` finds, meaning the index returned is
    // not negative.
    QVERIFY(ShorelineTrack(data, ReadShoreline(file)) >= 0);

    // Unchecked, their track goes as one step; checked again, it is back.
    check->click();
    QVERIFY(!check->isChecked());
    QCOMPARE(data.FTrackRecs.FCount, survey);
    QCOMPARE(data.FHistory->UndoCount(), undos + 2);
    check->click();
    QCOMPARE(data.FTrackRecs.FCount, survey + added);
    // Undone behind the box's back, the box follows at the next redraw.
    data.FHistory->Undo();
    w->RedrawPicture();
    QCOMPARE(data.FTrackRecs.FCount, survey);
    QVERIFY(!check->isChecked());

    // The lake is measured inside the loaded shoreline.
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    w.Find<QPushButton>("ComputeModelButton")->click();
    const TShoreline shoreline = ReadShoreline(file);
    bool measured = false;
    w.dialogs->OnDialog = [&](QDialog& dialog) {
      const TLakeFigures& shown = dynamic_cast<TLakeStatsDialog&>(dialog).Figures();
      // Figures measured inside the shoreline are flagged `ByShoreline` and must equal those
      // computed at step 1 with the same shoreline.
      measured = shown.ByShoreline && SameFigures(shown, ComputeLakeFigures(data, 1, &shoreline));
      return true;
    };
    w.Find<QPushButton>("LakeStatsButton")->click();
    QVERIFY(measured);
  }

  void TheLakesCommandsWaitForAFitToEnd() {
    TTestWindow w;
    UseTheDescent(w);
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 3000))});
    // A square of 2 on 3000 soundings keeps the fit running when the 300 ms timer fires.
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("2"));
    QStringList enabledDuringFit;
    bool checked = false;
    const char* const names[] = {"PrintMapButton", "LakeStatsButton", "ShorelineButton", "ShorelineSoundingsCheck"};
    // The click below returns only when the fit ends. The timer's callback therefore runs during
    // the fit, records which commands are enabled, and then stops the fit.
    QTimer::singleShot(300, w.form.get(), [&] {
      checked = w->Busy();
      for (const char* name : names)
        if (w.Find<QAbstractButton>(name)->isEnabled()) enabledDuringFit << name;
      w.Find<QPushButton>("StopComputingButton")->click();
    });
    w.Find<QPushButton>("ComputeModelButton")->click();
    QVERIFY(checked);
    QCOMPARE(enabledDuringFit, QStringList());
    // After the stop, each of these commands is enabled again.
    for (const char* name : names) QVERIFY2(w.Find<QAbstractButton>(name)->isEnabled(), name);
  }
};

LOTVANE_GUI_TEST_MAIN(LakeWindowTest)
#include "LakeWindow_test.moc"

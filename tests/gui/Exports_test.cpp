// The maps for the water and the text exports on the window's save menu:
// each entry asks its options in its dialog, showing only its own fields,
// then its file, and writes it as the library does; the options are kept
// for the next window.
#include <filesystem>
#include <sstream>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "GarminMap_u.h"
#include "GisExport_u.h"
#include "GuiTestSupport.h"
#include "IsobathTracks_u.h"
#include "Lotvane_u.h"
#include "MapExportDialog_u.h"

namespace {

// The dialog's fields the export shows, by name.
QStringList ShownFields(QDialog& dialog) {
  // Only the four fields below are checked, in this fixed order, so a joined result such as
  // "NameEdit,CoarserZoomsSpin" follows this list and not the dialog's layout. isHidden reports an
  // explicit hide, so the check holds whether or not the dialog itself is on screen yet.
  QStringList shown;
  for (const char* name : {"NameEdit", "TrackSpacingEdit", "CoarserZoomsSpin", "FamilyIdSpin"})
    if (!Child<QWidget>(dialog, name)->isHidden()) shown << QString::fromLatin1(name);
  return shown;
}

void Trigger(TTestWindow& w, const char* action) { w.Find<QAction>(action)->trigger(); }

// A generated survey of 2,000 soundings, loaded and fitted on 20 m squares.
void LoadAndFit(TTestWindow& w, const TTempDir& dir) {
  // These square settings are the same as those typed into the second window further down, so both
  // windows fit the same 2,000 soundings the same way.
  w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
  w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
  w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
  w.Find<QPushButton>("ComputeModelButton")->click();
}

// Counts occurrences that do not overlap, resuming just past each match: "aaaa" searched for "aa"
// gives 2, not 3.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

class ExportsWindowTest : public QObject {
  Q_OBJECT
private slots:
  // Runs before each test and clears the saved export options. Without it, the family 4321 chosen
  // in the first test would reach the second, whose last check expects the default family id.
  void init() { QSettings(QStringLiteral("Lotvane"), QStringLiteral("LotvaneAnalysis")).remove(QStringLiteral("exports")); }

  void EachMapOfTheSaveMenuAsksItsOptionsAndWritesItsFile() {
    TTempDir dir;
    TTestWindow w;
    LoadAndFit(w, dir);
    QVERIFY(w->ScanData().FModel->FHasData);
    w.Find<QLineEdit>("IsobathStepEdit")->setText(QStringLiteral("0.5"));
    const TLinearTrianlesPlaneUnpackedModel& model = *w->ScanData().FModel;

    QStringList titles, fields;
    std::function<void(QDialog&)> fill;
    // Every export dialog passes through here: its title and shown fields are recorded before fill
    // edits it. Returning true accepts it. fill is captured by reference, so each reassignment
    // below changes the next dialog only.
    w.dialogs->OnDialog = [&](QDialog& dialog) {
      titles << dialog.windowTitle();
      fields << ShownFields(dialog).join(QLatin1Char(','));
      if (fill) fill(dialog);
      return true;
    };

    // GPX: a point every 5 m at most, the tracks of the map's isobaths.
    fill = [](QDialog& d) { Child<QLineEdit>(d, "TrackSpacingEdit")->setText(QStringLiteral("5")); };
    // The name has no extension and the file is read back as iso.gpx, so the export adds it;
    // "lake" below becomes lake.img the same way.
    w.dialogs->SaveAnswers = {dir.file("iso")};
    Trigger(w, "SaveIsobathsGpxAction");
    const std::string gpx = ReadFileBytes(dir.file("iso.gpx"));
    // The expected tracks are rebuilt from the same model with the same 0.5 m step and 5 m
    // spacing, so the counts of tracks and points must match exactly, not roughly.
    const std::vector<TIsobathTrack> tracks = IsobathTracks(ComputeIsobaths(model, 0.5), 5, CMaxTrackPoints);
    QVERIFY(tracks.size() > 5);
    QCOMPARE(Count(gpx, "<trk>"), tracks.size());
    size_t points = 0;
    for (const TIsobathTrack& t : tracks) points += t.Points.size();
    QCOMPARE(Count(gpx, "<trkpt "), points);
    QVERIFY(gpx.find("<name>" + IsobathTrackName(tracks.front().Depth) + "</name>") != std::string::npos);

    // KMZ and MBTiles under the name given.
    fill = [](QDialog& d) { Child<QLineEdit>(d, "NameEdit")->setText(QStringLiteral("Озеро Тест")); };
    w.dialogs->SaveAnswers = {dir.file("map.kmz")};
    Trigger(w, "SaveKmzAction");
    QCOMPARE(w.dialogs->Errors, std::vector<std::string>{});
    const std::string kmz = ReadFileBytes(dir.file("map.kmz"));
    QCOMPARE(kmz.substr(0, 2), std::string("PK"));
    QVERIFY(kmz.find("doc.kml") != std::string::npos);
    fill = [](QDialog& d) { Child<QSpinBox>(d, "CoarserZoomsSpin")->setValue(2); };
    w.dialogs->SaveAnswers = {dir.file("map.mbtiles")};
    Trigger(w, "SaveMbtilesAction");
    QCOMPARE(w.dialogs->Errors, std::vector<std::string>{});
    const std::string tiles = ReadFileBytes(dir.file("map.mbtiles"));
    // The length 16 keeps the trailing NUL of the SQLite header inside the compared string.
    QCOMPARE(tiles.substr(0, 16), std::string("SQLite format 3\0", 16));
    QVERIFY(tiles.find("Озеро Тест") != std::string::npos);

    // The Garmin map of family 4321, and where it goes on the card.
    fill = [](QDialog& d) { Child<QSpinBox>(d, "FamilyIdSpin")->setValue(4321); };
    w.dialogs->SaveAnswers = {dir.file("lake")};
    Trigger(w, "SaveGarminAction");
    QCOMPARE(w.dialogs->Errors, std::vector<std::string>{});
    const std::string img = ReadFileBytes(dir.file("lake.img"));
    QVERIFY(img.size() > 4096);
    QCOMPARE(img.substr(0x10, 7), std::string("DSKIMG\0", 7));
    QCOMPARE(img.substr(0x41, 7), std::string("GARMIN\0", 7));
    QVERIFY(img.find(std::to_string(GarminTileNumber(4321)) + "TRE") != std::string::npos);
    QVERIFY(!w.dialogs->Messages.empty());
    QVERIFY(w.dialogs->Messages.back().contains(QStringLiteral("gmapsupp.img")));

    // One title per map export, in the order they were triggered. The text exports below add none.
    QCOMPARE(titles, (QStringList{QStringLiteral("Изобаты для картплоттера"), QStringLiteral("Карта для Google Earth"),
                                  QStringLiteral("Карта для телефона"), QStringLiteral("Карта для Garmin")}));
    QCOMPARE(fields, (QStringList{QStringLiteral("TrackSpacingEdit"), QStringLiteral("NameEdit"),
                                  QStringLiteral("NameEdit,CoarserZoomsSpin"), QStringLiteral("NameEdit,FamilyIdSpin")}));

    // The text exports need no options: the covered nodes, the soundings.
    const size_t dialogsBefore = titles.size();
    // Both answers are used in order: the first by the grid export, the second by the soundings
    // export.
    w.dialogs->SaveAnswers = {dir.file("grid.csv"), dir.file("soundings.xyz")};
    Trigger(w, "SaveGridTextAction");
    Trigger(w, "SaveSoundingsTextAction");
    QCOMPARE(size_t(titles.size()), dialogsBefore);
    std::istringstream grid(ReadFileBytes(dir.file("grid.csv")));
    std::string line;
    std::getline(grid, line);
    QCOMPARE(line, std::string("longitude,latitude,depth"));
    int64_t nodes = 0;
    while (std::getline(grid, line)) ++nodes;
    int64_t visible = 0;
    // Each visible node of the grid gives one line after the header, so hidden nodes must be left
    // out of the file.
    for (int32_t j = 0; j < model.FPYCount; ++j)
      for (int32_t i = 0; i < model.FPXCount; ++i) visible += model.Node(i, j).visible;
    QCOMPARE(nodes, visible);
    const std::string soundings = ReadFileBytes(dir.file("soundings.xyz"));
    // The soundings file has one newline per sounding, so it carries no header line.
    QCOMPARE(int64_t(Count(soundings, "\n")), int64_t(w->ScanData().FTrackRecs.FCount));
    QCOMPARE(w.dialogs->Errors, std::vector<std::string>{});

    // A cancelled dialog asks for no file and writes nothing.
    w.dialogs->OnDialog = [](QDialog&) { return false; };
    // Every file the window asks for adds a filter, so an unchanged count shows the cancelled
    // dialog went no further.
    const size_t filesAsked = w.dialogs->Filters.size();
    Trigger(w, "SaveKmzAction");
    QCOMPARE(w.dialogs->Filters.size(), filesAsked);
  }

  void TheOptionsAreKeptForTheNextWindowAndABadOneIsTold() {
    TTempDir dir;
    {
      TTestWindow w;
      LoadAndFit(w, dir);
      // One handler serves both exports. The GPX dialog shows the spacing field. Otherwise the
      // zoom spin is set to 3. The name is typed into both dialogs, even where it is hidden.
      w.dialogs->OnDialog = [](QDialog& d) {
        if (!Child<QWidget>(d, "TrackSpacingEdit")->isHidden())
          Child<QLineEdit>(d, "TrackSpacingEdit")->setText(QStringLiteral("7.5"));
        else
          Child<QSpinBox>(d, "CoarserZoomsSpin")->setValue(3);
        Child<QLineEdit>(d, "NameEdit")->setText(QStringLiteral("Моё озеро"));
        return true;
      };
      // SaveAnswers is empty here, so no file is written. The options chosen still have to be
      // kept.
      Trigger(w, "SaveIsobathsGpxAction");  // no file given: the options are kept all the same
      Trigger(w, "SaveMbtilesAction");
      // A distance that is no number stops the command with a message.
      w.dialogs->OnDialog = [](QDialog& d) {
        Child<QLineEdit>(d, "TrackSpacingEdit")->setText(QStringLiteral("x"));
        return true;
      };
      Trigger(w, "SaveIsobathsGpxAction");
      QCOMPARE(w.dialogs->Errors,
               std::vector<std::string>{"The least distance between a track's points must be a positive number of "
                                        "metres, not 'x'"});
    }
    TTestWindow next;
    QStringList shown;
    // Records the four fields' values, then cancels. Only the MBTiles dialog at the end gets this
    // far: 7.5 and 3 from the first window, the name typed there, and the default family, since no
    // Garmin export was accepted and init cleared the settings.
    next.dialogs->OnDialog = [&](QDialog& d) {
      shown << Child<QLineEdit>(d, "TrackSpacingEdit")->text() << QString::number(Child<QSpinBox>(d, "CoarserZoomsSpin")->value())
            << Child<QLineEdit>(d, "NameEdit")->text() << QString::number(Child<QSpinBox>(d, "FamilyIdSpin")->value());
      return false;
    };
    // Without a surface nothing is asked: the command says why.
    Trigger(next, "SaveKmzAction");
    QVERIFY(shown.isEmpty());
    QCOMPARE(next.dialogs->Errors, std::vector<std::string>{"No surface has been fitted yet: there is nothing to save"});
    next->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
    next.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    next.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
    next.Find<QPushButton>("ComputeModelButton")->click();
    Trigger(next, "SaveMbtilesAction");
    QCOMPARE(shown, (QStringList{QStringLiteral("7.5"), QStringLiteral("3"), QStringLiteral("Моё озеро"),
                                 QString::number(CDefaultGarminFamilyId)}));
  }
};

LOTVANE_GUI_TEST_MAIN(ExportsWindowTest)
#include "Exports_test.moc"

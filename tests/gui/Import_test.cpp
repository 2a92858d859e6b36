#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "GuiTestSupport.h"
#include "History_u.h"
#include "ImportPreview_u.h"
#include "LogWriter_u.h"
#include "Lotvane_u.h"
#include "RasterImage_u.h"

namespace {

// `count` soundings a few metres apart on a line north-east of (lon, lat),
// depths rising from 2 m, a second apart.
std::vector<TLogSounding> LineOfSoundings(int count, double longitude, double latitude) {
  std::vector<TLogSounding> soundings;
  for (int i = 0; i < count; ++i)
    soundings.push_back(TLogSounding{longitude + i * 1e-4, latitude + i * 5e-5, 2 + 0.1 * i, 1.7e9 + i});
  return soundings;
}

// A headerless log whose columns are depth in feet, water temperature,
// longitude, latitude; its third row has no fix.
std::string WriteReorderedLog(const TTempDir& dir) {
  const std::string file = dir.file("b.txt");
  std::ofstream(file) << "10,12.5,30.1005,60.2001\n"
                         "20,12.4,30.1010,60.2002\n"
                         "15,12.3,0,0\n"
                         "30,12.2,30.1015,60.2003\n";
  return file;
}

// What the survey holds of its soundings and tracks.
struct TSurveyPicture {
  std::vector<double> Values;
  std::vector<std::string> Tracks;
  bool operator==(const TSurveyPicture&) const = default;
};

TSurveyPicture PictureOf(const TScanTrackData& data) {
  TSurveyPicture picture;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[i];
    picture.Values.insert(picture.Values.end(), {r.Longitudegrx, r.Latitudegry, r.Depthm});
  }
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    picture.Tracks.push_back(track.Name + "|" + std::to_string(track.begtrackrec) + "|" +
                             std::to_string(track.lasttrackrec));
  }
  return picture;
}

QStringList Lines(const QString& text) { return text.split(u'\n'); }

// The column dialog of WriteReorderedLog's file: its lines with a position,
// the columns guessed from the values (both coordinates within 90: the
// first taken for latitude, and the fractions of the temperature for the
// depth); the user takes the fourth for latitude, the third for longitude
// and the first for depth, in feet.
void ChooseTheReorderedColumns(TImportPreviewForm& form) {
  auto* table = Child<QTableWidget>(form, "LinesTable");
  auto* latitude = Child<QComboBox>(form, "LatitudeCombo");
  auto* longitude = Child<QComboBox>(form, "LongitudeCombo");
  auto* depth = Child<QComboBox>(form, "DepthCombo");
  auto* importButton = Child<QPushButton>(form, "ImportButton");
  QVERIFY(!Child<QLabel>(form, "GuessLabel")->isHidden());
  QCOMPARE(table->rowCount(), 3);
  QCOMPARE(table->columnCount(), 4);
  QCOMPARE(table->item(2, 3)->text(), QStringLiteral("60.2003"));
  QCOMPARE(QList({latitude->currentIndex(), longitude->currentIndex(), depth->currentIndex()}), QList({2, 3, 1}));
  QCOMPARE(latitude->itemText(3), QStringLiteral("4"));
  latitude->setCurrentIndex(1);
  QVERIFY(!importButton->isEnabled());  // latitude and depth would share a column
  latitude->setCurrentIndex(3);
  longitude->setCurrentIndex(2);
  depth->setCurrentIndex(0);
  QVERIFY(importButton->isEnabled());
  QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("4\nширота"));
  QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("1\nглубина"));
  Child<QComboBox>(form, "DepthUnitCombo")->setCurrentIndex(1);
  importButton->click();
}

// A first line that names no known column titles the columns and is no data.
void SkipTheNamedColumns(TImportPreviewForm& form) {
  auto* table = Child<QTableWidget>(form, "LinesTable");
  QCOMPARE(table->rowCount(), 2);
  QCOMPARE(table->item(0, 0)->text(), QStringLiteral("60.1"));
  QCOMPARE(Child<QComboBox>(form, "LatitudeCombo")->itemText(1), QStringLiteral("2: Col B"));
  Child<QPushButton>(form, "SkipFileButton")->click();
}

// A fish finder's export, its first lines without a fix: the dialog shows
// the lines with a position and offers its time column; the user swaps the
// guessed latitude and longitude for every file of the kind.
void ChooseForTheWholeKind(TImportPreviewForm& form) {
  auto* table = Child<QTableWidget>(form, "LinesTable");
  QCOMPARE(table->rowCount(), 2);
  QCOMPARE(table->item(0, 0)->text(), QStringLiteral("30.100234"));
  QCOMPARE(Child<QComboBox>(form, "TimeCombo")->currentIndex(), 5);
  QCOMPARE(Child<QComboBox>(form, "TimeCombo")->itemText(0), QStringLiteral("нет"));
  QCOMPARE(Child<QComboBox>(form, "LatitudeCombo")->currentIndex(), 0);
  Child<QComboBox>(form, "LatitudeCombo")->setCurrentIndex(1);
  Child<QComboBox>(form, "LongitudeCombo")->setCurrentIndex(0);
  QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("5\nвремя"));
  auto* alike = Child<QCheckBox>(form, "AlikeCheck");
  QCOMPARE(alike->text(), QStringLiteral("Применить ко всем файлам этого вида"));
  alike->setChecked(true);
  Child<QPushButton>(form, "ImportButton")->click();
}

}  // namespace

class ImportTest : public QObject {
  Q_OBJECT
private slots:
  // Two logs of different formats in one command: the NMEA log is told by
  // its content, the headerless text asks for its columns, and the draft
  // goes on both; the summary tells per file what was kept and skipped.
  void TwoLogsOfDifferentFormatsWithTheColumnsChosen() {
    TTestWindow w;
    TTempDir dir;
    const std::vector<TLogSounding> nmea = LineOfSoundings(40, 30.1, 60.2);
    WriteNmeaLog(dir.file("a.nmea"), nmea);
    const std::string text = WriteReorderedLog(dir);
    const std::string named = dir.file("c.txt");
    std::ofstream(named) << "Col A,Col B,Col C\n60.1,30.1,4\n60.2,30.2,5\n";
    w.Find<QLineEdit>("DraftEdit")->setText(QStringLiteral("0.5"));
    w.dialogs->OpenManyAnswers.push_back({dir.file("a.nmea"), text, named});
    w.dialogs->ColumnsAnswer = [&](const std::string& file, const TLogPreview& preview, TLogImportOptions& options) {
      TImportPreviewForm form(file, preview, w.form.get());
      if (file == named)
        SkipTheNamedColumns(form);
      else
        ChooseTheReorderedColumns(form);
      if (form.Answer() == TPreviewAnswer::Import) form.ApplyTo(options);
      return form.Choice();
    };
    w.Find<QPushButton>("ImportLogsButton")->click();
    QCOMPARE(w.dialogs->Filters.back(),
             QStringLiteral("Echo-sounder logs (*.sl2 *.sl3 *.nmea *.nmea0183 *.log *.txt *.gpx *.csv *.tsv *.xyz);;"
                            "All files (*)"));
    QCOMPARE(w.dialogs->ColumnsAsked, (std::vector<std::string>{text, named}));
    QVERIFY(w.dialogs->Errors.empty());

    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 2);
    QCOMPARE(data.FTracks.FItems[0].Name, std::string("a.nmea"));
    QCOMPARE(data.FTracks.FItems[1].FileName, text);
    QCOMPARE(data.FTrackRecs.FCount, 43);
    for (int i = 0; i < 40; i += 13)
      QVERIFY(std::abs(data.FTrackRecs.FItems[i].Depthm - (nmea[size_t(i)].Depth + 0.5)) < 1e-9);
    const struct {
      double longitude, latitude, feet;
    } rows[] = {{30.1005, 60.2001, 10}, {30.1010, 60.2002, 20}, {30.1015, 60.2003, 30}};
    for (int k = 0; k < 3; ++k) {
      const TOriginalTrackRec& r = data.FTrackRecs.FItems[40 + k];
      QCOMPARE(r.Longitudegrx, rows[k].longitude);
      QCOMPARE(r.Latitudegry, rows[k].latitude);
      QVERIFY2(std::abs(r.Depthm - (rows[k].feet * 0.3048 + 0.5)) < 1e-9, qPrintable(QString::number(r.Depthm)));
    }
    // As after the other loads: the caption, the view fitted, the map drawn.
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.path().string() + "/" + "*"));
    QCOMPARE(w->ImageWidth(), w.Find<TRasterImage>("Image1")->DeviceSize().width());
    QVERIFY(w.Find<QLabel>("StatusLabel")->text().startsWith(QStringLiteral("Точек: 43 ")));
    QCOMPARE(w.dialogs->Messages, (std::vector<QString>{QStringLiteral(
                                      "Импортировано точек: 43\n"
                                      "a.nmea — NMEA 0183: точек 40\n"
                                      "b.txt — текст с разделителями: точек 3; пропущено: без координат 1\n"
                                      "c.txt — пропущен")}));
    // The whole command is one step back.
    QCOMPARE(data.FHistory->UndoCount(), 1);
    QCOMPARE(data.FHistory->UndoDescription(), SoundingsPhrase("импорт", 43));
    data.FHistory->Undo();
    QCOMPARE(data.FTrackRecs.FCount, 0);
    QCOMPARE(data.FTracks.FCount, 0);
  }

  // A large import shows its progress with the survey's commands off; a
  // cancel there, or in the column dialog, leaves the survey as it was, also
  // when a file before had already been read.
  void ACancelledImportLeavesTheSurveyAsItWas() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 500))});
    TScanTrackData& data = w->ScanData();
    const TSurveyPicture before = PictureOf(data);
    const QString caption = w->windowTitle();
    WriteGpxLog(dir.file("route.gpx"), LineOfSoundings(40, 30.1, 60.1));  // within the survey
    // Over 50 MB of frames, nearly all of it echo samples.
    TSlWriteOptions sl2;
    sl2.EchoBytes = 60000;
    WriteSlLog(dir.file("big.sl2"), LineOfSoundings(1000, 30.2, 60.3), sl2);
    const std::vector<std::string> files = {dir.file("route.gpx"), dir.file("big.sl2")};

    bool appendedBeforeCancel = false;
    bool commandsOff = true;
    w.dialogs->ProgressAnswer = [&](double percent) {
      commandsOff = commandsOff && w->Busy();
      for (const char* name : {"ImportLogsButton", "Button1", "Button6", "ClearDataButton", "ComputeModelButton"})
        commandsOff = commandsOff && !w.Find<QPushButton>(name)->isEnabled();
      appendedBeforeCancel = data.FTrackRecs.FCount > int32_t(before.Values.size() / 3);
      if (percent < 30) return false;
      // The window stays live under the progress: a resize redraws the map
      // with part of the import in it.
      w->resize(w->width() + 40, w->height());
      QCoreApplication::processEvents();
      return true;
    };
    w.dialogs->OpenManyAnswers.push_back(files);
    w.Find<QPushButton>("ImportLogsButton")->click();
    QCOMPARE(w.dialogs->ProgressTexts, std::vector<QString>{QStringLiteral("Импорт журналов…")});
    QVERIFY(appendedBeforeCancel);
    QVERIFY(commandsOff);
    QVERIFY(PictureOf(data) == before);
    QCOMPARE(data.FHistory->UndoCount(), 1);  // the load's step only
    QCOMPARE(w->windowTitle(), caption);
    const QImage shown = w.Find<TRasterImage>("Image1")->ShownPicture();
    w->RedrawPicture();
    QVERIFY(shown == w.Find<TRasterImage>("Image1")->ShownPicture());
    QVERIFY(w.dialogs->Messages.empty() && w.dialogs->Errors.empty());
    QVERIFY(!w->Busy());
    QVERIFY(w.Find<QPushButton>("ImportLogsButton")->isEnabled());

    // The column dialog's cancel ends the whole import before anything is read.
    const std::string text = WriteReorderedLog(dir);
    w.dialogs->OpenManyAnswers.push_back({files[0], text});
    w.Find<QPushButton>("ImportLogsButton")->click();
    QCOMPARE(w.dialogs->ColumnsAsked, std::vector<std::string>{text});
    QVERIFY(PictureOf(data) == before);

    // Not cancelled, the same import goes through with its progress rising.
    w.dialogs->ProgressAnswer = {};
    w.dialogs->ProgressSteps.clear();
    w.dialogs->OpenManyAnswers.push_back(files);
    w.Find<QPushButton>("ImportLogsButton")->click();
    QCOMPARE(data.FTrackRecs.FCount, 500 + 40 + 1000);
    const std::vector<double>& steps = w.dialogs->ProgressSteps;
    QVERIFY(steps.size() > 10);
    QVERIFY(std::is_sorted(steps.begin(), steps.end()) && steps.back() > 90 && steps.back() <= 100);
    QCOMPARE(w.dialogs->Messages, (std::vector<QString>{QStringLiteral("Импортировано точек: 1 040\n"
                                                                       "route.gpx — GPX: точек 40\n"
                                                                       "big.sl2 — .sl2: точек 1 000")}));
  }

  // Start paths: a folder of logs, a .csv not in the survey's own form and
  // a file of no known format are imported; the survey's own .csv is loaded
  // as before.
  void StartPathsImportWhatIsNotTheSurveysOwn() {
    TTestWindow w;
    TTempDir dir;
    std::filesystem::create_directories(dir.file("logs"));
    for (int i = 0; i < 21; ++i)
      WriteNmeaLog(dir.file("logs/a" + std::to_string(10 + i) + ".nmea"), LineOfSoundings(2, 30 + i * 1e-3, 60));
    WriteGpxLog(dir.file("logs/b.gpx"), LineOfSoundings(3, 30.1, 60.1));
    std::ofstream(dir.file("logs/notes.md")) << "# not a log\n";
    w->LoadPaths({QString::fromStdString(dir.file("logs"))});
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 22);
    QCOMPARE(data.FTrackRecs.FCount, 45);
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.file("logs") + "/" + "*"));
    // The summary names twenty files and counts the rest.
    const QStringList summary = Lines(w.dialogs->Messages.back());
    QCOMPARE(summary.size(), 22);
    QCOMPARE(summary[1], QStringLiteral("a10.nmea — NMEA 0183: точек 2"));
    QCOMPARE(summary.back(), QStringLiteral("… и ещё файлов: 2"));

    // A fish finder's export: no header, five columns, the first three taken.
    const std::string export_ = dir.file("fishfinder.csv");
    std::ofstream(export_) << "60.1,30.1,4.5,12.5,1700000000000\n60.11,30.12,5.5,12.5,1700000000100\n";
    w.dialogs->ColumnsAnswer = [](const std::string&, const TLogPreview&, TLogImportOptions&) {
      return TColumnsChoice{TPreviewAnswer::Import};
    };
    w->LoadPaths({QString::fromStdString(export_)});
    QCOMPARE(w.dialogs->ColumnsAsked, std::vector<std::string>{export_});
    QCOMPARE(data.FTrackRecs.FCount, 47);
    QCOMPARE(data.FTrackRecs.FItems[46].Depthm, 5.5);
    QCOMPARE(w->windowTitle(), QString::fromStdString(export_ + "*"));

    std::ofstream(dir.file("own.csv")) << "Latitude,Longitude,Depth,Name\n60.1,30.1,3,own\n60.2,30.2,4,own\n";
    w->LoadPaths({QString::fromStdString(dir.file("own.csv"))});
    QCOMPARE(data.FTracks.FItems[data.FTracks.FCount - 1].Name, std::string("own"));
    QCOMPARE(data.FTrackRecs.FCount, 49);
    QCOMPARE(w.dialogs->ColumnsAsked.size(), size_t(1));

    const std::string unknown = dir.file("x.dat");
    std::ofstream(unknown) << std::string(100, '\x01');
    w->LoadPaths({QString::fromStdString(unknown)});
    QCOMPARE(w.dialogs->Errors,
             std::vector<std::string>{"No soundings found in " + unknown + "\nx.dat — Unknown log format: " + unknown});
    QCOMPARE(data.FTrackRecs.FCount, 49);
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.file("own.csv") + "*"));
  }

  // A folder that holds the program's own saved soundings beside the logs
  // they came from: the .csv is left out and named in the summary, and a log
  // copied under another name gives nothing twice.
  void AFolderLeavesOutTheSavedCsvAndCountsDuplicates() {
    TTestWindow w;
    TTempDir dir;
    std::filesystem::create_directories(dir.file("logs"));
    WriteGpxLog(dir.file("logs/a.gpx"), LineOfSoundings(30, 30.1, 60.1));
    std::filesystem::copy_file(dir.file("logs/a.gpx"), dir.file("logs/b.gpx"));
    w->LoadPaths({QString::fromStdString(dir.file("logs"))});
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTrackRecs.FCount, 30);
    QCOMPARE(w.dialogs->Messages, std::vector<QString>{QStringLiteral("Импортировано точек: 30\n"
                                                                      "a.gpx — GPX: точек 30\n"
                                                                      "b.gpx — GPX: точек 0; пропущено: уже загруженных 30")});
    data.SaveTracksToCsv(dir.file("logs/survey.csv"));

    w->LoadPaths({QString::fromStdString(dir.file("logs"))});
    QCOMPARE(data.FTrackRecs.FCount, 30);
    QCOMPARE(w.dialogs->Errors,
             std::vector<std::string>{"No soundings found in " + dir.file("logs") + "/\n" +
                                      "a.gpx — GPX: точек 0; пропущено: уже загруженных 30\n"
                                      "b.gpx — GPX: точек 0; пропущено: уже загруженных 30\n"
                                      "survey.csv — точки, сохранённые программой: не импортирован"});
    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
  }

  // Exports of one fish finder ask once when the choice is for every file
  // of the kind; a file of another kind is asked about on its own.
  void OneDialogForTheFilesOfOneKind() {
    TTestWindow w;
    TTempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
      files.push_back(dir.file("export" + std::to_string(i) + ".csv"));
      std::ofstream(files.back()) << "0,0,4.0,12.5,1700000000000\n0,0,4.1,12.5,1700000000100\n"
                                  << "30.10" << i << "234,60.20" << i << "234,5.5,12.5,1700000001000\n"
                                  << "30.10" << i << "334,60.20" << i << "334,5.6,12.5,1700000002000\n";
    }
    files.push_back(dir.file("other.txt"));
    std::ofstream(files.back()) << "60.1 30.1 4.5\n60.2 30.2 5.5\n";
    w.dialogs->OpenManyAnswers.push_back(files);
    w.dialogs->ColumnsAnswer = [&](const std::string& file, const TLogPreview& preview, TLogImportOptions& options) {
      TImportPreviewForm form(file, preview, w.form.get());
      if (file == files.back())
        Child<QPushButton>(form, "SkipFileButton")->click();
      else
        ChooseForTheWholeKind(form);
      if (form.Answer() == TPreviewAnswer::Import) form.ApplyTo(options);
      return form.Choice();
    };
    w.Find<QPushButton>("ImportLogsButton")->click();
    QCOMPARE(w.dialogs->ColumnsAsked, (std::vector<std::string>{files[0], files.back()}));
    const TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 5);
    QCOMPARE(data.FTrackRecs.FCount, 10);
    for (int i = 0; i < 5; ++i) {
      const TOriginalTrackRec& r = data.FTrackRecs.FItems[2 * i];
      QVERIFY(std::abs(r.Latitudegry - (60.200234 + i * 1e-3)) < 1e-9);
      QVERIFY(std::abs(r.Longitudegrx - (30.100234 + i * 1e-3)) < 1e-9);
      QCOMPARE(data.FTrackRecExtras[size_t(2 * i)].Time, 1700000001.0);
    }
    QVERIFY(Lines(w.dialogs->Messages.back()).contains(QStringLiteral("other.txt — пропущен")));
  }

  void TheDraftIsANumberOfMetresInTheWater() {
    TTestWindow w;
    QCOMPARE(w.Find<QLineEdit>("DraftEdit")->text(), QStringLiteral("0"));
    QCOMPARE(w.Find<QPushButton>("ImportLogsButton")->text(), QStringLiteral("Импорт журналов…"));
    const struct {
      const char* text;
      std::string message;
    } cases[] = {
        {"abc", "'abc' is not a valid floating point value"},
        {"0,5", "'0,5' is not a valid floating point value"},
        {"-1", "The transducer's draft must be from 0 to 1000 m, not -1"},
    };
    for (const auto& c : cases) {
      w.Find<QLineEdit>("DraftEdit")->setText(QString::fromLatin1(c.text));
      w.Find<QPushButton>("ImportLogsButton")->click();
      QCOMPARE(w.dialogs->Errors.back(), c.message);
    }
    QVERIFY(w.dialogs->Filters.empty());  // stopped before the file dialog
  }

  // The window's own dialogs: the column dialog's buttons give its answer
  // (closing it cancels the import; Return in a column box does nothing),
  // and the progress dialog its cancel.
  void TheStandardImportDialogsAnswer() {
    QWidget parent;
    TLogPreview preview;
    preview.Format = lfDelimited;
    preview.Rows = {{"1", "2", "3", "4", "5", "6"}, {"7", "8", "9", "10", "11", "12"}};
    const auto answerWith = [](const char* button, int unit) {
      QTimer::singleShot(0, [button, unit] {
        QTRY_VERIFY(qobject_cast<TImportPreviewForm*>(QApplication::activeModalWidget()) != nullptr);
        auto* form = qobject_cast<TImportPreviewForm*>(QApplication::activeModalWidget());
        const auto combo = [&](const char* name) { return form->findChild<QComboBox*>(QString::fromLatin1(name)); };
        combo("LatitudeCombo")->setCurrentIndex(3);
        combo("DateCombo")->setCurrentIndex(1);
        combo("TimeCombo")->setCurrentIndex(5);
        combo("TrackCombo")->setCurrentIndex(6);
        combo("DepthUnitCombo")->setCurrentIndex(unit);
        combo("LatitudeCombo")->setFocus();
        QTest::keyClick(combo("LatitudeCombo"), Qt::Key_Return);
        QVERIFY(form->isVisible());
        form->findChild<QCheckBox*>(QStringLiteral("AlikeCheck"))->setChecked(unit == 2);
        if (button)
          form->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        else
          form->close();
      });
    };
    const std::unique_ptr<TMainFormDialogs> dialogs = MakeStandardDialogs();
    TLogImportOptions options;
    answerWith("ImportButton", 2);
    const TColumnsChoice chosen = dialogs->ChooseLogColumns(parent, "f.txt", preview, options);
    QCOMPARE(chosen.Answer, TPreviewAnswer::Import);
    QVERIFY(chosen.ForAlike);
    const TDelimitedColumns& c = options.Columns;
    QCOMPARE(QStringList({c.Latitude.c_str(), c.Longitude.c_str(), c.Depth.c_str(), c.Time.c_str(), c.Track.c_str()}),
             QStringList({"4", "2", "3", "1+5", "6"}));
    QVERIFY(options.HasDepthUnit && options.DepthUnit == duFathoms);
    for (const auto& [button, answer] : {std::pair{"SkipFileButton", TPreviewAnswer::SkipFile},
                                         std::pair{"CancelImportButton", TPreviewAnswer::CancelImport},
                                         std::pair{static_cast<const char*>(nullptr), TPreviewAnswer::CancelImport}}) {
      TLogImportOptions untouched;
      answerWith(button, 1);
      const TColumnsChoice choice = dialogs->ChooseLogColumns(parent, "f.txt", preview, untouched);
      QCOMPARE(choice.Answer, answer);
      QVERIFY(!choice.ForAlike);
      QVERIFY(untouched.Columns.Latitude.empty() && !untouched.HasDepthUnit);
    }

    const std::unique_ptr<TProgressDisplay> progress =
        dialogs->ShowProgress(parent, QStringLiteral("Импорт журналов…"));
    QVERIFY(!progress->Step(10));
    auto* shown = parent.findChild<QProgressDialog*>();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->labelText(), QStringLiteral("Импорт журналов…"));
    QCOMPARE(shown->value(), 10);
    shown->cancel();
    QVERIFY(progress->Step(20));
  }
};

LOTVANE_GUI_TEST_MAIN(ImportTest)
#include "Import_test.moc"

// The page "Треки": the tracks' table, their corrections, water levels and
// the offsets found from the survey itself.
#include <cmath>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>

#include "GuiTestSupport.h"
#include "History_u.h"
#include "LogImport_u.h"
#include "Lotvane_u.h"
#include "WaterLevel_u.h"

namespace {

enum { cName, cSoundings, cFirst, cLast, cCorrection, cDrift };

QString Cell(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }

// Equal to the micrometre: a correction taken back adds its negative.
bool Near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) < 1e-6)) return false;
  return true;
}

std::vector<double> Depths(const TScanTrackData& data) {
  std::vector<double> depths;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) depths.push_back(data.FTrackRecs.FItems[i].Depthm);
  return depths;
}

// The generated tracks as timed logs, one file each, imported as the window
// imports them; the soundings keep their times.
std::vector<TGenTrack> ImportTimedTracks(TTestWindow& w, const TTempDir& dir, const TSurveyGenOptions& options) {
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  std::vector<std::string> files;
  for (const TGenTrack& track : tracks) {
    files.push_back(dir.file(track.Name + ".csv"));
    WriteTimedCsvFile({track}, files.back());
  }
  ImportLogFiles(w->ScanData(), files, TLogImportOptions{});
  // The ranges and the view as after a load; any command then shows the new tracks.
  w->ScanData().FitDataForImage(w->ImageWidth(), w->ImageHeight());
  w.Find<QPushButton>("UnselectAllButton")->click();
  return tracks;
}

}  // namespace

class TracksTest : public QObject {
  Q_OBJECT
private slots:
  // The table lists every track; typed corrections are applied by
  // "Применить" (a bad one stops it, naming its row), all go back to 0 by
  // "Сбросить", and the table follows removals and undo.
  void TypedCorrectionsAreAppliedAndReset() {
    TTestWindow w;
    TTempDir dir;
    const std::vector<TGenTrack> tracks = ImportTimedTracks(w, dir, TSurveyGenOptions{900, 3, 3});
    TScanTrackData& data = w->ScanData();
    auto* table = w.Find<QTableWidget>("TracksTable");
    QCOMPARE(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
      const TGenTrack& track = tracks[size_t(row)];
      QCOMPARE(Cell(table, row, cName), QString::fromStdString(track.Name + ".csv"));
      QCOMPARE(Cell(table, row, cSoundings), QString::number(track.Soundings.size()));
      const auto utc = [](double t) {
        return QDateTime::fromSecsSinceEpoch(qint64(std::floor(t)), QTimeZone::utc()).toString("yyyy-MM-dd HH:mm:ss");
      };
      QCOMPARE(Cell(table, row, cFirst), utc(track.Soundings.front().Time));
      QCOMPARE(Cell(table, row, cLast), utc(track.Soundings.back().Time));
      QCOMPARE(Cell(table, row, cCorrection), QStringLiteral("0"));
      QCOMPARE(Cell(table, row, cDrift), QString());
    }
    QVERIFY(Cell(table, 0, cFirst).startsWith(QStringLiteral("2024-06-01 07:00:")));
    const std::vector<double> original = Depths(data);

    table->item(1, cCorrection)->setText(QStringLiteral("0.25"));
    table->item(2, cCorrection)->setText(QStringLiteral("x"));
    w.Find<QPushButton>("ApplyCorrectionsButton")->click();
    QCOMPARE(w.dialogs->Errors,
             std::vector<std::string>{"Поправка в строке 3 (" + tracks[2].Name + ".csv): 'x' is not a valid floating point value"});
    QVERIFY(Depths(data) == original);
    table->item(2, cCorrection)->setText(QStringLiteral("-1.5"));
    w.Find<QPushButton>("ApplyCorrectionsButton")->click();
    const std::vector<double> corrected = Depths(data);
    const TTrack* t = data.FTracks.FItems;
    QCOMPARE(t[1].Correction.Offset, 0.25);
    QCOMPARE(t[2].Correction.Offset, -1.5);
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
      const double offset = i < t[1].begtrackrec ? 0 : i <= t[1].lasttrackrec ? 0.25 : -1.5;
      QCOMPARE(corrected[size_t(i)], original[size_t(i)] + offset);
    }
    QCOMPARE(Cell(table, 1, cCorrection), QStringLiteral("0.25"));
    QCOMPARE(w.Find<QPushButton>("UndoButton")->toolTip().left(10), QStringLiteral("Отменить: "));

    // A removal and its undo show in the counts.
    for (int32_t i = t[1].begtrackrec; i < t[1].begtrackrec + 10; ++i) data.FTrackRecs.FItems[i].Selected = true;
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(Cell(table, 1, cSoundings), QString::number(tracks[1].Soundings.size() - 10));
    w.Find<QPushButton>("UndoButton")->click();
    QCOMPARE(Cell(table, 1, cSoundings), QString::number(tracks[1].Soundings.size()));

    w.Find<QPushButton>("ResetCorrectionsButton")->click();
    QVERIFY(Near(Depths(data), original));
    for (int row = 0; row < 3; ++row) QCOMPARE(Cell(table, row, cCorrection), QStringLiteral("0"));
    w.Find<QPushButton>("UndoButton")->click();
    QVERIFY(Depths(data) == corrected);
    QCOMPARE(Cell(table, 2, cCorrection), QStringLiteral("-1.5"));
  }

  // Rows chosen in the table select their tracks' soundings, and only those.
  void SelectingRowsSelectsTheirTracks() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 800))});
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 4);
    auto* table = w.Find<QTableWidget>("TracksTable");
    data.FTrackRecs.FItems[0].Selected = true;
    const auto chosen = [&](std::vector<int> rows) {
      table->clearSelection();
      for (const int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
      std::vector<bool> selected;
      for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
        const TTrack& track = data.FTracks.FItems[t];
        bool all = true, none = true;
        for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k)
          (data.FTrackRecs.FItems[k].Selected ? none : all) = false;
        if (all == none || all != track.Selected) return std::vector<bool>{};  // a track half selected
        selected.push_back(all);
      }
      return selected;
    };
    QCOMPARE(chosen({2}), (std::vector<bool>{false, false, true, false}));
    QCOMPARE(chosen({0, 3}), (std::vector<bool>{true, false, false, true}));
    QVERIFY(w.Find<QLabel>("StatusLabel")->text().contains(
        QStringLiteral("выделено: %1").arg(data.FTracks.FItems[0].lasttrackrec + 1 + data.FTracks.FItems[3].lasttrackrec -
                                           data.FTracks.FItems[3].begtrackrec + 1)));
  }

  // The estimate fills the correction column, without applying it; a
  // track that cannot be estimated is named and keeps its correction;
  // "Применить" then gives the tracks the estimates whole.
  void TheEstimateFillsTheColumn() {
    TTestWindow w;
    TTempDir dir;
    TSurveyGenOptions options{20000, 6, 11};
    options.TrackOffsetsRms = 0.3;
    std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
    TGenTrack& tiny = tracks.emplace_back();
    tiny.Name = "tiny";
    tiny.Soundings.assign(tracks[0].Soundings.begin(), tracks[0].Soundings.begin() + 3);
    WriteCsvFile(tracks, dir.file("offsets.csv"));
    w->LoadPaths({QString::fromStdString(dir.file("offsets.csv"))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTracks.FCount, 7);
    const std::vector<double> original = Depths(data);
    auto* table = w.Find<QTableWidget>("TracksTable");
    w.Find<QPushButton>("EstimateOffsetsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(w.dialogs->Messages, (std::vector<QString>{QStringLiteral("Не оценены (поправка оставлена как была):\ntiny: мало точек")}));
    QVERIFY(Depths(data) == original);
    // The estimates against the truth, the common constant taken out.
    double meanDifference = 0;
    std::vector<double> estimated;
    for (int row = 0; row < 6; ++row) {
      bool ok = false;
      estimated.push_back(Cell(table, row, cCorrection).toDouble(&ok));
      QVERIFY(ok);
      meanDifference += (estimated.back() + tracks[size_t(row)].Offset) / 6;
    }
    for (int row = 0; row < 6; ++row)
      QVERIFY2(std::fabs(estimated[size_t(row)] + tracks[size_t(row)].Offset - meanDifference) < 0.03,
               qPrintable(QString::number(row)));
    QCOMPARE(Cell(table, 6, cCorrection), QStringLiteral("0"));
    // Applied whole, not as shown to the millimetre.
    const TOffsetEstimate direct = EstimateTrackOffsets(data, TOffsetEstimateOptions{}, {});
    w.Find<QPushButton>("ApplyCorrectionsButton")->click();
    for (int row = 0; row < 7; ++row) {
      const double applied = data.FTracks.FItems[row].Correction.Offset;
      QVERIFY(applied == direct.Tracks[size_t(row)].Correction.Offset);
      QVERIFY(std::fabs(applied - Cell(table, row, cCorrection).toDouble()) <= 0.0005);
    }
  }

  // With times and "с дрейфом" the drift shows beside the constant and is
  // applied with it; a reference track gets 0.
  void TheDriftAndTheReferenceTrack() {
    TTestWindow w;
    TTempDir dir;
    TSurveyGenOptions options{20000, 4, 5};
    options.TideAmplitude = 0.3;
    ImportTimedTracks(w, dir, options);
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    auto* table = w.Find<QTableWidget>("TracksTable");
    auto* reference = w.Find<QComboBox>("ReferenceTrackCombo");
    QCOMPARE(reference->count(), 5);
    QCOMPARE(reference->itemText(0), QStringLiteral("нет"));
    reference->setCurrentIndex(2);
    w.Find<QCheckBox>("DriftCheck")->setChecked(true);
    w.Find<QPushButton>("EstimateOffsetsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(Cell(table, 1, cCorrection), QStringLiteral("0"));
    QVERIFY(w.dialogs->Messages.empty());
    for (int row = 0; row < 4; ++row) QVERIFY2(!Cell(table, row, cDrift).isEmpty(), qPrintable(QString::number(row)));
    w.Find<QPushButton>("ApplyCorrectionsButton")->click();
    const TTrack* t = w->ScanData().FTracks.FItems;
    QVERIFY(t[0].Correction.Drifts());
    QCOMPARE(Cell(table, 0, cDrift), QString::number(t[0].Correction.Drift, 'f', 4));
    QCOMPARE(reference->currentIndex(), 2);  // kept through the table's rebuild
  }

  // A water-level table corrects the timed soundings inside its span, and
  // says how many it left.
  void WaterLevelsFromAFile() {
    TTestWindow w;
    TTempDir dir;
    const std::vector<TGenTrack> tracks = ImportTimedTracks(w, dir, TSurveyGenOptions{600, 2, 3});
    const std::string untimed = WriteGeneratedCsv(dir, 100, "untimed.csv");
    w->LoadPaths({QString::fromStdString(untimed)});
    TScanTrackData& data = w->ScanData();
    const std::vector<double> before = Depths(data);
    // A constant level over the first track's span only.
    const double first = tracks[0].Soundings.front().Time, last = tracks[0].Soundings.back().Time;
    std::ofstream(dir.file("levels.txt")) << "# time, level\n"
                                          << std::fixed << first - 1 << ",0.5\n"
                                          << last + 1 << ",0.5\n";
    w.dialogs->OpenAnswers.push_back(dir.file("levels.txt"));
    w.Find<QPushButton>("LoadWaterLevelButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    const int32_t n0 = int32_t(tracks[0].Soundings.size()), n1 = int32_t(tracks[1].Soundings.size());
    QCOMPARE(w.dialogs->Messages, (std::vector<QString>{QStringLiteral("Уровни воды из %1\nисправлено точек: %2\nбез времени: 100\n"
                                                                       "вне периода таблицы: %3")
                                                           .arg(QString::fromStdString(dir.file("levels.txt")))
                                                           .arg(n0)
                                                           .arg(n1)}));
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i)
      QCOMPARE(data.FTrackRecs.FItems[i].Depthm, before[size_t(i)] - (i < n0 ? 0.5 : 0));
    // Cancelled: nothing.
    w.Find<QPushButton>("LoadWaterLevelButton")->click();
    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
  }
};

LOTVANE_GUI_TEST_MAIN(TracksTest)
#include "Tracks_test.moc"

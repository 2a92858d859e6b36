// The page "Треки": the tracks' table, their corrections, water levels and
// the offsets found from the survey itself.
#include <cmath>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>

#include "ColorLegend_u.h"
#include "CrossingMarks_u.h"
#include "Crossings_u.h"
#include "GuiTestSupport.h"
#include "History_u.h"
#include "LevelChart_u.h"
#include "LogImport_u.h"
#include "Lotvane_u.h"
#include "RasterImage_u.h"
#include "WaterLevel_u.h"

namespace {

enum { cName, cSoundings, cFirst, cLast, cCorrection, cDrift, cCrossings, cCrossingDifference };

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

// The crossings' columns as the survey's crossings give them now.
std::vector<QString> ExpectedCrossingCells(const TScanTrackData& data) {
  std::vector<QString> cells;
  for (const TTrackCrossings& c :
       CrossingsByTrack(FindCrossings(data, DefaultCrossingDistance(data)), data.FTracks.FCount)) {
    cells.push_back(QString::number(c.Count));
    // To the centimetre, a difference that rounds to none without its sign.
    const double rounded = std::round(c.MedianDifference * 100) / 100;
    cells.push_back(std::isfinite(rounded) ? QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2) : QString());
  }
  return cells;
}

std::vector<QString> CrossingCells(QTableWidget* table) {
  std::vector<QString> cells;
  for (int row = 0; row < table->rowCount(); ++row) {
    cells.push_back(Cell(table, row, cCrossings));
    cells.push_back(Cell(table, row, cCrossingDifference));
  }
  return cells;
}

// Each crossing in view where the map shows it now, in the colour of its difference.
std::vector<std::pair<QPoint, QRgb>> ExpectedMarks(TTestWindow& w) {
  const TScanTrackData& data = w->ScanData();
  const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  std::vector<std::pair<QPoint, QRgb>> marks;
  for (const TCrossing& c : FindCrossings(data, DefaultCrossingDistance(data))) {
    const TMyPoint p = view.ReoountCoordsToPixels(c.X, c.Y);
    if (p.x >= 0 && p.x < w->ImageWidth() && p.y >= 0 && p.y < w->ImageHeight())
      marks.emplace_back(QPoint(p.x, p.y), CrossingDifferenceColour(c.Difference()).rgb());
  }
  return marks;
}

std::vector<std::pair<QPoint, QRgb>> ShownMarks(TTestWindow& w) {
  std::vector<std::pair<QPoint, QRgb>> marks;
  for (const TCrossingMark& m : w.form->findChild<TCrossingMarks*>()->Marks()) marks.emplace_back(m.Pixel, m.Colour.rgb());
  return marks;
}

void Drag(TRasterImage* image, Qt::MouseButton button, QPoint from, QPoint to) {
  QTest::mousePress(image, button, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), image->mapToGlobal(QPointF(to)), Qt::NoButton, button, {});
  QApplication::sendEvent(image, &move);
  QTest::mouseRelease(image, button, {}, to);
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

  // With times and "уровень по времени" the estimate shows the water level
  // it found as a chart and "Применить" applies it with the tracks'
  // corrections, as one step to undo; a reference track gets 0.
  void TheLevelCurveAndTheReferenceTrack() {
    TTestWindow w;
    TTempDir dir;
    TSurveyGenOptions options{20000, 4, 5};
    options.TideAmplitude = 0.3;
    ImportTimedTracks(w, dir, options);
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    auto* table = w.Find<QTableWidget>("TracksTable");
    auto* reference = w.Find<QComboBox>("ReferenceTrackCombo");
    auto* chart = w.Find<TLevelChart>("LevelChart");
    QCOMPARE(reference->count(), 5);
    QCOMPARE(reference->itemText(0), QStringLiteral("нет"));
    QVERIFY(chart->isHidden());
    reference->setCurrentIndex(2);
    w.Find<QCheckBox>("LevelCurveCheck")->setChecked(true);
    w.Find<QPushButton>("EstimateOffsetsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(Cell(table, 1, cCorrection), QStringLiteral("0"));
    QVERIFY(w.dialogs->Messages.empty());
    QVERIFY(!chart->isHidden());
    QVERIFY(chart->Caption().contains(QStringLiteral("оценка")));

    TScanTrackData& data = w->ScanData();
    TOffsetEstimateOptions estimateOptions;
    estimateOptions.LevelCurve = true;
    estimateOptions.ReferenceTrack = 1;
    const TOffsetEstimate direct = EstimateTrackOffsets(data, estimateOptions, {});
    QVERIFY(direct.Level.Times.size() > 2);
    const auto depths = [&] {
      std::vector<double> d;
      for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) d.push_back(data.FTrackRecs.FItems[k].Depthm);
      return d;
    };
    const std::vector<double> before = depths();
    w.Find<QPushButton>("ApplyCorrectionsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      double level = 0;
      QVERIFY(direct.Level.LevelAt(data.FTrackRecExtras[size_t(k)].Time, level));
      QVERIFY(data.FTrackRecExtras[size_t(k)].LevelCorrection == -level);
    }
    QVERIFY(chart->Caption().contains(QStringLiteral("применён")));
    QCOMPARE(Cell(table, 1, cCorrection), QStringLiteral("0"));
    QCOMPARE(reference->currentIndex(), 2);  // kept through the table's rebuild
    w.Find<QPushButton>("UndoButton")->click();  // corrections and level at once
    QVERIFY(depths() == before);
  }

  // The crossings' scale: blue where the first track reads shallower, light
  // grey where the two agree, red where it reads deeper, full from 1 m on.
  void TheCrossingsColourScale() {
    const struct {
      double metres;
      QColor colour;
    } cases[] = {{-3, QColor(30, 70, 220)}, {-1, QColor(30, 70, 220)},   {-0.5, QColor(133, 153, 228)},
                 {0, QColor(235, 235, 235)}, {0.5, QColor(225, 133, 133)}, {1, QColor(215, 30, 30)},
                 {7, QColor(215, 30, 30)},   {NAN, QColor(128, 128, 128)}};
    for (const auto& c : cases)
      QVERIFY2(CrossingDifferenceColour(c.metres) == c.colour, qPrintable(QString::number(c.metres)));
  }

  // The estimate fills each track's crossings and their median difference.
  // "Показать пересечения" marks the crossings in view over the map, in the
  // colour of their difference, and the marks follow a zoom and a pan;
  // without it there are none. A changed survey takes the columns away until
  // its crossings are found again.
  void TheCrossingsInTheTableAndOnTheMap() {
    TTestWindow w;
    TTempDir dir;
    TSurveyGenOptions options{20000, 6, 11};
    options.TrackOffsetsRms = 0.3;
    WriteCsvFile(GenerateLakeSurvey(options), dir.file("crossing.csv"));
    w->LoadPaths({QString::fromStdString(dir.file("crossing.csv"))});
    w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
    TScanTrackData& data = w->ScanData();
    auto* table = w.Find<QTableWidget>("TracksTable");
    const std::vector<QString> unknown(12);
    QCOMPARE(CrossingCells(table), unknown);
    w.Find<QPushButton>("EstimateOffsetsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    const std::vector<QString> estimated = CrossingCells(table);
    QCOMPARE(estimated, ExpectedCrossingCells(data));
    for (int row = 0; row < 6; ++row) QVERIFY2(Cell(table, row, cCrossings).toInt() > 0, qPrintable(QString::number(row)));

    auto* show = w.Find<QCheckBox>("ShowCrossingsCheck");
    auto* image = w.Find<TRasterImage>("Image1");
    show->click();
    QVERIFY(w.dialogs->Errors.empty());
    std::vector<std::pair<QPoint, QRgb>> marks = ShownMarks(w);
    QCOMPARE(marks.size(), FindCrossings(data, DefaultCrossingDistance(data)).size());  // all in view
    QCOMPARE(marks, ExpectedMarks(w));
    QCOMPARE(CrossingCells(table), estimated);
    // On the screen: a mark apart from the others and the legend, in a
    // colour that the map has not there, shows its colour at its middle.
    const QRect legend = w.form->findChild<TColorLegend*>()->geometry().adjusted(-6, -6, 6, 6);
    const QImage map = image->ShownPicture();
    const auto apart = [&](const std::pair<QPoint, QRgb>& m) {
      for (const auto& other : marks)
        if (&other != &m && (other.first - m.first).manhattanLength() < 14) return false;
      return !legend.contains(m.first) && map.pixel(m.first) != m.second;
    };
    const auto seen = std::find_if(marks.begin(), marks.end(), apart);
    QVERIFY(seen != marks.end());
    QCOMPARE(image->grab().toImage().pixel(seen->first), seen->second);

    const std::function<void()> moves[] = {
        [&] {
          QWheelEvent wheel(QPointF(100, 80), image->mapToGlobal(QPointF(100, 80)), QPoint(), QPoint(0, 240),
                            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(image, &wheel);
        },
        [&] { Drag(image, Qt::RightButton, QPoint(200, 150), QPoint(130, 190)); }};
    for (size_t k = 0; k < std::size(moves); ++k) {
      moves[k]();
      const std::vector<std::pair<QPoint, QRgb>> moved = ShownMarks(w);
      QVERIFY2(moved != marks && moved == ExpectedMarks(w), qPrintable(QString::number(k)));
      marks = moved;
    }

    show->click();
    QVERIFY(ShownMarks(w).empty());
    QCOMPARE(image->grab().toImage().pixel(seen->first), image->ShownPicture().pixel(seen->first));
    for (int32_t i = 0; i < 200; ++i) data.FTrackRecs.FItems[i].Selected = true;
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(CrossingCells(table), unknown);
    show->click();
    QCOMPARE(CrossingCells(table), ExpectedCrossingCells(data));
    QCOMPARE(ShownMarks(w), ExpectedMarks(w));
  }

  // With "уровень по времени" the estimate names the tracks whose soundings
  // have no times: the level does not reach them. Without it there is
  // nothing to say.
  void TheLevelCurveOfTracksWithoutTimes() {
    for (const bool levelCurve : {true, false}) {
      TTestWindow w;
      TTempDir dir;
      TSurveyGenOptions options{20000, 4, 5};
      const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
      std::vector<std::string> timed;
      for (size_t t = 0; t < 2; ++t) {
        timed.push_back(dir.file(tracks[t].Name + ".csv"));
        WriteTimedCsvFile({tracks[t]}, timed.back());
      }
      ImportLogFiles(w->ScanData(), timed, TLogImportOptions{});
      WriteCsvFile({tracks[2], tracks[3]}, dir.file("untimed.csv"));
      w->LoadPaths({QString::fromStdString(dir.file("untimed.csv"))});
      w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
      auto* table = w.Find<QTableWidget>("TracksTable");
      QCOMPARE(table->rowCount(), 4);
      w.Find<QCheckBox>("LevelCurveCheck")->setChecked(levelCurve);
      w.Find<QPushButton>("EstimateOffsetsButton")->click();
      QVERIFY(w.dialogs->Errors.empty());
      const std::vector<QString> expected =
          levelCurve ? std::vector<QString>{QStringLiteral("Уровень по времени не касается треков без времени (2 из 4):\n%1\n%2")
                                                .arg(Cell(table, 2, cName), Cell(table, 3, cName))}
                     : std::vector<QString>{};
      QCOMPARE(w.dialogs->Messages, expected);
      QCOMPARE(w.Find<TLevelChart>("LevelChart")->isHidden(), !levelCurve);
    }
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
    const auto depths = [&] {
      std::vector<double> d;
      for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) d.push_back(data.FTrackRecs.FItems[k].Depthm);
      return d;
    };
    const std::vector<double> before = depths();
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

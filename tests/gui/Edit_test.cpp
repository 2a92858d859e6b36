// The window's undo and redo, and the outliers and bad stretches found for
// the user.
#include <array>
#include <cmath>
#include <cstring>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "BadStretches_u.h"
#include "EchoSurvey.h"
#include "GuiTestSupport.h"
#include "History_u.h"
#include "Lotvane_u.h"
#include "Outliers_u.h"
#include "RasterImage_u.h"

namespace {

// Every field of every sounding and track, bit for bit.
struct TSurveyCopy {
  std::vector<TOriginalTrackRec> Soundings;
  std::vector<TTrack> Tracks;

  explicit TSurveyCopy(const TScanTrackData& data)
      : Soundings(data.FTrackRecs.FItems, data.FTrackRecs.FItems + data.FTrackRecs.FCount),
        Tracks(data.FTracks.FItems, data.FTracks.FItems + data.FTracks.FCount) {}
  bool operator==(const TSurveyCopy& other) const {
    if (Soundings.size() != other.Soundings.size() || Tracks.size() != other.Tracks.size()) return false;
    for (size_t i = 0; i < Soundings.size(); ++i) {
      const TOriginalTrackRec &a = Soundings[i], &b = other.Soundings[i];
      if (std::memcmp(&a.Longitudegrx, &b.Longitudegrx, sizeof(double)) != 0 ||
          std::memcmp(&a.Latitudegry, &b.Latitudegry, sizeof(double)) != 0 ||
          std::memcmp(&a.Depthm, &b.Depthm, sizeof(double)) != 0 ||
          std::memcmp(&a.Reliability, &b.Reliability, sizeof(double)) != 0 || a.Selected != b.Selected)
        return false;
    }
    for (size_t t = 0; t < Tracks.size(); ++t) {
      const TTrack &a = Tracks[t], &b = other.Tracks[t];
      if (a.Name != b.Name || a.FileName != b.FileName || a.begtrackrec != b.begtrackrec ||
          a.lasttrackrec != b.lasttrackrec)
        return false;
    }
    return true;
  }
};

void DragRectangle(TTestWindow& w, QPoint from, QPoint to) {
  auto* image = w.Find<TRasterImage>("Image1");
  w.Find<QComboBox>("LeftClickActionCombo")->setCurrentIndex(3);
  QTest::mousePress(image, Qt::LeftButton, {}, from);
  QTest::mouseRelease(image, Qt::LeftButton, {}, to);
}

// A generated survey whose spikes (double echoes, surface clutter, random
// depths) are known; the fish under the boat are the survey's own.
struct TSpikedSurvey {
  std::string File;
  int32_t Spikes = 0;     // more than 0.5 m off the bottom
  std::vector<bool> Spike;  // per sounding in load order
};

TSpikedSurvey WriteSpikedSurvey(const TTempDir& dir) {
  TSurveyGenOptions options{3000, 4, 7};
  options.SpikesFraction = 0.01;
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  TSpikedSurvey survey{dir.file("spiked.csv"), 0, {}};
  for (const TGenTrack& track : tracks)
    for (const TGenSounding& s : track.Soundings) {
      const bool spike = s.Spike != TGenSpike::None && s.Spike != TGenSpike::Fish;
      survey.Spike.push_back(spike);
      survey.Spikes += spike;
    }
  WriteCsvFile(tracks, survey.File);
  return survey;
}

std::vector<bool> Selection(const TScanTrackData& data) {
  std::vector<bool> selected;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) selected.push_back(data.FTrackRecs.FItems[i].Selected);
  return selected;
}

int32_t Count(const std::vector<bool>& flags) { return static_cast<int32_t>(std::count(flags.begin(), flags.end(), true)); }


}  // namespace

class EditTest : public QObject {
  Q_OBJECT
private slots:
  // Each button on only where there is a step, its tooltip naming it.
  void TheButtonsFollowTheHistory() {
    TTestWindow w;
    TTempDir dir;
    auto* undo = w.Find<QPushButton>("UndoButton");
    auto* redo = w.Find<QPushButton>("RedoButton");
    const auto state = [&] {
      return QStringList{undo->isEnabled() ? "on" : "off", undo->toolTip(), redo->isEnabled() ? "on" : "off",
                         redo->toolTip()};
    };
    QCOMPARE(state(), (QStringList{"off", "Нечего отменять", "off", "Нечего возвращать"}));
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 1300))});
    QCOMPARE(state(), (QStringList{"on", "Отменить: загрузка 1 300 точек", "off", "Нечего возвращать"}));
    undo->click();
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 0);
    QCOMPARE(state(), (QStringList{"off", "Нечего отменять", "on", "Вернуть: загрузка 1 300 точек"}));
    // The map changed its size while it had no soundings: the redone load
    // is drawn at the map's size.
    w->resize(w->size() + QSize(40, 30));
    QTRY_VERIFY(w.Find<TRasterImage>("Image1")->DeviceSize().width() != w->ImageWidth());
    redo->click();
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 1300);
    QCOMPARE(QSize(w->ImageWidth(), w->ImageHeight()), w.Find<TRasterImage>("Image1")->DeviceSize());
    for (int32_t i = 0; i < 5; ++i) w->ScanData().FTrackRecs.FItems[i].Selected = true;
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(state(), (QStringList{"on", "Отменить: удаление 5 точек", "off", "Нечего возвращать"}));
    undo->click();
    QCOMPARE(state(), (QStringList{"on", "Отменить: загрузка 1 300 точек", "on", "Вернуть: удаление 5 точек"}));
    // A new change takes the redo away.
    w.Find<QPushButton>("Button9")->click();
    QCOMPARE(state(), (QStringList{"on", "Отменить: удаление 5 точек", "off", "Нечего возвращать"}));
  }

  // Ctrl+Z puts back exactly what a rectangle's removal took, the view
  // staying; Ctrl+Shift+Z and Ctrl+Y take it again. In a text field the keys
  // are the field's.
  void CtrlZUndoesARectangleRemoval() {
    TTestWindow w;
    TTempDir dir;
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 400))});
    TScanTrackData& data = w->ScanData();
    DragRectangle(w, QPoint(1, 1), QPoint(w->ImageWidth() / 2, w->ImageHeight() - 2));
    const TSurveyCopy before(data);
    w.Find<QPushButton>("Button9")->click();
    const TSurveyCopy removed(data);
    QVERIFY(data.FTrackRecs.FCount > 0 && data.FTrackRecs.FCount < 350);
    // A view of the user's own, not the one a load fits.
    data.FCoordToPixelsRecount.CoordRec.ShiftXYAdd(37, -12);
    const TStandardCoordRecountRec view = data.FCoordToPixelsRecount.CoordRec;
    auto* status = w.Find<QLabel>("StatusLabel");
    const struct {
      QKeyCombination key;
      bool removedAfter;
    } keys[] = {{Qt::CTRL | Qt::Key_Z, false},
                {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, true},
                {Qt::CTRL | Qt::Key_Z, false},
                {Qt::CTRL | Qt::Key_Y, true}};
    for (const auto& k : keys) {
      QTest::keyClick(w.form.get(), k.key.key(), k.key.keyboardModifiers());
      QVERIFY(TSurveyCopy(data) == (k.removedAfter ? removed : before));
      QCOMPARE(data.FCoordToPixelsRecount.CoordRec.XAdd, view.XAdd);
      QCOMPARE(data.FCoordToPixelsRecount.CoordRec.XYK, view.XYK);
      QVERIFY(!status->text().contains(QStringLiteral("удалено")));
    }
    auto* field = w.Find<QLineEdit>("MinDeptEdit");
    field->setFocus();
    const QString typedBefore = field->text();
    QTest::keyClicks(field, QStringLiteral("7"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field->text(), typedBefore);
    QVERIFY(TSurveyCopy(data) == removed);
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(TSurveyCopy(data) == removed);
  }

  // Bad fields stop the command before any fit, with the conversion message
  // or the reason.
  void BadOutlierFieldsStopTheCommand() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 500))});
    const auto checkMessage = [](const TOutlierOptions& options) {
      try {
        CheckOutlierOptions(options);
      } catch (const EBaseError& e) {
        return std::string(e.what());
      }
      return std::string("accepted");
    };
    const struct {
      const char* field;
      const char* text;
      std::string message;
    } cases[] = {
        {"OutlierSigmaEdit", "abc", "'abc' is not a valid floating point value"},
        {"OutlierFloorEdit", "0,1", "'0,1' is not a valid floating point value"},
        {"OutlierWindowEdit", "0", checkMessage({3.5, 0.1, 0})},
        {"OutlierSigmaEdit", "-1", checkMessage({-1, 0.1, 50})},
        {"OutlierFloorEdit", "-0.5", checkMessage({3.5, -0.5, 50})},
    };
    for (const auto& c : cases) {
      w.Find<QLineEdit>("OutlierSigmaEdit")->setText(QStringLiteral("3.5"));
      w.Find<QLineEdit>("OutlierFloorEdit")->setText(QStringLiteral("0.10"));
      w.Find<QLineEdit>("OutlierWindowEdit")->setText(QStringLiteral("50"));
      w.Find<QLineEdit>(c.field)->setText(QString::fromLatin1(c.text));
      for (const char* button : {"FindOutliersButton", "AutoCleanButton"}) {
        w.dialogs->Errors.clear();
        w.Find<QPushButton>(button)->click();
        QCOMPARE(w.dialogs->Errors, std::vector<std::string>{c.message});
      }
    }
    // No fit was started for them.
    QVERIFY(!w->ScanData().FModel->FHasData);
    QVERIFY(w.dialogs->Messages.empty());
  }

  // On a survey without a surface the exact fit runs first; every planted
  // spike is selected, few good soundings, and the report says how many and
  // how far.
  void FindOutliersSelectsThePlantedSpikes() {
    TTestWindow w;
    TTempDir dir;
    const TSpikedSurvey survey = WriteSpikedSurvey(dir);
    w->LoadPaths({QString::fromStdString(survey.File)});
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTrackRecs.FCount, int32_t(survey.Spike.size()));
    QVERIFY(survey.Spikes > 10);
    w.Find<QPushButton>("FindOutliersButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QVERIFY(SurfaceFitsSurvey(data));
    const std::vector<bool> selected = Selection(data);
    int32_t spikesFound = 0, goodTaken = 0;
    double largest = 0;
    for (size_t i = 0; i < selected.size(); ++i) {
      if (!selected[i]) continue;
      (survey.Spike[i] ? spikesFound : goodTaken) += 1;
      double surface = 0;
      const TBasicTrackRec p = data.GetBasTrackRec(int32_t(i));
      QVERIFY(data.FModel->CalculateValueForAlgorithm(p.x, p.y, surface));
      largest = std::max(largest, std::fabs(p.Depthm - surface));
    }
    QVERIFY2(spikesFound >= survey.Spikes * 95 / 100, qPrintable(QString::number(spikesFound)));
    QVERIFY2(goodTaken <= int32_t(selected.size()) / 100, qPrintable(QString::number(goodTaken)));
    QCOMPARE(w.Find<QLabel>("OutliersResultLabel")->text(),
             QStringLiteral("Выбросы: найдено %1, наибольшее |d| %2 м").arg(Count(selected)).arg(largest, 0, 'f', 2));
    QVERIFY(w.Find<QLabel>("StatusLabel")->text().contains(QStringLiteral("выделено: %1").arg(Count(selected))));
    // Nothing was removed: the history holds the load alone.
    QCOMPARE(data.FTrackRecs.FCount, int32_t(survey.Spike.size()));
    QCOMPARE(data.FHistory->UndoCount(), 1);
  }

  // "Найти плохие участки" selects the stretch that followed a second echo
  // and hardly a good sounding, and names each stretch with its soundings'
  // numbers in the track (the survey has no times), their count and median
  // difference; a longer shortest stretch finds none, and bad fields stop
  // the command.
  void BadStretchesAreSelectedAndNamed() {
    TTestWindow w;
    TTempDir dir;
    const TEchoSurvey survey = WriteEchoSurvey(dir);
    w->LoadPaths({QString::fromStdString(survey.File)});
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTrackRecs.FCount, int32_t(survey.Bad.size()));
    w.Find<QPushButton>("FindBadStretchesButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    const std::vector<bool> selected = Selection(data);
    int32_t found = 0, good = 0;
    for (size_t i = 0; i < selected.size(); ++i)
      if (selected[i]) ++(survey.Bad[i] ? found : good);
    QVERIFY2(found >= Count(survey.Bad) * 95 / 100, qPrintable(QString::number(found)));
    QVERIFY2(good <= int32_t(selected.size()) / 200, qPrintable(QString::number(good)));

    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
    const QStringList report = w.dialogs->Messages[0].split(u'\n');
    QVERIFY(report.size() >= 3);
    const QString summary =
        QStringLiteral("Плохих участков: %1, выделено точек: %2").arg(report.size() - 2).arg(Count(selected));
    QCOMPARE(report[0], summary);
    QCOMPARE(w.Find<QLabel>("BadStretchesResultLabel")->text(), summary);
    QVERIFY(w.Find<QLabel>("StatusLabel")->text().contains(QStringLiteral("выделено: %1").arg(Count(selected))));
    QVERIFY(report[1].startsWith(QStringLiteral("Расхождение не меньше ")));
    // Each stretch names soundings that are selected, and they are all.
    const QRegularExpression stretchLine(
        QStringLiteral("^(.+): точки (\\d+)–(\\d+), точек: (\\d+), медиана разности \\+(\\d+\\.\\d\\d) м$"));
    int32_t named = 0;
    for (qsizetype k = 2; k < report.size(); ++k) {
      const QRegularExpressionMatch m = stretchLine.match(report[k]);
      QVERIFY2(m.hasMatch(), qPrintable(report[k]));
      QCOMPARE(m.captured(1), QString::fromStdString(data.FTracks.FItems[5].Name));
      const int32_t begin = data.FTracks.FItems[5].begtrackrec;
      const int32_t first = begin + m.captured(2).toInt() - 1, last = begin + m.captured(3).toInt() - 1;
      QCOMPARE(m.captured(4).toInt(), last - first + 1);
      QVERIFY2(m.captured(5).toDouble() > 8, qPrintable(report[k]));
      for (int32_t i = first; i <= last; ++i) QVERIFY(selected[size_t(i)]);
      named += last - first + 1;
    }
    QCOMPARE(named, Count(selected));
    // Nothing was removed.
    QCOMPARE(data.FHistory->UndoCount(), 1);

    w.Find<QLineEdit>("BadStretchMinEdit")->setText(QStringLiteral("2000"));
    w.Find<QPushButton>("FindBadStretchesButton")->click();
    QCOMPARE(w.Find<QLabel>("BadStretchesResultLabel")->text(), QStringLiteral("Плохих участков: 0, выделено точек: 0"));
    QCOMPARE(Count(Selection(data)), 0);

    const auto checkMessage = [](const TBadStretchOptions& options) {
      try {
        CheckBadStretchOptions(options);
      } catch (const EBaseError& e) {
        return std::string(e.what());
      }
      return std::string("accepted");
    };
    const struct {
      const char* threshold;
      const char* shortest;
      std::string message;
    } cases[] = {{"1,5", "10", "'1,5' is not a valid floating point value"},
                 {"1", "x", "'x' is not a valid integer value"},
                 {"0", "10", checkMessage({0, 5, 10})},
                 {"1", "0", checkMessage({1, 5, 0})}};
    for (const auto& c : cases) {
      w.Find<QLineEdit>("BadStretchThresholdEdit")->setText(QString::fromLatin1(c.threshold));
      w.Find<QLineEdit>("BadStretchMinEdit")->setText(QString::fromLatin1(c.shortest));
      w.dialogs->Errors.clear();
      w.Find<QPushButton>("FindBadStretchesButton")->click();
      QCOMPARE(w.dialogs->Errors, std::vector<std::string>{c.message});
    }
    QCOMPARE(w.dialogs->Messages.size(), size_t(2));
  }

  // The offsets' estimate leaves the bad stretches out and names them, as
  // the selection does.
  void TheEstimateNamesTheBadStretchesItLeftOut() {
    TTestWindow w;
    TTempDir dir;
    w->LoadPaths({QString::fromStdString(WriteEchoSurvey(dir).File)});
    w.Find<QPushButton>("EstimateOffsetsButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
    const QStringList lines = w.dialogs->Messages[0].split(u'\n');
    const QString heading =
        QStringLiteral("Плохие участки не учтены (\"Найти плохие участки\" на странице \"Выделение\" их выделит):");
    const qsizetype at = lines.indexOf(heading);
    QVERIFY2(at >= 0, qPrintable(w.dialogs->Messages[0]));
    const QString echoLine = QString::fromStdString(w->ScanData().FTracks.FItems[5].Name) + QStringLiteral(": точки ");
    QVERIFY2(at + 1 < lines.size() && lines[at + 1].startsWith(echoLine), qPrintable(w.dialogs->Messages[0]));
  }

  // Each pass shows what it found on the map and in the status line before
  // it is removed, is one undo step, and is reported at the end; "Стоп"
  // after a pass's selection removes nothing more and leaves it selected.
  void AutoCleanRemovesPassByPass() {
    TTestWindow w;
    TTempDir dir;
    const TSpikedSurvey survey = WriteSpikedSurvey(dir);
    w->LoadPaths({QString::fromStdString(survey.File)});
    TScanTrackData& data = w->ScanData();
    w.Find<QPushButton>("ComputeModelButton")->click();
    QString statusAtFirstPass;
    int32_t selectedAtFirstPass = -1;
    QTimer::singleShot(0, w.form.get(), [&] {
      statusAtFirstPass = w.Find<QLabel>("StatusLabel")->text();
      selectedAtFirstPass = Count(Selection(data));
    });
    w.Find<QPushButton>("AutoCleanButton")->click();
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
    const QStringList report = w.dialogs->Messages[0].split(u'\n');
    QVERIFY(report.size() >= 3);  // at least two passes and the total
    QVERIFY(report[0].startsWith(QStringLiteral("Проход 1: найдено %1, наибольшее |d| ").arg(selectedAtFirstPass)));
    QVERIFY2(statusAtFirstPass.endsWith(QStringLiteral("очистка, проход 1 из 5: ") + report[0].mid(10)),
             qPrintable(statusAtFirstPass));
    const int32_t removed = int32_t(survey.Spike.size()) - data.FTrackRecs.FCount;
    QVERIFY(removed >= survey.Spikes * 95 / 100);
    QCOMPARE(report.back(), QStringLiteral("Удалено точек: %1, проходов: %2").arg(removed).arg(report.size() - 1));
    QVERIFY(!w.Find<QLabel>("StatusLabel")->text().contains(QStringLiteral("очистка")));
    QVERIFY(w.Find<QLabel>("StatusLabel")->text().contains(QStringLiteral("удалено: %1").arg(removed)));
    // One step per pass that removed anything, on top of the load.
    const int32_t removingPasses = int32_t(report.size()) - 1 - (report[report.size() - 2].contains(" найдено 0,") ? 1 : 0);
    QCOMPARE(data.FHistory->UndoCount(), 1 + removingPasses);
    for (int32_t i = 0; i < removingPasses; ++i) w.Find<QPushButton>("UndoButton")->click();
    QCOMPARE(data.FTrackRecs.FCount, int32_t(survey.Spike.size()));

    // The surface of the survey as it was, so that the first pass finds as before.
    w.Find<QPushButton>("ComputeModelButton")->click();
    w.dialogs->Messages.clear();
    QTimer::singleShot(0, w.form.get(), [&] { w.Find<QPushButton>("OutliersStopButton")->click(); });
    w.Find<QPushButton>("AutoCleanButton")->click();
    QCOMPARE(data.FTrackRecs.FCount, int32_t(survey.Spike.size()));
    QCOMPARE(w.dialogs->Messages.size(), size_t(1));
    QVERIFY(w.dialogs->Messages[0].endsWith(QStringLiteral("Удалено точек: 0, проходов: 1, остановлено")));
    QVERIFY(Count(Selection(data)) == selectedAtFirstPass);
  }
};

LOTVANE_GUI_TEST_MAIN(EditTest)
#include "Edit_test.moc"

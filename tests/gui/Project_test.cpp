// Projects in the window: the work saved and opened again in a new window,
// the caption that tells unsaved changes, the question before they are set
// aside (close, clear, another project), and the recovery copy after a
// window that did not close.
#include <signal.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <filesystem>

#include "GuiTestSupport.h"
#include "History_u.h"
#include "Lotvane_u.h"

namespace {

using TAnswer = TMainFormDialogs::TSaveAnswer;

// A window with a fitted survey, a field changed and a removal done.
void MakeWork(TTestWindow& w, const TTempDir& dir) {
  w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
  w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
  w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
  w.Find<QPushButton>("ComputeModelButton")->click();
  TScanTrackData& data = w->ScanData();
  for (int32_t k = 0; k < data.FTrackRecs.FCount; k += 50) data.FTrackRecs.FItems[k].Selected = true;
  w.Find<QPushButton>("Button9")->click();  // remove the selected soundings
}

}  // namespace

class ProjectTest : public QObject {
  Q_OBJECT
private slots:
  // Saved under a name the first time, the work opens in a new window as it
  // was: soundings, surface, fields, the removal still undoable.
  void TheWorkComesBackInANewWindow() {
    TTempDir dir;
    const std::string project = dir.file("lake.lvproj");
    int32_t soundings = 0;
    {
      TTestWindow w;
      MakeWork(w, dir);
      QVERIFY(w->ScanData().FModel->FHasData);
      QVERIFY(w->Modified());
      QVERIFY(w->windowTitle().endsWith(QLatin1Char('*')));
      soundings = w->ScanData().FTrackRecs.FCount;
      w.dialogs->SaveAnswers = {dir.file("lake")};
      // The keys reach a window that is active.
      w->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
      QTest::keyClick(w.form.get(), Qt::Key_S, Qt::ControlModifier);
      QVERIFY(std::filesystem::exists(project));
      QCOMPARE(w->windowTitle(), QStringLiteral("lake.lvproj"));
      QVERIFY(!w->Modified());
      // The next save goes to the same file without asking.
      w.Find<QLineEdit>("GapFillEdit")->setText(QStringLiteral("90"));
      emit w.Find<QLineEdit>("GapFillEdit")->editingFinished();
      QCOMPARE(w->windowTitle(), QStringLiteral("lake.lvproj*"));
      w.Find<QPushButton>("SaveProjectButton")->click();
      QCOMPARE(w.dialogs->Filters.size(), size_t(1));
      QCOMPARE(w->windowTitle(), QStringLiteral("lake.lvproj"));
    }
    TTestWindow w;
    w.dialogs->OpenAnswers = {project};
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTest::keyClick(w.form.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(w.dialogs->Errors.empty());
    TScanTrackData& data = w->ScanData();
    QCOMPARE(data.FTrackRecs.FCount, soundings);
    QVERIFY(data.FModel->FHasData);
    QCOMPARE(w.Find<QLineEdit>("SqLenEdit")->text(), QStringLiteral("20"));
    QCOMPARE(w.Find<QLineEdit>("GapFillEdit")->text(), QStringLiteral("90"));
    QCOMPARE(data.FOptions.FModelGapFill, 90.0);
    QCOMPARE(w->windowTitle(), QStringLiteral("lake.lvproj"));
    QVERIFY(!w->Modified());
    QVERIFY(w.Find<QPushButton>("UndoButton")->isEnabled());
    w.Find<QPushButton>("UndoButton")->click();
    QVERIFY(data.FTrackRecs.FCount > soundings);
    QCOMPARE(w->windowTitle(), QStringLiteral("lake.lvproj*"));
    // The project heads the recent ones.
    const QList<QAction*> recent = w.Find<QPushButton>("RecentProjectsButton")->menu()->actions();
    QVERIFY(!recent.isEmpty());
    QCOMPARE(recent.front()->text(), QStringLiteral("lake.lvproj"));
  }

  // Closing with unsaved changes asks; each answer does what it says.
  void ClosingAsksAboutUnsavedWork() {
    TTempDir dir;
    TTestWindow w;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300))});
    w.dialogs->SaveChangesAnswers = {TAnswer::Cancel};
    QVERIFY(!w->close());
    QCOMPARE(w.dialogs->SaveChangesQuestions, std::vector<QString>{QStringLiteral("Сохранить изменения в проекте?")});
    // Save, but no name given: the window stays.
    w.dialogs->SaveChangesAnswers = {TAnswer::Save};
    QVERIFY(!w->close());
    w.dialogs->SaveChangesAnswers = {TAnswer::Save};
    w.dialogs->SaveAnswers = {dir.file("kept.lvproj")};
    QVERIFY(w->close());
    QVERIFY(std::filesystem::exists(dir.file("kept.lvproj")));

    TTestWindow other;
    other->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300, "b.csv"))});
    other.dialogs->SaveChangesAnswers = {TAnswer::Discard};
    QVERIFY(other->close());
    // Nothing unsaved: no question.
    TTestWindow empty;
    QVERIFY(empty->close());
    QVERIFY(empty.dialogs->SaveChangesQuestions.empty());
  }

  // Opening another project over unsaved work asks too; a project that
  // cannot be opened leaves the work as it was.
  void OpeningAnotherProjectAsksFirst() {
    TTempDir dir;
    TTestWindow w;
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300))});
    w.dialogs->SaveAnswers = {dir.file("first.lvproj")};
    w.Find<QPushButton>("SaveProjectAsButton")->click();
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 200, "more.csv"))});
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 500);
    w.dialogs->SaveChangesAnswers = {TAnswer::Cancel, TAnswer::Discard};
    w->LoadPaths({QString::fromStdString(dir.file("first.lvproj"))});
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 500);
    w->LoadPaths({QString::fromStdString(dir.file("first.lvproj"))});
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 300);
    QCOMPARE(w.dialogs->SaveChangesQuestions.size(), size_t(2));
    QCOMPARE(w->windowTitle(), QStringLiteral("first.lvproj"));

    std::ofstream(dir.file("broken.lvproj")) << "not a project";
    w.dialogs->OpenAnswers = {dir.file("broken.lvproj")};
    w.Find<QPushButton>("OpenProjectButton")->click();
    QCOMPARE(w.dialogs->Errors.size(), size_t(1));
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 300);
    QCOMPARE(w->windowTitle(), QStringLiteral("first.lvproj"));
  }

  // Clearing, or taking the loads back, leaves nothing of the old survey on
  // the screen: the map shows soundings again, the fit's figures and the
  // picked sounding's fields are blank, the caption names no file.
  void NothingOfTheOldSurveyStaysOnTheScreen() {
    TTempDir dir;
    TTestWindow w;
    MakeWork(w, dir);
    w.Find<QListWidget>("DrawModelModeList")->setCurrentRow(1);
    w->ScanData().FSelectedTrackRec = 3;
    w->RedrawPicture();
    QVERIFY(!w.Find<QLineEdit>("DepOutEdit")->text().isEmpty());
    QVERIFY(w.Find<QLabel>("QFLabel")->text() != QStringLiteral("Q="));
    w.dialogs->SaveChangesAnswers = {TAnswer::Discard};
    w.Find<QPushButton>("ClearDataButton")->click();
    QCOMPARE(w.Find<QListWidget>("DrawModelModeList")->currentRow(), 0);
    QCOMPARE(w.Find<QLabel>("QFLabel")->text(), QStringLiteral("Q="));
    QVERIFY(w.Find<QLineEdit>("DepOutEdit")->text().isEmpty());
    // Two loads, then their undos: the caption names the load still done,
    // then none.
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 300, "again.csv"))});
    w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 200, "more.csv"))});
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.file("more.csv") + "*"));
    w.Find<QPushButton>("UndoButton")->click();
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.file("again.csv") + "*"));
    w.Find<QPushButton>("RedoButton")->click();
    QCOMPARE(w->windowTitle(), QString::fromStdString(dir.file("more.csv") + "*"));
    w.Find<QPushButton>("UndoButton")->click();
    w.Find<QPushButton>("UndoButton")->click();
    QCOMPARE(w->ScanData().FTrackRecs.FCount, 0);
    QCOMPARE(w->windowTitle(), QStringLiteral("Build 28"));
  }

  // A window that did not close leaves its recovery copy; the next start
  // offers it and brings the work back as unsaved changes.
  void TheNextStartOffersTheRecoveryCopy() {
    TTempDir dir, recovery;
    int32_t soundings = 0;
    {
      TTestWindow w;
      w->SetRecoveryFolder(recovery.path().string());
      MakeWork(w, dir);
      soundings = w->ScanData().FTrackRecs.FCount;
      w->WriteRecoveryCopy();
      w->WaitForRecoveryCopy();
      const std::string own = recovery.file("recovery-" + std::to_string(getpid()) + ".lvproj");
      QVERIFY(std::filesystem::exists(own));
      // The window is gone without closing, as a killed one: its copy now
      // belongs to a process that no longer runs.
      pid_t gone = 4194000;
      while (kill(gone, 0) == 0 || errno != ESRCH) --gone;
      std::filesystem::rename(own, recovery.file("recovery-" + std::to_string(gone) + ".lvproj"));
    }
    TTestWindow w;
    w->SetRecoveryFolder(recovery.path().string());
    w.dialogs->ConfirmAnswers = {true};
    w->OfferRecovery();
    QCOMPARE(w.dialogs->Questions.size(), size_t(1));
    QVERIFY(w.dialogs->Errors.empty());
    QCOMPARE(w->ScanData().FTrackRecs.FCount, soundings);
    QVERIFY(w->ScanData().FModel->FHasData);
    QCOMPARE(w.Find<QLineEdit>("SqLenEdit")->text(), QStringLiteral("20"));
    QVERIFY(w->Modified());
    QVERIFY(w->windowTitle().endsWith(QLatin1Char('*')));
    QVERIFY(std::filesystem::is_empty(recovery.path()));
    // Nothing left: no question at the next start.
    TTestWindow next;
    next->SetRecoveryFolder(recovery.path().string());
    next->OfferRecovery();
    QVERIFY(next.dialogs->Questions.empty());
  }
};

LOTVANE_GUI_TEST_MAIN(ProjectTest)
#include "Project_test.moc"

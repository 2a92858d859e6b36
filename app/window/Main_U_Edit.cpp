// The window's undo and redo, and the outliers and bad stretches of track
// found for the user.
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>

#include "BadStretches_u.h"
#include "History_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "Outliers_u.h"
#include "RasterImage_u.h"
#include "TrackTexts_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

// As the batch's --auto-clean does by default.
constexpr int32_t CAutoCleanPasses = 5;

// A difference in metres as the reports show it, to the centimetre.
QString MetresText(double metres) { return QString::number(metres, 'f', 2); }

QString FoundText(int32_t count, double maxabsdifference) {
  return QStringLiteral("найдено %1, наибольшее |d| %2 м").arg(count).arg(MetresText(maxabsdifference));
}

}  // namespace

void TMainForm::SetUpEditCommands() {
  connect(ui->UndoButton, &QPushButton::clicked, this, [this] { Run([this] { UndoClick(); }); });
  connect(ui->RedoButton, &QPushButton::clicked, this, [this] { Run([this] { RedoClick(); }); });
  connect(ui->FindOutliersButton, &QPushButton::clicked, this, [this] { Run([this] { FindOutliersClick(); }); });
  connect(ui->AutoCleanButton, &QPushButton::clicked, this, [this] { Run([this] { AutoCleanClick(); }); });
  connect(ui->FindBadStretchesButton, &QPushButton::clicked, this, [this] { Run([this] { FindBadStretchesClick(); }); });
  connect(ui->OutliersStopButton, &QPushButton::clicked, this, [this] { FStopped = true; });
  // Window-wide keys that press the buttons, so that they do nothing where
  // the buttons are off. A text field with the focus keeps them for its own
  // text: it takes Ctrl+Z and Ctrl+Shift+Z before any shortcut, and Ctrl+Y
  // is left to it here as well, so that all three mean the same there.
  const auto key = [this](QKeySequence sequence, QPushButton* button) {
    connect(new QShortcut(sequence, this), &QShortcut::activated, this, [button] {
      if (!qobject_cast<QLineEdit*>(QApplication::focusWidget())) button->click();
    });
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_Z), ui->UndoButton);
  key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), ui->RedoButton);
  key(QKeySequence(Qt::CTRL | Qt::Key_Y), ui->RedoButton);
}

void TMainForm::ShowHistoryState() {
  const TSurveyHistory& history = *FScanData->FHistory;
  ui->UndoButton->setEnabled(history.CanUndo() && !Busy());
  ui->RedoButton->setEnabled(history.CanRedo() && !Busy());
  ui->UndoButton->setToolTip(history.CanUndo() ? QStringLiteral("Отменить: ") + Text(history.UndoDescription())
                                               : QStringLiteral("Нечего отменять"));
  ui->RedoButton->setToolTip(history.CanRedo() ? QStringLiteral("Вернуть: ") + Text(history.RedoDescription())
                                               : QStringLiteral("Нечего возвращать"));
}

void TMainForm::UndoClick() {
  FScanData->FHistory->Undo();
  ShowChangedSurvey();
}

void TMainForm::RedoClick() {
  FScanData->FHistory->Redo();
  ShowChangedSurvey();
}

void TMainForm::ShowChangedSurvey() {
  // The survey may have had no soundings, and no raster of the map's size,
  // when the step was done.
  const QSize size = ui->Image1->DeviceSize();
  if (FScanData->FHasData && (ImageWidth() != size.width() || ImageHeight() != size.height()))
    FScanData->UpdateBitmapSize(size.width(), size.height());
  // The last removal's count no longer says what the survey lacks.
  FLastRemoved = -1;
  // The caption names the latest load still done; a survey taken back to
  // nothing (its loads undone, a clearing redone) names none.
  const TSurveyHistory& history = *FScanData->FHistory;
  bool named = false;
  for (int32_t k = 0; k < history.UndoCount() && !named; ++k)
    for (const auto& [step, caption] : FLoadCaptions)
      if (step == &history.DoneStep(k)) {
        FCaption = caption;
        named = true;
        break;
      }
  if (FScanData->FTrackRecs.FCount == 0 && FProjectFile.empty()) {
    FCaption = QStringLiteral("Build %1").arg(CBuildNumber);
    FSurveyPath.clear();
    ClearPickedSounding();
  }
  ShowNoSurface();
  RedrawPicture();
}

TOutlierOptions TMainForm::OutlierOptionsOfFields() const {
  TOutlierOptions options;
  options.Sigma = StrToFloat(Text(ui->OutlierSigmaEdit->text()));
  options.Floor = StrToFloat(Text(ui->OutlierFloorEdit->text()));
  options.Window = StrToFloat(Text(ui->OutlierWindowEdit->text()));
  CheckOutlierOptions(options);
  return options;
}

void TMainForm::FindOutliersClick() {
  const TOutlierOptions options = OutlierOptionsOfFields();
  // The fit that may come first takes the model options of the fields.
  UpdateOptions();
  TOutlierResult found;
  {
    const TBusyScope busy(*this, !SurfaceFitsSurvey(*FScanData));
    FStopped = false;
    found = SelectOutliers(*FScanData, options, [this](double percent) { return WorkProc(percent); });
  }
  ui->OutliersResultLabel->setText(
      found.Stopped ? QStringLiteral("Остановлено")
                    : QStringLiteral("Выбросы: ") + FoundText(found.Count, found.MaxAbsDifference));
  RedrawPicture();
}

void TMainForm::AutoCleanClick() {
  const TOutlierOptions options = OutlierOptionsOfFields();
  UpdateOptions();
  QStringList report;
  TAutoCleanResult result;
  {
    const TBusyScope busy(*this, true);
    FStopped = false;
    // However the cleaning ends, the status line loses its progress.
    struct TProgressLine {
      QString& line;
      ~TProgressLine() { line.clear(); }
    } progress{FProgressLine};
    result = AutoClean(
        *FScanData, options, CAutoCleanPasses, [this](double percent) { return WorkProc(percent); },
        [&](const TCleanPass& pass) {
          const QString found = FoundText(pass.Found, pass.MaxAbsDifference);
          report << QStringLiteral("Проход %1: %2").arg(pass.Pass).arg(found);
          FProgressLine = QStringLiteral("очистка, проход %1 из %2: %3").arg(pass.Pass).arg(CAutoCleanPasses).arg(found);
          // The map shows what the pass found, on the surface it was found against.
          RedrawPicture();
          QCoreApplication::processEvents();
        });
  }
  FLastRemoved = result.Removed;
  RedrawPicture();
  QString summary = QStringLiteral("Удалено точек: %1, проходов: %2").arg(result.Removed).arg(result.Passes.size());
  if (result.Stopped) summary += QStringLiteral(", остановлено");
  ui->OutliersResultLabel->setText(summary);
  report << summary;
  FDialogs->ShowMessage(*this, report.join(u'\n'));
}

TBadStretchOptions TMainForm::BadStretchOptionsOfFields() const {
  TBadStretchOptions options;
  options.Threshold = StrToFloat(Text(ui->BadStretchThresholdEdit->text()));
  options.MinSoundings = StrToInt(Text(ui->BadStretchMinEdit->text()));
  CheckBadStretchOptions(options);
  return options;
}

// The stretches become the selection, which the user looks at on the map
// and removes as any other.
void TMainForm::FindBadStretchesClick() {
  const TBadStretchOptions options = BadStretchOptionsOfFields();
  // The surface of the other tracks takes the model options of the fields.
  UpdateOptions();
  TBadStretchResult found;
  {
    const TBusyScope busy(*this, true);
    FStopped = false;
    found = SelectBadStretches(*FScanData, options, [this](double percent) { return WorkProc(percent); });
  }
  // Kept for the picked sounding's facts while the survey stays as it is.
  FBadStretches = found.Stopped ? std::vector<TBadStretch>{} : found.Stretches;
  FBadStretchesMark = found.Stopped ? TCrossingsMark{} : CrossingsMark();
  RedrawPicture();
  if (found.Stopped) {
    ui->BadStretchesResultLabel->setText(QStringLiteral("Остановлено"));
    return;
  }
  const QString summary = QStringLiteral("Плохих участков: %1, выделено точек: %2")
                              .arg(found.Stretches.size())
                              .arg(found.Selected);
  ui->BadStretchesResultLabel->setText(summary);
  QStringList report{summary, QStringLiteral("Расхождение не меньше %1 м").arg(MetresText(found.Threshold))};
  for (const TBadStretch& stretch : found.Stretches) report << BadStretchText(*FScanData, stretch);
  FDialogs->ShowMessage(*this, report.join(u'\n'));
}

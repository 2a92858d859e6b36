// The picture series: four screenshots of the window comparing the surface
// with the soundings, and ten fits with rising smoothing, each with its set.
#include <QListWidget>

#include "FormHelpers_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

void SelectRow(QListWidget* list, int row) {
  const QSignalBlocker blocker(list);
  list->setCurrentRow(row);
}

}  // namespace

void TMainForm::SaveScreenshot(const std::string& name) {
  const std::string folder = FScreenshotFolder.empty() ? ExeDir() : FScreenshotFolder;
  SaveFormScreenshotToJpgFile(*this, folder + name);
}

void TMainForm::PerformBigScreenshot() {
  const int page = ui->PageControl2->currentIndex();
  const int drawMode = ui->DrawModelModeList->currentRow();
  UpdateOptions();
  const TScanTrackOptions& o = FScanData->FOptions;
  const std::string base = "D" + std::to_string(o.FModelDerivN) + "_Sq" + FineFloatToStr(o.FModelSqureLen) + "_Coef" +
                           FineFloatToStr(o.FModelSmoothCoef) + ".jpg";
  SaveScreenshot("screen" + base);

  const auto showDrawMode = [this](int pageIndex, int row) {
    ui->PageControl2->setCurrentIndex(pageIndex);
    SelectRow(ui->DrawModelModeList, row);
    DrawSettingsClick();
    FitColorsButtonClick();
  };
  showDrawMode(1, 2);
  QCoreApplication::processEvents();
  SaveScreenshot("screen_diff" + base);

  showDrawMode(1, 3);
  QCoreApplication::processEvents();
  SaveScreenshot("screen_absdiff" + base);

  showDrawMode(4, 3);
  SelectIntervalButtonClick();
  {
    const QSignalBlocker blocker(ui->SelectionVisualizatModeCombo);
    ui->SelectionVisualizatModeCombo->setCurrentIndex(2);
  }
  DrawSettingsClick();
  QCoreApplication::processEvents();
  SaveScreenshot("screen_intervalfrom" + FineFloatToStr(StrToFloat(Text(ui->MinDepthSelectEdit->text()))) + base);

  {
    const QSignalBlocker blocker(ui->SelectionVisualizatModeCombo);
    ui->SelectionVisualizatModeCombo->setCurrentIndex(1);
  }
  DrawSettingsClick();
  SetAllSelected(false);
  QCoreApplication::processEvents();

  ui->PageControl2->setCurrentIndex(page);
  SelectRow(ui->DrawModelModeList, drawMode);
  DrawSettingsClick();
  FitColorsButtonClick();
  QCoreApplication::processEvents();
}

void TMainForm::Button5Click() {
  const TBusyScope busy(*this, false);
  PerformBigScreenshot();
}

void TMainForm::Button15Click() {
  const TBusyScope busy(*this, false);
  // A close asked for at any point of the series (a picture set, the
  // pauses between fits) ends it before the next fit.
  for (int i = 1; i <= 10 && !FCloseRequested; ++i) {
    FStopped = false;
    ui->SmoothCoefEdit->setText(Text(FloatToStr((i - 1) / 10.0 + 0.05)));
    ui->PageControl2->setCurrentIndex(3);
    SelectRow(ui->DrawModelModeList, 1);
    DrawSettingsClick();
    FitColorsButtonClick();
    QCoreApplication::processEvents();
    ComputeModelButtonClick();
    QCoreApplication::processEvents();
    // A close asked for during the series ends it as "Стоп" does.
    if (FStopped || FCloseRequested) return;
    PerformBigScreenshot();
  }
}

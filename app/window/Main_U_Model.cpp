// The window's model, reliability, selection and save commands.
#include <QTimer>

#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "RasterImage_u.h"
#include "ReadableNumbers_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

}  // namespace

// Begins a command the window counts as busy; a fitting call also enables the stop buttons and
// stops drawing isobaths while the surface changes. Each BeginBusy needs one EndBusy with the same
// fitting flag, or the commands stay off.
void TMainForm::BeginBusy(bool fitting) {
  if (fitting) {
    for (QPushButton* b : StopButtons()) b->setEnabled(true);
    FFitting = true;
    // EndBusy turns this back on only if IsobathsCheck is ticked.
    FScanData->FOptions.DrawIsobaths = false;
  }
  // Calls nest: the post-increment lets only the call that finds FBusy at 0 disable the commands.
  // Two nested calls leave FBusy at 2, and the list was switched off once.
  if (FBusy++ > 0) return;
  for (QWidget* b : CommandsOffWhileBusy()) b->setEnabled(false);
}

// BeginBusy and EndBusy both walk this list, so a widget added here is disabled and re-enabled in
// step with the others.
std::vector<QWidget*> TMainForm::CommandsOffWhileBusy() const {
  // Nothing may start a fit or a series inside this command, nor load, undo
  // or correct: a load moves the plane frame under the surface being fitted,
  // and the soundings must stay as the fit (or the cleaning) found them. Nor
  // may the selection change: a cleaning removes what its pass selected. Nor
  // may the surface be printed or measured while it changes.
  return {ui->ComputeModelButton, ui->Button15,           ui->Button5,
          ui->Button1,            ui->Button6,            ui->ClearDataButton,
          ui->UndoButton,         ui->RedoButton,         ui->FindOutliersButton,
          ui->AutoCleanButton,    ui->ApplyCorrectionsButton, ui->ResetCorrectionsButton,
          ui->LoadWaterLevelButton, ui->EstimateOffsetsButton, ui->Button13,
          ui->UnselectAllButton,  ui->Button8,            ui->SelectIntervalButton,
          ui->CutUnrelPoints,     ui->Button9,            ui->TracksTable,
          ui->ImportLogsButton,   ui->ShorelineButton,    ui->ShorelineSoundingsCheck,
          ui->PrintMapButton,     ui->LakeStatsButton,    ui->FindBadStretchesButton};
}

// These are enabled only between a fitting BeginBusy and its EndBusy.
std::vector<QPushButton*> TMainForm::StopButtons() const {
  return {ui->StopComputingButton, ui->OutliersStopButton, ui->TracksStopButton};
}

void TMainForm::EndBusy(bool fitting) {
  if (fitting) {
    for (QPushButton* b : StopButtons()) b->setEnabled(false);
    FFitting = false;
    // The isobaths of the finished surface, left out while it changed.
    if (ui->IsobathsCheck->isChecked()) {
      FScanData->FOptions.DrawIsobaths = true;
      // This is reached while FBusy is still above zero, so the redraw is asked for before the
      // commands come back on.
      Run([this] { RedrawPicture(); });
    }
  }
  // Only the call that brings the count back to 0 re-enables the commands and the history buttons.
  if (--FBusy > 0) return;
  for (QWidget* b : CommandsOffWhileBusy()) b->setEnabled(true);
  // Undo and redo only where there is a step.
  ShowHistoryState();
  // A close asked for during the work is queued with a zero timer, so it runs after this call
  // returns rather than from inside it.
  if (FCloseRequested) QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::ComputeModelButtonClick() {
  // A close asked for while a series ran between its fits: no further fit.
  if (FCloseRequested) return;
  ui->TimePastLabel->setText(QStringLiteral("Time:..."));
  // The tick count is in milliseconds (elapsed / 1000.0 gives seconds); the unsigned difference
  // stays right across one wrap of the counter.
  const uint32_t start = GetTickCount();
  {
    // The blocker keeps the change to row 1 from firing the list's own handler; it is released at
    // the end of the block.
    const QSignalBlocker blocker(ui->DrawModelModeList);
    ui->DrawModelModeList->setCurrentRow(1);
  }
  UpdateOptions();
  // The busy scope is taken before FStopped is reset, so the stop buttons are live for the whole
  // fit.
  const TBusyScope busy(*this, true);
  FStopped = false;
  // ComputeModel calls OutProc with each progress report and gets back its result.
  FScanData->ComputeModel([this](double percentfinished) { return OutProc(percentfinished); });
  const uint32_t elapsed = GetTickCount() - start;
  ui->TimePastLabel->setText(Text(DurationText(elapsed / 1000.0)));
}

// Each report redraws the picture, shows the fit's current figures, then pumps events so that
// clicks such as a stop button's are handled inside the fit. A failed redraw skips all of this and
// returns false.
bool TMainForm::OutProc(double) {
  if (!RedrawPicture_KeepSpeed()) return false;
  const TFitProcessRec& p = FScanData->FModel->FCurProcessData;
  // With Curq 5, CurQR 3 and CurQD 2, q is "5" and parts is "(3/2) ".
  const std::string q = FloatToStr(p.Curq), parts = "(" + FloatToStr(p.CurQR) + "/" + FloatToStr(p.CurQD) + ") ";
  // Two lines, so that the figures show whole at the window's width; the
  // tooltip holds them on one.
  ui->QFLabel->setText(Text(q + "\n" + parts));
  ui->QFLabel->setToolTip(Text(q + parts));
  ui->StepLabel->setText(Text(FloatToStr(p.Curstep)));
  ui->CurSqLenLabel->setText(Text(FloatToStr(p.CurSquareLen)));
  ui->QDiffPercLabel->setText(p.CurHasActualQDiffPercent ? Text(FloatToStr(p.CurActualQDiffPercent))
                                                         : QStringLiteral("-"));
  QCoreApplication::processEvents();
  return FStopped;
}

// Every sounding's flag is rewritten: unchecked clears the whole selection. Checked with threshold
// 0.5 selects a reliability of 0.4 and deselects one of 0.5.
void TMainForm::CutUnrelPointsClick() {
  const double threshold = StrToFloat(Text(ui->CutReliabThreshold->text()));
  const bool select = ui->CutUnrelPoints->isChecked();
  TRiAnyStandardArray<TOriginalTrackRec>& recs = FScanData->FTrackRecs;
  for (int32_t i = 0; i < recs.FCount; ++i) recs.FItems[i].Selected = select && recs.FItems[i].Reliability < threshold;
  RedrawPicture();
}

void TMainForm::SetAllSelected(bool selected) {
  TRiAnyStandardArray<TOriginalTrackRec>& recs = FScanData->FTrackRecs;
  for (int32_t i = 0; i < recs.FCount; ++i) recs.FItems[i].Selected = selected;
  RedrawPicture();
}

void TMainForm::InvertSelection() {
  TRiAnyStandardArray<TOriginalTrackRec>& recs = FScanData->FTrackRecs;
  for (int32_t i = 0; i < recs.FCount; ++i) recs.FItems[i].Selected = !recs.FItems[i].Selected;
  RedrawPicture();
}

// The interval is inclusive at both ends: lo 2 and hi 5 select a depth of 5. Soundings for which
// GetBasTrackRecWithModel fails keep their previous flag.
void TMainForm::SelectIntervalButtonClick() {
  const double lo = StrToFloat(Text(ui->MinDepthSelectEdit->text()));
  const double hi = StrToFloat(Text(ui->MaxDepthSelectEdit->text()));
  TScanTrackData& data = *FScanData;
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
    TBasicTrackRec rec;
    if (data.GetBasTrackRecWithModel(i, rec)) data.FTrackRecs.FItems[i].Selected = lo <= rec.Depthm && rec.Depthm <= hi;
  }
  RedrawPicture();
}

void TMainForm::Button9Click() {
  // The removed count is the drop in FCount across RemoveSelectedPoints.
  const int32_t before = FScanData->FTrackRecs.FCount;
  FScanData->RemoveSelectedPoints();
  FLastRemoved = before - FScanData->FTrackRecs.FCount;
  RedrawPicture();
}

void TMainForm::SaveAcuCopies() {
  std::string folder;
  if (!FDialogs->GetDir(*this, folder)) return;
  const TTrackCopies copies = FScanData->SaveTracksToFolder(folder);
  QString text = QStringLiteral("Скопировано файлов: %1").arg(copies.Copied.size());
  if (!copies.Existing.empty()) text += QStringLiteral("\nуже были в папке: %1").arg(copies.Existing.size());
  // Only the first file that failed is named, whatever the number of failures.
  if (!copies.Failed.empty()) text += QStringLiteral("\nне скопированы: %1").arg(QString::fromStdString(copies.Failed.front()));
  if (copies.WithoutFile > 0) text += QStringLiteral("\nтреков без своего файла: %1").arg(copies.WithoutFile);
  FDialogs->ShowMessage(*this, text);
}

void TMainForm::SaveCsv() {
  const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("csv files (*.csv)"));
  if (!filename.empty()) FScanData->SaveTracksToCsv(AddOrReplaceExt(filename, "csv"));
}

void TMainForm::SaveGeoTiff() {
  const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("GeoTIFF files (*.tif *.tiff)"));
  if (!filename.empty()) SaveSurfaceAsGeoTiff(*FScanData, WithDefaultExt(filename, "tif"));
}

void TMainForm::SaveIsobathsFile() {
  const std::string filename =
      FDialogs->SaveFileName(*this, QStringLiteral("Isobaths (*.gpkg *.geojson)"));
  if (filename.empty()) return;
  const double step = StrToFloat(Text(ui->IsobathStepEdit->text()));
  SaveIsobaths(*FScanData, WithDefaultExt(filename, "gpkg"), step);
}

void TMainForm::SaveCoverageFile() {
  const std::string filename =
      FDialogs->SaveFileName(*this, QStringLiteral("Outlines (*.gpkg *.geojson)"));
  if (filename.empty()) return;
  SaveCoverage(*FScanData, WithDefaultExt(filename, "gpkg"));
}

void TMainForm::CoverageSettingsClick() {
  // UpdateOptions runs first, so the outlines are rebuilt with the settings now in the fields.
  UpdateOptions();
  FScanData->UpdateCoverage();
  RedrawPicture();
}

void TMainForm::Button3Click() {
  const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("JPG files (*.jpg)"));
  if (filename.empty()) return;
  TBitmap32 picture;
  // The saved JPG is the picture as shown, overlays included, not a fresh render.
  ImageToRaster(ui->Image1->ShownPicture(), picture);
  SaveToJPGFile(picture, AddOrReplaceExt(filename, "jpg"));
}

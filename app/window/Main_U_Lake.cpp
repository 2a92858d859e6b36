// The window's shoreline, its page to print and the lake's figures.
#include <QCheckBox>
#include <QLabel>

#include "GisExport_u.h"
#include "LakeFigures_u.h"
#include "LakeStatsDialog_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "PrintMapDialog_u.h"
#include "PrintMap_u.h"
#include "Shoreline_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TMainForm::ShorelineButtonClick() {
  const std::string filename = FDialogs->OpenFileName(
      *this, QStringLiteral("Shorelines (*.gpkg *.geojson *.json *.shp *.kml *.gml *.sqlite)"));
  if (filename.empty()) return;
  auto shoreline = std::make_unique<TShoreline>(ReadShoreline(filename));
  // The soundings of the shore loaded before stand for that shore only.
  if (FShoreline) RemoveShorelineSoundings();
  FShoreline = std::move(shoreline);
  if (ui->ShorelineSoundingsCheck->isChecked()) AddShorelineSoundings();
  // The surface is shown inside the shore, and nowhere else.
  FScanData->FCoverageShore.clear();
  for (const TShorelinePolygon& polygon : FShoreline->Polygons)
    FScanData->FCoverageShore.insert(FScanData->FCoverageShore.end(), polygon.begin(), polygon.end());
  FScanData->UpdateCoverage();
  RedrawPicture();
}

void TMainForm::ShorelineSoundingsCheckClick() {
  // Checked before a shoreline is loaded, the box waits for it.
  if (!FShoreline) return;
  if (ui->ShorelineSoundingsCheck->isChecked())
    AddShorelineSoundings();
  else
    RemoveShorelineSoundings();
  RedrawPicture();
}

// The soundings come in when asked for, not at the next fit: the user sees
// them on the map, they are one step of the history like any load, and the
// fit started next takes them as it takes every sounding. They lie one grid
// square apart at the square the model page gives now.
void TMainForm::AddShorelineSoundings() {
  if (ShorelineTrack(*FScanData, *FShoreline) >= 0) return;
  const double square = StrToFloat(ui->SqLenEdit->text().toStdString());
  if (AppendShorelineAsSoundings(*FScanData, *FShoreline, square) == 0) return;
  const QSize size = ui->Image1->DeviceSize();
  FScanData->FitDataForImage(size.width(), size.height());
  FLastRemoved = -1;
}

// Their track goes as a removal does, one step of the history; the rest of
// the survey, its selection and the view stay as they are.
void TMainForm::RemoveShorelineSoundings() {
  const int32_t track = ShorelineTrack(*FScanData, *FShoreline);
  if (track >= 0) FScanData->RemoveTrackSoundings(track);
}

void TMainForm::ShowShoreline() {
  if (!FShoreline) return;
  ui->ShorelineLabel->setText(QStringLiteral("Берег: ") + Text(FShoreline->Name));
  ui->ShorelineLabel->setToolTip(Text(FShoreline->Name));
  // An undo, a removal or a clearing may have taken the shore's soundings.
  ui->ShorelineSoundingsCheck->setChecked(ShorelineTrack(*FScanData, *FShoreline) >= 0);
}

void TMainForm::PrintMapButtonClick() {
  CheckPrintable(*FScanData);
  const std::string surveyTitle = SurveyTitleOfPath(FSurveyPath);
  TPrintMapSettings settings = *FPrintSettings;
  if (settings.Title.empty()) settings.Title = surveyTitle;
  TPrintMapDialog dialog(this, settings);
  if (!FDialogs->Exec(dialog)) return;
  settings = dialog.Settings();
  const std::string filename =
      FDialogs->SaveFileName(*this, QStringLiteral("Maps (*.pdf *.svg *.png *.jpg *.jpeg)"));
  if (filename.empty()) return;
  // A title left as the survey's name follows the survey next time.
  *FPrintSettings = settings;
  if (FPrintSettings->Title == surveyTitle) FPrintSettings->Title.clear();
  SavePrintMap(*FScanData, settings, WithDefaultExt(filename, "pdf"));
}

void TMainForm::LakeStatsButtonClick() {
  TScanTrackData& data = *FScanData;
  const TShoreline* shoreline = FShoreline.get();
  TLakeStatsDialog dialog(this, *FDialogs, [&data, shoreline](double step) {
    return ComputeLakeFigures(data, step, shoreline);
  });
  FDialogs->Exec(dialog);
}

/*
 * A dialog that asks for one map export's options. The constructor fills every field from the
 * given settings and then shows only the rows this kind of export uses. Settings() starts from a
 * copy of those given settings and overwrites only the shown fields, so hidden fields come back
 * unchanged. Settings() checks the GPX point distance and throws EBaseError when it is not usable.
 */
#include "MapExportDialog_u.h"

#include <cmath>

#include <QPushButton>

#include "GeneralHelpers_u.h"
#include "ui_MapExportDialog_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
// Trims the text, so spaces around the map name or the distance are ignored, and the error message
// quotes the trimmed text.
std::string Text(const QString& s) { return s.trimmed().toStdString(); }

QString Title(TMapExportKind kind) {
  switch (kind) {
    case TMapExportKind::IsobathsGpx: return QStringLiteral("Изобаты для картплоттера");
    case TMapExportKind::Kmz: return QStringLiteral("Карта для Google Earth");
    case TMapExportKind::Mbtiles: return QStringLiteral("Карта для телефона");
    case TMapExportKind::Garmin: return QStringLiteral("Карта для Garmin");
  }
  // Reached only for a value outside the four enumerators; it gives an empty title.
  return {};
}

}  // namespace

TMapExportDialog::TMapExportDialog(QWidget* parent, TMapExportKind kind, const TMapExportSettings& settings)
    : QDialog(parent), ui(std::make_unique<Ui::TMapExportDialog>()), FGiven(settings), FKind(kind) {
  ui->setupUi(this);
  // No Qt translation is loaded: the standard button would say "Cancel" in
  // an otherwise Russian dialog.
  ui->MapExportButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  setWindowTitle(Title(kind));
  ui->NameEdit->setText(Text(settings.Name));
  ui->TrackSpacingEdit->setText(Text(FloatToStr(settings.TrackSpacing)));
  ui->CoarserZoomsSpin->setValue(settings.CoarserZooms);
  ui->FamilyIdSpin->setValue(settings.FamilyId);
  // Field rows by export: the name for every kind except GPX, the point distance only for GPX,
  // coarser zooms only for MBTiles, and the family ID only for Garmin; Settings() reads the same
  // fields under the same tests.
  ui->MapExportFields->setRowVisible(ui->NameEdit, kind != TMapExportKind::IsobathsGpx);
  ui->MapExportFields->setRowVisible(ui->TrackSpacingEdit, kind == TMapExportKind::IsobathsGpx);
  ui->MapExportFields->setRowVisible(ui->CoarserZoomsSpin, kind == TMapExportKind::Mbtiles);
  ui->MapExportFields->setRowVisible(ui->FamilyIdSpin, kind == TMapExportKind::Garmin);
  // Shrinks the dialog to the rows left visible.
  adjustSize();
}

TMapExportDialog::~TMapExportDialog() = default;

TMapExportSettings TMapExportDialog::Settings() const {
  TMapExportSettings settings = FGiven;
  // The name is taken only where its row is shown; for GPX it stays as given.
  if (FKind != TMapExportKind::IsobathsGpx) settings.Name = Text(ui->NameEdit->text());
  if (FKind == TMapExportKind::IsobathsGpx) {
    const std::string spacing = Text(ui->TrackSpacingEdit->text());
    // The negated test also rejects NaN, which fails both comparisons; "0", "-5", "1e6" and text
    // that is not a number all throw, while "0.5" is accepted.
    if (!TryStrToFloat(spacing, settings.TrackSpacing) || !(settings.TrackSpacing > 0 && settings.TrackSpacing < 1e6))
      throw EBaseError("The least distance between a track's points must be a positive number of metres, not '" +
                       spacing + "'");
  }
  if (FKind == TMapExportKind::Mbtiles) settings.CoarserZooms = ui->CoarserZoomsSpin->value();
  if (FKind == TMapExportKind::Garmin) settings.FamilyId = ui->FamilyIdSpin->value();
  return settings;
}

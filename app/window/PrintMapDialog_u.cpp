/*
 * Edits a TPrintMapSettings through a generated form. The constructor fills the fields from the
 * given settings and picks the paper row by comparing the size with the sizes SetPrintPaper gives
 * for the standard names. PaperChanged enables the size fields only for the custom row and writes
 * a standard paper's size into them. Settings reads the fields back into fresh settings and throws
 * EBaseError for an unusable resolution.
 */
#include "PrintMapDialog_u.h"

#include <QPushButton>

#include "GeneralHelpers_u.h"
#include "ui_PrintMapDialog_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
// Trims field text before converting it, so spaces around a typed number do not reach the parsers.
std::string Text(const QString& s) { return s.trimmed().toStdString(); }

// The paper combo's rows: the standard sizes by the names SetPrintPaper
// takes, then a size of the user's own.
const char* const CStandardPapers[] = {"A4", "A3"};
// The custom row's index equals the number of standard papers, so CStandardPapers must keep
// exactly this many entries.
constexpr int CCustomPaper = 2;

int PaperRow(const TPrintMapSettings& settings) {
  // Each standard name is applied to default settings and both sides are compared exactly; a size
  // that matches no standard falls to the custom row.
  for (int row = 0; row < CCustomPaper; ++row) {
    TPrintMapSettings standard;
    SetPrintPaper(standard, CStandardPapers[row]);
    if (standard.PaperWidth == settings.PaperWidth && standard.PaperHeight == settings.PaperHeight) return row;
  }
  return CCustomPaper;
}

}  // namespace

TPrintMapDialog::TPrintMapDialog(QWidget* parent, const TPrintMapSettings& settings)
    : QDialog(parent), ui(std::make_unique<Ui::TPrintMapDialog>()) {
  ui->setupUi(this);
  // No Qt translation is loaded: the standard button would say "Cancel" in
  // an otherwise Russian dialog.
  ui->PrintMapButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // The row is set before the slot is connected, so no signal fires here, and PaperChanged is then
  // called once by hand.
  ui->PaperCombo->setCurrentIndex(PaperRow(settings));
  ui->PaperWidthEdit->setText(Text(FloatToStr(settings.PaperWidth)));
  ui->PaperHeightEdit->setText(Text(FloatToStr(settings.PaperHeight)));
  ui->LandscapeCheck->setChecked(settings.Landscape);
  ui->DpiEdit->setText(QString::number(settings.Dpi));
  ui->TitleEdit->setText(Text(settings.Title));
  PaperChanged();
  connect(ui->PaperCombo, &QComboBox::currentIndexChanged, this, &TPrintMapDialog::PaperChanged);
}

TPrintMapDialog::~TPrintMapDialog() = default;

void TPrintMapDialog::PaperChanged() {
  const int row = ui->PaperCombo->currentIndex();
  const bool custom = row == CCustomPaper;
  ui->PaperWidthEdit->setEnabled(custom);
  ui->PaperHeightEdit->setEnabled(custom);
  // The custom row keeps whatever the fields last held, which is the previous standard size right
  // after switching from it.
  if (custom) return;
  TPrintMapSettings standard;
  SetPrintPaper(standard, CStandardPapers[row]);
  ui->PaperWidthEdit->setText(Text(FloatToStr(standard.PaperWidth)));
  ui->PaperHeightEdit->setText(Text(FloatToStr(standard.PaperHeight)));
}

TPrintMapSettings TPrintMapDialog::Settings() const {
  TPrintMapSettings settings;
  const int row = ui->PaperCombo->currentIndex();
  // The custom sizes go to SetPrintPaper as text such as "210x297", and parsing and checking that
  // text are left to SetPrintPaper.
  SetPrintPaper(settings, row == CCustomPaper ? Text(ui->PaperWidthEdit->text()) + "x" + Text(ui->PaperHeightEdit->text())
                                              : std::string(CStandardPapers[row]));
  settings.Landscape = ui->LandscapeCheck->isChecked();
  const std::string dpi = Text(ui->DpiEdit->text());
  // The resolution must parse as an integer and then lie within CMinPageDpi..CMaxPageDpi
  // inclusive, and either failure throws before anything is returned.
  if (!TryStrToInt(dpi, settings.Dpi))
    throw EBaseError("The resolution must be a whole number of dots per inch, not '" + dpi + "'");
  if (settings.Dpi < CMinPageDpi || settings.Dpi > CMaxPageDpi)
    throw EBaseError("The resolution must lie between " + std::to_string(CMinPageDpi) + " and " +
                     std::to_string(CMaxPageDpi) + " dots per inch");
  // The title is taken untrimmed, unlike the other fields.
  settings.Title = ui->TitleEdit->text().toStdString();
  return settings;
}

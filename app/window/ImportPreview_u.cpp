/*
 * A modal dialog shows the preview rows of a delimited log in a table and lets the user assign a
 * column to each role with combos. The combos start from the guessed layout. The constructor fills
 * the table first, which collects the column names, then fills the combos from those names, then
 * calls ShowChoice. After that, every combo change calls ShowChoice again to retitle the columns
 * and recheck the choice. Finish stores the answer and closes the dialog. ChooseLogColumns runs it
 * and copies the choice into the options only on Import.
 */
#include "ImportPreview_u.h"

#include <algorithm>

#include <QHeaderView>
#include <QPushButton>

#include "ui_ImportPreview_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The first line of a file whose header is not recognised holds its names;
// they title the columns and are not shown as data.
size_t FirstDataRow(const TLogPreview& preview) { return preview.Layout.HasHeader ? 1 : 0; }

// Rows may differ in length, so the widest row sets the column count.
int ColumnCount(const TLogPreview& preview) {
  size_t count = 0;
  for (const auto& row : preview.Rows) count = std::max(count, row.size());
  return static_cast<int>(count);
}

void Choose(QComboBox* combo, int column) { combo->setCurrentIndex(std::clamp(column, 0, combo->count() - 1)); }

// The time, date and track combos offer "нет" before the columns: their
// index is the column's plus one, 0 for none.
int OptionalColumn(const QComboBox* combo) { return combo->currentIndex() - 1; }

// Converts a 0-based index to 1-based text, so the -1 of an optional "нет" becomes "0".
std::string OptionText(int column) { return std::to_string(column + 1); }

}  // namespace

TImportPreviewForm::TImportPreviewForm(const std::string& filename, const TLogPreview& preview, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TImportPreviewForm>()) {
  ui->setupUi(this);
  ui->FileLabel->setText(Text(filename));
  ui->GuessLabel->setVisible(preview.Layout.Guessed);
  FillTable(preview);
  FillCombos(preview.Layout);
  ShowChoice();
  for (QComboBox* combo :
       {ui->LatitudeCombo, ui->LongitudeCombo, ui->DepthCombo, ui->TimeCombo, ui->DateCombo, ui->TrackCombo})
    connect(combo, &QComboBox::currentIndexChanged, this, &TImportPreviewForm::ShowChoice);
  connect(ui->ImportButton, &QPushButton::clicked, this, [this] { Finish(TPreviewAnswer::Import); });
  connect(ui->SkipFileButton, &QPushButton::clicked, this, [this] { Finish(TPreviewAnswer::SkipFile); });
  connect(ui->CancelImportButton, &QPushButton::clicked, this, [this] { Finish(TPreviewAnswer::CancelImport); });
}

TImportPreviewForm::~TImportPreviewForm() = default;

void TImportPreviewForm::FillTable(const TLogPreview& preview) {
  const int columns = ColumnCount(preview);
  const size_t first = FirstDataRow(preview);
  for (int c = 0; c < columns; ++c) {
    QString name = QString::number(c + 1);
    // A header name is appended only if the header row has a non-empty cell there, giving titles
    // such as "3: name".
    if (first > 0 && static_cast<size_t>(c) < preview.Rows[0].size() && !preview.Rows[0][size_t(c)].empty())
      name += QStringLiteral(": ") + Text(preview.Rows[0][size_t(c)]);
    FColumnNames << name;
  }
  QTableWidget& table = *ui->LinesTable;
  table.setColumnCount(columns);
  // The header row is not counted. The min guards against a preview with no rows at all. Cells
  // missing from short rows stay empty.
  table.setRowCount(static_cast<int>(preview.Rows.size() - std::min(first, preview.Rows.size())));
  for (size_t r = first; r < preview.Rows.size(); ++r)
    for (size_t c = 0; c < preview.Rows[r].size(); ++c)
      table.setItem(static_cast<int>(r - first), static_cast<int>(c), new QTableWidgetItem(Text(preview.Rows[r][c])));
}

void TImportPreviewForm::FillCombos(const TDelimitedLayout& layout) {
  // "нет" is added before the column names, which is why the optional combos' indexes are shifted
  // by one.
  for (QComboBox* combo : {ui->TimeCombo, ui->DateCombo, ui->TrackCombo}) combo->addItem(QStringLiteral("нет"));
  for (QComboBox* combo :
       {ui->LatitudeCombo, ui->LongitudeCombo, ui->DepthCombo, ui->TimeCombo, ui->DateCombo, ui->TrackCombo})
    for (const QString& name : FColumnNames) combo->addItem(name);
  Choose(ui->LatitudeCombo, layout.Latitude);
  Choose(ui->LongitudeCombo, layout.Longitude);
  Choose(ui->DepthCombo, layout.Depth);
  // The shift by one makes a Time of -1 select "нет".
  Choose(ui->TimeCombo, layout.Time + 1);
  Choose(ui->DateCombo, layout.Date + 1);
  Choose(ui->TrackCombo, layout.Track + 1);
  ui->DepthUnitCombo->setCurrentIndex(static_cast<int>(layout.Unit));
}

void TImportPreviewForm::ShowChoice() {
  // Required roles use the combo index directly, and optional ones use the index minus one. A role
  // set to none is -1, which matches no column.
  const std::pair<int, const char16_t*> roles[] = {
      {ui->LatitudeCombo->currentIndex(), u"широта"}, {ui->LongitudeCombo->currentIndex(), u"долгота"},
      {ui->DepthCombo->currentIndex(), u"глубина"},   {OptionalColumn(ui->TimeCombo), u"время"},
      {OptionalColumn(ui->DateCombo), u"дата"},       {OptionalColumn(ui->TrackCombo), u"трек"},
  };
  bool distinct = true;
  for (int c = 0; c < FColumnNames.size(); ++c) {
    QString title = FColumnNames[c];
    int roleCount = 0;
    for (const auto& [column, role] : roles)
      if (column == c) {
        title += QStringLiteral("\n") + QString::fromUtf16(role);
        ++roleCount;
      }
    // Any column that holds two roles, such as latitude and depth both on column 2, disables
    // Import.
    distinct = distinct && roleCount <= 1;
    ui->LinesTable->setHorizontalHeaderItem(c, new QTableWidgetItem(title));
  }
  // A date without a time blocks Import. Choosing no date always passes this check.
  const bool dateBesideTime = OptionalColumn(ui->DateCombo) < 0 || OptionalColumn(ui->TimeCombo) >= 0;
  ui->ImportButton->setEnabled(distinct && dateBesideTime);
}

void TImportPreviewForm::Finish(TPreviewAnswer answer) {
  FAnswer = answer;
  if (answer == TPreviewAnswer::Import)
    accept();
  else
    reject();
}

TColumnsChoice TImportPreviewForm::Choice() const { return {FAnswer, ui->AlikeCheck->isChecked()}; }

void TImportPreviewForm::ApplyTo(TLogImportOptions& options) const {
  TDelimitedColumns& columns = options.Columns;
  columns.Latitude = OptionText(ui->LatitudeCombo->currentIndex());
  columns.Longitude = OptionText(ui->LongitudeCombo->currentIndex());
  columns.Depth = OptionText(ui->DepthCombo->currentIndex());
  const int time = OptionalColumn(ui->TimeCombo), date = OptionalColumn(ui->DateCombo);
  // Example: date at index 0 and time at index 1 give "1+2". Time alone at index 1 gives "2".
  // Neither gives "0".
  columns.Time = (date >= 0 ? OptionText(date) + "+" : "") + OptionText(time);
  columns.Track = OptionText(OptionalColumn(ui->TrackCombo));
  // Marks the unit as chosen, using the combo's index as the unit's enum value.
  options.HasDepthUnit = true;
  options.DepthUnit = static_cast<TDepthUnit>(ui->DepthUnitCombo->currentIndex());
}

TColumnsChoice ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                TLogImportOptions& options) {
  TImportPreviewForm form(filename, preview, &parent);
  form.exec();
  // On any other answer, `options` is left as it was.
  if (form.Answer() == TPreviewAnswer::Import) form.ApplyTo(options);
  return form.Choice();
}

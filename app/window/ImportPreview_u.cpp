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

int ColumnCount(const TLogPreview& preview) {
  size_t count = 0;
  for (const auto& row : preview.Rows) count = std::max(count, row.size());
  return static_cast<int>(count);
}

void Choose(QComboBox* combo, int column) { combo->setCurrentIndex(std::clamp(column, 0, combo->count() - 1)); }

}  // namespace

TImportPreviewForm::TImportPreviewForm(const std::string& filename, const TLogPreview& preview, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TImportPreviewForm>()) {
  ui->setupUi(this);
  ui->FileLabel->setText(Text(filename));
  FillTable(preview);
  for (QComboBox* combo : {ui->LatitudeCombo, ui->LongitudeCombo, ui->DepthCombo})
    for (const QString& name : FColumnNames) combo->addItem(name);
  const TDelimitedLayout& layout = preview.Layout;
  Choose(ui->LatitudeCombo, layout.Latitude);
  Choose(ui->LongitudeCombo, layout.Longitude);
  Choose(ui->DepthCombo, layout.Depth);
  ui->DepthUnitCombo->setCurrentIndex(static_cast<int>(layout.Unit));
  ShowChoice();
  for (QComboBox* combo : {ui->LatitudeCombo, ui->LongitudeCombo, ui->DepthCombo})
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
    if (first > 0 && static_cast<size_t>(c) < preview.Rows[0].size() && !preview.Rows[0][size_t(c)].empty())
      name += QStringLiteral(": ") + Text(preview.Rows[0][size_t(c)]);
    FColumnNames << name;
  }
  QTableWidget& table = *ui->LinesTable;
  table.setColumnCount(columns);
  table.setRowCount(static_cast<int>(preview.Rows.size() - std::min(first, preview.Rows.size())));
  for (size_t r = first; r < preview.Rows.size(); ++r)
    for (size_t c = 0; c < preview.Rows[r].size(); ++c)
      table.setItem(static_cast<int>(r - first), static_cast<int>(c), new QTableWidgetItem(Text(preview.Rows[r][c])));
}

void TImportPreviewForm::ShowChoice() {
  const int latitude = ui->LatitudeCombo->currentIndex(), longitude = ui->LongitudeCombo->currentIndex(),
            depth = ui->DepthCombo->currentIndex();
  for (int c = 0; c < FColumnNames.size(); ++c) {
    QString title = FColumnNames[c];
    if (c == latitude) title += QStringLiteral("\nширота");
    if (c == longitude) title += QStringLiteral("\nдолгота");
    if (c == depth) title += QStringLiteral("\nглубина");
    ui->LinesTable->setHorizontalHeaderItem(c, new QTableWidgetItem(title));
  }
  ui->ImportButton->setEnabled(latitude != longitude && latitude != depth && longitude != depth);
}

void TImportPreviewForm::Finish(TPreviewAnswer answer) {
  FAnswer = answer;
  if (answer == TPreviewAnswer::Import)
    accept();
  else
    reject();
}

void TImportPreviewForm::ApplyTo(TLogImportOptions& options) const {
  options.Columns.Latitude = std::to_string(ui->LatitudeCombo->currentIndex() + 1);
  options.Columns.Longitude = std::to_string(ui->LongitudeCombo->currentIndex() + 1);
  options.Columns.Depth = std::to_string(ui->DepthCombo->currentIndex() + 1);
  options.HasDepthUnit = true;
  options.DepthUnit = static_cast<TDepthUnit>(ui->DepthUnitCombo->currentIndex());
}

TPreviewAnswer ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                TLogImportOptions& options) {
  TImportPreviewForm form(filename, preview, &parent);
  form.exec();
  if (form.Answer() == TPreviewAnswer::Import) form.ApplyTo(options);
  return form.Answer();
}

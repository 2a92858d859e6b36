/*
 * Shows a lake's statistics: area, volume and depth labels, a hypsometric table and a picture of
 * the curves, with saving of the table and the curves. FCompute produces the figures for a depth
 * step. A combo chooses either all lakes together or one lake. Every user action goes through Run,
 * which turns any exception into an error dialog. The steps always run in one order: the figures
 * are replaced, ListLakes rebuilds the combo, and then ShowFigures reads the chosen entry.
 */
#include "LakeStatsDialog_u.h"

#include <QAbstractTableModel>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QPixmap>

#include "LakeCurves_u.h"
#include "LotvaneApplication_u.h"
#include "Main_U.h"
#include "RasterImage_u.h"
#include "bitmap32_u.h"
#include "ui_LakeStatsDialog_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The hypsometric table's rows as the view asks for them: a fine step gives
// many rows, and only those in sight are ever turned into text.
class TLevelsModel : public QAbstractTableModel {
public:
  explicit TLevelsModel(QObject* parent) : QAbstractTableModel(parent) {}

  // A full reset makes attached views reread all rows.
  void SetLevels(const std::vector<TLakeLevel>& levels) {
    beginResetModel();
    FLevels = levels;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(FLevels.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
  QVariant data(const QModelIndex& index, int role) const override {
    // The alignment is given for every cell before the index is checked.
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const TLakeLevel& level = FLevels[static_cast<size_t>(index.row())];
    switch (index.column()) {
      case 0: return Text(FloatToStr(level.Depth));
      case 1: return Text(FormatFixed(level.Area, 0));
      case 2: return Text(FormatFixed(level.AreaPercent, 2));
      case 3: return Text(FormatFixed(level.Volume, 0));
      default: return Text(FormatFixed(level.VolumePercent, 2));
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"Глубина, м", "Площадь, м²", "Площадь, %", "Объём, м³", "Объём, %"};
    return QString::fromUtf8(titles[section]);
  }

private:
  std::vector<TLakeLevel> FLevels;
};

// The curves' picture in the dialog, at four pixels to the millimetre.
constexpr double CCurvesPixelsPerMm = 4;

}  // namespace

TLakeStatsDialog::TLakeStatsDialog(QWidget* parent, TMainFormDialogs& dialogs, TCompute compute)
    : QDialog(parent), ui(std::make_unique<Ui::TLakeStatsDialog>()), FDialogs(dialogs), FCompute(std::move(compute)) {
  ui->setupUi(this);
  // The table is the model's parent, so the model lives and dies with it.
  ui->LevelsTable->setModel(new TLevelsModel(ui->LevelsTable));
  ui->LevelsTable->verticalHeader()->hide();
  ui->LevelsTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  ui->LevelsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // The first computation runs outside Run, so an exception from it leaves the constructor.
  FFigures = FCompute(StrToFloat(ui->StepEdit->text().toStdString()));
  ListLakes();
  ShowFigures();
  // Only real selection changes reach ShowFigures here, because ListLakes blocks this signal while
  // it rebuilds the list.
  connect(ui->LakeCombo, &QComboBox::currentIndexChanged, this, [this] { Run([this] { ShowFigures(); }); });
  connect(ui->RecomputeButton, &QPushButton::clicked, this, [this] { Run([this] { Recompute(); }); });
  connect(ui->SaveTableButton, &QPushButton::clicked, this, [this] { Run([this] { SaveTable(); }); });
  connect(ui->SaveCurvesButton, &QPushButton::clicked, this, [this] { Run([this] { SaveCurves(); }); });
}

TLakeStatsDialog::~TLakeStatsDialog() = default;

void TLakeStatsDialog::Run(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    // Catches everything, including exceptions that are not std::exception, and shows the text
    // UserErrorText makes of it.
    FDialogs.ShowError(*this, UserErrorText(std::current_exception()));
  }
}

void TLakeStatsDialog::Recompute() {
  double step = 0;
  const std::string text = ui->StepEdit->text().trimmed().toStdString();
  // Whitespace is trimmed before parsing, and the error quotes the trimmed text.
  if (!TryStrToFloat(text, step)) throw EBaseError("The depth step must be a number of metres, not '" + text + "'");
  FFigures = FCompute(step);
  ListLakes();
  ShowFigures();
}

void TLakeStatsDialog::ListLakes() {
  // Blocking keeps clear and the refilling from calling ShowFigures on partial state. The caller
  // runs ShowFigures once afterwards.
  const QSignalBlocker quiet(ui->LakeCombo);
  const int chosen = ui->LakeCombo->currentIndex();
  ui->LakeCombo->clear();
  ui->LakeCombo->addItem(QStringLiteral("Все озёра"));
  for (size_t k = 0; k < FFigures.Lakes.size(); ++k) ui->LakeCombo->addItem(QStringLiteral("Озеро %1").arg(k + 1));
  // The chosen entry is kept if it still exists. For example, "Озеро 3" after a recompute that
  // finds two lakes falls back to index 0, all lakes.
  ui->LakeCombo->setCurrentIndex(chosen >= 0 && chosen < ui->LakeCombo->count() ? chosen : 0);
  ui->LakeCombo->setVisible(!FFigures.Lakes.empty());
}

const TLakeFigures& TLakeStatsDialog::ShownFigures() const {
  const int chosen = ui->LakeCombo->currentIndex();
  // Index 0 is the whole set, and index k is Lakes[k - 1].
  return chosen >= 1 && static_cast<size_t>(chosen) <= FFigures.Lakes.size() ? FFigures.Lakes[static_cast<size_t>(chosen) - 1]
                                                                              : FFigures;
}

void TLakeStatsDialog::ShowFigures() {
  const TLakeFigures& f = ShownFigures();
  // The text depends on ByShoreline: the shoreline, surface and surveyed areas, or just the area
  // of the visible surface squares.
  ui->RegionLabel->setText(f.ByShoreline ? QStringLiteral("Внутри берега: %1 м² (%2 м² на поверхности, %3 м² обследовано)")
                                               .arg(Text(FormatFixed(f.ShorelineArea, 0)), Text(FormatFixed(f.RegionArea, 0)),
                                                    Text(FormatFixed(f.CoveredArea, 0)))
                                         : QStringLiteral("Видимые квадраты поверхности: %1 м²")
                                               .arg(Text(FormatFixed(f.RegionArea, 0))));
  ui->AreaLabel->setText(QStringLiteral("Площадь воды: %1 м² (%2 га)")
                             .arg(Text(FormatFixed(f.Area, 0)), Text(FormatFixed(f.Area / 10000, 2))));
  ui->VolumeLabel->setText(QStringLiteral("Объём: %1 м³").arg(Text(FormatFixed(f.Volume, 0))));
  ui->MeanDepthLabel->setText(QStringLiteral("Средняя глубина: %1 м").arg(Text(FormatFixed(f.MeanDepth, 2))));
  ui->MaxDepthLabel->setText(
      f.HasMaxDepth ? QStringLiteral("Наибольшая глубина: %1 м, широта %2°, долгота %3°")
                          .arg(Text(FormatFixed(f.MaxDepth, 2)), Text(FormatFixed(f.MaxDepthLatitude, 6)),
                               Text(FormatFixed(f.MaxDepthLongitude, 6)))
                    : QStringLiteral("Наибольшая глубина: воды нет"));
  static_cast<TLevelsModel*>(ui->LevelsTable->model())->SetLevels(f.Levels);
  TBitmap32 curves;
  // The raster is sized by the label's minimum size.
  curves.SetSize(ui->CurvesLabel->minimumWidth(), ui->CurvesLabel->minimumHeight());
  RenderLakeCurves(f, curves, CCurvesPixelsPerMm);
  // A copy: the picture outlives the raster it was drawn on.
  ui->CurvesLabel->setPixmap(QPixmap::fromImage(RasterAsImage(curves).copy()));
}

void TLakeStatsDialog::SaveTable() {
  const std::string filename = FDialogs.SaveFileName(*this, QStringLiteral("CSV files (*.csv)"));
  // The table file is built from all the figures, whatever lake the combo shows.
  if (!filename.empty()) SaveLakeFiguresCsv(FFigures, WithDefaultExt(filename, "csv"));
}

void TLakeStatsDialog::SaveCurves() {
  const std::string filename = FDialogs.SaveFileName(*this, QStringLiteral("Pictures (*.png *.svg)"));
  // The curves are saved only for the lake that is shown.
  if (!filename.empty()) SaveLakeCurves(ShownFigures(), WithDefaultExt(filename, "png"));
}

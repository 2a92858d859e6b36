/*
 * A folder-picker dialog made once on first use: ChooseDirForm creates it, hands its ownership to
 * the application and forgets it when it is destroyed. GetDir lists the mounted volumes, opens the
 * tree at "/", runs the dialog modally and returns the selected folder only when SpeedButton1
 * closed it. A read-only file-system model limited to folders feeds the tree view.
 */
#include "choosedir_u.h"

#include <algorithm>

#include <QFileSystemModel>
#include <QStorageInfo>
#include <QTimer>

#include "FormHelpers_u.h"
#include "LotvaneApplication_u.h"
#include "ui_choosedir_u.h"

namespace {

TChooseDirForm* fChooseDirForm = nullptr;

}  // namespace

TChooseDirForm* ChooseDirForm() {
  if (!fChooseDirForm) {
    auto form = std::make_unique<TChooseDirForm>();
    fChooseDirForm = form.get();
    // Clearing the pointer on destruction makes the next call build a new form instead of
    // returning a dangling one.
    QObject::connect(fChooseDirForm, &QObject::destroyed, [] { fChooseDirForm = nullptr; });
    TLotvaneApplication::Own(std::move(form));
  }
  return fChooseDirForm;
}

TChooseDirForm::TChooseDirForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TChooseDirForm>()),
      FFolders(new QFileSystemModel(this)) {
  ui->setupUi(this);
  setFixedSize(size());
  FFolders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  FFolders->setReadOnly(true);
  ui->DirectoryListBox1->setModel(FFolders);
  // Only column 0, the folder's name, stays visible; the model's other columns are hidden.
  for (int column = 1; column < FFolders->columnCount(); ++column) ui->DirectoryListBox1->hideColumn(column);
  connect(ui->DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ui->Label1->setText(QString::fromStdString(CurrentDir())); });
  connect(ui->DriveComboBox1, &QComboBox::activated, this,
          [this](int index) { ShowDrive(ui->DriveComboBox1->itemText(index)); });
  connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] {
    // fres records that the dialog was closed by confirming; SpeedButton2 and the close box leave
    // it false.
    fres = true;
    close();
  });
  connect(ui->SpeedButton2, &QToolButton::clicked, this, &QDialog::close);
  AlignForm(*this);
}

TChooseDirForm::~TChooseDirForm() = default;

void TChooseDirForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ui->DirectoryListBox1->setFocus();
}

void TChooseDirForm::FillDrives() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) roots << volume.rootPath();
  roots.removeDuplicates();
  std::sort(roots.begin(), roots.end());
  ui->DriveComboBox1->clear();
  ui->DriveComboBox1->addItems(roots);
}

void TChooseDirForm::ShowDrive(const QString& root) {
  ui->DriveComboBox1->setCurrentIndex(ui->DriveComboBox1->findText(root));
  const QModelIndex rootIndex = FFolders->setRootPath(root);
  // Rooting the view at the parent keeps the drive itself visible and selectable.
  ui->DirectoryListBox1->setRootIndex(rootIndex.parent());
  ui->DirectoryListBox1->setCurrentIndex(rootIndex);
  ui->DirectoryListBox1->expand(rootIndex);
  ui->Label1->setText(root);
}

void TChooseDirForm::SetDir(const std::string& dir) {
  const QModelIndex index = FFolders->index(QString::fromStdString(dir));
  // A path the model does not know leaves the selection unchanged.
  if (!index.isValid()) return;
  ui->DirectoryListBox1->setCurrentIndex(index);
  ui->DirectoryListBox1->scrollTo(index);
}

std::string TChooseDirForm::CurrentDir() const {
  const QModelIndex index = ui->DirectoryListBox1->currentIndex();
  return index.isValid() ? FFolders->filePath(index).toStdString() : std::string();
}

bool TChooseDirForm::GetDir(std::string& res) {
  res.clear();
  // Reset so that an earlier confirmation is not taken for this one.
  fres = false;
  FillDrives();
  ShowDrive(QStringLiteral("/"));
  exec();
  if (fres) res = CurrentDir();
  // Cancelling or selecting nothing gives false with res empty; otherwise trailing slashes are
  // stripped and one is added back, so "/home/a//" gives "/home/a/" and "/" stays "/".
  if (res.empty()) return false;
  while (res.size() > 1 && res.back() == '/') res.pop_back();
  if (res != "/") res += '/';
  return true;
}

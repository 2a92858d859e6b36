/*
 * A modal folder chooser. A QFileSystemModel lists folders, a TDriveFolders proxy keeps one
 * drive's folders plus the folders leading to it, and the tree view shows the proxy. GetDir fills
 * the drive combo from the mounted volumes and shows "/" and the start folder. It then runs the
 * dialog and returns the folder stored when Ok was pressed. ChooseDirForm keeps one instance owned
 * by the application and forgets it once it is destroyed.
 */
#include "choosedir_u.h"

#include <algorithm>

#include <QDir>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTimer>

#include "FormHelpers_u.h"
#include "LotvaneApplication_u.h"
#include "ui_choosedir_u.h"

namespace {

TChooseDirForm* fChooseDirForm = nullptr;

bool Inside(const QString& path, const QString& folder) {
  // Matching works on whole path components: "/data2" is not inside "/data", because the prefix
  // tested is "/data/"; every path is inside "/".
  return folder == QStringLiteral("/") || path.startsWith(folder + u'/');
}

}  // namespace

// The folders of one drive: the drive, what lies inside it, and the folders
// on the way to it, so that a tree rooted at the drive's parent shows the
// drive alone.
class TDriveFolders : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetDrive(const QString& drive) {
    // Drops one trailing slash so that "/mnt/" matches the model's "/mnt", but leaves "/" itself
    // alone.
    FDrive = drive.size() > 1 && drive.endsWith(u'/') ? drive.chopped(1) : drive;
    // Reruns filterAcceptsRow, since which rows pass depends on FDrive.
    invalidateFilter();
  }

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* folders = static_cast<const QFileSystemModel*>(sourceModel());
    const QString path = folders->filePath(folders->index(row, 0, parent));
    // Keeps the drive, everything below it and every folder above it, so the tree can reach the
    // drive from its parent; siblings of the drive and of its ancestors are dropped.
    return path == FDrive || Inside(path, FDrive) || Inside(FDrive, path);
  }

private:
  // With "/" every path passes.
  QString FDrive = QStringLiteral("/");
};

TChooseDirForm* ChooseDirForm() {
  if (!fChooseDirForm) {
    auto form = std::make_unique<TChooseDirForm>();
    fChooseDirForm = form.get();
    // Clears the pointer on destruction, so the next call builds a new form instead of returning a
    // dangling one.
    QObject::connect(fChooseDirForm, &QObject::destroyed, [] { fChooseDirForm = nullptr; });
    TLotvaneApplication::Own(std::move(form));
  }
  return fChooseDirForm;
}

TChooseDirForm::TChooseDirForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TChooseDirForm>()),
      FFolders(new QFileSystemModel(this)),
      FDriveFolders(new TDriveFolders(this)) {
  ui->setupUi(this);
  setFixedSize(size());
  // Folders only, hidden ones included, without "." and "..".
  FFolders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  FFolders->setReadOnly(true);
  FDriveFolders->setSourceModel(FFolders);
  ui->DirectoryListBox1->setModel(FDriveFolders);
  for (int column = 1; column < FFolders->columnCount(); ++column) ui->DirectoryListBox1->hideColumn(column);
  connect(ui->DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ui->Label1->setText(QString::fromStdString(CurrentDir())); });
  connect(ui->DriveComboBox1, &QComboBox::activated, this,
          [this](int index) { ShowDrive(ui->DriveComboBox1->itemText(index)); });
  // The folder is taken when "Ok" is pressed: the tree's model keeps reading
  // the disk in the background and may move its rows after the dialog closed.
  connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] {
    FChosen = CurrentDir();
    fres = true;
    close();
  });
  connect(ui->SpeedButton2, &QToolButton::clicked, this, &QDialog::close);
  AlignForm(*this);
  PlaceWhenFramed(*this, [this] { AlignForm(*this); });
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
  // For a root not in the combo findText gives -1, which leaves the combo with no current item.
  ui->DriveComboBox1->setCurrentIndex(ui->DriveComboBox1->findText(root));
  FDriveFolders->SetDrive(root);
  const QModelIndex rootIndex = FFolders->setRootPath(root);
  // Rooting the view at the drive's parent leaves the drive as its top item, since the filter
  // drops the drive's siblings.
  ui->DirectoryListBox1->setRootIndex(FDriveFolders->mapFromSource(rootIndex.parent()));
  const QModelIndex drive = FDriveFolders->mapFromSource(rootIndex);
  ui->DirectoryListBox1->setCurrentIndex(drive);
  ui->DirectoryListBox1->expand(drive);
  ui->Label1->setText(root);
}

QModelIndex TChooseDirForm::TreeIndex(const QString& path) const {
  return FDriveFolders->mapFromSource(FFolders->index(path));
}

void TChooseDirForm::SetDir(const std::string& dir) {
  // A folder outside the drive is not in the tree.
  const QModelIndex index = TreeIndex(QDir::cleanPath(QString::fromStdString(dir)));
  // A path with no row leaves the current folder unchanged.
  if (!index.isValid()) return;
  ui->DirectoryListBox1->setCurrentIndex(index);
  ui->DirectoryListBox1->scrollTo(index);
}

std::string TChooseDirForm::CurrentDir() const {
  const QModelIndex index = ui->DirectoryListBox1->currentIndex();
  return index.isValid() ? FFolders->filePath(FDriveFolders->mapToSource(index)).toStdString() : std::string();
}

bool TChooseDirForm::GetDir(std::string& res, const std::string& startdir) {
  res.clear();
  // Reset before each run so that an earlier Ok does not carry over.
  fres = false;
  FChosen.clear();
  FillDrives();
  ShowDrive(QStringLiteral("/"));
  if (!startdir.empty()) SetDir(startdir);
  exec();
  // Only Ok sets fres, so Cancel or closing leaves res empty; Ok with no current folder also gives
  // empty and false.
  if (fres) res = FChosen;
  if (res.empty()) return false;
  while (res.size() > 1 && res.back() == '/') res.pop_back();
  if (res != "/") res += '/';
  return true;
}

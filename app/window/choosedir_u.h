// The folder dialog: a list of the mounted file systems and the folder tree
// of the chosen one.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

class QFileSystemModel;
class QModelIndex;
class TDriveFolders;
namespace Ui {
class TChooseDirForm;
}

class TChooseDirForm : public QDialog {
  Q_OBJECT
public:
  explicit TChooseDirForm(QWidget* parent = nullptr);
  ~TChooseDirForm() override;

  // Runs the dialog on the root file system "/", at startdir when that is a
  // folder; true with the chosen folder ending in exactly one "/" ("/" itself
  // stays "/"), false and an empty res when the user cancelled or closed it.
  bool GetDir(std::string& res, const std::string& startdir = "");
  // Makes dir the current folder of the tree.
  void SetDir(const std::string& dir);
  // The tree's current folder, as Label1 shows it.
  std::string CurrentDir() const;
  // The tree of one drive (a mount point, or any folder): the drive alone at
  // the top, its folders below, nothing outside it; the drive is current.
  void ShowDrive(const QString& root);

  bool fres = false;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FillDrives();
  QModelIndex TreeIndex(const QString& path) const;

  std::string FChosen;  // the folder current when "Ok" was pressed

  std::unique_ptr<Ui::TChooseDirForm> ui;
  QFileSystemModel* FFolders;
  TDriveFolders* FDriveFolders;
};

// The single instance, created on first use and owned by the application.
TChooseDirForm* ChooseDirForm();

// The lake's figures over the fitted surface: water area, volume, mean and
// maximum depth, the hypsometric table at a depth step the user chooses, and
// both curves, with the table saved as CSV and the curves as a picture.
#pragma once

#include <functional>
#include <memory>

#include <QDialog>

#include "LakeFigures_u.h"

class TMainFormDialogs;
namespace Ui {
class TLakeStatsDialog;
}

class TLakeStatsDialog : public QDialog {
  Q_OBJECT
public:
  // The figures at a step, raising as ComputeLakeFigures does.
  using TCompute = std::function<TLakeFigures(double step)>;

  // Computes the figures at a step of 1 m and raises as compute does, before
  // anything is shown. File names and errors go through dialogs.
  TLakeStatsDialog(QWidget* parent, TMainFormDialogs& dialogs, TCompute compute);
  ~TLakeStatsDialog() override;

  // Of every lake together.
  const TLakeFigures& Figures() const { return FFigures; }
  // Those shown: of every lake, or of the lake chosen.
  const TLakeFigures& ShownFigures() const;

private:
  // Runs a command of the dialog; an error stops it and is shown.
  void Run(const std::function<void()>& command);
  void Recompute();
  void ShowFigures();
  // The lakes to choose from, shown only when the shoreline has several.
  void ListLakes();
  void SaveTable();
  void SaveCurves();

  std::unique_ptr<Ui::TLakeStatsDialog> ui;
  TMainFormDialogs& FDialogs;
  TCompute FCompute;
  TLakeFigures FFigures;
};

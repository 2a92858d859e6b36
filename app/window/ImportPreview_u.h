// The dialog in which the user tells which columns of a delimited log hold
// latitude, longitude and depth, and the depth's unit, from its first lines:
// shown for a file whose first line names no such columns.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "LogImport_u.h"

namespace Ui {
class TImportPreviewForm;
}

// What the user decided for one file.
enum class TPreviewAnswer { Import, SkipFile, CancelImport };

class TImportPreviewForm : public QDialog {
  Q_OBJECT
public:
  // The columns and unit start as the import would take them unasked.
  TImportPreviewForm(const std::string& filename, const TLogPreview& preview, QWidget* parent = nullptr);
  ~TImportPreviewForm() override;

  // Import, SkipFile, or CancelImport also when the dialog was closed.
  TPreviewAnswer Answer() const { return FAnswer; }
  // The chosen columns (1-based) and unit into the import's options.
  void ApplyTo(TLogImportOptions& options) const;

private:
  void FillTable(const TLogPreview& preview);
  // The table's column titles name the chosen roles; the import needs three
  // different columns.
  void ShowChoice();
  void Finish(TPreviewAnswer answer);

  std::unique_ptr<Ui::TImportPreviewForm> ui;
  QStringList FColumnNames;
  TPreviewAnswer FAnswer = TPreviewAnswer::CancelImport;
};

// Runs the dialog; on Import the choice is put into `options`.
TPreviewAnswer ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                TLogImportOptions& options);

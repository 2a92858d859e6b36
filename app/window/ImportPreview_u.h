// The dialog in which the user tells which columns of a delimited log hold
// latitude, longitude and depth, the depth's unit, the time and the track,
// from the first lines that hold a position: shown for a file whose first
// line names no such columns, with the columns the import would take filled in.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "LogImport_u.h"

class QComboBox;

namespace Ui {
class TImportPreviewForm;
}

// What the user decided for one file.
enum class TPreviewAnswer { Import, SkipFile, CancelImport };

// The answer, and whether it holds for the files of the same kind after this
// one in the same import ("Применить ко всем файлам этого вида").
struct TColumnsChoice {
  TPreviewAnswer Answer = TPreviewAnswer::CancelImport;
  bool ForAlike = false;
};

class TImportPreviewForm : public QDialog {
  Q_OBJECT
public:
  // The columns and unit start as the import would take them unasked.
  TImportPreviewForm(const std::string& filename, const TLogPreview& preview, QWidget* parent = nullptr);
  ~TImportPreviewForm() override;

  // Import, SkipFile, or CancelImport also when the dialog was closed.
  TPreviewAnswer Answer() const { return FAnswer; }
  TColumnsChoice Choice() const;
  // The chosen columns (1-based; time and track "0" for none) and unit into
  // the import's options.
  void ApplyTo(TLogImportOptions& options) const;

private:
  void FillTable(const TLogPreview& preview);
  void FillCombos(const TDelimitedLayout& layout);
  // The table's column titles name the chosen roles; the import needs
  // different columns for them, and a date only beside a time.
  void ShowChoice();
  void Finish(TPreviewAnswer answer);

  std::unique_ptr<Ui::TImportPreviewForm> ui;
  QStringList FColumnNames;
  TPreviewAnswer FAnswer = TPreviewAnswer::CancelImport;
};

// Runs the dialog; on Import the choice is put into `options`.
TColumnsChoice ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                TLogImportOptions& options);

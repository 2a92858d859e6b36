// The settings of a page to print: the paper (A4, A3 or a size of its own),
// its orientation, the resolution and the title.
#pragma once

#include <memory>

#include <QDialog>

#include "PrintMap_u.h"

namespace Ui {
class TPrintMapDialog;
}

class TPrintMapDialog : public QDialog {
  Q_OBJECT
public:
  TPrintMapDialog(QWidget* parent, const TPrintMapSettings& settings);
  ~TPrintMapDialog() override;

  // The page as the fields give it. Raises EBaseError for a paper size or a
  // resolution that is not a number or that no page can have.
  TPrintMapSettings Settings() const;

private:
  // The size fields are the paper's own only for a size of its own.
  void PaperChanged();

  std::unique_ptr<Ui::TPrintMapDialog> ui;
};

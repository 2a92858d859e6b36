// The window's start, layout, settings, drawing and loading.
#include "Main_U.h"
#include "History_u.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

#include "BadStretches_u.h"
#include "ColorLegend_u.h"
#include "CrossingMarks_u.h"
#include "Crossings_u.h"
#include "FormHelpers_u.h"
#include "GisExport_u.h"
#include "GeneralHelpers_u.h"
#include "LotvaneApplication_u.h"
#include "PickedSoundingBox_u.h"
#include "PickedSounding_u.h"
#include "PrintMap_u.h"
#include "RasterImage_u.h"
#include "ReadableNumbers_u.h"
#include "Lotvane_u.h"
#include "Shoreline_u.h"
#include "WaterLevel_u.h"
#include "choosedir_u.h"
#include "ui_Main_U.h"

namespace {

// Two Text overloads convert in both directions, so a call reads the same whichever way it goes.
QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }
double RealOf(const QLineEdit* edit) { return StrToFloat(Text(edit->text())); }

// A QFileDialog filter "name (*.ext)" matching without regard to letter case:
// each letter of the pattern becomes a [xX] class.
QString CaseInsensitiveFilter(const QString& filter) {
  // Only the text inside the last pair of parentheses is rewritten; the filter's name before it
  // stays as it is.
  const qsizetype open = filter.lastIndexOf(u'('), close = filter.lastIndexOf(u')');
  // With no '(' or with ')' before '(', the filter is returned unchanged.
  if (open < 0 || close < open) return filter;
  QString patterns;
  // Only letters that have distinct cases become classes. '*', '.', digits and caseless letters
  // are copied as they are.
  for (const QChar c : filter.mid(open + 1, close - open - 1))
    patterns += c.isLetter() && c.toLower() != c.toUpper() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper())
                                                           : QString(c);
  // "*.acu files (*.acu)" becomes "*.acu files (*.[aA][cC][uU])".
  return filter.left(open + 1) + patterns + filter.mid(close);
}

// The same for each of several filters separated by ";;".
QString CaseInsensitiveFilters(const QString& filters) {
  // Each filter is rewritten on its own, because each carries its own parentheses.
  QStringList each = filters.split(QStringLiteral(";;"));
  for (QString& filter : each) filter = CaseInsensitiveFilter(filter);
  return each.join(QStringLiteral(";;"));
}

// A QProgressDialog over the window, modal, so that nothing else is started
// while the command runs.
class TProgressDialogDisplay : public TProgressDisplay {
public:
  // The range 0..100 lets Step pass its percent straight through.
  TProgressDialogDisplay(QWidget& parent, const QString& text)
      : FDialog(text, QStringLiteral("Отмена"), 0, 100, &parent) {
    // Window modality blocks the main window while the command runs. A minimum duration of 0 shows
    // the dialog at once, and no auto reset keeps it from resetting when the value reaches 100.
    FDialog.setWindowModality(Qt::WindowModal);
    FDialog.setMinimumDuration(0);
    FDialog.setAutoReset(false);
    FDialog.setValue(0);
  }
  bool Step(double percent) override {
    // The fraction is truncated, so 99.9 shows as 99.
    FDialog.setValue(static_cast<int>(percent));
    // The command runs on this thread; without processing events here the dialog would not repaint
    // and its Cancel button could not be clicked.
    QCoreApplication::processEvents();
    // True means the user cancelled, and the caller is expected to stop.
    return FDialog.wasCanceled();
  }

private:
  QProgressDialog FDialog;
};

// The folder the file and folder dialogs open in: where the user last chose a
// file or folder, kept between runs. Nothing else of the window is kept.
QSettings DialogSettings() { return QSettings(QStringLiteral("Lotvane"), QStringLiteral("LotvaneAnalysis")); }
// This is the only key written to the settings.
const QString CLastFolderKey = QStringLiteral("dialogs/lastFolder");

QString LastFolder() { return DialogSettings().value(CLastFolderKey).toString(); }

// The folder of a chosen file; nothing for a cancelled dialog.
std::string RememberFileFolder(const QString& filename) {
  // An empty name from a cancelled dialog leaves the saved folder as it was and comes back empty,
  // which callers read as no choice.
  if (!filename.isEmpty()) DialogSettings().setValue(CLastFolderKey, QFileInfo(filename).absolutePath());
  return Text(filename);
}

class TStandardDialogs : public TMainFormDialogs {
public:
  // Both single-file dialogs use Qt's own dialog rather than the platform's, open in the
  // remembered folder and match extensions in any letter case.
  std::string OpenFileName(QWidget& parent, const QString& filter) override {
    return RememberFileFolder(QFileDialog::getOpenFileName(&parent, QString(), LastFolder(),
                                                           CaseInsensitiveFilter(filter), nullptr,
                                                           QFileDialog::DontUseNativeDialog));
  }
  std::string SaveFileName(QWidget& parent, const QString& filter) override {
    return RememberFileFolder(QFileDialog::getSaveFileName(&parent, QString(), LastFolder(),
                                                           CaseInsensitiveFilter(filter), nullptr,
                                                           QFileDialog::DontUseNativeDialog));
  }
  bool GetDir(QWidget&, std::string& dir) override {
    // A cancelled folder choice returns false and keeps the remembered folder; a chosen folder
    // becomes the new one.
    if (!ChooseDirForm()->GetDir(dir, Text(LastFolder()))) return false;
    DialogSettings().setValue(CLastFolderKey, Text(dir));
    return true;
  }
  void ShowError(QWidget& parent, const std::string& text) override {
    QMessageBox::critical(&parent, QApplication::applicationName(), Text(text));
  }
  bool Confirm(QWidget& parent, const QString& question) override {
    return QMessageBox::question(&parent, QApplication::applicationName(), question) == QMessageBox::Yes;
  }
  // The plural form is used because this filter string may hold several ";;"-separated filters.
  std::vector<std::string> OpenFileNames(QWidget& parent, const QString& filter) override {
    const QStringList names = QFileDialog::getOpenFileNames(&parent, QString(), LastFolder(),
                                                            CaseInsensitiveFilters(filter), nullptr,
                                                            QFileDialog::DontUseNativeDialog);
    std::vector<std::string> files;
    // Every chosen file records its folder, so the last one processed is what is remembered.
    for (const QString& name : names) files.push_back(RememberFileFolder(name));
    return files;
  }
  void ShowMessage(QWidget& parent, const QString& text) override {
    QMessageBox::information(&parent, QApplication::applicationName(), text);
  }
  TColumnsChoice ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                  TLogImportOptions& options) override {
    return ::ChooseLogColumns(parent, filename, preview, options);
  }
  std::unique_ptr<TProgressDisplay> ShowProgress(QWidget& parent, const QString& text) override {
    return std::make_unique<TProgressDialogDisplay>(parent, text);
  }
  // Only Accepted counts as true; a rejected or closed dialog gives false.
  bool Exec(QDialog& dialog) override { return dialog.exec() == QDialog::Accepted; }
  TSaveAnswer AskSaveChanges(QWidget& parent, const QString& question) override {
    // The box is built with custom buttons to get the three-way choice: Enter picks Save, and
    // Escape picks Cancel.
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question, QMessageBox::NoButton, &parent);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return TSaveAnswer::Save;
    // Any way of closing other than Save or Discard, Escape included, comes back as Cancel.
    return box.clickedButton() == discard ? TSaveAnswer::Discard : TSaveAnswer::Cancel;
  }
};

// The pictures of the map page's buttons, drawn here.
enum class TButtonPicture { FitView, OriginalSize, ZoomIn, ZoomOut };

QIcon DrawButtonPicture(TButtonPicture picture) {
  // Each picture is 21×21 px on a transparent background, drawn in the same dark blue.
  QPixmap pixmap(21, 21);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 60, 120), 2));
  switch (picture) {
    case TButtonPicture::FitView:
      p.drawRect(5, 5, 11, 11);
      // Each diagonal runs from a pixmap corner to the nearest corner of the square: a coordinate
      // under 10 maps to 5 and any other to 16.
      for (const QPoint corner : {QPoint(1, 1), QPoint(20, 1), QPoint(1, 20), QPoint(20, 20)})
        p.drawLine(corner, QPoint(corner.x() < 10 ? 5 : 16, corner.y() < 10 ? 5 : 16));
      break;
    case TButtonPicture::OriginalSize: {
      QFont font = p.font();
      font.setPixelSize(10);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(0, 0, 21, 21), Qt::AlignCenter, QStringLiteral("1:1"));
      break;
    }
    case TButtonPicture::ZoomIn:
    case TButtonPicture::ZoomOut:
      // Both zoom pictures share the lens, the handle and the horizontal bar; ZoomIn alone adds
      // the vertical bar that makes a plus.
      p.drawEllipse(QPointF(8.5, 8.5), 6.5, 6.5);
      p.setPen(QPen(QColor(30, 60, 120), 3));
      p.drawLine(QPointF(13.5, 13.5), QPointF(19.5, 19.5));
      p.setPen(QPen(QColor(30, 60, 120), 1.6));
      p.drawLine(QPointF(5.5, 8.5), QPointF(11.5, 8.5));
      if (picture == TButtonPicture::ZoomIn) p.drawLine(QPointF(8.5, 5.5), QPointF(8.5, 11.5));
      break;
  }
  return QIcon(pixmap);
}

// A list box's click: a change of its current row (by mouse or keys) comes as
// currentRowChanged; a press and release on the row that was current already
// changes nothing there and is told by this filter, so each click acts once.
class TCurrentRowClicks : public QObject {
public:
  // The filter is parented to the list, so it is destroyed with it. It watches the viewport
  // because the list's mouse events arrive there.
  TCurrentRowClicks(QListWidget* list, std::function<void()> clicked)
      : QObject(list), FList(list), FClicked(std::move(clicked)) {
    list->viewport()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The row that was current before the press is recorded. A press that moves the selection
    // makes it differ from the row at release.
    if (event->type() == QEvent::MouseButtonPress) FRowAtPress = FList->currentRow();
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* release = static_cast<QMouseEvent*>(event);
    if (release->button() != Qt::LeftButton) return false;
    // A release over no item gives row -1, which never fires.
    const int row = FList->indexAt(release->position().toPoint()).row();
    // With row 2 current, a click on row 2 fires here. A click on row 3 is reported by
    // currentRowChanged instead and does not fire here, because the row at press was 2.
    if (row >= 0 && row == FRowAtPress && row == FList->currentRow()) FClicked();
    // The event is never consumed, so the list still handles the click as usual.
    return false;
  }

private:
  QListWidget* FList;
  std::function<void()> FClicked;
  int FRowAtPress = -1;
};

// The blocker silences currentRowChanged, so a selection made in code does not run the handlers
// tied to it; SelectItem does the same for a combo box.
void SelectRow(QListWidget* list, int row) {
  const QSignalBlocker blocker(list);
  list->setCurrentRow(row);
}

void SelectItem(QComboBox* combo, int index) {
  const QSignalBlocker blocker(combo);
  combo->setCurrentIndex(index);
}

}  // namespace

std::unique_ptr<TMainFormDialogs> MakeStandardDialogs() { return std::make_unique<TStandardDialogs>(); }

// ---------------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TMainForm>()),
      FDialogs(MakeStandardDialogs()),
      FPrintSettings(std::make_unique<TPrintMapSettings>()) {
  // setupUi must come first, because every later step uses the widgets it creates.
  ui->setupUi(this);
  SetUpControls();
  // The decimal separator is "." whatever the locale: every number text of
  // the program is read and written locale-free.
  FScanData = std::make_unique<TScanTrackData>();
  // The image shares the survey's bitmap, so FScanData must exist before the image is given
  // anything to draw.
  ui->Image1->SetRaster(FScanData->FBitmap.get());
  ui->BigPageControl->setCurrentIndex(0);
  ui->PageControl2->setCurrentIndex(0);
  // These initial selections are made with signals blocked and before ConnectHandlers, so none of
  // them runs a command or a redraw.
  SelectItem(ui->LeftClickActionCombo, 0);
  SelectRow(ui->DrawModelModeList, 0);
  SelectRow(ui->SmoothIntervalsTypeListBox, 1);
  const TColor colours[] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFF6400, 0x8C0000};
  FScanData->FCoordToPixelsRecount.ColMapRec.DefineColorsRangeByTColors(colours);
  SelectItem(ui->SelectionVisualizatModeCombo, 1);
  SelectRow(ui->DerivListBox, 0);
  // UpdateOptions copies the initial widget values into the survey's options before anything is
  // drawn.
  UpdateOptions();
  ShowCurDepthInterval();
  // Placed now, with no frame known, and again from the designed size once
  // the window manager's frame is known.
  const QSize designed = size();
  AlignFormCustom(*this, 0, 0, 0.8, 700);
  // The callback first restores the designed size, so the second placement starts from the same
  // size as the first and not from the size the first one produced.
  PlaceWhenFramed(*this, [this, designed] {
    resize(designed);
    AlignFormCustom(*this, 0, 0, 0.8, 700);
  });
  FCaption = QStringLiteral("Build %1").arg(CBuildNumber);
  // Handlers are connected only after the initial state is set up. Project and export commands
  // follow because they also hook into widgets.
  ConnectHandlers();
  SetUpProjectCommands();
  SetUpExportCommands();
}

TMainForm::~TMainForm() = default;

void TMainForm::SetUpControls() {
  ui->FitSizeButton->setIcon(DrawButtonPicture(TButtonPicture::FitView));
  ui->SetOrigSizeButton->setIcon(DrawButtonPicture(TButtonPicture::OriginalSize));
  ui->BitBtn3->setIcon(DrawButtonPicture(TButtonPicture::ZoomIn));
  ui->BitBtn4->setIcon(DrawButtonPicture(TButtonPicture::ZoomOut));

  TOriginGrid& grid = *ui->OriginGrid1;
  grid.SetFixedCols(0);
  grid.SetFixedRows(1);
  grid.SetColCount(5);
  grid.SetDefaultColWidth(200);
  grid.SetEditing(false);
  grid.SetAddRowsOnPaste(false);
  grid.SetPasteOnlyByTabs(false);

  FColorRangeBitmap = std::make_unique<TBitmap32>();
  FColorRangeBitmap->SetSize(ui->ColorRangeImage->minimumWidth(), ui->ColorRangeImage->minimumHeight());
  ui->ColorRangeImage->SetRaster(FColorRangeBitmap.get());

  FCrossingMarks = new TCrossingMarks(*ui->Image1);
  FLegend = new TColorLegend(ui->Image1);
  FLegend->hide();
  FPickedBox = new TPickedSoundingBox(*ui->Image1);

  SaveDataPopup = std::make_unique<QMenu>(this);
  SaveDataPopup->addAction(ui->Savecopyacustoafolder1);
  SaveDataPopup->addAction(ui->Savetocsvfile1);
  SaveDataPopup->addAction(ui->SaveGeoTiffAction);
  SaveDataPopup->addAction(ui->SaveIsobathsAction);
  SaveDataPopup->addAction(ui->SaveCoverageAction);
}

void TMainForm::SetDialogs(std::unique_ptr<TMainFormDialogs> dialogs) { FDialogs = std::move(dialogs); }

// Every command that can change the survey runs here. An error is shown in a dialog, and the
// history, tracks and caption are refreshed whether the command ended normally or not.
void TMainForm::Run(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    FDialogs->ShowError(*this, UserErrorText(std::current_exception()));
  }
  // Whatever the command did to the survey, whole or halfway.
  ShowHistoryState();
  ShowTracksIfChanged();
  ShowCaption();
}

// View-only input such as hover, press and wheel goes through this lighter path: errors are shown,
// but nothing else is refreshed.
void TMainForm::RunView(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    FDialogs->ShowError(*this, UserErrorText(std::current_exception()));
  }
}

void TMainForm::ConnectHandlers() {
  // The handler is captured by value, so each connection calls its own member function wrapped in
  // Run.
  const auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  on(ui->Button1, &QPushButton::clicked, &TMainForm::Button1Click);
  on(ui->ClearDataButton, &QPushButton::clicked, &TMainForm::ClearDataButtonClick);
  on(ui->ImportLogsButton, &QPushButton::clicked, &TMainForm::ImportLogsButtonClick);
  on(ui->Button6, &QPushButton::clicked, &TMainForm::Button6Click);
  on(ui->Button11, &QPushButton::clicked, &TMainForm::Button11Click);
  on(ui->Button12, &QPushButton::clicked, &TMainForm::ColorSettingsClick);
  // This list has two sources: currentRowChanged for a new row and TCurrentRowClicks for a click
  // on the row already current. Either one applies the setting once.
  on(ui->SmoothIntervalsTypeListBox, &QListWidget::currentRowChanged, &TMainForm::ColorSettingsClick);
  new TCurrentRowClicks(ui->SmoothIntervalsTypeListBox, [this] { Run([this] { ColorSettingsClick(); }); });
  on(ui->ColorCyclesCheck, &QCheckBox::clicked, &TMainForm::ColorSettingsClick);
  on(ui->FitColorsButton, &QPushButton::clicked, &TMainForm::FitColorsButtonClick);
  on(ui->ColourExtremesCheck, &QCheckBox::clicked, &TMainForm::FitColorsButtonClick);
  on(ui->DegreesMinutesCheck, &QCheckBox::clicked, &TMainForm::ShowPickedSounding);
  on(ui->DrawCirclesCheck, &QCheckBox::clicked, &TMainForm::DrawSettingsClick);
  on(ui->DrawLinesCheck, &QCheckBox::clicked, &TMainForm::DrawLinesCheckClick);
  on(ui->ColorByReliabilityCheck, &QCheckBox::clicked, &TMainForm::ColorByReliabilityCheckClick);
  on(ui->DrawModelModeList, &QListWidget::currentRowChanged, &TMainForm::DrawSettingsClick);
  new TCurrentRowClicks(ui->DrawModelModeList, [this] { Run([this] { DrawSettingsClick(); }); });
  on(ui->SelectionVisualizatModeCombo, &QComboBox::activated, &TMainForm::DrawSettingsClick);
  connect(ui->FitSizeButton, &QToolButton::clicked, this, [this] {
    Run([this] {
      FScanData->SetCoordRecountForBestFit();
      RedrawPicture();
    });
  });
  connect(ui->BitBtn3, &QToolButton::clicked, this, [this] { Run([this] { ZoomAtCentre(2); }); });
  connect(ui->BitBtn4, &QToolButton::clicked, this, [this] { Run([this] { ZoomAtCentre(0.5); }); });

  on(ui->ComputeModelButton, &QPushButton::clicked, &TMainForm::ComputeModelButtonClick);
  // Stopping only sets a flag that the running fit reads. It bypasses Run, so it needs no refresh
  // and cannot raise an error.
  connect(ui->StopComputingButton, &QPushButton::clicked, this, [this] { FStopped = true; });
  on(ui->StepFitCheck, &QCheckBox::clicked, &TMainForm::UpdateOptions);
  // No redraw: the map does not change; the status line does.
  connect(ui->Button7, &QPushButton::clicked, this, [this] {
    Run([this] {
      FScanData->DetermineReliability();
      ShowCounts();
    });
  });
  on(ui->CutUnrelPoints, &QCheckBox::clicked, &TMainForm::CutUnrelPointsClick);
  on(ui->Button9, &QPushButton::clicked, &TMainForm::Button9Click);
  connect(ui->Button13, &QPushButton::clicked, this, [this] { Run([this] { SetAllSelected(true); }); });
  connect(ui->UnselectAllButton, &QPushButton::clicked, this, [this] { Run([this] { SetAllSelected(false); }); });
  on(ui->Button8, &QPushButton::clicked, &TMainForm::InvertSelection);
  on(ui->SelectIntervalButton, &QPushButton::clicked, &TMainForm::SelectIntervalButtonClick);
  // The Save button only opens the popup; the popup's actions are the commands connected below.
  connect(ui->Button10, &QPushButton::clicked, this, [this] { ExecPopup(*ui->Button10, *SaveDataPopup); });
  on(ui->Savecopyacustoafolder1, &QAction::triggered, &TMainForm::SaveAcuCopies);
  on(ui->Savetocsvfile1, &QAction::triggered, &TMainForm::SaveCsv);
  on(ui->SaveGeoTiffAction, &QAction::triggered, &TMainForm::SaveGeoTiff);
  on(ui->SaveIsobathsAction, &QAction::triggered, &TMainForm::SaveIsobathsFile);
  on(ui->SaveCoverageAction, &QAction::triggered, &TMainForm::SaveCoverageFile);
  // Where the surface is shown changes at once, without a fit.
  on(ui->WithFilledDistCheck, &QCheckBox::clicked, &TMainForm::CoverageSettingsClick);
  // Both coverage fields apply when editing finishes: on Enter or when focus leaves the field.
  for (QLineEdit* edit : {ui->MaxFilledDistEdit, ui->GapFillEdit})
    connect(edit, &QLineEdit::editingFinished, this, [this] { Run([this] { CoverageSettingsClick(); }); });
  on(ui->IsobathsCheck, &QCheckBox::clicked, &TMainForm::DrawSettingsClick);
  connect(ui->IsobathStepEdit, &QLineEdit::editingFinished, this, [this] {
    // A new step matters only while isobaths are shown; otherwise it is read at the next redraw
    // that draws them.
    if (ui->IsobathsCheck->isChecked()) Run([this] { DrawSettingsClick(); });
  });
  on(ui->Button3, &QPushButton::clicked, &TMainForm::Button3Click);
  on(ui->Button5, &QPushButton::clicked, &TMainForm::Button5Click);
  on(ui->Button15, &QPushButton::clicked, &TMainForm::Button15Click);
  on(ui->ShorelineButton, &QPushButton::clicked, &TMainForm::ShorelineButtonClick);
  // However the command ends, the box shows whether the shore's soundings are in.
  connect(ui->ShorelineSoundingsCheck, &QCheckBox::clicked, this, [this] {
    Run([this] { ShorelineSoundingsCheckClick(); });
    ShowShoreline();
  });
  on(ui->PrintMapButton, &QPushButton::clicked, &TMainForm::PrintMapButtonClick);
  on(ui->LakeStatsButton, &QPushButton::clicked, &TMainForm::LakeStatsButtonClick);

  // Mouse up goes through Run, so history, tracks and caption are refreshed after it. Press, move
  // and wheel only go through RunView.
  connect(ui->Image1, &TRasterImage::MouseDown, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
    RunView([&] { ImageMouseDown(b, x, y); });
  });
  connect(ui->Image1, &TRasterImage::MouseMove, this,
          [this](Qt::KeyboardModifiers, int x, int y) { RunView([&] { ImageMouseMove(x, y); }); });
  connect(ui->Image1, &TRasterImage::MouseUp, this, [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
    Run([&] { ImageMouseUp(b, m, x, y); });
  });
  connect(ui->Image1, &TRasterImage::Wheel, this,
          [this](double notches, int x, int y) { RunView([&] { ImageWheel(notches, x, y); }); });
  on(ui->Image1, &TRasterImage::Resized, &TMainForm::FormResize);
  connect(ui->BigPageControl, &QTabWidget::currentChanged, this,
          [this](int index) { Run([&] { BigPageControlChange(index); }); });
  SetUpEditCommands();
  SetUpTracksPage();
  SetUpMapTools();
  SetUpLeftClickActions();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The survey must outlive a running fit: ask the fit to stop, and close
  // once the command that runs it has ended (TBusyScope).
  if (FBusy > 0) {
    FStopped = true;
    FCloseRequested = true;
    event->ignore();
    return;
  }
  // MaySetWorkAside runs inside Run so its errors are shown. After an error mayClose stays false
  // and the window stays open.
  bool mayClose = false;
  Run([&] { mayClose = MaySetWorkAside(); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  // The recovery copy is removed only when the close is accepted.
  RemoveRecoveryCopy();
  event->accept();
}

// ---------------------------------------------------------------------------
// Settings and drawing

void TMainForm::UpdateOptions() {
  // Every setting is read from the widgets into the survey's options. When the check below throws,
  // the fields assigned before it keep their new values.
  TScanTrackOptions& o = FScanData->FOptions;
  o.DrawCircles = ui->DrawCirclesCheck->isChecked();
  // When circles are off, the radius field is not read and the previous radius stays.
  if (o.DrawCircles) o.CicrlesRadm = RealOf(ui->CircleRadEdit);
  o.FModelSqureLen = RealOf(ui->SqLenEdit);
  o.FModelInitSquareMult = StrToInt(Text(ui->InitSqMultEdit->text()));
  // List row 0 means the first derivative, so FModelDerivN is 1.
  o.FModelDerivN = ui->DerivListBox->currentRow() + 1;
  o.FModelSmoothCoef = RealOf(ui->SmoothCoefEdit);
  o.FModelUseStepFit = ui->StepFitCheck->isChecked();
  o.FModelStepFitMinStep = RealOf(ui->StepFitEdit);
  o.FModelMinQChange = RealOf(ui->MinQChangeEdit);
  o.FModelShiftIncrProb = RealOf(ui->ShiftIncreaseProbEdit);
  o.FModelUseMaxFilledDist = ui->WithFilledDistCheck->isChecked();
  o.FModelMaxFilledDist = RealOf(ui->MaxFilledDistEdit);
  o.FModelGapFill = RealOf(ui->GapFillEdit);
  // The test is written as a negation, so a NaN in either field also fails it.
  if (!(o.FModelMaxFilledDist >= 0 && o.FModelGapFill >= 0))
    throw EBaseError("The radius and the gap fill are metres from 0 up");
  o.FModelTmpStartVal = 0;
  o.FModelUseExactSolver = ui->ExactSolverCheck->isChecked();
  o.SelectedPointsVisualizationMode =
      static_cast<TSelectedPointsVisualizationMode>(std::clamp(ui->SelectionVisualizatModeCombo->currentIndex(), 0, 2));
  // The isobaths change with the surface: while a fit runs they would be
  // computed anew at every redraw, so they wait for its end.
  o.DrawIsobaths = ui->IsobathsCheck->isChecked() && !FFitting;
  if (ui->IsobathsCheck->isChecked()) {
    o.IsobathStep = RealOf(ui->IsobathStepEdit);
    CheckIsobathStep(o.IsobathStep);
  }
  o.ColourByExtremes = ui->ColourExtremesCheck->isChecked();
  // The fields hold the range of the view shown until now; another view
  // shows its own.
  const std::string minText = Text(ui->MinDeptEdit->text()), maxText = Text(ui->MaxDeptEdit->text());
  const double minDepth = StrToFloat(minText), maxDepth = StrToFloat(maxText);
  // The typed range is stored under the kind of the mode still in force, before any mode change
  // below.
  FScanData->SetColourRange(ColourRangeKindOf(o.DrawModelMode), TColourRange{minDepth, maxDepth});
  const auto mode = static_cast<TDrawModelMode>(std::clamp(ui->DrawModelModeList->currentRow(), 0, 3));
  // On a new mode, the fields are refilled from that mode's own stored range.
  if (mode != o.DrawModelMode) {
    FScanData->SetDrawModelMode(mode);
    ShowColourRangeFields();
  }
  TTrackCoordRecountData& view = FScanData->FCoordToPixelsRecount;
  view.ColMapRec.FWithCycles = ui->ColorCyclesCheck->isChecked();
  view.ColMapRec.FSmothingType =
      static_cast<TColorIntervalsSmoothingType>(std::clamp(ui->SmoothIntervalsTypeListBox->currentRow(), 0, 2));
}

void TMainForm::RedrawPicture() {
  try {
    FScanData->DrawOnBitmap();
  } catch (...) {
    // Only the isobaths can fail a drawing (an interval that gives too many
    // lines for this surface): they are switched off, so that the message
    // comes once and not at every move of the map, and the map is drawn
    // without them.
    if (!FScanData->IsobathsShown()) throw;
    ui->IsobathsCheck->setChecked(false);
    FScanData->FOptions.DrawIsobaths = false;
    // If this second drawing fails too, that error leaves at once and the throw below is not
    // reached.
    RedrawPicture();
    throw;
  }
  // The rubber band lives on the shown picture only; a redraw removes it.
  ui->Image1->ClearOverlay();
  // The image is given the bitmap again after each drawing.
  ui->Image1->SetRaster(FScanData->FBitmap.get());
  ShowCrossingMarks();
  // true lets ShowCounts take the counts gathered by this drawing instead of projecting every
  // sounding again.
  ShowCounts(true);
  ShowLegend();
  ShowMapTools();
  ShowShoreline();
  ShowPickedSounding();
}

bool TMainForm::RedrawPicture_KeepSpeed() {
  // An unsigned difference stays right across the counter's wrap (every 49.7 days).
  if (GetTickCount() - FLastTime < 200) return false;
  RedrawPicture();
  // The time is taken after the redraw, so the 200-tick pause is measured from the end of the
  // drawing.
  FLastTime = GetTickCount();
  return true;
}

void TMainForm::ShowColourRangeFields() {
  const TColourRange& range = FScanData->ColourRange(ColourRangeKindOf(FScanData->FOptions.DrawModelMode));
  ui->MinDeptEdit->setText(Text(CentimetreText(range.Beg)));
  ui->MaxDeptEdit->setText(Text(CentimetreText(range.Last)));
}

void TMainForm::ShowCurDepthInterval() {
  ShowColourRangeFields();
  const TTrackCoordRecountData& view = FScanData->FCoordToPixelsRecount;
  // The colour ramp fills the whole range image with the current colour map.
  view.ColMapRec.DrawMapOnCanvas(*FColorRangeBitmap, FColorRangeBitmap->GetWidth(), FColorRangeBitmap->GetHeight());
  ui->ColorRangeImage->update();
}

void TMainForm::ShowCounts(bool justDrawn) {
  const TScanTrackData& data = *FScanData;
  const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  const int32_t width = ImageWidth(), height = ImageHeight();
  const TScanTrackData::TDrawnCounts& drawn = data.DrawnCounts();
  int32_t inView = drawn.InView, selected = drawn.Selected;
  // When the drawing's counts are not usable, each sounding is projected to pixels and counted.
  // With 10 soundings, 3 selected and 4 landing inside the image, the line reads 10, 4 and 3.
  if (!justDrawn || !drawn.Known) {
    inView = selected = 0;
    for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
      selected += data.FTrackRecs.FItems[i].Selected;
      const TBasicTrackRec r = data.GetBasTrackRec(i);
      const TMyPoint p = view.ReoountCoordsToPixels(r.x, r.y);
      // A point is on the map when its pixel lies in [0, width) × [0, height).
      inView += p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
    }
  }
  QString text = QStringLiteral("Точек: %1    на карте: %2    выделено: %3")
                     .arg(data.FTrackRecs.FCount)
                     .arg(inView)
                     .arg(selected);
  // -1 means no removal to report, so 0 removed is still shown.
  if (FLastRemoved >= 0) text += QStringLiteral("    удалено: %1").arg(FLastRemoved);
  if (data.FReliabilityCalculted) text += QStringLiteral("    надёжность рассчитана");
  if (!FProgressLine.isEmpty()) text += QStringLiteral("    ") + FProgressLine;
  ui->StatusLabel->setText(text);
}

void TMainForm::ShowLegend() {
  const TScanTrackData& data = *FScanData;
  const TScanTrackOptions& o = data.FOptions;
  // Coloured by reliability, the points do not show the depth scale.
  const bool byReliability = o.ColorByReliability && o.DrawModelMode != dmmDrawModel;
  // An empty survey has nothing to scale, so the legend is hidden.
  if (data.FTrackRecs.FCount == 0 || byReliability) {
    FLegend->hide();
    return;
  }
  TBitmap32 ramp;
  // The legend's ramp is a 170×1 strip drawn with the same colour map as the map itself.
  ramp.SetSize(170, 1);
  data.FCoordToPixelsRecount.ColMapRec.DrawMapOnCanvas(ramp, ramp.GetWidth(), ramp.GetHeight());
  // The same numbers as the colour fields.
  const TColourRange& range = data.ColourRange(ColourRangeKindOf(o.DrawModelMode));
  // Difference views get their own titles; every other mode is labelled as depth.
  const QString title = o.DrawModelMode == dmmDrawDifference      ? QStringLiteral("Разность, м")
                        : o.DrawModelMode == dmmDrawAbsDifference ? QStringLiteral("Разность по модулю, м")
                                                                  : QStringLiteral("Глубина, м");
  FLegend->SetLegend(title,
                     RasterAsImage(ramp).copy(), Text(CentimetreText(range.Beg)), Text(CentimetreText(range.Last)));
  FLegend->show();
}

int TMainForm::ImageWidth() const { return FScanData->FBitmap->GetWidth(); }

int TMainForm::ImageHeight() const { return FScanData->FBitmap->GetHeight(); }

void TMainForm::Button11Click() {
  // The range is reset to 0 up to the interval field's value, then applied like any colour
  // setting.
  ui->MinDeptEdit->setText(QStringLiteral("0"));
  ui->MaxDeptEdit->setText(ui->IntervalsmEdit->text());
  ColorSettingsClick();
}

void TMainForm::ColorSettingsClick() {
  UpdateOptions();
  ShowCurDepthInterval();
  RedrawPicture();
}

void TMainForm::DrawSettingsClick() {
  UpdateOptions();
  RedrawPicture();
}

void TMainForm::DrawLinesCheckClick() {
  FScanData->FOptions.DrawLines = ui->DrawLinesCheck->isChecked();
  RedrawPicture();
}

void TMainForm::ColorByReliabilityCheckClick() {
  FScanData->FOptions.ColorByReliability = ui->ColorByReliabilityCheck->isChecked();
  RedrawPicture();
}

void TMainForm::FitColorsButtonClick() {
  FScanData->FOptions.ColourByExtremes = ui->ColourExtremesCheck->isChecked();
  // With no value in view the range stays as it was.
  FScanData->FitColourRangeToView();
  ShowCurDepthInterval();
  RedrawPicture();
}

void TMainForm::ZoomAtCentre(double kmult) {
  // The zoom is centred on the image's middle: a factor of 2 zooms in and 0.5 zooms out.
  FScanData->FCoordToPixelsRecount.CoordRec.ZoomIn(kmult, ImageWidth() / 2.0, ImageHeight() / 2.0);
  RedrawPicture();
}

// ---------------------------------------------------------------------------
// Loading

void TMainForm::FitLoadedData(const std::string& caption) {
  const QSize size = ui->Image1->DeviceSize();
  // The view is fitted to the image's device size, which may differ from its size in logical
  // pixels.
  FScanData->FitDataForImage(size.width(), size.height());
  FCaption = Text(caption);
  // The load's undo step names it again when the steps after it are undone.
  const TSurveyHistory& history = *FScanData->FHistory;
  // The caption is paired with the step's address, and only when the load left a step that can be
  // undone.
  if (history.CanUndo()) FLoadCaptions.emplace_back(&history.DoneStep(0), FCaption);
  // Only the first load into an empty survey sets the path.
  if (FSurveyPath.empty()) FSurveyPath = caption;
  FLastRemoved = -1;
  RedrawPicture();
  ShowCurDepthInterval();
}

bool TMainForm::NothingLoaded(int32_t soundingsBefore) {
  if (FScanData->FTrackRecs.FCount > soundingsBefore) return false;
  // A survey still empty has no extent for the view to fit on a resize.
  if (FScanData->FTrackRecs.FCount == 0) FScanData->FHasData = false;
  return true;
}

// A load that appends no sounding fails with a message that says so: the map
// and the caption stay as they were.
void TMainForm::LoadCsv(const std::string& filename) {
  const int32_t before = FScanData->FTrackRecs.FCount;
  FScanData->LoadFromFileCSV(filename);
  if (NothingLoaded(before)) throw EBaseError(NoSoundingsMessage(filename, CsvNoSoundingsReason(filename)));
  FitLoadedData(filename);
}

void TMainForm::LoadAcuFolder(const std::string& folder) {
  // Every file of the folder once, in name order, so that a load repeats.
  std::vector<std::string> files = GetFilesInDir(folder, "*.acu", false);
  // An empty folder fails before anything is read.
  if (files.empty()) throw EBaseError(NoSoundingsMessage(folder, "the folder holds no .acu files"));
  std::sort(files.begin(), files.end());
  const int32_t before = FScanData->FTrackRecs.FCount;
  FScanData->LoadFromFilesACU(files);
  if (NothingLoaded(before)) throw EBaseError(NoSoundingsMessage(folder, "its .acu files hold no soundings"));
  FitLoadedData(folder);
}

void TMainForm::LoadAcuFile(const std::string& filename) {
  const int32_t before = FScanData->FTrackRecs.FCount;
  FScanData->LoadFromFilesACU({filename});
  // A single file gets no reason text, unlike the folder and CSV loads.
  if (NothingLoaded(before)) throw EBaseError(NoSoundingsMessage(filename, ""));
  FitLoadedData(filename);
}

void TMainForm::Button1Click() {
  const std::string filename = FDialogs->OpenFileName(*this, QStringLiteral("*.csv files (*.csv)"));
  if (!filename.empty()) LoadCsv(filename);
}

void TMainForm::Button6Click() {
  const std::string filename = FDialogs->OpenFileName(*this, QStringLiteral("*.acu files (*.acu)"));
  if (filename.empty()) return;
  // The path up to and including its last '/' is kept, so /data/a/x.acu loads the whole folder
  // /data/a/.
  LoadAcuFolder(filename.substr(0, filename.rfind('/') + 1));
}

void TMainForm::LoadPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    // Each path runs in its own Run, so one failing path shows its error and the rest are still
    // loaded.
    Run([&] {
      const QFileInfo info(path);
      const std::string name = Text(info.absoluteFilePath());
      const auto suffixIs = [&](const char* suffix) {
        return info.suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
      };
      if (info.isDir())
        LoadFolder(name.back() == '/' ? name : name + "/");
      else if (suffixIs("lvproj"))
        OpenProjectFile(name);
      else if (suffixIs("acu"))
        LoadAcuFile(name);
      else if (suffixIs("csv") && CsvNoSoundingsReason(name).empty())
        LoadCsv(name);
      else
        ImportLogs({name}, name);
    });
  }
}

void TMainForm::ClearDataButtonClick() {
  // Loads append: a new survey starts with this. Soundings are work: unsaved
  // work is saved or let go first; saved work the user clears on a yes.
  if (Modified()) {
    if (!MaySetWorkAside()) return;
  } else if (FScanData->FTrackRecs.FCount > 0 &&
             !FDialogs->Confirm(*this, QStringLiteral("Убрать все загруженные точки (%1) и рассчитанную модель?")
                                           .arg(FScanData->FTrackRecs.FCount))) {
    return;
  }
  FScanData->ClearSurvey();
  FSurveyPath.clear();
  FLastRemoved = -1;
  FProjectFile.clear();
  FCaption = QStringLiteral("Build %1").arg(CBuildNumber);
  RemoveRecoveryCopy();
  ClearPickedSounding();
  // This runs before the redraw so that, with no surface left, the mode falls back to no model
  // first.
  ShowNoSurface();
  RedrawPicture();
  // The cleared survey counts as saved, so closing right after asks nothing.
  MarkSaved();
}

void TMainForm::ClearPickedSounding() {
  // The coordinate fields, the facts box and the cached mark are all cleared.
  for (QLineEdit* edit : {ui->LongOutEdit, ui->LatOutEdit, ui->DepOutEdit}) edit->clear();
  FPickedBox->SetLines({});
  FPickedMark = TPickedMark{};
}

void TMainForm::ShowPickedSounding() {
  const TScanTrackData& data = *FScanData;
  const int32_t k = data.FSelectedTrackRec;
  // Any index outside the survey, such as -1 when nothing is picked, counts as no pick.
  if (k < 0 || k >= data.FTrackRecs.FCount) {
    // The fields keep the last sounding's texts; its facts go.
    FPickedBox->SetLines({});
    FPickedMark = TPickedMark{};
    return;
  }
  const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
  const bool minutes = ui->DegreesMinutesCheck->isChecked();
  ui->LongOutEdit->setText(Text(minutes ? DegreesMinutesText(r.Longitudegrx, false) : DegreesText(r.Longitudegrx)));
  ui->LatOutEdit->setText(Text(minutes ? DegreesMinutesText(r.Latitudegry, true) : DegreesText(r.Latitudegry)));
  ui->DepOutEdit->setText(Text(CentimetreText(r.Depthm)));
  // While a fit or a cleaning runs the survey is theirs: the box waits.
  if (Busy()) return;
  const TCrossingsMark survey = CrossingsMark();
  // Bad stretches are used only when they were found for the survey as it is now.
  const bool searched = FBadStretchesMark == survey;
  const TPickedMark mark{k, survey, data.FModel->FHasData, data.FModel->FCurProcessData.Curq, searched};
  // An unchanged mark with a filled box means the facts are current, so the costly recount is
  // skipped.
  if (mark == FPickedMark && !FPickedBox->Lines().isEmpty()) return;
  FPickedMark = mark;
  const std::vector<TBadStretch> none;
  const std::vector<TBadStretch>& stretches = searched ? FBadStretches : none;
  const TPickedSoundingFacts facts = PickedSoundingFacts(data, k, stretches, CurrentCrossings(), survey.Distance);
  FPickedBox->SetLines(PickedSoundingLines(data, facts, stretches, searched));
}

void TMainForm::ShowNoSurface() {
  if (FScanData->FModel->FHasData) return;
  // A view of the surface would show an empty map, and the next load too.
  if (ui->DrawModelModeList->currentRow() != 0) {
    SelectRow(ui->DrawModelModeList, 0);
    FScanData->SetDrawModelMode(dmmNoDrawModel);
    ShowColourRangeFields();
  }
  ui->TimePastLabel->setText(QStringLiteral("Time:"));
  ui->QFLabel->setText(QStringLiteral("Q="));
  ui->QFLabel->setToolTip(QString());
  ui->StepLabel->setText(QStringLiteral("Step="));
  ui->CurSqLenLabel->setText(QStringLiteral("Square="));
  ui->QDiffPercLabel->setText(QStringLiteral("QDPerc="));
}

void TMainForm::FormResize() {
  // With no data, a resize changes nothing. Otherwise the bitmap takes the new size and the view
  // is fitted again, which discards any zoom or pan.
  if (!FScanData->FHasData) return;
  const QSize size = ui->Image1->DeviceSize();
  FScanData->UpdateBitmapSize(size.width(), size.height());
  FScanData->SetCoordRecountForBestFit();
  RedrawPicture();
}

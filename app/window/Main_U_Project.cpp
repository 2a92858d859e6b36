// Projects: the work opened and saved as one file, the question before
// unsaved work is set aside, the recent projects, and the recovery copy
// written while changes wait to be saved.
#include <signal.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>

#include "Main_U.h"
#include "ProjectFile_u.h"
#include "Shoreline_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

// Each call builds a new QSettings on the same organisation and application store, so a value set
// through one is read by the next.
QSettings ProgramSettings() { return QSettings(QStringLiteral("Lotvane"), QStringLiteral("LotvaneAnalysis")); }
const QString CRecentKey = QStringLiteral("projects/recent");
constexpr int CRecentCount = 5;
constexpr int CRecoveryMinutes = 5;
// Kept in a recovery copy: the project it is a copy of.
const char* const CRecoveryOfKey = "recovery_of";
const QString CProjectFilter = QStringLiteral("Проекты (*.lvproj)");

// The process whose recovery copy this is, from "recovery-<pid>.lvproj"; 0
// for another name.
pid_t RecoveryOwner(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // rfind with position 0 only tests whether the name starts with the prefix.
  if (name.rfind("recovery-", 0) != 0 || file.extension() != ".lvproj") return 0;
  try {
    return static_cast<pid_t>(std::stol(name.substr(9)));
  } catch (...) {
    return 0;
  }
}

}  // namespace

void TMainForm::SetUpProjectCommands() {
  connect(ui->OpenProjectButton, &QPushButton::clicked, this, [this] { Run([this] { OpenProjectClick(); }); });
  connect(ui->SaveProjectButton, &QPushButton::clicked, this, [this] { Run([this] { SaveProjectClick(); }); });
  connect(ui->SaveProjectAsButton, &QPushButton::clicked, this, [this] { Run([this] { SaveProjectAsClick(); }); });
  // Both shortcuts click their buttons, so they go through the same Run wrapper as a mouse click.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, ui->SaveProjectButton,
          &QPushButton::click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, ui->OpenProjectButton,
          &QPushButton::click);
  FRecentMenu = std::make_unique<QMenu>(this);
  ui->RecentProjectsButton->setMenu(FRecentMenu.get());
  ShowRecentProjects();
  FRecoveryFolder =
      Text(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + "/recovery";
  FRecoveryTimer = new QTimer(this);
  FRecoveryTimer->setInterval(CRecoveryMinutes * 60 * 1000);
  connect(FRecoveryTimer, &QTimer::timeout, this, [this] { WriteRecoveryCopy(); });
  FRecoveryTimer->start();
  // The empty window at start-up is the first saved state, so it counts as unmodified.
  MarkSaved();
}

// This is a cheap fingerprint of the work, compared with == against the saved one. A change that
// leaves every field here and the options equal reads as unmodified.
TMainForm::TWorkMark TMainForm::WorkMark() const {
  const TScanTrackData& data = *FScanData;
  TWorkMark mark;
  mark.HistoryChanges = data.FHistory->Changes();
  mark.Soundings = data.FTrackRecs.FCount;
  mark.Tracks = data.FTracks.FCount;
  // Each flag adds 0 or 1, so this counts the selected soundings.
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) mark.Selected += data.FTrackRecs.FItems[k].Selected;
  mark.Reliability = data.FReliabilityCalculted;
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  mark.Surface = m.FHasData;
  mark.SurfaceX = m.FPXCount;
  mark.SurfaceY = m.FPYCount;
  mark.SurfaceSquare = m.FPSqLen;
  mark.SurfaceQ = m.FCurProcessData.Curq;
  mark.ShoreRings = data.FCoverageShore.size();
  mark.ColourAdd = data.FCoordToPixelsRecount.ColValRecountRec.ValAdd;
  mark.ColourScale = data.FCoordToPixelsRecount.ColValRecountRec.ValK;
  mark.ColourRanges = data.FCoordToPixelsRecount.ColourRanges;
  return mark;
}

// With no saved options yet, the options count as changed.
bool TMainForm::OptionsChanged() const { return !FSavedOptions || !(*FSavedOptions == FScanData->FOptions); }

bool TMainForm::Modified() const {
  // An empty window that was never saved holds no work to lose.
  if (FProjectFile.empty() && FScanData->FTrackRecs.FCount == 0) return false;
  return !(WorkMark() == FSavedMark) || OptionsChanged();
}

// The caption is refreshed last, so its asterisk reflects the mark just taken.
void TMainForm::MarkSaved() {
  FSavedMark = WorkMark();
  FSavedOptions = std::make_unique<TScanTrackOptions>(FScanData->FOptions);
  ShowCaption();
}

void TMainForm::ShowCaption() {
  const QString base = FProjectFile.empty() ? FCaption : QFileInfo(Text(FProjectFile)).fileName();
  setWindowTitle(Modified() ? base + QLatin1Char('*') : base);
}

// This collects the page's editable values by object name: text for editable line edits, "1"/"0"
// for check boxes, an index for combos, and the current row for single-selection lists. Unnamed
// widgets and Qt's internal "qt_" children are skipped, as are read-only edits, whose casts to the
// other types fail.
std::map<std::string, std::string> TMainForm::PageSettings() const {
  std::map<std::string, std::string> settings;
  for (QWidget* w : ui->PageControl2->findChildren<QWidget*>()) {
    const std::string name = Text(w->objectName());
    if (name.empty() || name.rfind("qt_", 0) == 0) continue;
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly())
      settings[name] = Text(edit->text());
    else if (auto* check = qobject_cast<QCheckBox*>(w))
      settings[name] = check->isChecked() ? "1" : "0";
    else if (auto* combo = qobject_cast<QComboBox*>(w))
      settings[name] = std::to_string(combo->currentIndex());
    else if (auto* list = qobject_cast<QListWidget*>(w); list && list->selectionMode() == QAbstractItemView::SingleSelection)
      settings[name] = std::to_string(list->currentRow());
  }
  return settings;
}

// Values are applied in the map's key order, each with its widget's signals blocked, so no handler
// runs field by field. A non-number gives atoi 0, and an index outside the combo or list is
// ignored.
void TMainForm::TakePageSettings(const std::map<std::string, std::string>& settings) {
  for (const auto& [name, value] : settings) {
    QWidget* w = ui->PageControl2->findChild<QWidget*>(Text(name));
    if (w == nullptr) continue;  // a field of another version
    const QSignalBlocker blocker(w);
    const int number = std::atoi(value.c_str());
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly())
      edit->setText(Text(value));
    else if (auto* check = qobject_cast<QCheckBox*>(w))
      check->setChecked(value == "1");
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && number >= 0 && number < combo->count())
      combo->setCurrentIndex(number);
    else if (auto* list = qobject_cast<QListWidget*>(w); list && number >= 0 && number < list->count())
      list->setCurrentRow(number);
  }
}

// This returns true when the caller may go on. Save reports whether a file was written, so
// cancelling the Save As dialog keeps the work too.
bool TMainForm::MaySetWorkAside() {
  if (!Modified()) return true;
  switch (FDialogs->AskSaveChanges(*this, QStringLiteral("Сохранить изменения в проекте?"))) {
    case TMainFormDialogs::TSaveAnswer::Save: return SaveProjectClick();
    case TMainFormDialogs::TSaveAnswer::Discard: return true;
    case TMainFormDialogs::TSaveAnswer::Cancel: break;
  }
  return false;
}

void TMainForm::OpenProjectClick() {
  const std::string filename = FDialogs->OpenFileName(*this, CProjectFilter);
  if (!filename.empty()) OpenProjectFile(filename);
}

void TMainForm::OpenProjectFile(const std::string& filename) {
  if (!MaySetWorkAside()) return;
  // A file that cannot be opened leaves everything as it was.
  TProjectExtras extras = OpenProject(*FScanData, filename);
  ShowOpenedProject(extras);
  FProjectFile = filename;
  FSurveyPath = filename;
  RememberRecentProject(filename);
  MarkSaved();
}

void TMainForm::ShowOpenedProject(TProjectExtras& extras) {
  // A project without a shoreline clears the one held before.
  FShoreline = extras.Shoreline ? std::make_unique<TShoreline>(std::move(*extras.Shoreline)) : nullptr;
  // The recovery key is no widget's setting; OfferRecovery reads it before calling here.
  extras.Settings.erase(CRecoveryOfKey);
  TakePageSettings(extras.Settings);
  // FLastRemoved starts at -1 for each opened project.
  FLastRemoved = -1;
  const QSize size = ui->Image1->DeviceSize();
  // The surface's bitmap is sized to the map widget as it is now, before the redraw.
  FScanData->UpdateBitmapSize(size.width(), size.height());
  UpdateOptions();
  ShowShoreline();
  ShowCurDepthInterval();
  RedrawPicture();
}

bool TMainForm::SaveProjectClick() {
  // A project never saved has no file, so Save falls back to Save As.
  if (FProjectFile.empty()) return SaveProjectAsClick();
  SaveProjectTo(FProjectFile);
  return true;
}

bool TMainForm::SaveProjectAsClick() {
  std::string filename = FDialogs->SaveFileName(*this, CProjectFilter);
  if (filename.empty()) return false;
  // The extension is appended only when there is none, so "lake" becomes "lake.lvproj" and
  // "lake.bak" is kept.
  if (QFileInfo(Text(filename)).suffix().isEmpty()) filename += ".lvproj";
  CheckProjectFileName(filename);
  SaveProjectTo(filename);
  return true;
}

// UpdateOptions runs first, so the saved options match the fields. The recovery copy is removed
// and the mark is taken only after SaveProject returns.
void TMainForm::SaveProjectTo(const std::string& filename) {
  UpdateOptions();
  TProjectExtras extras;
  extras.Settings = PageSettings();
  if (FShoreline) extras.Shoreline = *FShoreline;
  SaveProject(*FScanData, extras, filename);
  FProjectFile = filename;
  RememberRecentProject(filename);
  RemoveRecoveryCopy();
  MarkSaved();
}

// Paths are made absolute, so one file opened by two relative names is listed once. It moves to
// the front, and the list is cut to CRecentCount: a sixth project drops the oldest.
void TMainForm::RememberRecentProject(const std::string& filename) {
  QStringList recent = ProgramSettings().value(CRecentKey).toStringList();
  const QString path = QFileInfo(Text(filename)).absoluteFilePath();
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > CRecentCount) recent.removeLast();
  ProgramSettings().setValue(CRecentKey, recent);
  ShowRecentProjects();
}

void TMainForm::ShowRecentProjects() {
  FRecentMenu->clear();
  const QStringList recent = ProgramSettings().value(CRecentKey).toStringList();
  for (const QString& path : recent) {
    QAction* action = FRecentMenu->addAction(QFileInfo(path).fileName());
    action->setToolTip(path);
    action->setData(path);
    // The path is captured by value, since the loop's reference is gone when the action fires.
    connect(action, &QAction::triggered, this, [this, path] { Run([this, path] { OpenProjectFile(Text(path)); }); });
  }
  ui->RecentProjectsButton->setEnabled(!recent.isEmpty());
}

std::string TMainForm::RecoveryFile() const {
  // The process id in the name lets RecoveryOwner tell which running window owns a copy.
  return FRecoveryFolder + "/recovery-" + std::to_string(::getpid()) + ".lvproj";
}

void TMainForm::WriteRecoveryCopy() {
  // Nothing is written for unsaved-free work, or while a command changes the survey.
  if (!Modified() || Busy()) return;
  // One copy at a time; the next tick tries again.
  if (FRecoveryWriting.valid() && FRecoveryWriting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  TProjectExtras extras;
  extras.Settings = PageSettings();
  extras.Settings[CRecoveryOfKey] = FProjectFile;
  if (FShoreline) extras.Shoreline = *FShoreline;
  // The copy is taken here, where the survey lives, into the memory of the
  // copy before (its writing has ended); only the writing runs beside.
  if (!FRecoverySnapshot) FRecoverySnapshot = MakeProjectSnapshot();
  FillProjectSnapshot(*FRecoverySnapshot, *FScanData, extras);
  // The shared pointer keeps the snapshot alive for the writing thread.
  std::shared_ptr<const TProjectSnapshot> snapshot = FRecoverySnapshot;
  const std::string folder = FRecoveryFolder, file = RecoveryFile();
  FRecoveryWriting = std::async(std::launch::async, [snapshot, folder, file] {
    try {
      std::filesystem::create_directories(folder);
      WriteProjectSnapshot(*snapshot, file);
    } catch (...) {
      // A copy that cannot be written is no reason to stop the user's work.
    }
  });
}

void TMainForm::WaitForRecoveryCopy() {
  if (FRecoveryWriting.valid()) FRecoveryWriting.wait();
}

// Waiting first keeps a write still in flight from recreating the file just removed. The
// error_code form means a missing file raises no exception.
void TMainForm::RemoveRecoveryCopy() {
  WaitForRecoveryCopy();
  std::error_code ec;
  std::filesystem::remove(RecoveryFile(), ec);
}

// This offers the newest copy left by a process that no longer runs. A missing folder gives an
// error code and an empty loop.
void TMainForm::OfferRecovery() {
  std::error_code ec;
  std::filesystem::path newest;
  std::filesystem::file_time_type newestTime{};
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(FRecoveryFolder, ec)) {
    const pid_t owner = RecoveryOwner(entry.path());
    // A copy whose window still runs is that window's own.
    if (owner <= 0 || owner == ::getpid() || (::kill(owner, 0) == 0 || errno != ESRCH)) continue;
    left.push_back(entry.path());
    const auto time = entry.last_write_time(ec);
    if (newest.empty() || time > newestTime) {
      newest = entry.path();
      newestTime = time;
    }
  }
  if (newest.empty()) return;
  const QString when = QFileInfo(Text(newest.string())).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
  if (FDialogs->Confirm(*this, QStringLiteral("Программа закрылась, не сохранив изменения. Восстановить работу, "
                                              "сохранённую %1?")
                                   .arg(when))) {
    Run([&] {
      TProjectExtras extras = OpenProject(*FScanData, newest.string());
      // This is read before ShowOpenedProject erases the key, so the restored work keeps the file
      // it was a copy of.
      FProjectFile = extras.Settings[CRecoveryOfKey];
      ShowOpenedProject(extras);
      // The work brought back is not saved anywhere but in the copy.
      FSavedMark = TWorkMark{};
      ShowCaption();
    });
  }
  // Every orphaned copy is deleted whatever the answer, older ones included.
  for (const auto& file : left) std::filesystem::remove(file, ec);
}

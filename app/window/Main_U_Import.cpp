// The window's import of echo-sounder logs: the files, the columns of
// delimited text the user assigns, progress for a large import, and what the
// import did in a message.
#include <algorithm>

#include <QFileInfo>

#include "GeneralHelpers_u.h"
#include "LogImport_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

// An import larger than this shows its progress and can be cancelled; a
// smaller one takes about a second at most.
constexpr int64_t CShowProgressFrom = int64_t(50) << 20;
// The summary names at most this many files, so that its box fits the screen.
constexpr size_t CSummaryFiles = 20;

QString FileNameOnly(const std::string& filename) { return QFileInfo(Text(filename)).fileName(); }

QString FormatCaption(TLogFormat format) {
  switch (format) {
    case lfSl2: return QStringLiteral(".sl2");
    case lfSl3: return QStringLiteral(".sl3");
    case lfSlg: return QStringLiteral(".slg");
    case lfNmea: return QStringLiteral("NMEA 0183");
    case lfGpx: return QStringLiteral("GPX");
    case lfDelimited: return QStringLiteral("текст с разделителями");
    case lfUnknown: break;
  }
  return QStringLiteral("?");
}

QString Count(int64_t count) { return Text(GroupedCount(count)); }

// "a.nmea — NMEA 0183: точек 1 200; пропущено: без координат 3, ..."; a file
// that could not be read, with its error.
QString FileLine(const TLogImportReport& report) {
  const QString name = FileNameOnly(report.FileName);
  if (!report.ErrorText.empty()) return name + QStringLiteral(" — ") + Text(report.ErrorText);
  QString line = name + QStringLiteral(" — ") + FormatCaption(report.Format) + QStringLiteral(": точек ") +
                 Count(report.SoundingsKept);
  const TLogSkipCounts& s = report.Skipped;
  const std::pair<int64_t, const char*> reasons[] = {
      {s.NoPosition, "без координат"},
      {s.NoDepth, "без глубины"},
      {s.BadChecksum, "с неверной контрольной суммой"},
      {s.OtherChannels, "других каналов и повторов"},
      {s.DamagedBytes, "повреждённых байт"},
      {s.TruncatedFrames, "обрезанных кадров"},
      {s.Unpaired, "глубин без координат за 2 с"},
      {s.Unreadable, "нечитаемых"},
      {s.Duplicates, "уже загруженных"},
  };
  QStringList skipped;
  for (const auto& [count, reason] : reasons)
    if (count > 0) skipped << QString::fromUtf8(reason) + QStringLiteral(" ") + Count(count);
  if (!skipped.isEmpty()) line += QStringLiteral("; пропущено: ") + skipped.join(QStringLiteral(", "));
  return line;
}

const char* const CSavedCsvLeftOut = " — точки, сохранённые программой: не импортирован";

// A line per file, the ones the user skipped and the program's own saved
// soundings left out of a folder last.
QStringList FileLines(const TLogImportResult& result, const std::vector<std::string>& skippedbyuser,
                      const std::vector<std::string>& savedcsv) {
  QStringList lines;
  for (const TLogImportReport& report : result.Files) lines << FileLine(report);
  for (const std::string& file : skippedbyuser) lines << FileNameOnly(file) + QStringLiteral(" — пропущен");
  for (const std::string& file : savedcsv) lines << FileNameOnly(file) + QString::fromUtf8(CSavedCsvLeftOut);
  if (static_cast<size_t>(lines.size()) > CSummaryFiles) {
    const qsizetype more = lines.size() - qsizetype(CSummaryFiles);
    lines.resize(qsizetype(CSummaryFiles));
    lines << QStringLiteral("… и ещё файлов: %1").arg(more);
  }
  return lines;
}

// A choice of columns the user made for every file of its kind in one import.
struct TAlikeChoice {
  TDelimitedLayout Layout;
  TPreviewAnswer Answer;
  TLogImportOptions Options;
};

// The columns of each delimited file whose first line names none, as the
// user chooses them; a choice made for every file of its kind answers the
// files of the same shape after it without a dialog. The files the user
// skipped leave `files` for `skippedbyuser`; false when the import was cancelled.
bool ChooseColumns(TMainFormDialogs& dialogs, QWidget& parent, std::vector<TLogImportFile>& files,
                   std::vector<std::string>& skippedbyuser) {
  std::vector<TAlikeChoice> alike;
  std::vector<TLogImportFile> kept;
  for (TLogImportFile& item : files) {
    TLogPreview preview;
    try {
      preview = PreviewLogFile(item.FileName);
    } catch (const EFOpenError&) {
      // Its import reports it.
    }
    TPreviewAnswer answer = TPreviewAnswer::Import;
    if (preview.Format == lfDelimited && !preview.Layout.HeaderRecognised) {
      const auto known = std::find_if(alike.begin(), alike.end(), [&](const TAlikeChoice& choice) {
        return SameDelimitedShape(choice.Layout, preview.Layout);
      });
      if (known != alike.end()) {
        answer = known->Answer;
        item.Options = known->Options;
      } else {
        const TColumnsChoice choice = dialogs.ChooseLogColumns(parent, item.FileName, preview, item.Options);
        answer = choice.Answer;
        if (choice.ForAlike) alike.push_back({preview.Layout, answer, item.Options});
      }
    }
    if (answer == TPreviewAnswer::CancelImport) return false;
    if (answer == TPreviewAnswer::SkipFile)
      skippedbyuser.push_back(item.FileName);
    else
      kept.push_back(std::move(item));
  }
  files = std::move(kept);
  return true;
}

int64_t TotalBytes(const std::vector<TLogImportFile>& files) {
  int64_t total = 0;
  for (const TLogImportFile& file : files) total += QFileInfo(Text(file.FileName)).size();
  return total;
}

}  // namespace

double TMainForm::ImportDraft() const {
  const QString text = ui->DraftEdit->text();
  const double draft = StrToFloat(Text(text));
  // The transducer sits in the water, above the bottom of any lake.
  if (!(draft >= 0 && draft < 1000))
    throw EBaseError("The transducer's draft must be from 0 to 1000 m, not " + Text(text));
  return draft;
}

void TMainForm::RedrawAfterTakenBackImport() {
  // The window stays live under the progress: a resize meanwhile redrew the
  // map with the part of the import that has now been taken back.
  if (FScanData->FHasData) RedrawPicture();
}

void TMainForm::ImportLogsButtonClick() {
  ImportDraft();  // a bad number stops the command before the user picks files
  const std::vector<std::string> files = FDialogs->OpenFileNames(
      *this, QStringLiteral("Echo-sounder logs (*.sl2 *.sl3 *.nmea *.nmea0183 *.log *.txt *.gpx *.csv *.tsv *.xyz);;"
                            "All files (*)"));
  if (files.empty()) return;
  // Chosen in one dialog, the files share a folder.
  ImportLogs(files, files.size() == 1 ? files[0] : Text(QFileInfo(Text(files[0])).absolutePath()) + "/");
}

void TMainForm::LoadFolder(const std::string& folder) {
  if (!GetFilesInDir(folder, "*.acu", false).empty()) return LoadAcuFolder(folder);
  const TLogFolder logs = LogFilesInFolder(folder);
  if (logs.Logs.empty()) {
    std::string reason = "the folder holds neither .acu files nor logs of a known format";
    for (const std::string& file : logs.SavedCsv) reason += "\n" + Text(FileNameOnly(file)) + CSavedCsvLeftOut;
    throw EBaseError(NoSoundingsMessage(folder, reason));
  }
  ImportLogs(logs.Logs, folder, logs.SavedCsv);
}

void TMainForm::ImportLogs(const std::vector<std::string>& files, const std::string& source,
                           const std::vector<std::string>& savedcsv) {
  TLogImportOptions options;
  options.Draft = ImportDraft();
  std::vector<TLogImportFile> chosen;
  for (const std::string& file : files) chosen.push_back(TLogImportFile{file, options});
  std::vector<std::string> skippedByUser;
  if (!ChooseColumns(*FDialogs, *this, chosen, skippedByUser) || chosen.empty()) return;

  const int32_t before = FScanData->FTrackRecs.FCount;
  TLogImportResult result;
  {
    const TBusyScope busy(*this, false);
    std::unique_ptr<TProgressDisplay> progress;
    TPercentOutProc outproc;
    if (TotalBytes(chosen) > CShowProgressFrom) {
      progress = FDialogs->ShowProgress(*this, QStringLiteral("Импорт журналов…"));
      // A close asked for meanwhile stops the import, which then appends nothing.
      outproc = [&](double percent) { return progress->Step(percent) || FCloseRequested; };
    }
    try {
      result = ImportLogFiles(*FScanData, chosen, outproc);
    } catch (...) {
      RedrawAfterTakenBackImport();
      throw;
    }
  }
  if (result.Stopped) return RedrawAfterTakenBackImport();
  const QStringList lines = FileLines(result, skippedByUser, savedcsv);
  if (NothingLoaded(before))
    throw EBaseError(NoSoundingsMessage(source, "") + "\n" + Text(lines.join(u'\n')));
  FitLoadedData(source);
  const QString imported = Count(FScanData->FTrackRecs.FCount - before);
  FDialogs->ShowMessage(*this, QStringLiteral("Импортировано точек: %1\n").arg(imported) + lines.join(u'\n'));
}

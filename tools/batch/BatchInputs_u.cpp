#include "BatchInputs_u.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "GisExport_u.h"
#include "LogImport_u.h"
#include "ProjectFile_u.h"
#include "Shoreline_u.h"

namespace {

// The files of an --import: a folder's logs, or the one file. Every file's
// report goes to `reports`; a file that gives no sounding, with its error
// where it has one, is told in `errors`, and one whose columns were guessed
// on standard error at once, as is a file of the program's own saved
// soundings that a folder's import leaves out (in `leftout` too). A file
// whose soundings are all in the survey already gave what it holds.
void ImportLogs(const TBatchInput& input, TScanTrackData& data, std::vector<TLogImportReport>& reports,
                std::vector<TInputError>& errors, std::vector<TInputError>& leftout) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(input.Name, ec);
  const TLogFolder files = folder ? LogFilesInFolder(input.Name) : TLogFolder{{input.Name}, {}};
  for (const std::string& file : files.SavedCsv) {
    const TInputError& told = leftout.emplace_back(
        TInputError{file, file + ": left out of the folder's import: soundings this program saved (load them with --csv)"});
    std::fprintf(stderr, "lotvane-batch: %s\n", told.Message.c_str());
  }
  if (files.Logs.empty())
    errors.push_back({input.Name, NoSoundingsMessage(input.Name, "the folder holds no log of a known format")});
  for (auto& report : ImportLogFiles(data, files.Logs, input.ImportOptions).Files) {
    // A guess is no failure: the file is read, and the user told how to mend it.
    if (!report.GuessedColumns.empty()) std::fprintf(stderr, "lotvane-batch: %s\n", GuessedColumnsMessage(report).c_str());
    if (!report.ErrorText.empty())
      errors.push_back({report.FileName, report.ErrorText});
    else if (report.SoundingsKept == 0 && report.Skipped.Duplicates == 0)
      errors.push_back({report.FileName, NoSoundingsMessage(report.FileName, "")});
    reports.push_back(std::move(report));
  }
}

// Loads one input into the survey and its report: what it tells the user (a
// file that gives no sounding, as the window tells it) goes to the input
// errors, and shoreline soundings are counted.
void LoadInput(const TBatchInput& input, TScanTrackData& data, TBatchReport& report, TProjectExtras& extras) {
  std::vector<TInputError>& errors = report.InputErrors;
  const int32_t before = data.FTrackRecs.FCount;
  const auto nothing = [&] { return data.FTrackRecs.FCount == before; };
  const auto told = [&](const std::string& reason) { errors.push_back({input.Name, NoSoundingsMessage(input.Name, reason)}); };
  switch (input.Kind) {
    case TBatchInputKind::Project:
      extras = OpenProject(data, input.Name);
      if (nothing()) told("the project holds no soundings");
      return;
    case TBatchInputKind::ShorelineSoundings:
      report.ShorelineSoundings += AppendShorelineAsSoundings(data, ReadShoreline(input.Name), input.Spacing);
      return;
    case TBatchInputKind::Import:
      ImportLogs(input, data, report.Imports, errors, report.LeftOut);
      return;
    case TBatchInputKind::Csv:
      data.LoadFromFileCSV(input.Name);
      if (nothing()) told(CsvNoSoundingsReason(input.Name));
      return;
    case TBatchInputKind::Acu:
      break;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(input.Name, ec)) {
    data.LoadFromFilesACU({input.Name});
    if (nothing()) told("");
    return;
  }
  std::vector<std::string> files = GetFilesInDir(input.Name, "*.acu", false);
  if (files.empty()) {
    told("the folder holds no .acu files");
    return;
  }
  // The listing's order is the file system's; a sorted one makes runs repeatable.
  std::sort(files.begin(), files.end());
  data.LoadFromFilesACU(files);
  if (nothing()) told("its .acu files hold no soundings");
}

}  // namespace

void LoadInputs(const TBatchPlan& plan, TScanTrackData& data, TBatchReport& report, TProjectExtras& extras) {
  for (const auto& input : plan.Inputs) {
    // An input that cannot be read is one failure among the inputs: the
    // others still load, and the run goes on with what they gave. Running
    // out of memory is no fault of the file's.
    try {
      LoadInput(input, data, report, extras);
    } catch (const EOutOfMemory&) {
      throw;
    } catch (const EBaseError& e) {
      report.InputErrors.push_back({input.Name, e.what()});
    }
  }
  for (const TInputError& error : report.InputErrors) std::fprintf(stderr, "lotvane-batch: %s\n", error.Message.c_str());
  // A project alone starts where it was saved: its plane frame may be one
  // that its removals kept.
  const bool projectAlone = plan.Inputs.size() == 1 && plan.Inputs[0].Kind == TBatchInputKind::Project;
  if (!projectAlone) data.DetermineCurRangesAndAveVals();
  report.Loaded = SurveyFiguresOf(data);
}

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
// where it has one, is told in `messages`.
void ImportLogs(const TBatchInput& input, TScanTrackData& data, std::vector<TLogImportReport>& reports,
                std::vector<std::string>& messages) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(input.Name, ec);
  const std::vector<std::string> files = folder ? LogFilesInFolder(input.Name) : std::vector<std::string>{input.Name};
  if (files.empty()) messages.push_back(NoSoundingsMessage(input.Name, "the folder holds no log of a known format"));
  for (auto& report : ImportLogFiles(data, files, input.ImportOptions).Files) {
    if (!report.ErrorText.empty())
      messages.push_back(report.ErrorText);
    else if (report.SoundingsKept == 0)
      messages.push_back(NoSoundingsMessage(report.FileName, ""));
    reports.push_back(std::move(report));
  }
}

// Loads one input; what it tells the user (a file that gives no sounding, as
// the window tells it) goes to `messages`. Shoreline soundings are counted in
// `shoreSoundings`.
void LoadInput(const TBatchInput& input, TScanTrackData& data, int32_t& shoreSoundings,
               std::vector<TLogImportReport>& imports, std::vector<std::string>& messages, TProjectExtras& extras) {
  const int32_t before = data.FTrackRecs.FCount;
  const auto nothing = [&] { return data.FTrackRecs.FCount == before; };
  switch (input.Kind) {
    case TBatchInputKind::Project:
      extras = OpenProject(data, input.Name);
      if (nothing()) messages.push_back(NoSoundingsMessage(input.Name, "the project holds no soundings"));
      return;
    case TBatchInputKind::ShorelineSoundings:
      shoreSoundings += AppendShorelineAsSoundings(data, ReadShoreline(input.Name), input.Spacing);
      return;
    case TBatchInputKind::Import:
      ImportLogs(input, data, imports, messages);
      return;
    case TBatchInputKind::Csv:
      data.LoadFromFileCSV(input.Name);
      if (nothing()) messages.push_back(NoSoundingsMessage(input.Name, CsvNoSoundingsReason(input.Name)));
      return;
    case TBatchInputKind::Acu:
      break;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(input.Name, ec)) {
    data.LoadFromFilesACU({input.Name});
    if (nothing()) messages.push_back(NoSoundingsMessage(input.Name, ""));
    return;
  }
  std::vector<std::string> files = GetFilesInDir(input.Name, "*.acu", false);
  if (files.empty()) {
    messages.push_back(NoSoundingsMessage(input.Name, "the folder holds no .acu files"));
    return;
  }
  // The listing's order is the file system's; a sorted one makes runs repeatable.
  std::sort(files.begin(), files.end());
  data.LoadFromFilesACU(files);
  if (nothing()) messages.push_back(NoSoundingsMessage(input.Name, "its .acu files hold no soundings"));
}

}  // namespace

void LoadInputs(const TBatchPlan& plan, TScanTrackData& data, TBatchReport& report, TProjectExtras& extras) {
  std::vector<std::string> empty;
  for (const auto& input : plan.Inputs)
    LoadInput(input, data, report.ShorelineSoundings, report.Imports, empty, extras);
  if (data.FTrackRecs.FCount == 0 && !plan.Actions.empty() && !empty.empty()) {
    for (size_t i = 0; i + 1 < empty.size(); ++i) std::fprintf(stderr, "lotvane-batch: %s\n", empty[i].c_str());
    throw EBaseError(empty.back());
  }
  for (const std::string& message : empty) std::fprintf(stderr, "lotvane-batch: %s\n", message.c_str());
  // A project alone starts where it was saved: its plane frame may be one
  // that its removals kept.
  const bool projectAlone = plan.Inputs.size() == 1 && plan.Inputs[0].Kind == TBatchInputKind::Project;
  if (!projectAlone) data.DetermineCurRangesAndAveVals();
  report.Loaded = SurveyFiguresOf(data);
}

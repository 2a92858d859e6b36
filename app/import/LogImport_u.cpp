#include "LogImport_u.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "GpxLog_u.h"
#include "LogSource_u.h"
#include "Lotvane_u.h"
#include "NmeaLog_u.h"
#include "Sl2Log_u.h"

namespace {

// The extension in lower case with its point: the hint where content leaves a doubt.
std::string LowerExtension(const std::string& filename) {
  std::string extension = std::filesystem::path(filename).extension().string();
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// Binary logs first, whose header is exact; then the text formats from the
// most to the least particular.
TLogFormat FormatOfFile(const TLogFile& file, const std::string& extension, TDelimitedLayout& layout) {
  const std::string head = file.Head();
  const TLogFormat binary = SlFormatOfHead(head, extension);
  if (binary != lfUnknown) return binary;
  if (LooksLikeGpx(head)) return lfGpx;
  if (LooksLikeNmea(head)) return lfNmea;
  if (DetectDelimitedLayout(DelimitedHead(file), extension, layout)) return lfDelimited;
  return lfUnknown;
}

int64_t FileSize(const std::string& filename) {
  struct stat info {};
  return ::stat(filename.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}

void ImportOne(TScanTrackData& data, const std::string& filename, const TLogImportOptions& options,
               TImportProgress& progress, TLogImportReport& report) {
  const TLogFile file(filename);
  TDelimitedLayout layout;
  report.Format = FormatOfFile(file, LowerExtension(filename), layout);
  TLogAppender out(data, filename, report);
  TLogReadContext context{out, report, options, progress};
  switch (report.Format) {
    case lfSl2:
    case lfSl3: ReadSlLog(file, report.Format, context); return;
    case lfNmea: ReadNmeaLog(file, context); return;
    case lfGpx: ReadGpxLog(file, context); return;
    case lfDelimited: ReadDelimitedLog(file, layout, context); return;
    case lfSlg: throw ELogFormatError("Unsupported log format (.slg): " + filename);
    case lfUnknown: break;
  }
  throw ELogFormatError("Unknown log format: " + filename);
}

}  // namespace

const char* LogFormatName(TLogFormat format) {
  switch (format) {
    case lfSl2: return "sl2";
    case lfSl3: return "sl3";
    case lfSlg: return "slg";
    case lfNmea: return "nmea";
    case lfGpx: return "gpx";
    case lfDelimited: return "delimited";
    case lfUnknown: break;
  }
  return "unknown";
}

TLogFormat DetectLogFormat(const std::string& filename) {
  TDelimitedLayout layout;
  return FormatOfFile(TLogFile(filename), LowerExtension(filename), layout);
}

TLogPreview PreviewLogFile(const std::string& filename, size_t maxrows) {
  TLogPreview preview;
  const TLogFile file(filename);
  preview.Format = FormatOfFile(file, LowerExtension(filename), preview.Layout);
  if (preview.Format == lfDelimited) preview.Rows = DelimitedPreviewRows(DelimitedHead(file), preview.Layout, maxrows);
  return preview;
}

std::vector<std::string> LogFilesInFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) throw MakeFOpenError(folder, ec.value());
  std::vector<std::string> files;
  for (const auto& entry : entries) {
    std::error_code typeEc;
    if (!entry.is_regular_file(typeEc)) continue;
    const std::string name = entry.path().string();
    // A file that cannot be read stays in the list: its import tells why.
    bool known = true;
    try {
      known = DetectLogFormat(name) != lfUnknown;
    } catch (const EFOpenError&) {
      known = true;
    }
    if (known) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TLogImportResult ImportLogFiles(TScanTrackData& data, const std::vector<TLogImportFile>& files,
                                const TPercentOutProc& outproc) {
  // One undo step for the whole import; a stopped import appends nothing
  // and so records none.
  const TRecordedAppend recorded(data, "импорт");
  TLogImportResult result;
  data.ReserveSoundings();
  data.SyncSoundingExtras();
  // The extras grow with the soundings: room for as many, which costs no
  // resident memory until written.
  if (data.FTrackRecExtras.capacity() < static_cast<size_t>(data.FTrackRecs.FCapacity))
    data.FTrackRecExtras.reserve(static_cast<size_t>(data.FTrackRecs.FCapacity));
  const int32_t firstRec = data.FTrackRecs.FCount;
  const int32_t firstTrack = data.FTracks.FCount;

  std::vector<int64_t> sizes;
  int64_t total = 0;
  for (const auto& file : files) total += sizes.emplace_back(FileSize(file.FileName));
  TImportProgress progress(outproc, total);

  bool anyRead = false;
  try {
    for (size_t i = 0; i < files.size() && !progress.StartFile(sizes[i]); ++i) {
      TLogImportReport& report = result.Files.emplace_back();
      report.FileName = files[i].FileName;
      const int32_t fileRec = data.FTrackRecs.FCount;
      const int32_t fileTrack = data.FTracks.FCount;
      try {
        ImportOne(data, files[i].FileName, files[i].Options, progress, report);
        anyRead = true;
      } catch (const EOutOfMemory&) {
        throw;
      } catch (const EBaseError& e) {
        RollBackSurvey(data, fileRec, fileTrack);
        TLogImportReport failed;
        failed.FileName = report.FileName;
        failed.Format = report.Format;
        failed.Error = std::current_exception();
        failed.ErrorText = e.what();
        report = std::move(failed);
      }
      if (progress.Stopped()) break;
    }
  } catch (...) {
    RollBackSurvey(data, firstRec, firstTrack);
    throw;
  }
  if (progress.Stopped()) {
    RollBackSurvey(data, firstRec, firstTrack);
    result.Files.clear();
    result.Stopped = true;
    return result;
  }
  if (anyRead) {
    data.FHasData = true;
    data.FReliabilityCalculted = false;
  }
  return result;
}

TLogImportResult ImportLogFiles(TScanTrackData& data, const std::vector<std::string>& filenames,
                                const TLogImportOptions& options, const TPercentOutProc& outproc) {
  std::vector<TLogImportFile> files;
  for (const auto& name : filenames) files.push_back(TLogImportFile{name, options});
  return ImportLogFiles(data, files, outproc);
}

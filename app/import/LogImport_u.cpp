#include "LogImport_u.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "GpxLog_u.h"
#include "KnownSoundings_u.h"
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

// Takes out of the file's tracks (from `firsttrack` on) the soundings the
// survey held before them, and counts them in its report.
void RemoveKnownSoundings(TScanTrackData& data, TKnownSoundings& known, int32_t firsttrack, TLogImportReport& report) {
  known.TakeInTracks(data, firsttrack);
  const TKnownRemoved removed = known.RemoveKnown(data, firsttrack);
  if (removed.Soundings == 0) return;
  report.Skipped.Duplicates += removed.Soundings;
  report.SoundingsKept -= removed.Soundings;
  report.Tracks -= removed.Tracks;
  report.TimeBegin = report.TimeEnd = std::numeric_limits<double>::quiet_NaN();
  for (size_t k = static_cast<size_t>(data.FTrackRecs.FCount - report.SoundingsKept); k < data.FTrackRecExtras.size(); ++k) {
    const double time = data.FTrackRecExtras[k].Time;
    report.TimeBegin = std::fmin(report.TimeBegin, time);
    report.TimeEnd = std::fmax(report.TimeEnd, time);
  }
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

TLogFolder LogFilesInFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) throw MakeFOpenError(folder, ec.value());
  TLogFolder files;
  for (const auto& entry : entries) {
    std::error_code typeEc;
    if (!entry.is_regular_file(typeEc)) continue;
    const std::string name = entry.path().string();
    try {
      const TLogFile file(name);
      TDelimitedLayout layout;
      if (IsSavedTracksCsv(file.Head()))
        files.SavedCsv.push_back(name);
      else if (FormatOfFile(file, LowerExtension(name), layout) != lfUnknown)
        files.Logs.push_back(name);
    } catch (const EFOpenError&) {
      // A file that cannot be read stays in the list: its import tells why.
      files.Logs.push_back(name);
    }
  }
  std::sort(files.Logs.begin(), files.Logs.end());
  std::sort(files.SavedCsv.begin(), files.SavedCsv.end());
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

  // Soundings are compared with those of the survey and of the files before:
  // the first file into an empty survey has none to meet.
  TKnownSoundings known;
  bool anyRead = false;
  try {
    for (size_t i = 0; i < files.size() && !progress.StartFile(sizes[i]); ++i) {
      TLogImportReport& report = result.Files.emplace_back();
      report.FileName = files[i].FileName;
      const int32_t fileRec = data.FTrackRecs.FCount;
      const int32_t fileTrack = data.FTracks.FCount;
      try {
        ImportOne(data, files[i].FileName, files[i].Options, progress, report);
        if (fileRec > 0) RemoveKnownSoundings(data, known, fileTrack, report);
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

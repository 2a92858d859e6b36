// The import of the logs that echo sounders write: .sl2/.sl3, NMEA 0183, GPX
// and delimited text. The format of a file is told by its content (the
// extension only a hint) and its soundings are appended to the survey as the
// survey's own readers append theirs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "DelimitedLog_u.h"
#include "LogReading_u.h"

class TScanTrackData;

// "sl2", "sl3", "slg", "nmea", "gpx", "delimited" or "unknown".
const char* LogFormatName(TLogFormat format);

// What the window shows before an import: the format, and for delimited
// text its layout (whether the first line is a recognised header, the
// columns taken without options) and its first lines split into fields, for
// the user to assign the columns.
struct TLogPreview {
  TLogFormat Format = lfUnknown;
  TDelimitedLayout Layout;
  std::vector<std::vector<std::string>> Rows;
};

// Raises EFOpenError.
TLogFormat DetectLogFormat(const std::string& filename);
// Raises EFOpenError.
TLogPreview PreviewLogFile(const std::string& filename, size_t maxrows = 20);

// The files of a folder that its import reads, and those it leaves out.
struct TLogFolder {
  std::vector<std::string> Logs;
  // The soundings the program saved as .csv (SaveTracksToCsv): beside the
  // logs they were saved from, they would give every sounding twice.
  std::vector<std::string> SavedCsv;
};

// The files of `folder` in a format the import knows, sorted by name;
// subfolders are not entered, and a file that cannot be read is listed (its
// import tells why). Raises EFOpenError when the folder cannot be listed.
TLogFolder LogFilesInFolder(const std::string& folder);

struct TLogImportResult {
  std::vector<TLogImportReport> Files;  // one per file, in the order given
  bool Stopped = false;                 // the callable asked to stop: nothing was appended
};

// One file of an import with its own options: the window lets the user
// assign the columns of each delimited file that has no recognised header.
struct TLogImportFile {
  std::string FileName;
  TLogImportOptions Options;
};

// Reads the files in order and appends, at the end of the survey, one track
// per file (per trk and rte of GPX) named after the file (Name without the
// folder, FileName the name as given), its soundings unselected with their
// times beside them; then FHasData is true and FReliabilityCalculted false
// when any file could be read. A file that cannot be opened ("Cannot open
// file ...") or is in no known format ("Unknown log format: <name>") gets
// its error in its report and appends nothing; the other files still load.
// A sounding that the survey holds already, from a load before the import or
// a file before in it, is left out and counted in Skipped.Duplicates
// (KnownSoundings_u); a track it leaves empty goes with it.
// `outproc` sees the percentage of bytes read and may stop the import, which
// then appends nothing. Other errors (out of memory) take back what the
// import appended and pass on.
TLogImportResult ImportLogFiles(TScanTrackData& data, const std::vector<TLogImportFile>& files,
                                const TPercentOutProc& outproc = {});
// The same with one set of options for every file.
TLogImportResult ImportLogFiles(TScanTrackData& data, const std::vector<std::string>& filenames,
                                const TLogImportOptions& options, const TPercentOutProc& outproc = {});

// What every reader of a foreign log shares: the options of an import, the
// report of one file, and where the soundings go (the end of the survey,
// one track at a time, with progress and a stop between blocks).
#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "GeneralHelpers_u.h"
#include "PlaneModels_u.h"

class TScanTrackData;

enum TLogFormat : uint8_t { lfUnknown, lfSl2, lfSl3, lfSlg, lfNmea, lfGpx, lfDelimited };

enum TDepthUnit : uint8_t { duMetres, duFeet, duFathoms };

constexpr double CMetresPerFoot = 0.3048;
constexpr double CMetresPerFathom = 1.8288;

// A file in none of the known formats, or in one that is refused.
class ELogFormatError : public EBaseError {
public:
  using EBaseError::EBaseError;
};

// The columns of delimited text that hold latitude, longitude and depth: each
// a 1-based column number or a header name; empty: from the header, else as
// the values tell. Time and track the same, and "0" for none; the time may
// also be a date column and a time-of-day column, "DATE+TIME".
struct TDelimitedColumns {
  std::string Latitude;
  std::string Longitude;
  std::string Depth;
  std::string Time;
  std::string Track;
};

struct TLogImportOptions {
  // "Заглубление датчика, м": added to every depth measured below the
  // transducer and to the depths of delimited text, GPX and .sl2/.sl3.
  double Draft = 0;
  TDelimitedColumns Columns;
  // Delimited text: the unit of the depth column; without it the header's
  // name tells (ft or feet: feet), else metres.
  bool HasDepthUnit = false;
  TDepthUnit DepthUnit = duMetres;
};

// What a reader left out, by reason.
struct TLogSkipCounts {
  int64_t NoPosition = 0;     // no fix, or both coordinates 0
  int64_t NoDepth = 0;        // no depth, or none that can be one
  int64_t BadChecksum = 0;    // NMEA sentences whose checksum does not match
  int64_t OtherChannels = 0;  // .sl2/.sl3: other channels, repeated pings; NMEA: other depth sentences
  int64_t DamagedBytes = 0;   // .sl2/.sl3: bytes skipped to the next good frame; GPX: after an XML error
  int64_t TruncatedFrames = 0;  // .sl2/.sl3: a last frame cut by the end of the file
  int64_t Unpaired = 0;       // NMEA depths without a position at most 2 s older
  int64_t Unreadable = 0;     // lines or sentences that do not parse
  int64_t Duplicates = 0;     // already in the survey, from an earlier load or file (KnownSoundings_u)
};

struct TLogImportReport {
  std::string FileName;
  TLogFormat Format = lfUnknown;
  int64_t RecordsRead = 0;  // frames, sentences, points or data lines
  int64_t SoundingsKept = 0;
  int32_t Tracks = 0;
  TLogSkipCounts Skipped;
  // Seconds since 1970, UTC, of the first and last kept sounding; NaN when none has a time.
  double TimeBegin = std::numeric_limits<double>::quiet_NaN();
  double TimeEnd = std::numeric_limits<double>::quiet_NaN();
  // Delimited text whose latitude and longitude were told from their values
  // alone and could be the other way round: the columns taken, as the
  // options' columns write them ("4,5,3,1+2"); empty when not guessed.
  std::string GuessedColumns;
  // Why the file gave nothing (EFOpenError, ELogFormatError), for a caller
  // that raises it; empty when it was read.
  std::exception_ptr Error;
  std::string ErrorText;
};

// Progress of one import over all its files, in bytes. Asks the caller's
// callable every few megabytes and at the start of every file.
class TImportProgress {
public:
  TImportProgress(const TPercentOutProc& outproc, int64_t totalbytes);
  // True when the caller asked to stop.
  bool StartFile(int64_t filesize);
  // `position`: bytes of the current file read so far. True when the caller asked to stop.
  bool At(int64_t position);
  bool Stopped() const { return FStopped; }

private:
  bool Ask(int64_t position);

  const TPercentOutProc FOutProc;
  const int64_t FTotal;
  int64_t FDoneBefore = 0;  // bytes of the files before the current one
  int64_t FFileSize = 0;
  int64_t FAskedAt = 0;
  bool FStopped = false;
};

// Appends a reader's soundings at the end of the survey. A track is made by
// the first sounding after StartTrack, so that no empty track is left; every
// sounding gets its extra record (its time) in step, and Selected false.
class TLogAppender {
public:
  TLogAppender(TScanTrackData& data, const std::string& filename, TLogImportReport& report);
  // The soundings after this go to a new track, named by the file and, when
  // the log names its tracks, by that name ("log.csv: line 3").
  void StartTrack(std::string_view name = {}) {
    FTrack = -1;
    FTrackName = name;
  }
  // Counts the sounding as skipped instead when it has no position (a
  // coordinate out of range, or both 0: no fix) or no finite depth.
  void Add(double longitude, double latitude, double depth, double time);
  // Takes back what this appender appended and counted, for a reader that
  // goes on reading its file in another way.
  void Restart();
  // Takes back what was appended and the whole report, for a reader that
  // reads its file again from the start.
  void RestartFile();

private:
  TScanTrackData& FData;
  const std::string& FFileName;
  TLogImportReport& FReport;
  const TLogImportReport FReportAtStart;
  const int32_t FFirstRec;
  const int32_t FFirstTrack;
  int32_t FTrack = -1;  // index of the open track, -1: none yet
  std::string FTrackName;
};

// Takes the survey back to `soundings` soundings and `tracks` tracks, as
// they were before an import appended to them.
void RollBackSurvey(TScanTrackData& data, int32_t soundings, int32_t tracks);

// What a reader is handed besides its file.
struct TLogReadContext {
  TLogAppender& Out;
  TLogImportReport& Report;
  const TLogImportOptions& Options;
  TImportProgress& Progress;
};

// A depth in the given unit in metres.
double DepthToMetres(double depth, TDepthUnit unit);

// A position a sounding can have: both coordinates in range, and not both 0
// (which is how loggers write "no fix").
bool IsPosition(double longitude, double latitude);

// Which of the kinds of depth a log gives to read (NMEA sentences, sonar
// channels), from the soundings each would give, in the order of preference
// (-1: the log has none of that kind). The one that gives the most, so that a
// stray record of a preferred kind does not hide the log's depths; but a kind
// preferred to it that gives nearly as many (9 in 10: a plotter's log loses a
// few sentences of one kind to bad checksums) gives them at the same times,
// and is read instead. -1 when the log has no kind at all.
int ChooseDepthKind(std::span<const int64_t> soundings);

#include "Lotvane_u.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>

#include "Cores_u.h"

namespace {

// Both readers reserve this many soundings before reading, so that a load of a
// usual survey never reallocates; the reservation costs no resident memory.
constexpr int32_t CReservedSoundings = 5000000;
constexpr int32_t CReservedCsvTracks = 5000;

constexpr int64_t CAcuCountPos = 52;
constexpr int64_t CAcuRecordsPos = 64;
constexpr int64_t CAcuRecordSize = 32;

int32_t ReadInt32At(const unsigned char* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

double ReadDoubleAt(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float ReadSingleAt(const unsigned char* p) {
  const uint32_t bits = static_cast<uint32_t>(ReadInt32At(p));
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Degrees that can be a position: a latitude within ±90, a longitude within
// ±360. Anything else (infinity, or a stray 1e305 from a damaged file) would
// make the plane metres overflow, and with them the map, the ranges and the fit.
bool IsPosition(double latitude, double longitude) {
  return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 360;
}

// A coordinate below 30 degrees ends a track file; NaN counts as below, and
// so does a value that cannot be a position.
bool AcceptedAcuPosition(double latitude, double longitude) {
  return latitude >= 30 && longitude >= 30 && IsPosition(latitude, longitude);
}

// Splits a .csv line at commas the way SeekStrings does (empty fields vanish),
// except that a field whose first non-blank character is a double quote runs
// to the next double quote that is followed only by blanks and then a comma or
// the end of the line: so a quoted name may hold commas. A field whose quote
// is never closed that way is split plainly. Stops after `maxitems` items.
size_t SplitCsvLine(std::string_view line, std::string_view* items, size_t maxitems) {
  size_t count = 0;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && count < maxitems) {
    if (line[i] == ',') {
      ++i;
      continue;
    }
    const size_t start = i;
    size_t j = i;
    while (j < n && line[j] != ',' && IsBlank(line[j])) ++j;
    if (j < n && line[j] == '"') {
      size_t end = std::string_view::npos;
      for (size_t k = j + 1; k < n; ++k) {
        if (line[k] != '"') continue;
        size_t m = k + 1;
        while (m < n && line[m] != ',' && IsBlank(line[m])) ++m;
        if (m == n || line[m] == ',') {
          end = m;
          break;
        }
      }
      if (end != std::string_view::npos) {
        items[count++] = line.substr(start, end - start);
        i = end;
        continue;
      }
    }
    while (i < n && line[i] != ',') ++i;
    items[count++] = line.substr(start, i - start);
  }
  return count;
}

// The track name of a name field: every double quote becomes a space, then
// blanks are cut from both ends.
std::string_view TrimNameEnds(std::string_view field) {
  size_t b = 0, e = field.size();
  while (b < e && (IsBlank(field[b]) || field[b] == '"')) ++b;
  while (e > b && (IsBlank(field[e - 1]) || field[e - 1] == '"')) --e;
  return field.substr(b, e - b);
}

// Turns UTF-16 text (after its byte-order mark) into UTF-8.
std::string Utf16ToUtf8(const unsigned char* data, size_t size, bool bigEndian) {
  std::string out;
  out.reserve(size);
  const auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? (uint32_t(data[i]) << 8 | data[i + 1]) : (uint32_t(data[i + 1]) << 8 | data[i]);
  };
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < size) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Appends the data lines of a .csv file to the survey, one line at a time.
class TCsvSoundingsReader {
public:
  explicit TCsvSoundingsReader(TScanTrackData& data) : FData(data) {}

  void Line(std::string_view line) {
    if (line.find('.') == std::string_view::npos) return;
    std::string_view items[5];
    if (SplitCsvLine(line, items, 5) != 4) return;
    TOriginalTrackRec rec{};
    if (!TryStrToFloat(items[0], rec.Latitudegry) || !TryStrToFloat(items[1], rec.Longitudegrx) ||
        !TryStrToFloat(items[2], rec.Depthm))
      return;
    // A line whose coordinates cannot be a position is skipped like one that
    // does not parse.
    if (!IsPosition(rec.Latitudegry, rec.Longitudegrx)) return;
    FData.FTrackRecs.Add(rec);
    const int32_t n = FData.FTrackRecs.FCount;

    const std::string_view trimmed = TrimNameEnds(items[3]);
    if (trimmed.find('"') == std::string_view::npos) {
      if (trimmed == FCurrentName) return;
      FCurrentName.assign(trimmed);
    } else {
      const std::string name = CsvTrackName(items[3]);
      if (name == FCurrentName) return;
      FCurrentName = name;
    }
    auto& tracks = FData.FTracks;
    tracks.AddElement();
    TTrack& track = tracks.FItems[tracks.FCount - 1];
    track.Name = FCurrentName;
    track.begtrackrec = n - 1;
    track.lasttrackrec = n - 1;
    if (tracks.FCount >= 2) tracks.FItems[tracks.FCount - 2].lasttrackrec = n - 2;
  }

  void Finish() {
    auto& tracks = FData.FTracks;
    if (tracks.FCount > 0) tracks.FItems[tracks.FCount - 1].lasttrackrec = FData.FTrackRecs.FCount - 1;
  }

private:
  TScanTrackData& FData;
  std::string FCurrentName;
};

}  // namespace

std::string NoSoundingsMessage(const std::string& name, const std::string& reason) {
  return "No soundings found in " + name + (reason.empty() ? "" : ": " + reason);
}

namespace {

const std::string_view CSavedCsvHeader = "Latitude,Longitude,Depth(m),\"Track Name\"";

}  // namespace

bool IsSavedTracksCsv(std::string_view head) {
  // The line as written, its end CR LF or, after a copy between systems, LF.
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  return line == CSavedCsvHeader && line.size() < head.size();
}

std::string CsvTrackName(std::string_view field) { return CuttenString(ReplaceCharsInString(field, '"', ' ')); }

std::string CsvNoSoundingsReason(const std::string& filename) {
  // The reader's own tests, on the first line it looks at (one with a point).
  std::string head(size_t(1) << 16, '\0');
  {
    TMyFileStream stream(filename, TMyFileStream::TMode::OpenRead);
    head.resize(stream.Read(head.data(), head.size()));
  }
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find_first_of("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string_view line(head.data() + start, end - start);
    start = end + 1;
    if (line.find('.') == std::string_view::npos) continue;
    std::string_view items[32];
    const size_t fields = SplitCsvLine(line, items, 32);
    if (fields != 4)
      return "lines must have 4 fields (latitude, longitude, depth, track name); its lines have " +
             std::to_string(fields) + (fields == 32 ? " or more" : "");
    double latitude = 0, longitude = 0, depth = 0;
    if (!TryStrToFloat(items[0], latitude) || !TryStrToFloat(items[1], longitude) || !TryStrToFloat(items[2], depth))
      return "the first three fields must be numbers (latitude, longitude, depth) with \".\" as decimal separator";
    if (!IsPosition(latitude, longitude)) return "the first two fields must be a latitude and a longitude in degrees";
    return "";
  }
  return "no line holds a number with \".\" as decimal separator";
}

namespace {

// Feeds every line of `text` (CR LF, LF or CR ends) to the reader; the first
// `scanned` bytes are known to hold no line end. Returns where the unfinished
// last line starts; the caller keeps it for the next chunk.
size_t FeedLines(std::string_view text, size_t scanned, bool lastChunk, TCsvSoundingsReader& reader) {
  size_t start = 0;
  for (size_t i = scanned; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    reader.Line(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (lastChunk && start < text.size()) reader.Line(text.substr(start));
  return start;
}

void RaiseCreateError(const std::string& filename, int err) { throw MakeFCreateError(filename, err); }

std::string TemporaryNameBeside(const std::string& filename) {
  static std::atomic<unsigned> counter{0};
  return filename + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// The file a name stands for: symbolic links are followed to the file they
// point to, which need not exist yet. A loop of links gives up and keeps the
// name, whose opening then reports the loop.
std::string FollowLinks(const std::string& filename) {
  std::string path = filename;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
    const ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
    if (got <= 0) return path;
    link.resize(static_cast<size_t>(got));
    const size_t slash = path.find_last_of('/');
    path = link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return filename;
}

// Where a .csv file is saved. The text goes to a temporary file beside the
// target and is moved over it only when complete, so a full disk or an I/O
// error never costs the user the file that was there. What an overwrite in
// place gives is kept: a link is followed and the file it points to replaced,
// the target keeps its permission bits, a target this user may not write is
// refused, and where the folder takes no new file but the target may be
// written, the target is written in place.
class TCsvSaveTarget {
public:
  explicit TCsvSaveTarget(const std::string& csvfile) : FName(csvfile), FTarget(FollowLinks(csvfile)) {}
  ~TCsvSaveTarget() {
    if (FFd >= 0) ::close(FFd);
    if (FInPlaceFd >= 0) ::close(FInPlaceFd);
    if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
  }
  TCsvSaveTarget(const TCsvSaveTarget&) = delete;
  TCsvSaveTarget& operator=(const TCsvSaveTarget&) = delete;

  // The descriptor to write the text to. Raises EFCreateError.
  int Open() {
    // Opening the target for writing (without truncating it) asks the system
    // exactly what an overwrite in place would ask.
    FInPlaceFd = ::open(FTarget.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (FInPlaceFd < 0 && errno != ENOENT) RaiseCreateError(FName, errno);
    const bool exists = FInPlaceFd >= 0;
    struct stat info {};
    if (exists && ::fstat(FInPlaceFd, &info) != 0) RaiseCreateError(FName, errno);
    // A device or a pipe is written to, never replaced.
    if (exists && !S_ISREG(info.st_mode)) return WriteInPlace(false);
    FTemporary = TemporaryNameBeside(FTarget);
    FFd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FFd < 0) {
      const int err = errno;
      FTemporary.clear();
      if (!exists) RaiseCreateError(FName, err);
      return WriteInPlace(true);
    }
    if (exists && ::fchmod(FFd, info.st_mode & 07777) != 0) RaiseCreateError(FName, errno);
    return FFd;
  }

  // Puts the text in place after `written` reports whether every write
  // succeeded (`writeErr`: errno of the failure). Raises EFCreateError.
  void Finish(bool written, int writeErr) {
    const bool synced = written && (!FRegularFile || ::fsync(FFd) == 0);
    const int syncErr = errno;
    const int fd = FFd;
    FFd = -1;
    const bool closed = ::close(fd) == 0;
    const int closeErr = errno;
    if (!written) RaiseCreateError(FName, writeErr);
    if (!synced) RaiseCreateError(FName, syncErr);
    if (!closed) RaiseCreateError(FName, closeErr);
    if (FTemporary.empty()) return;
    if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) RaiseCreateError(FName, errno);
    FTemporary.clear();
  }

private:
  int WriteInPlace(bool regularfile) {
    FRegularFile = regularfile;
    if (regularfile && ::ftruncate(FInPlaceFd, 0) != 0) RaiseCreateError(FName, errno);
    std::swap(FFd, FInPlaceFd);
    return FFd;
  }

  const std::string FName;    // as the user gave it, for the messages
  const std::string FTarget;  // the file that is replaced
  std::string FTemporary;     // empty when writing in place
  int FFd = -1;
  int FInPlaceFd = -1;
  bool FRegularFile = true;
};

enum class TCopyOutcome { Copied, TargetExists, Failed };

// Copies `source` to `target` unless `target` exists; a failed copy leaves no
// partial target behind. Like the platform's file copy, the copy keeps the
// source's permission bits and modification time.
TCopyOutcome CopyFileNoOverwrite(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return TCopyOutcome::Failed;
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    ::close(in);
    return TCopyOutcome::Failed;
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const bool exists = errno == EEXIST;
    ::close(in);
    return exists ? TCopyOutcome::TargetExists : TCopyOutcome::Failed;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // The time is set after the last write, which would change it again.
  const timespec times[2] = {timespec{0, UTIME_OMIT}, info.st_mtim};
  ok = ok && ::fchmod(out, info.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(target.c_str());
  return ok ? TCopyOutcome::Copied : TCopyOutcome::Failed;
}

}  // namespace

// ---------------------------------------------------------------------------

bool TTrackCorrection::Drifts() const { return Drift != 0 && std::isfinite(MidTime); }

double TTrackCorrection::At(double time) const {
  if (!Drifts() || !std::isfinite(time)) return Offset;
  return Offset + Drift * ((time - MidTime) / 3600);
}

void TTrack::Assign(const TTrack& othertrack) {
  Name = othertrack.Name;
  FileName = othertrack.FileName;
  begtrackrec = othertrack.begtrackrec;
  lasttrackrec = othertrack.lasttrackrec;
  Correction = othertrack.Correction;
}

TFitParams TScanTrackOptions::ModelFitParams() const {
  return TFitParams{FModelSqureLen,       FModelInitSquareMult, FModelDerivN,     FModelSmoothCoef,
                    FModelUseMaxFilledDist, FModelMaxFilledDist, FModelUseStepFit, FModelStepFitMinStep,
                    FModelMinQChange,     FModelShiftIncrProb,  FModelTmpStartVal};
}

void TTracksArray_FineClearItemsAndFree(TRiAnyStandardArray<TTrack>& trarray) {
  for (int32_t i = 0; i < trarray.FCount; ++i) {
    trarray.FItems[i].Name.clear();
    trarray.FItems[i].FileName.clear();
  }
  trarray.Finalize();
}

void PlaneToLongLat(double avelat, double x, double y, double& longitude, double& latitude) {
  const long double metres = CLongLatMetersInGr;
  const long double factor = std::cos(std::numbers::pi_v<long double> * avelat / 180);
  longitude = static_cast<double>(x / (factor * metres));
  latitude = static_cast<double>(-y / metres);
}

void LongLatToPlane(double avelat, double longitude, double latitude, double& x, double& y) {
  const long double metres = CLongLatMetersInGr;
  const long double factor = std::cos(std::numbers::pi_v<long double> * avelat / 180);
  x = static_cast<double>(factor * (metres * longitude));
  y = static_cast<double>(-metres * latitude);
}

TScanTrackData::TScanTrackData() : TSafeObject("TScanTrackData") {
  FTracks.Initialize();
  FTrackRecs.Initialize();
  FBitmap = std::make_unique<TBitmap32>();
  FCoordToPixelsRecount.ColMapRec.SetStandMap();
  FCoordToPixelsRecount.ColValRecountRec.InitAsClear();
  FModel = std::make_unique<TLinearTrianlesPlaneUnpackedModel>();
  FExactFit = std::make_unique<TExactPlaneFit>();
  FHistory = std::make_unique<TSurveyHistory>();
  FCoverage = std::make_unique<TCoverageComputer>();
  FSelectedTrackRec = -1;
}

TScanTrackData::~TScanTrackData() {
  FHistory.reset();
  FTrackRecs.Finalize();
  TTracksArray_FineClearItemsAndFree(FTracks);
  FBitmap.reset();
  FExactFit.reset();
  FModel.reset();
}

void TScanTrackData::EmptySurvey() {
  TTracksArray_FineClearItemsAndFree(FTracks);
  FTracks.Initialize();
  FTrackRecs.Finalize();
  FTrackRecs.Initialize();
  FTrackRecExtras.clear();
  FPlanePositions.clear();
  FCurrentDataBorders = TDataBorders{};
  FSelectedTrackRec = -1;
  FReliabilityCalculted = false;
  FHasData = false;
}

void TScanTrackData::ClearSurvey() {
  RecordClear();
  EmptySurvey();
  ForgetSurface();
}

void TScanTrackData::ForgetSurface() {
  FModel->Clear();
  FExactFit = std::make_unique<TExactPlaneFit>();
  FModelFrameAveLat = 0;
  FBitmap->FillAll(FBitmap->BackColor);
}

void TScanTrackData::ReserveSoundings() {
  if (FTrackRecs.FCapacity < CReservedSoundings) FTrackRecs.SetCapacity(CReservedSoundings);
}

void TScanTrackData::LoadFromFilesACU(const std::vector<std::string>& filenames) {
  const TRecordedAppend recorded(*this, "загрузка");
  const int32_t names = static_cast<int32_t>(std::min<size_t>(filenames.size(), INT32_MAX));
  if (FTracks.FCapacity < names) FTracks.SetCapacity(names);
  ReserveSoundings();
  std::vector<unsigned char> buffer;
  for (const auto& filename : filenames) AppendAcuTrack(filename, buffer);
  SyncSoundingExtras();
  FHasData = true;
  FReliabilityCalculted = false;
}

void TScanTrackData::AppendAcuTrack(const std::string& filename, std::vector<unsigned char>& buffer) {
  TMyFileStream stream(filename, TMyFileStream::TMode::OpenRead);
  const int64_t size = stream.Size();
  // A file too short to hold its record count gives no track.
  if (size < CAcuCountPos + 4) return;
  unsigned char head[CAcuCountPos + 4];
  if (stream.Read(head, sizeof head) != sizeof head) return;
  const int32_t count = ReadInt32At(head + CAcuCountPos);
  // The last byte read lies at 52 + 32 N; the rest of the last record may be missing.
  if (size < CAcuCountPos + CAcuRecordSize * static_cast<int64_t>(count)) return;

  const int32_t first = FTrackRecs.FCount;
  if (count > 0) {
    const size_t bytes = static_cast<size_t>(CAcuCountPos + CAcuRecordSize * static_cast<int64_t>(count) - CAcuRecordsPos);
    if (buffer.size() < bytes) buffer.resize(bytes);
    stream.Seek(CAcuRecordsPos);
    if (stream.Read(buffer.data(), bytes) != bytes) return;
    for (int32_t k = 0; k < count; ++k) {
      const unsigned char* record = buffer.data() + static_cast<size_t>(k) * CAcuRecordSize;
      const double latitude = ReadDoubleAt(record);
      const double longitude = ReadDoubleAt(record + 8);
      if (!AcceptedAcuPosition(latitude, longitude)) break;
      const double depth = ReadSingleAt(record + 16);
      // A depth that is not a finite number would poison the whole fit; such
      // a record is left out and the track goes on.
      if (!std::isfinite(depth)) continue;
      FTrackRecs.Add(TOriginalTrackRec{longitude, latitude, depth, 0, false});
    }
  }
  FTracks.AddElement();
  TTrack& track = FTracks.FItems[FTracks.FCount - 1];
  track.begtrackrec = first;
  track.lasttrackrec = FTrackRecs.FCount - 1;
  track.Name = ExtractFileName(filename);
  track.FileName = filename;
}

void TScanTrackData::LoadFromFileCSV(const std::string& filename) {
  const TRecordedAppend recorded(*this, "загрузка");
  // Reserved before the file is opened, so that the lifetime registry sees
  // the same buffers whether or not the file can be read.
  if (FTracks.FCapacity < CReservedCsvTracks) FTracks.SetCapacity(CReservedCsvTracks);
  ReserveSoundings();
  TMyFileStream stream(filename, TMyFileStream::TMode::OpenRead);

  TCsvSoundingsReader reader(*this);
  // Read a megabyte at a time; a small file needs a small buffer only.
  const size_t chunk = static_cast<size_t>(std::clamp<int64_t>(stream.Size() + 1, 16, int64_t(1) << 20));
  std::string text(chunk, '\0');
  size_t kept = 0;  // bytes of an unfinished line carried over from the last chunk
  bool first = true;
  for (;;) {
    if (text.size() < kept + chunk) text.resize(kept + chunk);
    const size_t got = stream.Read(text.data() + kept, chunk);
    size_t begin = 0;
    if (first) {
      first = false;
      const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
      if (got >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // UTF-16 text is turned into UTF-8 whole; it is read as such afterwards.
        const bool bigEndian = bytes[0] == 0xFE;
        std::string raw(text.data() + 2, got - 2);
        for (size_t more; (more = stream.Read(text.data(), chunk)) > 0;) raw.append(text.data(), more);
        const std::string utf8 =
            Utf16ToUtf8(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), bigEndian);
        FeedLines(utf8, 0, true, reader);
        break;
      }
      if (got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) begin = 3;
    }
    const bool last = got < chunk;
    const std::string_view view(text.data() + begin, kept + got - begin);
    // The kept bytes were scanned with the chunk before: a line without end
    // costs one pass over its bytes however many chunks it spans.
    const size_t unfinishedBeg = FeedLines(view, kept, last, reader);
    if (last) break;
    kept = view.size() - unfinishedBeg;
    if (view.data() + unfinishedBeg != text.data()) std::memmove(text.data(), view.data() + unfinishedBeg, kept);
  }
  reader.Finish();
  SyncSoundingExtras();
  FHasData = true;
  FReliabilityCalculted = false;
}

void TScanTrackData::SetPlaneFrame(double latitude) {
  FPlaneFrameLat = latitude;
  FLongitudeFactor = std::cos(std::numbers::pi_v<long double> * latitude / 180);
  FPlanePositions.clear();
}

TVect2d TScanTrackData::ConvertToPlane(int32_t trackrecnum) const {
  const TOriginalTrackRec& r = FTrackRecs.FItems[trackrecnum];
  const long double metres = CLongLatMetersInGr;
  return TVect2d{static_cast<double>(FLongitudeFactor * (metres * r.Longitudegrx)),
                 static_cast<double>(-metres * r.Latitudegry)};
}

void TScanTrackData::DetermineCurRangesAndAveVals() { DetermineRanges(false); }

void TScanTrackData::DetermineRanges(bool keepPlaneFrame) {
  TDataBorders& b = FCurrentDataBorders;
  b.beglatid = b.beglongid = 1e20;
  b.lastlatid = b.lastlongid = -1e20;
  TDepthRange depths;
  double longSum = 0, latSum = 0;
  const TOriginalTrackRec* recs = FTrackRecs.FItems;
  const int32_t n = FTrackRecs.FCount;
  for (int32_t i = 0; i < n; ++i) {
    const TOriginalTrackRec& r = recs[i];
    if (!(r.Latitudegry >= b.beglatid)) b.beglatid = r.Latitudegry;
    if (r.Latitudegry > b.lastlatid) b.lastlatid = r.Latitudegry;
    if (!(r.Longitudegrx >= b.beglongid)) b.beglongid = r.Longitudegrx;
    if (r.Longitudegrx > b.lastlongid) b.lastlongid = r.Longitudegrx;
    depths.Take(r.Depthm);
    longSum += r.Longitudegrx;
    latSum += r.Latitudegry;
  }
  SetDepthRange(depths);
  b.AveLong = longSum / Safe(n);
  b.AveLat = latSum / Safe(n);
  if (!keepPlaneFrame) SetPlaneFrame(b.AveLat);

  // Every plane position is computed here once and kept until the plane frame
  // or the order of the soundings changes: drawing, picking, the fit and
  // reliability all read them, millions of times.
  const size_t known = FPlanePositions.size();
  FPlanePositions.resize(static_cast<size_t>(n));
  b.Begx = b.Begy = 1e20;
  b.Lastx = b.Lasty = -1e20;
  for (int32_t i = 0; i < n; ++i) {
    if (static_cast<size_t>(i) >= known) FPlanePositions[static_cast<size_t>(i)] = ConvertToPlane(i);
    const TVect2d p = FPlanePositions[static_cast<size_t>(i)];
    if (!(p.x >= b.Begx)) b.Begx = p.x;
    if (p.x > b.Lastx) b.Lastx = p.x;
    if (!(p.y >= b.Begy)) b.Begy = p.y;
    if (p.y > b.Lasty) b.Lasty = p.y;
  }
}

void TScanTrackData::SetDepthRange(const TDepthRange& range) {
  FCurrentDataBorders.begdepth = range.Beg;
  FCurrentDataBorders.lastdepth = range.Last;
}

TVect2d TScanTrackData::PlanePosition(int32_t trackrecnum) const {
  // Soundings loaded after the last DetermineCurRangesAndAveVals are not kept yet.
  return static_cast<size_t>(trackrecnum) < FPlanePositions.size() ? FPlanePositions[static_cast<size_t>(trackrecnum)]
                                                                    : ConvertToPlane(trackrecnum);
}

void TScanTrackData::SyncSoundingExtras() { FTrackRecExtras.resize(static_cast<size_t>(FTrackRecs.FCount)); }

TCoordMeterXY TScanTrackData::GetTrackRecPointMetersX(int32_t trackrecnum) const { return PlanePosition(trackrecnum).x; }

TCoordMeterXY TScanTrackData::GetTrackRecPointMetersY(int32_t trackrecnum) const { return PlanePosition(trackrecnum).y; }

TBasicTrackRec TScanTrackData::GetBasTrackRec(int32_t trackrecnum) const {
  const TVect2d p = PlanePosition(trackrecnum);
  return TBasicTrackRec{p.x, p.y, FTrackRecs.FItems[trackrecnum].Depthm};
}

// ---------------------------------------------------------------------------

namespace {

// Pixel positions are kept this far inside the 32-bit range (see ReoountCoordsToPixels).
constexpr double CPixelLimit = 1e9;

int32_t NearestPixel(double v) {
  if (!(v > -CPixelLimit)) return static_cast<int32_t>(-CPixelLimit);  // NaN too
  if (v > CPixelLimit) return static_cast<int32_t>(CPixelLimit);
  return static_cast<int32_t>(RoundHalfEven(v));
}

constexpr IntColor CBlack = 0;

}  // namespace

TMyPoint TStandardCoordRecountRec::ReoountCoordsToPixels(double xval, double yval) const {
  return TMyPoint{NearestPixel(xval * XYK + XAdd), NearestPixel(yval * XYK + YAdd)};
}

void TStandardCoordRecountRec::ReoountPixelxToCoords(int32_t x, int32_t y, double& xval, double& yval) const {
  xval = (x - XAdd) / XYK;
  yval = (y - YAdd) / XYK;
}

void TStandardCoordRecountRec::ZoomIn(double kmult, double centpixelx, double centpixely) {
  XYK = XYK * kmult;
  XAdd = centpixelx - kmult * (centpixelx - XAdd);
  YAdd = centpixely - kmult * (centpixely - YAdd);
}

void TStandardCoordRecountRec::ShiftXYAdd(double pixeladdx, double pixeladdy) {
  XAdd += pixeladdx;
  YAdd += pixeladdy;
}

void TScanTrackData::UpdateBitmapSize(int32_t newwidth, int32_t newheight) { FBitmap->SetSize(newwidth, newheight); }

void TScanTrackData::SetCoordRecountForBestFit() { FitViewToSize(FBitmap->GetWidth(), FBitmap->GetHeight()); }

void TScanTrackData::FitViewToSize(int32_t width, int32_t height) {
  const TDataBorders& b = FCurrentDataBorders;
  const double w = width;
  const double h = height;
  const auto divide = [](double num, double den) {
    // The division the platform traps: 0 / 0 is an invalid operation, x / 0 a division by zero.
    if (den == 0) {
      if (num == 0) throw EInvalidOp();
      throw EZeroDivide();
    }
    return num / den;
  };
  // A raster too small for the margins is filled edge to edge.
  const double margin = std::min(width, height) > 4 * CViewFitMargin ? CViewFitMargin : 0;
  const double kx = divide(w - 2 * margin, b.Lastx - b.Begx);
  const double ky = divide(h - 2 * margin, b.Lasty - b.Begy);
  TStandardCoordRecountRec& c = FCoordToPixelsRecount.CoordRec;
  c.XYK = kx < ky ? kx : ky;
  c.XAdd = w / 2 - (b.Begx + b.Lastx) * c.XYK / 2;
  c.YAdd = h / 2 - (b.Begy + b.Lasty) * c.XYK / 2;
}

TColourRangeKind ColourRangeKindOf(TDrawModelMode mode) {
  if (mode == dmmDrawDifference) return crkDifference;
  if (mode == dmmDrawAbsDifference) return crkAbsDifference;
  return crkDepth;
}

void TScanTrackData::SetColourRange(TColourRangeKind kind, const TColourRange& range) {
  if (!(range.Last != range.Beg)) throw EZeroDivide();
  FCoordToPixelsRecount.ColourRanges[kind] = range;
  if (kind == ColourRangeKindOf(FOptions.DrawModelMode))
    FCoordToPixelsRecount.ColValRecountRec.SetIntervals(range.Beg, range.Last);
}

void TScanTrackData::SetDrawModelMode(TDrawModelMode mode) {
  FOptions.DrawModelMode = mode;
  const TColourRange& range = ColourRange(ColourRangeKindOf(mode));
  FCoordToPixelsRecount.ColValRecountRec.SetIntervals(range.Beg, range.Last);
}

void TScanTrackData::ValuesInView(std::vector<double>& values) const {
  values.clear();
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  const int32_t width = FBitmap->GetWidth(), height = FBitmap->GetHeight();
  const bool hideUnselected = FOptions.SelectedPointsVisualizationMode == smvmHideNonSelected;
  for (int32_t k = 0; k < FTrackRecs.FCount; ++k) {
    if (hideUnselected && !FTrackRecs.FItems[k].Selected) continue;
    // Where it lies first: the surface is asked only for soundings in view.
    const TBasicTrackRec at = GetBasTrackRec(k);
    const TMyPoint p = coords.ReoountCoordsToPixels(at.x, at.y);
    if (p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) continue;
    TBasicTrackRec rec;
    if (GetBasTrackRecWithModel(k, rec)) values.push_back(rec.Depthm);
  }
}

bool TScanTrackData::FitColourRangeToView() {
  std::vector<double> values;
  ValuesInView(values);
  TColourRange range;
  if (!AutomaticColourRange(values, FOptions.ColourByExtremes, range)) return false;
  SetColourRange(ColourRangeKindOf(FOptions.DrawModelMode), range);
  return true;
}

void TScanTrackData::FitDataForImage(int32_t newwidth, int32_t newheight) {
  DetermineCurRangesAndAveVals();
  // The raster takes the new size only once the view fits it: a survey that
  // cannot be fitted (no extent) leaves the picture as it was.
  FitViewToSize(newwidth, newheight);
  UpdateBitmapSize(newwidth, newheight);
  // Every sounding is in view now: the depths' range is taken from all of them.
  std::vector<double> depths(static_cast<size_t>(FTrackRecs.FCount));
  for (int32_t k = 0; k < FTrackRecs.FCount; ++k) depths[static_cast<size_t>(k)] = FTrackRecs.FItems[k].Depthm;
  TColourRange range;
  if (AutomaticColourRange(depths, FOptions.ColourByExtremes, range)) SetColourRange(crkDepth, range);
}

bool TScanTrackData::GetBasTrackRecWithModel(int32_t trackrecnum, TBasicTrackRec& res) const {
  res = GetBasTrackRec(trackrecnum);
  const TDrawModelMode mode = FOptions.DrawModelMode;
  if (mode != dmmDrawDifference && mode != dmmDrawAbsDifference) return true;
  double m = 0;
  if (!FModel->CalculateValueForAlgorithm(res.x, res.y, m)) return false;
  res.Depthm = res.Depthm - m;
  if (mode == dmmDrawAbsDifference) res.Depthm = std::fabs(res.Depthm);
  return true;
}

void TScanTrackData::DrawOnBitmap() {
  if (FOptions.DrawModelMode == dmmDrawModel)
    RedrawModelOnBitmap();
  else
    RedrawPointsOnBitmap();
  if (IsobathsShown()) DrawIsobathsOnBitmap();
  DrawSoundingMarks();
}

const TRampColorLookup& TScanTrackData::DepthColors() {
  if (!FDepthColors || !FDepthColors->Matches(FCoordToPixelsRecount.ColMapRec))
    FDepthColors = std::make_unique<TRampColorLookup>(FCoordToPixelsRecount.ColMapRec);
  return *FDepthColors;
}

const TRampColorLookup& TScanTrackData::ReliabilityColors() {
  if (!FReliabilityColors || !FReliabilityColors->Matches(StandColorMapRec))
    FReliabilityColors = std::make_unique<TRampColorLookup>(StandColorMapRec);
  return *FReliabilityColors;
}

TScanTrackData::TDrawPosition TScanTrackData::DrawPosition(int32_t trackrecnum) const {
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  const TBasicTrackRec rec = GetBasTrackRec(trackrecnum);
  return TDrawPosition{rec.x * coords.XYK + coords.XAdd, rec.y * coords.XYK + coords.YAdd};
}

void TScanTrackData::DrawFarTrackLine(int32_t trackrecnum) {
  DrawLineBetween(DrawPosition(trackrecnum), DrawPosition(trackrecnum + 1));
}

void TScanTrackData::DrawLineBetween(const TDrawPosition& a, const TDrawPosition& b) {
  const auto safe = [](double v) { return v > -CPixelLimit && v < CPixelLimit; };
  const double x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
  if (safe(x1) && safe(y1) && safe(x2) && safe(y2)) {
    FBitmap->PutSimpleLine(NearestPixel(x1), NearestPixel(y1), NearestPixel(x2), NearestPixel(y2), 1, CBlack);
    return;
  }
  // Cut the segment to the box of ±CPixelLimit (parametrically, so its slope
  // stays); the raster's own line drawing clips to the picture.
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const auto cut = [&](double p, double q) {  // keep the part where p·t <= q
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
    return true;
  };
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (!cut(-dx, x1 + CPixelLimit) || !cut(dx, CPixelLimit - x1) || !cut(-dy, y1 + CPixelLimit) ||
      !cut(dy, CPixelLimit - y1))
    return;
  const bool whole = t0 == 0 && t1 == 1;
  const double ax = whole ? x1 : x1 + t0 * dx, ay = whole ? y1 : y1 + t0 * dy;
  const double bx = whole ? x2 : x1 + t1 * dx, by = whole ? y2 : y1 + t1 * dy;
  FBitmap->PutSimpleLine(NearestPixel(ax), NearestPixel(ay), NearestPixel(bx), NearestPixel(by), 1, CBlack);
}

void TScanTrackData::RedrawPointsOnBitmap() {
  TBitmap32& bitmap = *FBitmap;
  bitmap.FillAll(WhiteIntColor);
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  const TStandardValuesRecountRec& scaling = FCoordToPixelsRecount.ColValRecountRec;
  const TScanTrackOptions& o = FOptions;
  const int32_t radius = std::max<int32_t>(NearestPixel(coords.XYK * o.CicrlesRadm), 1);
  const TRampColorLookup& depthColors = DepthColors();
  const TRampColorLookup* reliabilityColors = o.ColorByReliability ? &ReliabilityColors() : nullptr;
  // Every sounding's pixel and colour first, for the marks and for the track
  // lines after them: the plane conversion is done once per redraw. Both
  // passes are shared by the cores: the first by soundings, the marks by
  // rows of the raster, each core drawing every sounding in order into its
  // own rows, so that the picture is the one a single pass draws.
  const size_t count = static_cast<size_t>(std::max(FTrackRecs.FCount, 0));
  FDrawPixels.resize(count);
  FDrawColours.resize(count);
  FDrawShown.resize(count);
  const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
  int32_t inView[2] = {0, 0}, selected[2] = {0, 0};
  OnEachCore([&](size_t part, size_t parts) {
    int32_t partInView = 0, partSelected = 0;
    for (size_t k = count * part / parts; k < count * (part + 1) / parts; ++k) {
      TBasicTrackRec rec;
      const bool shown = GetBasTrackRecWithModel(static_cast<int32_t>(k), rec);
      const TMyPoint p{NearestPixel(rec.x * coords.XYK + coords.XAdd), NearestPixel(rec.y * coords.XYK + coords.YAdd)};
      FDrawPixels[k] = p;
      partInView += p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
      const TOriginalTrackRec& sounding = FTrackRecs.FItems[k];
      partSelected += sounding.Selected;
      FDrawShown[k] = shown && (o.SelectedPointsVisualizationMode != smvmHideNonSelected || sounding.Selected);
      if (FDrawShown[k])
        FDrawColours[k] = reliabilityColors ? reliabilityColors->GetColorFromRange(sounding.Reliability)
                                            : depthColors.GetColorFromRange(scaling.RecountVal(rec.Depthm));
    }
    inView[part] = partInView;
    selected[part] = partSelected;
  });
  OnEachCore([&](size_t part, size_t parts) {
    const TRasterRows rows{static_cast<int32_t>(int64_t{height} * static_cast<int64_t>(part) / static_cast<int64_t>(parts)),
                                static_cast<int32_t>(int64_t{height} * static_cast<int64_t>(part + 1) / static_cast<int64_t>(parts))};
    for (size_t k = 0; k < count; ++k) {
      if (!FDrawShown[k]) continue;
      const TMyPoint p = FDrawPixels[k];
      if (o.DrawCircles)
        bitmap.PutSimpleSphere(p.x, p.y, radius, FDrawColours[k], rows);
      else
        bitmap.PutSquare(p.x, p.y, 5, FDrawColours[k], rows);
    }
  });
  FDrawnCounts = TDrawnCounts{true, inView[0] + inView[1], selected[0] + selected[1]};
  if (!o.DrawLines) return;
  // A pixel inside the limits comes from a position inside them: the common
  // case needs no more than the pixels kept from the sounding pass.
  const auto within = [](TMyPoint p) {
    constexpr int32_t limit = static_cast<int32_t>(CPixelLimit);
    return p.x > -limit && p.x < limit && p.y > -limit && p.y < limit;
  };
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    const TTrack& track = FTracks.FItems[t];
    for (int32_t k = track.begtrackrec; k < track.lasttrackrec; ++k) {
      const TMyPoint from = FDrawPixels[static_cast<size_t>(k)], to = FDrawPixels[static_cast<size_t>(k) + 1];
      if (within(from) && within(to))
        bitmap.PutSimpleLine(from.x, from.y, to.x, to.y, 1, CBlack);
      else
        DrawFarTrackLine(k);
    }
  }
}

void TScanTrackData::DrawSoundingMarks() {
  TBitmap32& bitmap = *FBitmap;
  const TSelectedPointsVisualizationMode selection = FOptions.SelectedPointsVisualizationMode;
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  for (int32_t k = 0; k < FTrackRecs.FCount; ++k) {
    const bool selected = FTrackRecs.FItems[k].Selected;
    const bool cross = selection == spvmMarkSelected && selected;
    // A hidden sounding has no marks.
    const bool square = k == FSelectedTrackRec && (selection != smvmHideNonSelected || selected);
    if (!cross && !square) continue;
    const TBasicTrackRec rec = GetBasTrackRec(k);
    const TMyPoint p{NearestPixel(rec.x * coords.XYK + coords.XAdd), NearestPixel(rec.y * coords.XYK + coords.YAdd)};
    if (cross) {
      bitmap.PutSimpleLine(p.x - 7, p.y - 7, p.x + 7, p.y + 7, 1, CBlack);
      bitmap.PutSimpleLine(p.x - 7, p.y + 7, p.x + 7, p.y - 7, 1, CBlack);
    }
    if (square) {
      bitmap.PutSimpleLine(p.x - 10, p.y - 10, p.x + 10, p.y - 10, 1, CBlack);
      bitmap.PutSimpleLine(p.x + 10, p.y - 10, p.x + 10, p.y + 10, 1, CBlack);
      bitmap.PutSimpleLine(p.x + 10, p.y + 10, p.x - 10, p.y + 10, 1, CBlack);
      bitmap.PutSimpleLine(p.x - 10, p.y + 10, p.x - 10, p.y - 10, 1, CBlack);
    }
  }
}

void TScanTrackData::RedrawModelOnBitmap() {
  FDrawnCounts = TDrawnCounts{};
  TBitmap32& bitmap = *FBitmap;
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  const TStandardValuesRecountRec& scaling = FCoordToPixelsRecount.ColValRecountRec;
  const TRampColorLookup& colors = DepthColors();
  const TLinearTrianlesPlaneUnpackedModel& model = *FModel;
  const int32_t width = bitmap.GetWidth();
  // Each pixel's plane position is (x − XAdd) / XYK, (y − YAdd) / XYK: the
  // place of a column in the grid is the same on every row.
  FColumnPlaces.resize(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    double xval, yval;
    coords.ReoountPixelxToCoords(x, 0, xval, yval);
    FColumnPlaces[static_cast<size_t>(x)] = model.PlaceX(xval);
  }
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    double xval, yval;
    coords.ReoountPixelxToCoords(0, y, xval, yval);
    const auto rowPlace = model.PlaceY(yval);
    IntColor* row = bitmap.fRows[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width; ++x) {
      double v;
      row[x] = model.CalculateValueVisAt(FColumnPlaces[static_cast<size_t>(x)], rowPlace, v)
                   ? colors.GetColorFromRange(scaling.RecountVal(v))
                   : WhiteIntColor;
    }
  }
}

void TScanTrackData::DrawIsobathsOnBitmap() {
  if (!IsobathStepValid(FOptions.IsobathStep)) return;
  const std::vector<TIsobathLine>& lines = FIsobaths.Get(*FModel, FOptions.IsobathStep);
  const TStandardCoordRecountRec& coords = FCoordToPixelsRecount.CoordRec;
  // The raster's area in plane metres, one pixel wider on every side: lines
  // whose box lies outside it are skipped whole.
  double x0, y0, x1, y1;
  coords.ReoountPixelxToCoords(-1, -1, x0, y0);
  coords.ReoountPixelxToCoords(FBitmap->GetWidth(), FBitmap->GetHeight(), x1, y1);
  const double viewBegx = std::min(x0, x1), viewLastx = std::max(x0, x1);
  const double viewBegy = std::min(y0, y1), viewLasty = std::max(y0, y1);
  const auto position = [&coords](const TVect2d& p) {
    return TDrawPosition{p.x * coords.XYK + coords.XAdd, p.y * coords.XYK + coords.YAdd};
  };
  const auto pixel = [](const TDrawPosition& p) { return TMyPoint{NearestPixel(p.x), NearestPixel(p.y)}; };
  for (const TIsobathLine& line : lines) {
    if (line.Lastx < viewBegx || line.Begx > viewLastx || line.Lasty < viewBegy || line.Begy > viewLasty) continue;
    TDrawPosition from = position(line.Points[0]);
    TMyPoint fromPixel = pixel(from);
    for (size_t k = 1; k < line.Points.size(); ++k) {
      const TDrawPosition to = position(line.Points[k]);
      const TMyPoint toPixel = pixel(to);
      // Most segments are shorter than a pixel when the map shows the whole
      // survey; one whose ends share a pixel draws nothing, near or far.
      if (toPixel.x != fromPixel.x || toPixel.y != fromPixel.y) DrawLineBetween(from, to);
      from = to;
      fromPixel = toPixel;
    }
    // Lines leave out their end pixel; an isobath keeps it, so that one
    // shorter than a pixel still shows.
    FBitmap->PutPoint(fromPixel.x, fromPixel.y, CBlack);
  }
}

// ---------------------------------------------------------------------------

namespace {

// After a failed fit the visible nodes are brought up to date all the same;
// a failure of their own must not hide the fit's error, which is raised.
template <class TFinish>
void FinishAfterError(const TFinish& finish) {
  try {
    finish();
  } catch (...) {
  }
}

}  // namespace

bool TScanTrackData::ComputeModel(const TPercentOutProc& outproc) {
  const TScanTrackOptions& o = FOptions;
  // The surface lies in the plane frame of its data points, taken now: a load
  // while the fit runs (its progress callback lets the window work) moves the
  // frame under the survey, not under this surface.
  const double fitFrameLat = FPlaneFrameLat;
  // The fit's set-up clears the surface once it has found that the grid fits
  // the machine; clearing it here first would lose the previous surface to a
  // stray position.
  // The surface keeps a copy of this array record sharing its buffer, so the
  // points outlive this operation; releasing our reference is all that is left.
  struct TDataArray {
    TRiAnyStandardArray<TXYVYpoint> items;
    ~TDataArray() { items.Finalize(); }
  } data;
  data.items.InitAndSetCount(FTrackRecs.FCount);
  for (int32_t i = 0; i < FTrackRecs.FCount; ++i) {
    const TBasicTrackRec p = GetBasTrackRec(i);
    data.items.FItems[i] = TXYVYpoint{p.x, p.y, p.Depthm};
  }
  // With the coverage the fit's own visible zones are not needed. The exact
  // fit of a region shows the region's nodes itself, level by level; for the
  // descent the coverage is computed whenever the fit has moved to another
  // grid, before the caller sees it, and once more at the end.
  const bool byCoverage = VisibleByCoverage();
  const bool regionFit = byCoverage && o.FModelUseExactSolver;
  const TPercentOutProc progress = [this, byCoverage, regionFit, &outproc](double percentfinished) {
    if (byCoverage && !regionFit && FModel->FHasData && (!FCoverageKnown || !(FCoverageGrid == ModelGrid())))
      UpdateCoverage();
    return outproc ? outproc(percentfinished) : false;
  };
  const auto finish = [this, byCoverage, regionFit] {
    if (!byCoverage) return;
    if (!regionFit) {
      UpdateCoverage();
      return;
    }
    FCoverageGrid = ModelGrid();
    FCoverageKnown = true;
  };
  if (o.FModelUseExactSolver) {
    const TFitParams params = o.ModelFitParams();
    // The surface's georeference follows the surface: before the first
    // complete level it is still the one before.
    const auto takeFrame = [this, fitFrameLat] {
      if (FExactFit->CompletedLevels() > 0) FModelFrameAveLat = fitFrameLat;
    };
    // Where the surface is shown is also where it is solved: the rest of
    // the rectangle costs neither memory nor time.
    std::optional<TFitRegion> region;
    if (byCoverage) region = TFitRegion{o.FModelMaxFilledDist, o.FModelGapFill, ShoreRings(fitFrameLat)};
    try {
      const bool ended = FExactFit->FitByDataArray(*FModel, data.items, params, progress, region ? &*region : nullptr);
      takeFrame();
      finish();
      return ended;
    } catch (...) {
      takeFrame();
      FinishAfterError(finish);
      throw;
    }
  }
  try {
    const bool ended =
        FModel->FitByDataArray(data.items, o.FModelSqureLen, o.FModelInitSquareMult, o.FModelDerivN, o.FModelSmoothCoef,
                               o.FModelUseMaxFilledDist && !byCoverage, o.FModelMaxFilledDist, o.FModelUseStepFit,
                               o.FModelStepFitMinStep, o.FModelMinQChange, o.FModelShiftIncrProb, o.FModelTmpStartVal,
                               progress);
    FModelFrameAveLat = fitFrameLat;
    finish();
    return ended;
  } catch (const EGridTooLarge&) {
    throw;  // refused before the surface was touched
  } catch (...) {
    FModelFrameAveLat = fitFrameLat;
    FinishAfterError(finish);
    throw;
  }
}

bool TScanTrackData::VisibleByCoverage() const {
  return FOptions.FModelUseMaxFilledDist && (FOptions.FModelGapFill > 0 || !FCoverageShore.empty());
}

std::vector<std::vector<TVect2d>> TScanTrackData::ShoreRings(double framelatitude) const {
  std::vector<std::vector<TVect2d>> rings;
  for (const TLongLatRing& shore : FCoverageShore) {
    std::vector<TVect2d>& ring = rings.emplace_back();
    for (const TLongLat& p : shore) {
      TVect2d& q = ring.emplace_back();
      LongLatToPlane(framelatitude, p.Longitude, p.Latitude, q.x, q.y);
    }
  }
  return rings;
}

TNodeGrid TScanTrackData::ModelGrid() const {
  return TNodeGrid{FModel->FPXCount, FModel->FPYCount, FModel->FPXBeg, FModel->FPYBeg, FModel->FPSqLen};
}

std::vector<uint8_t> TScanTrackData::SoundingsCoverage() const {
  const TLinearTrianlesPlaneUnpackedModel& m = *FModel;
  return CoverageMask(m.Frodataarray.FItems, m.Frodataarray.Count(), ModelGrid(), FOptions.FModelMaxFilledDist,
                      FOptions.FModelGapFill);
}

void TScanTrackData::UpdateCoverage() {
  TLinearTrianlesPlaneUnpackedModel& m = *FModel;
  FCoverageKnown = false;
  if (!m.FHasData) return;
  const TScanTrackOptions& o = FOptions;
  if (!VisibleByCoverage()) {
    if (o.FModelUseMaxFilledDist)
      CheckFilledZonesBudget(m.Frodataarray, m.FPXBeg, m.FPYBeg, m.FPSqLen, m.FPXCount, m.FPYCount,
                             o.FModelMaxFilledDist);
    m.SetFilledZones(o.FModelUseMaxFilledDist, o.FModelMaxFilledDist);
  } else {
    m.ForEachHeldNode([&m](int32_t i, int32_t j) { m.Node(i, j).visible = false; });
    // A surface fitted where the survey went has values only there.
    const auto show = [&m](int32_t i, int32_t j) {
      TModelPointRec* node = m.HeldNode(i, j);
      if (node != nullptr && (!m.Tiled() || std::isfinite(node->val))) node->visible = true;
    };
    if (!FCoverageShore.empty()) {
      ComputeRingsSpans(ShoreRings(FModelFrameAveLat), ModelGrid(), [&](int32_t j, int32_t i0, int32_t i1) {
        for (int32_t i = i0; i <= i1; ++i) show(i, j);
      });
    } else {
      FCoverage->Compute(m.Frodataarray.FItems, m.Frodataarray.Count(), ModelGrid(), o.FModelMaxFilledDist,
                         o.FModelGapFill, [&](const TCoverageWindow& window) { window.ForEachCovered(show); });
    }
  }
  FCoverageGrid = ModelGrid();
  FCoverageKnown = true;
}

void TScanTrackData::DetermineReliability() {
  // Each plane position is computed once per pass and carried to the next step.
  const auto stepLength = [this](TVect2d& previous, int32_t k) {
    const TBasicTrackRec p = GetBasTrackRec(k);
    const TVect2d current = TVect2d::CreateNew(p.x, p.y);
    const TVect2d d = current - previous;
    previous = current;
    return std::sqrt(d.x * d.x + d.y * d.y);
  };
  const auto position = [this](int32_t k) {
    const TBasicTrackRec p = GetBasTrackRec(k);
    return TVect2d::CreateNew(p.x, p.y);
  };
  TOriginalTrackRec* recs = FTrackRecs.FItems;
  double maxlen = -1e10;
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    const TTrack& track = FTracks.FItems[t];
    if (track.begtrackrec == track.lasttrackrec) {
      recs[track.begtrackrec].Reliability = 0.5;
      continue;
    }
    if (track.lasttrackrec <= track.begtrackrec) continue;
    TVect2d previous = position(track.begtrackrec);
    for (int32_t k = track.begtrackrec + 1; k <= track.lasttrackrec; ++k) {
      const double len = stepLength(previous, k);
      if (len > maxlen) maxlen = len;
    }
  }
  if (maxlen < 0) return;
  // Every step of length 0: the ratio 0 / 0 has no value.
  if (maxlen == 0) throw EInvalidOp();
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    const TTrack& track = FTracks.FItems[t];
    if (track.lasttrackrec <= track.begtrackrec) continue;
    TVect2d previous = position(track.begtrackrec);
    for (int32_t k = track.begtrackrec + 1; k <= track.lasttrackrec; ++k) {
      recs[k].Reliability = 1 - std::pow(stepLength(previous, k) / maxlen, 0.1);
      if (k == track.begtrackrec + 1) recs[track.begtrackrec].Reliability = recs[k].Reliability;
    }
  }
  FReliabilityCalculted = true;
}

// ---------------------------------------------------------------------------

int32_t TScanTrackData::FindNearestTrackRec(TCoordMeterXY x, TCoordMeterXY y) const {
  double best = 1e10;  // a squared distance: 100 km
  int32_t result = -1;
  for (int32_t k = 0; k < FTrackRecs.FCount; ++k) {
    const TBasicTrackRec p = GetBasTrackRec(k);
    const double d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
    if (d < best) {
      best = d;
      result = k;
    }
  }
  return result;
}

void TScanTrackData::ExcludeSelectionByOuterTracks() {
  TOriginalTrackRec* recs = FTrackRecs.FItems;
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    TTrack& track = FTracks.FItems[t];
    track.Selected = false;
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec && !track.Selected; ++k) track.Selected = recs[k].Selected;
    if (track.Selected)
      for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) recs[k].Selected = true;
  }
}

void TScanTrackData::RemoveSelectedPoints() {
  RemoveSoundingsWhere([this](int32_t k, int32_t) { return FTrackRecs.FItems[k].Selected; });
}

void TScanTrackData::RemoveTrackSoundings(int32_t track) {
  const bool valid = track >= 0 && track < FTracks.FCount;
  MY_ASSERT(valid);
  if (!valid) return;
  RemoveSoundingsWhere([track](int32_t, int32_t t) { return t == track; });
}

template <class TGoes>
void TScanTrackData::RemoveSoundingsWhere(TGoes goes) {
  const TSurveyState before = SurveyState();
  // A step can hold every sounding the removal may take; only a survey so
  // large that it might not is counted first.
  constexpr int64_t soundingBytes = sizeof(int32_t) + sizeof(TOriginalTrackRec) + sizeof(TSoundingExtra);
  const int64_t tracksBytes = static_cast<int64_t>(FTracks.FCount) * static_cast<int64_t>(sizeof(TTrack));
  int64_t going = FTrackRecs.FCount;
  if (FHistory->Recording() && !FHistory->Keeps(going * soundingBytes + tracksBytes)) going = GoingCount(goes);
  const bool recording = FHistory->Keeps(going * soundingBytes + tracksBytes);
  if (!recording) FHistory->ChangeNotRecorded();
  std::vector<TTrack> tracksBefore;
  if (recording) tracksBefore.assign(FTracks.FItems, FTracks.FItems + FTracks.FCount);

  // The tracks are rebuilt from a copy: every kept track is a fresh record
  // (unselected) in a list reserved for as many tracks as there were.
  TRiAnyStandardArray<TTrack> tracksCopy;
  tracksCopy.Initialize();
  tracksCopy.InitAndSetCapacity(FTracks.FCount);
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    tracksCopy.AddElement();
    tracksCopy.FItems[t].Assign(FTracks.FItems[t]);
  }
  TTracksArray_FineClearItemsAndFree(FTracks);
  FTracks.InitAndSetCapacity(tracksCopy.FCount);

  // Kept soundings keep their plane positions: the plane frame stays as it
  // is, so a surface fitted before still lies under them and the map does
  // not move (the mean latitude is recomputed all the same). They only ever
  // move towards the front, so they are closed up in place: the result of
  // rebuilding them from a copy, without copying millions of records twice.
  // The lifetime registry still sees the copy's buffer come and go, as every
  // other rebuild shows it.
  const int64_t copyBytes = static_cast<int64_t>(FTrackRecs.FCount) * static_cast<int64_t>(sizeof(TOriginalTrackRec));
  const char copyBuffer = 0;
  if (copyBytes > 0 && ProjectGarbageFinder) ProjectGarbageFinder->MemoryBlockCreated(&copyBuffer, copyBytes);
  TRemovedSoundings removed;
  if (recording) {
    // Room for the most that can go; pages never written cost nothing.
    removed.Positions.reserve(static_cast<size_t>(going));
    removed.Records.reserve(static_cast<size_t>(going));
    removed.Extras.reserve(static_cast<size_t>(going));
  }
  // What goes: the selected soundings and those in no track.
  std::vector<int32_t> keptInTrack(static_cast<size_t>(tracksCopy.FCount));
  const TTrack* tracks = tracksCopy.FItems;
  int32_t t = 0;  // the first track that does not end before the sounding
  TakeOutWhere(
      [&](int32_t k) {
        while (t < tracksCopy.FCount && tracks[t].lasttrackrec < k) ++t;
        if (t == tracksCopy.FCount || k < tracks[t].begtrackrec || goes(k, t)) return true;
        ++keptInTrack[static_cast<size_t>(t)];
        return false;
      },
      removed, recording, recording);
  if (copyBytes > 0 && ProjectGarbageFinder) ProjectGarbageFinder->MemoryBlockDestroyed(&copyBuffer);

  int32_t first = 0;
  for (int32_t k = 0; k < tracksCopy.FCount; ++k) {
    const int32_t kept = keptInTrack[static_cast<size_t>(k)];
    if (kept == 0) continue;  // all selected, or empty: the track goes
    FTracks.AddElement();
    TTrack& track = FTracks.FItems[FTracks.FCount - 1];
    track.Assign(tracksCopy.FItems[k]);
    track.begtrackrec = first;
    track.lasttrackrec = first + kept - 1;
    first += kept;
  }
  TTracksArray_FineClearItemsAndFree(tracksCopy);

  if (FSelectedTrackRec >= FTrackRecs.FCount) FSelectedTrackRec = -1;
  DetermineRanges(true);
  if (recording) RecordRemoval(std::move(removed), std::move(tracksBefore), before);
}

template <class TGoes>
int32_t TScanTrackData::GoingCount(TGoes goes) const {
  int32_t kept = 0, next = 0;
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    const TTrack& track = FTracks.FItems[t];
    for (int32_t k = std::max(track.begtrackrec, next); k <= track.lasttrackrec; ++k) kept += !goes(k, t);
    next = std::max(next, track.lasttrackrec + 1);
  }
  return FTrackRecs.FCount - kept;
}

TSurveyState TScanTrackData::SurveyState() const {
  return TSurveyState{FCurrentDataBorders, FPlaneFrameLat, FHasData, FReliabilityCalculted};
}

void TScanTrackData::RestoreSurveyState(const TSurveyState& state) {
  FCurrentDataBorders = state.Borders;
  FHasData = state.HasData;
  FReliabilityCalculted = state.ReliabilityCalculted;
  // Compared bit for bit: the frame is the same only when its factor is.
  if (std::memcmp(&state.PlaneFrameLat, &FPlaneFrameLat, sizeof FPlaneFrameLat) != 0) SetPlaneFrame(state.PlaneFrameLat);
  if (FPlanePositions.size() > static_cast<size_t>(FTrackRecs.FCount)) FPlanePositions.resize(static_cast<size_t>(FTrackRecs.FCount));
  CompletePlanePositions();
  if (FSelectedTrackRec >= FTrackRecs.FCount) FSelectedTrackRec = -1;
}

void TScanTrackData::CompletePlanePositions() {
  const size_t n = static_cast<size_t>(FTrackRecs.FCount);
  FPlanePositions.reserve(n);
  for (size_t k = FPlanePositions.size(); k < n; ++k) FPlanePositions.push_back(ConvertToPlane(static_cast<int32_t>(k)));
}

namespace {

// Positions strictly ascending and below `limit`.
bool ValidPositions(const TBulkVector<int32_t>& positions, int32_t limit) {
  int32_t previous = -1;
  for (const int32_t p : positions) {
    if (p <= previous || p >= limit) return false;
    previous = p;
  }
  return true;
}

}  // namespace

template <class TGoes>
void TScanTrackData::TakeOutWhere(TGoes goes, TRemovedSoundings& removed, bool keep, bool listed) {
  CompletePlanePositions();
  SyncSoundingExtras();
  TOriginalTrackRec* recs = FTrackRecs.FItems;
  TSoundingExtra* extras = FTrackRecExtras.data();
  TVect2d* positions = FPlanePositions.data();
  const int32_t n = FTrackRecs.FCount;
  int32_t to = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (!goes(k)) {
      if (to != k) {
        recs[to] = recs[k];
        extras[to] = extras[k];
        positions[to] = positions[k];
      }
      ++to;
      continue;
    }
    if (listed) removed.Positions.push_back(k);
    if (keep) {
      removed.Records.push_back(recs[k]);
      removed.Extras.push_back(extras[k]);
    }
  }
  FTrackRecs.SetCount(to);
  FTrackRecExtras.resize(static_cast<size_t>(to));
  FPlanePositions.resize(static_cast<size_t>(to));
}

void TScanTrackData::TakeOutSoundings(TRemovedSoundings& removed, bool keep) {
  const bool valid = ValidPositions(removed.Positions, FTrackRecs.FCount);
  MY_ASSERT(valid);
  if (!valid) return;
  removed.Records.clear();
  removed.Extras.clear();
  if (keep) {
    removed.Records.reserve(removed.Positions.size());
    removed.Extras.reserve(removed.Positions.size());
  }
  size_t next = 0;
  TakeOutWhere(
      [&](int32_t k) {
        if (next == removed.Positions.size() || removed.Positions[next] != k) return false;
        ++next;
        return true;
      },
      removed, keep, false);
}

void TScanTrackData::PutBackSoundings(TRemovedSoundings& removed) {
  const size_t count = removed.Positions.size();
  const int32_t kept = FTrackRecs.FCount;
  const bool valid = removed.Records.size() == count && removed.Extras.size() == count &&
                     count <= static_cast<size_t>(INT32_MAX - kept) &&
                     ValidPositions(removed.Positions, kept + static_cast<int32_t>(count));
  MY_ASSERT(valid);
  if (!valid) return;
  const int32_t total = kept + static_cast<int32_t>(count);
  // Everything that allocates comes first: a failure changes nothing.
  CompletePlanePositions();
  SyncSoundingExtras();
  if (FTrackRecs.FCapacity < total) FTrackRecs.SetCapacity(total);
  FTrackRecExtras.reserve(static_cast<size_t>(total));
  FPlanePositions.reserve(static_cast<size_t>(total));
  FTrackRecs.SetCount(total);
  FTrackRecExtras.resize(static_cast<size_t>(total));
  FPlanePositions.resize(static_cast<size_t>(total));

  // Merged from the back, so that every kept sounding moves once, up.
  TOriginalTrackRec* recs = FTrackRecs.FItems;
  TSoundingExtra* extras = FTrackRecExtras.data();
  TVect2d* positions = FPlanePositions.data();
  int32_t from = kept - 1, to = total - 1;
  for (size_t q = count; q-- > 0; --to) {
    const int32_t position = removed.Positions[q];
    for (; to > position; --to, --from) {
      recs[to] = recs[from];
      extras[to] = extras[from];
      positions[to] = positions[from];
    }
    recs[position] = removed.Records[q];
    extras[position] = removed.Extras[q];
    positions[position] = ConvertToPlane(position);
  }
  TBulkVector<TOriginalTrackRec>().swap(removed.Records);
  TBulkVector<TSoundingExtra>().swap(removed.Extras);
}

TTrackCopies TScanTrackData::SaveTracksToFolder(const std::string& foldername) const {
  const std::string folder = foldername.empty() || foldername.back() == '/' ? foldername : foldername + "/";
  TTrackCopies copies;
  // A log gives a track per line it recorded; its file is copied with the first.
  std::set<std::string> sources;
  for (int32_t t = 0; t < FTracks.FCount; ++t) {
    const TTrack& track = FTracks.FItems[t];
    if (track.FileName.empty()) {
      ++copies.WithoutFile;
      continue;
    }
    if (!sources.insert(track.FileName).second) continue;
    const std::string target = folder + ExtractFileName(track.FileName);
    switch (CopyFileNoOverwrite(track.FileName, target)) {
      case TCopyOutcome::Copied: copies.Copied.push_back(target); break;
      case TCopyOutcome::TargetExists: copies.Existing.push_back(target); break;
      case TCopyOutcome::Failed: copies.Failed.push_back(track.FileName); break;
    }
  }
  return copies;
}

void TScanTrackData::SaveTracksToCsv(const std::string& csvfile) const {
  TCsvSaveTarget target(csvfile);
  const int fd = target.Open();

  // Lines are formatted into one reused buffer and written a few megabytes at
  // a time: millions of lines need no memory of their own.
  constexpr size_t bufferSize = size_t(4) << 20;
  constexpr size_t maxFixedPart = 3 * CMaxFixedLength + 16;
  std::vector<char> buffer(bufferSize);
  char* p = buffer.data();
  bool ok = true;
  const auto flush = [&] {
    ok = ok && WriteAll(fd, buffer.data(), static_cast<size_t>(p - buffer.data()));
    p = buffer.data();
  };
  const auto put = [&](std::string_view text) {
    if (static_cast<size_t>(buffer.data() + bufferSize - p) < text.size()) flush();
    if (text.size() > bufferSize) {
      ok = ok && WriteAll(fd, text.data(), text.size());
      return;
    }
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };

  put(CSavedCsvHeader);
  put("\r\n");
  const TOriginalTrackRec* recs = FTrackRecs.FItems;
  // A track begins where the name changes: a track named as the one before
  // it (several tracks of one log, files of one name from two folders) is
  // written with a number, so that it comes back as a track of its own.
  std::string before;
  for (int32_t t = 0; t < FTracks.FCount && ok; ++t) {
    const TTrack& track = FTracks.FItems[t];
    std::string name = track.Name;
    for (int n = 2; t > 0 && CsvTrackName(name) == before; ++n) name = track.Name + " (" + std::to_string(n) + ")";
    before = CsvTrackName(name);
    const std::string tail = "\"" + name + "\"\r\n";
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
      if (static_cast<size_t>(buffer.data() + bufferSize - p) < maxFixedPart) flush();
      p = WriteFixed(p, recs[k].Latitudegry, 13);
      *p++ = ',';
      p = WriteFixed(p, recs[k].Longitudegrx, 13);
      *p++ = ',';
      p = WriteFixed(p, recs[k].Depthm, 2);
      *p++ = ',';
      put(tail);
    }
  }
  flush();
  target.Finish(ok, errno);
}

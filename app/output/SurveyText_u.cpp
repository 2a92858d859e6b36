/*
 * Writes the surface's visible nodes and the survey's soundings as comma-separated lines of WGS 84
 * degrees. Each save runs inside the callback of ReplaceFileBy, builds its lines through a
 * TTextWriter on the descriptor it is given, and flushes the tail before the callback returns, so
 * the target is replaced only after the last line is out. The soundings' track names come from a
 * table of pointers filled before writing starts, and their times go through IsoUtcText.
 */
#include "SurveyText_u.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <string_view>

#include "GisExport_u.h"
#include "IsoTime_u.h"
#include "Lotvane_u.h"

namespace {

// Buffer size at which Put writes out: 4 << 20 = 4194304 bytes.
constexpr size_t CFlushAt = size_t(4) << 20;

// Lines gathered in a buffer and written a few megabytes at a time.
class TTextWriter {
public:
  // The file name is held by reference and used only in the error message, so the writer must not
  // outlive the string it was given.
  TTextWriter(int fd, const std::string& filename) : FFd(fd), FFileName(filename) {}
  void Put(std::string_view text) {
    FText += text;
    // Only Put checks the size, so Number can push the buffer past CFlushAt by at most 32 bytes
    // before the next Put writes it.
    if (FText.size() >= CFlushAt) Flush();
  }
  void Number(double v) {
    char buf[32];
    // std::to_chars with no format gives the shortest text that reads back to the same double, and
    // 32 bytes hold any such text.
    FText.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  // Raises EWriteError when the system refused a part.
  void Flush() {
    // The whole buffer goes out in one call, and it is emptied only after that call succeeds.
    if (!WriteAll(FFd, FText.data(), FText.size()))
      throw EWriteError("Error writing file \"" + FFileName + "\". " + std::generic_category().message(errno));
    FText.clear();
  }

private:
  int FFd;
  const std::string& FFileName;
  std::string FText;
};

// Decides whether a header line comes first; every other name gets bare lines.
bool IsCsvName(const std::string& filename) { return LowerCaseExtension(filename) == ".csv"; }

// A track's name as a field: quoted, its quotes doubled, where it needs it.
std::string CsvField(const std::string& text) {
  // Text with no comma, quote or line break is returned as it stands; a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Pads only below ten, which suits the month, day, hour, minute and second it is given: 5 becomes
// "05".
std::string TwoDigits(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

void CheckSoundingsTextFileName(const std::string& filename) {
  const std::string ext = LowerCaseExtension(filename);
  if (ext != ".csv" && ext != ".xyz")
    throw EBaseError("Cannot save the soundings as \"" + filename + "\": the file name must end in .csv or .xyz");
}

std::string IsoUtcText(double seconds) {
  // Rounding to milliseconds first lets the fraction carry into the seconds: 59.9996 s becomes
  // 60000 ms, so the result is 60 s with no fraction rather than 59 s with 1000 ms.
  const auto millis = static_cast<int64_t>(std::llround(seconds * 1000));
  // Floor division, so the fraction is never negative: −1500 ms gives −2 s and a fraction of 500,
  // which is 1969-12-31T23:59:58.500Z.
  const int64_t wholeSeconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
  const int64_t fraction = millis - wholeSeconds * 1000;
  // Floor division again keeps ofDay in 0..86399 for times before 1970.
  const int64_t days = wholeSeconds >= 0 ? wholeSeconds / 86400 : -((-wholeSeconds + 86399) / 86400);
  const int64_t ofDay = wholeSeconds - days * 86400;
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  std::string text = std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + "T" + TwoDigits(ofDay / 3600) +
                     ":" + TwoDigits(ofDay / 60 % 60) + ":" + TwoDigits(ofDay % 60);
  // Adding 1000 before cutting the first digit keeps leading zeros: a fraction of 5 becomes
  // "1005", then ".005".
  if (fraction != 0) text += "." + std::to_string(1000 + fraction).substr(1);
  return text + "Z";
}

int64_t SaveGridText(const TScanTrackData& data, const std::string& filename) {
  // A node (i, j) lies at FPXBeg + i·FPSqLen, FPYBeg + j·FPSqLen in the plane frame, and that
  // point is turned into degrees with the frame's mean latitude.
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  // Raises before any file is created or touched.
  CheckSurfaceToSave(model);
  const double avelat = data.FModelFrameAveLat;
  int64_t written = 0;
  ReplaceFileBy(filename, [&](int fd, const std::string&) {
    TTextWriter out(fd, filename);
    if (IsCsvName(filename)) out.Put("longitude,latitude,depth\n");
    for (int32_t j = 0; j < model.FPYCount; ++j)
      for (int32_t i = 0; i < model.FPXCount; ++i) {
        const TModelPointRec& node = model.Node(i, j);
        // Hidden nodes are skipped, so the count returned can be less than FPXCount·FPYCount.
        if (!node.visible) continue;
        double longitude, latitude;
        PlaneToLongLat(avelat, model.FPXBeg + i * model.FPSqLen, model.FPYBeg + j * model.FPSqLen, longitude, latitude);
        out.Number(longitude);
        out.Put(",");
        out.Number(latitude);
        out.Put(",");
        out.Number(node.val);
        out.Put("\n");
        ++written;
      }
    // Writes the last part, which is below CFlushAt, before ReplaceFileBy puts the file in place.
    out.Flush();
  });
  return written;
}

int64_t SaveSoundingsText(const TScanTrackData& data, const std::string& filename) {
  CheckSoundingsTextFileName(filename);
  const int32_t count = data.FTrackRecs.FCount;
  // Soundings outside every track keep an empty track name.
  std::vector<const std::string*> trackOf(static_cast<size_t>(count), nullptr);
  // The reserve lets push_back never reallocate, so the pointers that trackOf takes into names
  // stay valid.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(data.FTracks.FCount));
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    names.push_back(CsvField(track.Name));
    // The track's range is clamped to the soundings that exist: with begtrackrec −1, lasttrackrec
    // 5 and 3 soundings, k runs 0..2. Where tracks overlap, the later track's name wins.
    for (int32_t k = std::max(track.begtrackrec, 0); k <= std::min(track.lasttrackrec, count - 1); ++k)
      trackOf[static_cast<size_t>(k)] = &names.back();
  }
  // Times are used only when there is exactly one extra for each sounding. Otherwise the time
  // field stays empty on every line.
  const bool withTimes = data.FTrackRecExtras.size() == static_cast<size_t>(count);
  ReplaceFileBy(filename, [&](int fd, const std::string&) {
    TTextWriter out(fd, filename);
    if (IsCsvName(filename)) out.Put("longitude,latitude,depth,time,track\n");
    for (int32_t k = 0; k < count; ++k) {
      const TOriginalTrackRec& rec = data.FTrackRecs.FItems[k];
      out.Number(rec.Longitudegrx);
      out.Put(",");
      out.Number(rec.Latitudegry);
      out.Put(",");
      out.Number(rec.Depthm);
      out.Put(",");
      const double time = withTimes ? data.FTrackRecExtras[static_cast<size_t>(k)].Time : NAN;
      // A NaN or infinite time leaves the field empty but keeps its comma.
      if (std::isfinite(time)) out.Put(IsoUtcText(time));
      out.Put(",");
      if (trackOf[static_cast<size_t>(k)] != nullptr) out.Put(*trackOf[static_cast<size_t>(k)]);
      out.Put("\n");
    }
    out.Flush();
  });
  // Every sounding gets a line, so the count equals the number of soundings.
  return count;
}

#include "LogReading_u.h"

#include <algorithm>
#include <cmath>

#include "Lotvane_u.h"

namespace {

// The window's progress callback processes pending events: every few
// megabytes keeps a large import responsive without slowing a small one.
constexpr int64_t CAskEvery = int64_t(4) << 20;

}  // namespace

double DepthToMetres(double depth, TDepthUnit unit) {
  switch (unit) {
    case duFeet: return depth * CMetresPerFoot;
    case duFathoms: return depth * CMetresPerFathom;
    case duMetres: break;
  }
  return depth;
}

bool IsPosition(double longitude, double latitude) {
  // A negated comparison also refuses NaN.
  return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

int ChooseDepthKind(std::span<const int64_t> soundings) {
  const int64_t most = soundings.empty() ? -1 : *std::max_element(soundings.begin(), soundings.end());
  for (size_t kind = 0; kind < soundings.size(); ++kind)
    if (soundings[kind] >= 0 && soundings[kind] * 10 >= most * 9) return static_cast<int>(kind);
  return -1;
}

// ---------------------------------------------------------------------------

TImportProgress::TImportProgress(const TPercentOutProc& outproc, int64_t totalbytes)
    : FOutProc(outproc), FTotal(totalbytes) {}

bool TImportProgress::StartFile(int64_t filesize) {
  FDoneBefore += FFileSize;
  FFileSize = filesize;
  FAskedAt = 0;
  return Ask(0);
}

bool TImportProgress::At(int64_t position) {
  if (position - FAskedAt < CAskEvery) return FStopped;
  FAskedAt = position;
  return Ask(position);
}

bool TImportProgress::Ask(int64_t position) {
  if (FStopped || !FOutProc) return FStopped;
  const double done = static_cast<double>(FDoneBefore + std::clamp<int64_t>(position, 0, FFileSize));
  FStopped = FOutProc(FTotal > 0 ? std::min(100.0, 100.0 * done / static_cast<double>(FTotal)) : 0.0);
  return FStopped;
}

// ---------------------------------------------------------------------------

void RollBackSurvey(TScanTrackData& data, int32_t soundings, int32_t tracks) {
  // The dropped tracks' slots are cleared: the next track appended there
  // starts from a fresh record.
  for (int32_t t = tracks; t < data.FTracks.FCount; ++t) data.FTracks.FItems[t] = TTrack{};
  data.FTracks.SetCount(tracks);
  data.FTrackRecs.SetCount(soundings);
  data.FTrackRecExtras.resize(static_cast<size_t>(soundings));
}

TLogAppender::TLogAppender(TScanTrackData& data, const std::string& filename, TLogImportReport& report)
    : FData(data),
      FFileName(filename),
      FReport(report),
      FReportAtStart(report),
      FFirstRec(data.FTrackRecs.FCount),
      FFirstTrack(data.FTracks.FCount) {}

void TLogAppender::Restart() {
  RollBackSurvey(FData, FFirstRec, FFirstTrack);
  FTrack = -1;
  FReport.SoundingsKept = FReportAtStart.SoundingsKept;
  FReport.Tracks = FReportAtStart.Tracks;
  FReport.Skipped.NoPosition = FReportAtStart.Skipped.NoPosition;
  FReport.Skipped.NoDepth = FReportAtStart.Skipped.NoDepth;
  FReport.TimeBegin = FReportAtStart.TimeBegin;
  FReport.TimeEnd = FReportAtStart.TimeEnd;
}

void TLogAppender::RestartFile() {
  Restart();
  FReport = FReportAtStart;
}

void TLogAppender::Add(double longitude, double latitude, double depth, double time) {
  if (!IsPosition(longitude, latitude)) {
    ++FReport.Skipped.NoPosition;
    return;
  }
  if (!std::isfinite(depth)) {
    ++FReport.Skipped.NoDepth;
    return;
  }
  auto& tracks = FData.FTracks;
  if (FTrack < 0) {
    tracks.AddElement();
    FTrack = tracks.FCount - 1;
    TTrack& track = tracks.FItems[FTrack];
    track = TTrack{};
    track.Name = FTrackName.empty() ? ExtractFileName(FFileName) : ExtractFileName(FFileName) + ": " + FTrackName;
    track.FileName = FFileName;
    track.begtrackrec = FData.FTrackRecs.FCount;
    ++FReport.Tracks;
  }
  FData.FTrackRecs.Add(TOriginalTrackRec{longitude, latitude, depth, 0, false});
  TSoundingExtra extra;
  extra.Time = time;
  FData.FTrackRecExtras.push_back(extra);
  tracks.FItems[FTrack].lasttrackrec = FData.FTrackRecs.FCount - 1;
  ++FReport.SoundingsKept;
  if (std::isfinite(time)) {
    // fmin and fmax take the other value where one is NaN (no time yet).
    FReport.TimeBegin = std::fmin(FReport.TimeBegin, time);
    FReport.TimeEnd = std::fmax(FReport.TimeEnd, time);
  }
}

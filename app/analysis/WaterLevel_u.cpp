#include "WaterLevel_u.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

#include "BadStretches_u.h"
#include "CrossingAdjustment_u.h"
#include "Crossings_u.h"
#include "GeneralHelpers_u.h"
#include "IsoTime_u.h"

namespace {

constexpr double CNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Times

// A number with "." as decimal point and an optional sign.
bool ParseNumber(std::string_view text, double& value) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value);
}

bool ParseTime(std::string_view text, double& seconds) {
  return ParseNumber(text, seconds) || ParseIsoDateTime(text, seconds);
}

// ---------------------------------------------------------------------------
// The table's lines

bool LooksLikeDate(std::string_view field) { return field.size() == 10 && field[4] == '-' && field[7] == '-'; }

// The line's fields, split at the first of tab, ";" and "," that it holds, or
// else at runs of blanks; then a date and a time of day are one field. Only
// the time and the level are read.
std::vector<std::string> SplitTableFields(std::string_view line) {
  char separator = ' ';
  for (const char c : {'\t', ';', ','})
    if (line.find(c) != std::string_view::npos) {
      separator = c;
      break;
    }
  std::string_view parts[3];
  const size_t count = SplitFields(line, separator, parts, std::size(parts));
  std::vector<std::string> fields(parts, parts + count);
  if (separator == ' ' && fields.size() >= 3 && LooksLikeDate(fields[0]) && fields[1].find(':') != std::string::npos) {
    fields[0] += 'T' + fields[1];
    fields.erase(fields.begin() + 1);
  }
  return fields;
}

EBaseError TableError(const std::string& name, size_t line, const std::string& what) {
  return EBaseError("Water level table \"" + name + "\", line " + std::to_string(line) + ": " + what);
}

// The level between entries k and k + 1 of the table, found from a hint (the
// entry found last): a track's soundings come in time order, so the next one
// lies mostly in the same interval.
bool LevelFrom(const TWaterLevelTable& table, double time, size_t& hint, double& level) {
  const std::vector<double>& t = table.Times;
  if (t.empty() || !(time >= t.front() && time <= t.back())) return false;
  if (!(hint + 1 < t.size() && t[hint] <= time && time <= t[hint + 1])) {
    const size_t above = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), time) - t.begin());
    hint = above == 0 ? 0 : above - 1;
  }
  if (hint + 1 >= t.size()) {
    level = table.Levels[hint];
    return true;
  }
  const double share = (time - t[hint]) / (t[hint + 1] - t[hint]);
  level = table.Levels[hint] + share * (table.Levels[hint + 1] - table.Levels[hint]);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

double OriginalDepth(const TScanTrackData& data, int32_t trackrecnum) {
  const size_t k = static_cast<size_t>(trackrecnum);
  const bool extra = k < data.FTrackRecExtras.size();
  const double time = extra ? data.FTrackRecExtras[k].Time : CNaN;
  double depth = data.FTrackRecs.FItems[trackrecnum].Depthm - (extra ? data.FTrackRecExtras[k].LevelCorrection : 0);
  // The tracks' ranges follow one another in order: the sounding's track is
  // the last one that begins at or before it, if it reaches that far.
  const TTrack* tracks = data.FTracks.FItems;
  const TTrack* after = std::upper_bound(tracks, tracks + data.FTracks.FCount, trackrecnum,
                                         [](int32_t index, const TTrack& t) { return index < t.begtrackrec; });
  if (after != tracks && trackrecnum <= after[-1].lasttrackrec) depth -= after[-1].Correction.At(time);
  return depth;
}

bool TrackTimeSpan(const TScanTrackData& data, int32_t track, double& first, double& last) {
  const TTrack& t = data.FTracks.FItems[track];
  first = std::numeric_limits<double>::infinity();
  last = -first;
  for (int32_t k = t.begtrackrec; k <= t.lasttrackrec && static_cast<size_t>(k) < data.FTrackRecExtras.size(); ++k) {
    const double time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
    if (!std::isfinite(time)) continue;
    first = std::min(first, time);
    last = std::max(last, time);
  }
  return first <= last;
}

namespace {

bool SameCorrection(const TTrackCorrection& a, const TTrackCorrection& b) {
  return std::memcmp(&a.Offset, &b.Offset, sizeof a.Offset) == 0 && std::memcmp(&a.Drift, &b.Drift, sizeof a.Drift) == 0 &&
         std::memcmp(&a.MidTime, &b.MidTime, sizeof a.MidTime) == 0;
}

// Keeps the soundings of the tracks whose correction changes for undoing, as
// one step; nothing when none changes.
void RecordTrackCorrections(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections,
                            const std::string& description) {
  std::vector<TSoundingRange> changed;
  for (int32_t t = 0; t < data.FTracks.FCount && static_cast<size_t>(t) < corrections.size(); ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    if (SameCorrection(track.Correction, corrections[static_cast<size_t>(t)])) continue;
    changed.push_back(TSoundingRange{track.begtrackrec, track.lasttrackrec - track.begtrackrec + 1});
  }
  if (!changed.empty()) data.RecordDepthsChange(changed, description, false);
}

void SetTrackCorrections(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections);
TWaterLevelReport SetWaterLevels(TScanTrackData& data, const TWaterLevelTable& table);

}  // namespace

void ApplyTrackCorrections(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections) {
  data.SyncSoundingExtras();
  MY_ASSERT(corrections.size() == static_cast<size_t>(data.FTracks.FCount));
  RecordTrackCorrections(data, corrections, "поправки треков");
  SetTrackCorrections(data, corrections);
}

void ResetTrackCorrections(TScanTrackData& data) {
  const std::vector<TTrackCorrection> none(static_cast<size_t>(data.FTracks.FCount));
  data.SyncSoundingExtras();
  RecordTrackCorrections(data, none, "сброс поправок треков");
  SetTrackCorrections(data, none);
}

namespace {

void SetTrackCorrections(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections) {
  TOriginalTrackRec* recs = data.FTrackRecs.FItems;
  // The depth range is taken in the same pass, and over the soundings in no
  // track (before the first track) beside it.
  TDepthRange range;
  const int32_t firstTracked = data.FTracks.FCount > 0 ? data.FTracks.FItems[0].begtrackrec : data.FTrackRecs.FCount;
  for (int32_t k = 0; k < firstTracked; ++k) range.Take(recs[k].Depthm);
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    TTrack& track = data.FTracks.FItems[t];
    const TTrackCorrection& old = track.Correction;
    const TTrackCorrection now = static_cast<size_t>(t) < corrections.size() ? corrections[static_cast<size_t>(t)] : old;
    if (old.Drifts() || now.Drifts()) {
      for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
        const double time = data.FTrackRecExtras[static_cast<size_t>(k)].Time;
        range.Take(recs[k].Depthm += now.At(time) - old.At(time));
      }
    } else {
      // The same change for every sounding: their times need not be read.
      const double change = now.Offset - old.Offset;
      for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) range.Take(recs[k].Depthm += change);
    }
    track.Correction = now;
  }
  data.SetDepthRange(range);
}

TWaterLevelReport SetWaterLevels(TScanTrackData& data, const TWaterLevelTable& table) {
  TWaterLevelReport report;
  TDepthRange range;
  size_t hint = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    TSoundingExtra& extra = data.FTrackRecExtras[static_cast<size_t>(k)];
    double& depth = data.FTrackRecs.FItems[k].Depthm;
    // A sounding the table does not reach keeps no correction of an earlier
    // table: the survey's depths are those of the last table alone.
    double level = 0;
    if (!std::isfinite(extra.Time)) {
      ++report.WithoutTime;
    } else if (!LevelFrom(table, extra.Time, hint, level)) {
      ++report.OutsideSpan;
    } else {
      ++report.Corrected;
    }
    depth += -level - extra.LevelCorrection;
    extra.LevelCorrection = -level;
    range.Take(depth);
  }
  data.SetDepthRange(range);
  return report;
}

}  // namespace

bool TWaterLevelTable::LevelAt(double time, double& level) const {
  size_t hint = 0;
  return LevelFrom(*this, time, hint, level);
}

TWaterLevelTable ReadWaterLevelTable(const std::string& filename) {
  TMyFileStream stream(filename, TMyFileStream::TMode::OpenRead);
  std::string text(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)), '\0');
  text.resize(stream.Read(text.data(), text.size()));
  return ParseWaterLevelTable(text, filename);
}

TWaterLevelTable ParseWaterLevelTable(std::string_view text, const std::string& name) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  TWaterLevelTable table;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = CuttenString(text.substr(start, end - start));
    ++lineNumber;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = SplitTableFields(line);
    double time = 0, level = 0;
    const bool isTime = ParseTime(fields[0], time);
    const bool isLevel = fields.size() >= 2 && ParseNumber(fields[1], level);
    if (table.Times.empty() && !(isTime && isLevel)) continue;  // a header
    if (!isTime) throw TableError(name, lineNumber, "'" + fields[0] + "' is not a time");
    if (!isLevel)
      throw TableError(name, lineNumber, "'" + (fields.size() >= 2 ? fields[1] : "") + "' is not a level in metres");
    if (!table.Times.empty() && !(time > table.Times.back()))
      throw TableError(name, lineNumber, "the time is not after the one of the line before");
    table.Times.push_back(time);
    table.Levels.push_back(level);
  }
  if (table.Times.empty()) throw EBaseError("Water level table \"" + name + "\" holds no times and levels");
  return table;
}

TWaterLevelReport ApplyWaterLevelTable(TScanTrackData& data, const TWaterLevelTable& table) {
  data.SyncSoundingExtras();
  if (data.FTrackRecs.FCount > 0) data.RecordDepthsChange({{0, data.FTrackRecs.FCount}}, "уровни воды", true);
  return SetWaterLevels(data, table);
}

void ResetWaterLevel(TScanTrackData& data) {
  data.SyncSoundingExtras();
  if (data.FTrackRecs.FCount > 0) data.RecordDepthsChange({{0, data.FTrackRecs.FCount}}, "сброс уровней воды", true);
  TDepthRange range;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    TSoundingExtra& extra = data.FTrackRecExtras[static_cast<size_t>(k)];
    range.Take(data.FTrackRecs.FItems[k].Depthm -= extra.LevelCorrection);
    extra.LevelCorrection = 0;
  }
  data.SetDepthRange(range);
}

namespace {

// The depth without its track's correction: as read, with the water-level
// table's correction kept.
double DepthWithoutTrackCorrection(const TScanTrackData& data, int32_t k) {
  const TTrack* tracks = data.FTracks.FItems;
  const TTrack* after = std::upper_bound(tracks, tracks + data.FTracks.FCount, k,
                                         [](int32_t index, const TTrack& t) { return index < t.begtrackrec; });
  const double depth = data.FTrackRecs.FItems[k].Depthm;
  if (after == tracks || k > after[-1].lasttrackrec) return depth;
  return depth - after[-1].Correction.At(data.FTrackRecExtras[static_cast<size_t>(k)].Time);
}

// The crossings with their depths as they are now: each moved by the
// corrections at its closest sounding that `before` leaves out, so that the
// track list shows the differences the user sees.
std::vector<TCrossing> CrossingsNow(const TScanTrackData& data, std::vector<TCrossing> crossings, const TDepthOf& before) {
  for (TCrossing& c : crossings) {
    c.DepthA = data.FTrackRecs.FItems[c.SoundingA].Depthm - before(c.SoundingA) + c.DepthA;
    c.DepthB = data.FTrackRecs.FItems[c.SoundingB].Depthm - before(c.SoundingB) + c.DepthB;
  }
  return crossings;
}

// The offsets and, with `levelCurve`, the water level found from the
// crossings (AdjustAtCrossings), for the tracks that the links join, on the
// depths the crossings were measured on.
std::vector<TGroupOffset> CrossingOffsets(const TScanTrackData& data, const TGroupOffsetsProblem& problem,
                                          const std::vector<TCrossing>& crossings, double threshold, bool levelCurve,
                                          TWaterLevelTable& level) {
  const int32_t tracks = data.FTracks.FCount;
  std::vector<TGroupOffset> groups(static_cast<size_t>(tracks));
  for (const int32_t g : problem.PointGroups)
    if (g >= 0) ++groups[static_cast<size_t>(g)].Points;
  for (TGroupOffset& group : groups) group.State = group.Points < CMinOffsetGroupPoints ? gosTooFewPoints : gosNoOverlap;
  LinkGroupOffsets(problem.Links, problem.ReferenceGroup, groups);

  std::vector<TAdjustmentTrack> adjusted(static_cast<size_t>(tracks));
  std::vector<std::pair<double, double>> spans;
  for (int32_t t = 0; t < tracks; ++t) {
    const TGroupOffset& group = groups[static_cast<size_t>(t)];
    adjusted[static_cast<size_t>(t)] = TAdjustmentTrack{group.State == gosEstimated || group.State == gosReference, group.Points};
    double first = 0, last = 0;
    if (levelCurve && TrackTimeSpan(data, t, first, last)) spans.emplace_back(first, last);
  }
  std::vector<TCrossingObservation> observations;
  for (const TCrossing& c : crossings)
    if (CrossingAgrees(c, threshold)) observations.push_back(TCrossingObservation{c.TrackA, c.TrackB, c.Difference(), c.TimeA, c.TimeB});
  // Without a crossing between tracks that take part nothing tells the
  // level: none is given, and the one the soundings have stays.
  const bool tied = std::any_of(observations.begin(), observations.end(), [&](const TCrossingObservation& o) {
    return adjusted[static_cast<size_t>(o.A)].TakesPart && adjusted[static_cast<size_t>(o.B)].TakesPart;
  });
  level.Times = tied ? LevelKnots(spans, CLevelKnotSpacing) : std::vector<double>();
  const TCrossingAdjustment found = AdjustAtCrossings(observations, adjusted, problem.ReferenceGroup, level.Times);
  level.Levels = found.Levels;

  // Offsets and level each have a constant of their own that no crossing
  // tells. The reference keeps its correction and, on average over its
  // soundings, its depths; without one the offsets' mean weighted by
  // soundings is 0 (AdjustAtCrossings) and so is the level's mean over the
  // soundings that take part.
  const int32_t reference = problem.ReferenceGroup;
  const double common = reference >= 0 ? -data.FTracks.FItems[reference].Correction.Offset : 0;
  double sum = 0;
  int64_t soundings = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount && !level.Times.empty(); ++k) {
    const int32_t g = problem.PointGroups[static_cast<size_t>(k)];
    if (g < 0 || !adjusted[static_cast<size_t>(g)].TakesPart || (reference >= 0 && g != reference)) continue;
    double at = 0;
    if (level.LevelAt(data.FTrackRecExtras[static_cast<size_t>(k)].Time, at)) sum += at;
    ++soundings;
  }
  const double mean = soundings > 0 ? sum / static_cast<double>(soundings) : 0;
  for (double& l : level.Levels) l -= mean;
  for (int32_t t = 0; t < tracks; ++t)
    if (adjusted[static_cast<size_t>(t)].TakesPart) groups[static_cast<size_t>(t)].Offset = found.Offsets[static_cast<size_t>(t)] + common;
  return groups;
}

}  // namespace

TOffsetEstimate EstimateTrackOffsets(TScanTrackData& data, const TOffsetEstimateOptions& options,
                                     const TPercentOutProc& outproc) {
  data.SyncSoundingExtras();
  const int32_t count = data.FTrackRecs.FCount, tracks = data.FTracks.FCount;
  MY_ASSERT(options.ReferenceTrack < tracks);
  const int32_t reference = options.ReferenceTrack < tracks ? options.ReferenceTrack : -1;

  // Judged on the depths without the corrections that the estimate
  // replaces, so that they, applied, leave out the same soundings and a
  // second estimate finds nothing.
  const TDepthOf before = options.LevelCurve ? TDepthOf([&](int32_t k) { return OriginalDepth(data, k); })
                                             : TDepthOf([&](int32_t k) { return DepthWithoutTrackCorrection(data, k); });
  const std::vector<TCrossing> crossings = FindCrossings(data, DefaultCrossingDistance(data), before);
  const std::vector<TTrackCrossings> byTrack = CrossingsByTrack(CrossingsNow(data, crossings, before), tracks);
  const double threshold = DisagreementThreshold(crossings, options.Disagreement);

  TGroupOffsetsProblem problem;
  problem.GroupsCount = tracks;
  problem.PointGroups.assign(static_cast<size_t>(count), -1);
  problem.ReferenceGroup = reference;
  for (int32_t t = 0; t < tracks; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    std::fill(problem.PointGroups.begin() + track.begtrackrec, problem.PointGroups.begin() + track.lasttrackrec + 1, t);
  }
  for (const TCrossing& c : crossings) {
    if (!CrossingAgrees(c, threshold)) continue;
    if (problem.Links.empty() || problem.Links.back() != std::pair{c.TrackA, c.TrackB}) problem.Links.emplace_back(c.TrackA, c.TrackB);
  }
  // The offsets depend on the bad stretches only through the soundings
  // they leave out, and most surveys have none: the offsets are worked out
  // beside the search for them, and again after it only when it finds some.
  TWaterLevelTable levelBeside;
  std::future<std::vector<TGroupOffset>> beside = std::async(std::launch::async, [&] {
    return CrossingOffsets(data, problem, crossings, threshold, options.LevelCurve, levelBeside);
  });
  TBadStretchResult bad = FindBadStretches(data, crossings, options.Disagreement, outproc, before);
  MY_ASSERT(bad.Stopped || bad.Threshold == threshold);
  if (bad.Stopped) {
    beside.wait();
    return TOffsetEstimate{true, {}, {}, {}};
  }

  TOffsetEstimate estimate;
  std::vector<TGroupOffset> groups;
  if (bad.Stretches.empty()) {
    groups = beside.get();
    estimate.Level = std::move(levelBeside);
  } else {
    beside.wait();
    for (const TBadStretch& s : bad.Stretches)
      std::fill(problem.PointGroups.begin() + s.First, problem.PointGroups.begin() + s.Last + 1, -1);
    groups = CrossingOffsets(data, problem, crossings, threshold, options.LevelCurve, estimate.Level);
  }
  estimate.BadStretches = std::move(bad.Stretches);
  for (int32_t t = 0; t < tracks; ++t) {
    const TGroupOffset& group = groups[static_cast<size_t>(t)];
    const TTrackCorrection& old = data.FTracks.FItems[t].Correction;
    TTrackOffset& track = estimate.Tracks.emplace_back();
    track.State = group.State;
    track.Soundings = group.Points;
    track.Crossings = byTrack[static_cast<size_t>(t)].Count;
    track.MedianCrossingDifference = byTrack[static_cast<size_t>(t)].MedianDifference;
    track.Correction = old;
    const bool estimated = group.State == gosEstimated || group.State == gosReference;
    if (estimated) {
      // Found on the depths without the track's correction: the whole
      // correction, in place of the one before.
      track.Correction = TTrackCorrection{-group.Offset, 0, CNaN};
      track.Offset = group.Offset + old.Offset;
    }
  }
  return estimate;
}

void ApplyCorrectionsAndLevel(TScanTrackData& data, const std::vector<TTrackCorrection>& corrections,
                              const TWaterLevelTable& level) {
  if (level.Times.empty()) {
    ApplyTrackCorrections(data, corrections);
    return;
  }
  data.SyncSoundingExtras();
  MY_ASSERT(corrections.size() == static_cast<size_t>(data.FTracks.FCount));
  if (data.FTrackRecs.FCount > 0) data.RecordDepthsChange({{0, data.FTrackRecs.FCount}}, "поправки треков и уровень воды", true);
  SetTrackCorrections(data, corrections);
  SetWaterLevels(data, level);
}

void ApplyOffsetEstimate(TScanTrackData& data, const TOffsetEstimate& estimate) {
  std::vector<TTrackCorrection> corrections;
  for (const TTrackOffset& track : estimate.Tracks) corrections.push_back(track.Correction);
  ApplyCorrectionsAndLevel(data, corrections, estimate.Level);
}

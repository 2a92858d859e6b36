// The survey's undo steps: each changing operation of the survey records one,
// holding only what it changed (a removal the soundings it took out with their
// places and the track list before, an append the counts before it, a change
// in place the old depths of the ranges it changes, a clearing the soundings
// themselves). Round trips are exact, field for field. The surface, the view,
// the options and the selection of the soundings still in the survey are no
// part of a step.
#include <algorithm>
#include <utility>

#include "Lotvane_u.h"

namespace {

// The memory items take: big blocks are reserved generously, and their pages
// cost nothing until written.
template <class T, class A>
int64_t VectorBytes(const std::vector<T, A>& items) {
  return static_cast<int64_t>(items.size()) * static_cast<int64_t>(sizeof(T));
}

int64_t TracksBytes(const std::vector<TTrack>& tracks) {
  int64_t bytes = VectorBytes(tracks);
  for (const TTrack& t : tracks) bytes += static_cast<int64_t>(t.Name.capacity() + t.FileName.capacity());
  return bytes;
}

// Exchanges the survey's track list with `tracks`, every track whole.
void SwapTrackList(TScanTrackData& data, std::vector<TTrack>& tracks) {
  // Everything that allocates comes first: a failure leaves both lists as
  // they were. The new list last, as nothing releases it on a failure.
  std::vector<TTrack> current;
  current.reserve(static_cast<size_t>(data.FTracks.FCount));
  TRiAnyStandardArray<TTrack> fresh;
  fresh.Initialize();
  fresh.InitAndSetCapacity(static_cast<int32_t>(tracks.size()));
  for (TTrack& track : tracks) {
    fresh.AddElement();
    fresh.FItems[fresh.FCount - 1] = std::move(track);
  }
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) current.push_back(std::move(data.FTracks.FItems[t]));
  TTracksArray_FineClearItemsAndFree(data.FTracks);
  data.FTracks = fresh;
  tracks = std::move(current);
}

// Puts `state` back and keeps the one it replaces in its place.
void SwapState(TScanTrackData& data, TSurveyState& state, const TSurveyState& current) {
  data.RestoreSurveyState(state);
  state = current;
}

class TRemovalStep : public THistoryStep {
public:
  TRemovalStep(TScanTrackData& data, TRemovedSoundings removed, std::vector<TTrack> tracks, const TSurveyState& state)
      : THistoryStep(SoundingsPhrase("удаление", static_cast<int64_t>(removed.Positions.size()))),
        FData(data),
        FKept{Description(), std::move(removed), std::move(tracks), state} {}

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) + VectorBytes(FKept.Removed.Positions) +
           VectorBytes(FKept.Removed.Records) + VectorBytes(FKept.Removed.Extras) + TracksBytes(FKept.TracksBefore);
  }
  void Undo() override {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    data.PutBackSoundings(FKept.Removed);
    SwapTrackList(data, FKept.TracksBefore);
    SwapState(data, FKept.StateBefore, current);
  }
  void Redo() override {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    data.TakeOutSoundings(FKept.Removed, true);
    SwapTrackList(data, FKept.TracksBefore);
    SwapState(data, FKept.StateBefore, current);
  }
  // While the removal is done: what it took out, the tracks and state before.
  const TScanTrackData::TKeptRemoval& Kept() const { return FKept; }

private:
  TScanTrackData& FData;
  // Records and extras only while the removal is done; the track list and
  // the state of the other side (before the removal while it is done).
  TScanTrackData::TKeptRemoval FKept;
};

class TAppendStep : public THistoryStep {
public:
  TAppendStep(TScanTrackData& data, std::string description, const TAppendMark& mark)
      : THistoryStep(std::move(description)), FData(data), FMark(mark), FState(mark.State) {}

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) + VectorBytes(FRecords) + VectorBytes(FExtras) + TracksBytes(FTracks) +
           static_cast<int64_t>(FMark.LastTrack.Name.capacity() + FMark.LastTrack.FileName.capacity() +
                                FLastTrack.Name.capacity() + FLastTrack.FileName.capacity());
  }
  void Undo() override {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    data.SyncSoundingExtras();
    const int32_t soundings = data.FTrackRecs.FCount, tracks = data.FTracks.FCount;
    MY_ASSERT(soundings >= FMark.Soundings && tracks >= FMark.Tracks);
    if (soundings < FMark.Soundings || tracks < FMark.Tracks) return;
    const TOriginalTrackRec* recs = data.FTrackRecs.FItems;
    FRecords.assign(recs + FMark.Soundings, recs + soundings);
    FExtras.assign(data.FTrackRecExtras.begin() + FMark.Soundings, data.FTrackRecExtras.end());
    FTracks.reserve(static_cast<size_t>(tracks - FMark.Tracks));
    TTrack lastBefore = FMark.LastTrack;
    for (int32_t t = FMark.Tracks; t < tracks; ++t) FTracks.push_back(std::move(data.FTracks.FItems[t]));
    data.FTracks.SetCount(FMark.Tracks);
    if (FMark.HasLastTrack) {
      FLastTrack = std::move(data.FTracks.FItems[FMark.Tracks - 1]);
      data.FTracks.FItems[FMark.Tracks - 1] = std::move(lastBefore);
    }
    data.FTrackRecs.SetCount(FMark.Soundings);
    data.FTrackRecExtras.resize(static_cast<size_t>(FMark.Soundings));
    SwapState(data, FState, current);
  }
  void Redo() override {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    data.SyncSoundingExtras();
    MY_ASSERT(data.FTrackRecs.FCount == FMark.Soundings && data.FTracks.FCount == FMark.Tracks);
    if (data.FTrackRecs.FCount != FMark.Soundings || data.FTracks.FCount != FMark.Tracks) return;
    const int32_t soundings = FMark.Soundings + static_cast<int32_t>(FRecords.size());
    data.FTrackRecExtras.reserve(static_cast<size_t>(soundings));
    data.FTrackRecs.SetCount(soundings);
    std::copy(FRecords.begin(), FRecords.end(), data.FTrackRecs.FItems + FMark.Soundings);
    data.FTrackRecExtras.insert(data.FTrackRecExtras.end(), FExtras.begin(), FExtras.end());
    if (FMark.HasLastTrack) data.FTracks.FItems[FMark.Tracks - 1] = std::move(FLastTrack);
    for (TTrack& track : FTracks) {
      data.FTracks.AddElement();
      data.FTracks.FItems[data.FTracks.FCount - 1] = std::move(track);
    }
    TBulkVector<TOriginalTrackRec>().swap(FRecords);
    TBulkVector<TSoundingExtra>().swap(FExtras);
    std::vector<TTrack>().swap(FTracks);
    FLastTrack = TTrack{};
    SwapState(data, FState, current);
  }

private:
  TScanTrackData& FData;
  const TAppendMark FMark;
  // What was appended, held while the append is undone.
  TBulkVector<TOriginalTrackRec> FRecords;
  TBulkVector<TSoundingExtra> FExtras;
  std::vector<TTrack> FTracks;
  TTrack FLastTrack;  // the last earlier track as the append left it
  TSurveyState FState;
};

// Depths changed in place (track corrections, water levels): only the depths
// (and, where they change too, the level corrections) of the ranges are kept,
// with the track list, so that correcting a whole survey costs a fraction of
// a copy of its soundings.
class TDepthsChangeStep : public THistoryStep {
public:
  TDepthsChangeStep(TScanTrackData& data, std::string description, std::vector<TSoundingRange> ranges, bool levels)
      : THistoryStep(std::move(description)), FData(data), FRanges(std::move(ranges)), FState(data.SurveyState()) {
    size_t count = 0;
    for (const TSoundingRange& r : FRanges) count += static_cast<size_t>(r.Count);
    FDepths.resize(count);
    if (levels) FLevels.resize(count);
    size_t held = 0;
    for (const TSoundingRange& r : FRanges)
      for (int32_t k = r.First; k < r.First + r.Count; ++k, ++held) FDepths[held] = data.FTrackRecs.FItems[k].Depthm;
    held = 0;
    if (levels)
      for (const TSoundingRange& r : FRanges)
        for (int32_t k = r.First; k < r.First + r.Count; ++k, ++held)
          FLevels[held] = data.FTrackRecExtras[static_cast<size_t>(k)].LevelCorrection;
    FTracks.assign(data.FTracks.FItems, data.FTracks.FItems + data.FTracks.FCount);
  }

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) + VectorBytes(FRanges) + VectorBytes(FDepths) + VectorBytes(FLevels) +
           TracksBytes(FTracks);
  }
  void Undo() override { Swap(); }
  void Redo() override { Swap(); }

private:
  void Swap() {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    data.SyncSoundingExtras();
    const bool inside = FRanges.empty() || FRanges.back().First + FRanges.back().Count <= data.FTrackRecs.FCount;
    MY_ASSERT(inside);
    if (!inside) return;
    size_t held = 0;
    for (const TSoundingRange& r : FRanges)
      for (int32_t k = r.First; k < r.First + r.Count; ++k, ++held) std::swap(data.FTrackRecs.FItems[k].Depthm, FDepths[held]);
    held = 0;
    if (!FLevels.empty())
      for (const TSoundingRange& r : FRanges)
        for (int32_t k = r.First; k < r.First + r.Count; ++k, ++held)
          std::swap(data.FTrackRecExtras[static_cast<size_t>(k)].LevelCorrection, FLevels[held]);
    SwapTrackList(data, FTracks);
    SwapState(data, FState, current);
  }

  TScanTrackData& FData;
  const std::vector<TSoundingRange> FRanges;
  // The depths (and level corrections) of the ranges and the track list of
  // the other side.
  TBulkVector<TDepthValM> FDepths;
  TBulkVector<double> FLevels;
  std::vector<TTrack> FTracks;
  TSurveyState FState;
};

// A survey cleared: the step holds the soundings, their extras and the
// tracks themselves (their memory is handed over, not copied) while the
// clearing is done, and gives them back when it is undone.
class TClearStep : public THistoryStep {
public:
  explicit TClearStep(TScanTrackData& data)
      : THistoryStep(SoundingsPhrase("очистка", data.FTrackRecs.FCount)), FData(data), FState(data.SurveyState()) {
    FRecords.Initialize();
    TakeFrom(data);
  }
  ~TClearStep() override { FRecords.Finalize(); }

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) +
           static_cast<int64_t>(FRecords.FCount) * static_cast<int64_t>(sizeof(TOriginalTrackRec)) +
           VectorBytes(FExtras) + TracksBytes(FTracks);
  }
  void Undo() override {
    TScanTrackData& data = FData;
    MY_ASSERT(data.FTrackRecs.FCount == 0 && data.FTracks.FCount == 0);
    if (data.FTrackRecs.FCount != 0 || data.FTracks.FCount != 0) return;
    const TSurveyState current = data.SurveyState();
    data.FTrackRecs.Finalize();
    data.FTrackRecs = FRecords;
    FRecords.Initialize();
    data.FTrackRecExtras.swap(FExtras);
    FExtras.clear();
    SwapTrackList(data, FTracks);
    SwapState(data, FState, current);
  }
  void Redo() override {
    TScanTrackData& data = FData;
    const TSurveyState current = data.SurveyState();
    TakeFrom(data);
    FState = current;
    data.EmptySurvey();
    data.ForgetSurface();
  }

private:
  TScanTrackData& FData;
  void TakeFrom(TScanTrackData& data) {
    data.SyncSoundingExtras();
    FRecords = data.FTrackRecs;
    data.FTrackRecs.Initialize();
    FExtras.swap(data.FTrackRecExtras);
    data.FTrackRecExtras.clear();
    std::vector<TTrack> none;
    SwapTrackList(data, none);
    FTracks = std::move(none);
  }

  // Shares the survey's buffer while the clearing is done; empty otherwise.
  TRiAnyStandardArray<TOriginalTrackRec> FRecords;
  std::vector<TSoundingExtra> FExtras;
  std::vector<TTrack> FTracks;
  TSurveyState FState;  // of the other side
};

}  // namespace

// ---------------------------------------------------------------------------

void TScanTrackData::RecordRemoval(TRemovedSoundings removed, std::vector<TTrack> tracksbefore,
                                   const TSurveyState& before) {
  FHistory->Record(std::make_unique<TRemovalStep>(*this, std::move(removed), std::move(tracksbefore), before));
}

void TScanTrackData::ForEachUndoableRemoval(const std::function<void(const TKeptRemoval&)>& visit) const {
  for (int32_t k = 0; k < FHistory->UndoCount(); ++k) {
    const auto* removal = dynamic_cast<const TRemovalStep*>(&FHistory->DoneStep(k));
    if (removal == nullptr) return;
    visit(removal->Kept());
  }
}

void TScanTrackData::AdoptRemoval(TKeptRemoval removal) {
  RecordRemoval(std::move(removal.Removed), std::move(removal.TracksBefore), removal.StateBefore);
}

void TScanTrackData::RecordClear() {
  const int64_t bytes = static_cast<int64_t>(FTrackRecs.FCount) *
                        static_cast<int64_t>(sizeof(TOriginalTrackRec) + sizeof(TSoundingExtra));
  if (FTrackRecs.FCount == 0 && FTracks.FCount == 0) return;
  if (!FHistory->Keeps(bytes)) {
    FHistory->ChangeNotRecorded();
    return;
  }
  FHistory->Record(std::make_unique<TClearStep>(*this));
}

void TScanTrackData::RecordDepthsChange(const std::vector<TSoundingRange>& ranges, const std::string& description,
                                        bool levels) {
  SyncSoundingExtras();
  // In order and without overlaps, so that every sounding is kept once.
  std::vector<TSoundingRange> sorted;
  for (const TSoundingRange& r : ranges) {
    const bool inside = r.First >= 0 && r.Count >= 0 && r.Count <= FTrackRecs.FCount - r.First;
    MY_ASSERT(inside);
    if (inside && r.Count > 0) sorted.push_back(r);
  }
  std::sort(sorted.begin(), sorted.end(), [](const TSoundingRange& a, const TSoundingRange& b) { return a.First < b.First; });
  std::vector<TSoundingRange> valid;
  for (const TSoundingRange& r : sorted) {
    if (!valid.empty() && r.First <= valid.back().First + valid.back().Count)
      valid.back().Count = std::max(valid.back().Count, r.First + r.Count - valid.back().First);
    else
      valid.push_back(r);
  }
  int64_t soundings = 0;
  for (const TSoundingRange& r : valid) soundings += r.Count;
  const int64_t bytes = soundings * static_cast<int64_t>(sizeof(TDepthValM) + (levels ? sizeof(double) : 0));
  if (!FHistory->Keeps(bytes)) {
    FHistory->ChangeNotRecorded();
    return;
  }
  FHistory->Record(std::make_unique<TDepthsChangeStep>(*this, description, std::move(valid), levels));
}

TAppendMark TScanTrackData::BeginAppend() {
  ++FAppendDepth;
  TAppendMark mark;
  mark.Soundings = FTrackRecs.FCount;
  mark.Tracks = FTracks.FCount;
  mark.HasLastTrack = mark.Tracks > 0;
  if (mark.HasLastTrack) mark.LastTrack = FTracks.FItems[mark.Tracks - 1];
  mark.State = SurveyState();
  return mark;
}

void TScanTrackData::EndAppend(const TAppendMark& mark, const std::string& noun) {
  if (--FAppendDepth > 0) return;
  const int32_t appended = FTrackRecs.FCount - mark.Soundings;
  // Appending soundings is the only way an append changes an earlier track.
  if (appended == 0 && FTracks.FCount == mark.Tracks) return;
  if (!FHistory->Recording()) {
    FHistory->ChangeNotRecorded();
    return;
  }
  SyncSoundingExtras();
  FHistory->Record(std::make_unique<TAppendStep>(*this, SoundingsPhrase(noun, appended), mark));
}

// ---------------------------------------------------------------------------

TRecordedAppend::TRecordedAppend(TScanTrackData& data, std::string noun)
    : FData(data), FNoun(std::move(noun)), FMark(data.BeginAppend()) {}

TRecordedAppend::~TRecordedAppend() {
  try {
    FData.EndAppend(FMark, FNoun);
  } catch (...) {
    // Without its step the append cannot be undone, nor can what came before.
    FData.FHistory->Clear();
  }
}

std::string SoundingsPhrase(const std::string& noun, int64_t count) {
  const bool singular = count % 10 == 1 && count % 100 != 11;
  return noun + " " + GroupedCount(count) + (singular ? " точки" : " точек");
}

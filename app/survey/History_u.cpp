#include "History_u.h"

#include <algorithm>
#include <utility>

// One change of the survey, undone and redone in turn.
class THistoryStep {
public:
  explicit THistoryStep(std::string description) : FDescription(std::move(description)) {}
  virtual ~THistoryStep() = default;
  THistoryStep(const THistoryStep&) = delete;
  THistoryStep& operator=(const THistoryStep&) = delete;

  const std::string& Description() const { return FDescription; }
  virtual int64_t Bytes() const = 0;
  virtual void Undo(TScanTrackData& data) = 0;
  virtual void Redo(TScanTrackData& data) = 0;

private:
  std::string FDescription;
};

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
  TRemovalStep(TRemovedSoundings removed, std::vector<TTrack> tracks, const TSurveyState& state)
      : THistoryStep(SoundingsPhrase("удаление", static_cast<int64_t>(removed.Positions.size()))),
        FRemoved(std::move(removed)),
        FTracks(std::move(tracks)),
        FState(state) {}

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) + VectorBytes(FRemoved.Positions) + VectorBytes(FRemoved.Records) +
           VectorBytes(FRemoved.Extras) + TracksBytes(FTracks);
  }
  void Undo(TScanTrackData& data) override {
    const TSurveyState current = data.SurveyState();
    data.PutBackSoundings(FRemoved);
    SwapTrackList(data, FTracks);
    SwapState(data, FState, current);
  }
  void Redo(TScanTrackData& data) override {
    const TSurveyState current = data.SurveyState();
    data.TakeOutSoundings(FRemoved, true);
    SwapTrackList(data, FTracks);
    SwapState(data, FState, current);
  }

private:
  // Records and extras only while the removal is done.
  TRemovedSoundings FRemoved;
  // The track list of the other side: before the removal while it is done.
  std::vector<TTrack> FTracks;
  TSurveyState FState;
};

class TAppendStep : public THistoryStep {
public:
  TAppendStep(std::string description, const TAppendMark& mark)
      : THistoryStep(std::move(description)), FMark(mark), FState(mark.State) {}

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) + VectorBytes(FRecords) + VectorBytes(FExtras) + TracksBytes(FTracks) +
           static_cast<int64_t>(FMark.LastTrack.Name.capacity() + FMark.LastTrack.FileName.capacity() +
                                FLastTrack.Name.capacity() + FLastTrack.FileName.capacity());
  }
  void Undo(TScanTrackData& data) override {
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
  void Redo(TScanTrackData& data) override {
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
  TDepthsChangeStep(std::string description, std::vector<TSoundingRange> ranges, bool levels, const TScanTrackData& data)
      : THistoryStep(std::move(description)), FRanges(std::move(ranges)), FState(data.SurveyState()) {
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
  void Undo(TScanTrackData& data) override { Swap(data); }
  void Redo(TScanTrackData& data) override { Swap(data); }

private:
  void Swap(TScanTrackData& data) {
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
      : THistoryStep(SoundingsPhrase("очистка", data.FTrackRecs.FCount)), FState(data.SurveyState()) {
    FRecords.Initialize();
    TakeFrom(data);
  }
  ~TClearStep() override { FRecords.Finalize(); }

  int64_t Bytes() const override {
    return static_cast<int64_t>(sizeof *this) +
           static_cast<int64_t>(FRecords.FCount) * static_cast<int64_t>(sizeof(TOriginalTrackRec)) +
           VectorBytes(FExtras) + TracksBytes(FTracks);
  }
  void Undo(TScanTrackData& data) override {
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
  void Redo(TScanTrackData& data) override {
    const TSurveyState current = data.SurveyState();
    TakeFrom(data);
    FState = current;
    data.EmptySurvey();
  }

private:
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

TSurveyHistory::TSurveyHistory(TScanTrackData& data) : FData(data) {}

TSurveyHistory::~TSurveyHistory() = default;

std::string TSurveyHistory::UndoDescription() const { return CanUndo() ? FSteps[FDone - 1]->Description() : ""; }

std::string TSurveyHistory::RedoDescription() const { return CanRedo() ? FSteps[FDone]->Description() : ""; }

void TSurveyHistory::Undo() {
  if (!CanUndo()) return;
  try {
    FSteps[FDone - 1]->Undo(FData);
  } catch (...) {
    Clear();
    throw;
  }
  --FDone;
  Trim();
}

void TSurveyHistory::Redo() {
  if (!CanRedo()) return;
  try {
    FSteps[FDone]->Redo(FData);
  } catch (...) {
    Clear();
    throw;
  }
  ++FDone;
  Trim();
}

int64_t TSurveyHistory::Bytes() const {
  int64_t bytes = 0;
  for (const auto& step : FSteps) bytes += step->Bytes();
  return bytes;
}

void TSurveyHistory::SetLimits(int32_t maxsteps, int64_t maxbytes) {
  FMaxSteps = std::max(maxsteps, 0);
  FMaxBytes = std::max<int64_t>(maxbytes, 0);
  if (!Recording()) Clear();
  Trim();
}

void TSurveyHistory::Clear() {
  FSteps.clear();
  FDone = 0;
}

void TSurveyHistory::Record(std::unique_ptr<THistoryStep> step) {
  if (!Keeps(step->Bytes())) {
    Clear();
    return;
  }
  // A new change: the undone steps no longer apply.
  FSteps.resize(FDone);
  FSteps.push_back(std::move(step));
  FDone = FSteps.size();
  Trim();
}

void TSurveyHistory::Trim() {
  const auto over = [this] { return FSteps.size() > static_cast<size_t>(FMaxSteps) || Bytes() > FMaxBytes; };
  while (FDone > 0 && over()) {
    FSteps.erase(FSteps.begin());
    --FDone;
  }
  while (FSteps.size() > 1 && over()) FSteps.pop_back();
}

void TSurveyHistory::RecordRemoval(TRemovedSoundings removed, std::vector<TTrack> tracksbefore,
                                   const TSurveyState& before) {
  Record(std::make_unique<TRemovalStep>(std::move(removed), std::move(tracksbefore), before));
}

void TSurveyHistory::RecordClear() {
  const int64_t bytes = static_cast<int64_t>(FData.FTrackRecs.FCount) *
                        static_cast<int64_t>(sizeof(TOriginalTrackRec) + sizeof(TSoundingExtra));
  if (FData.FTrackRecs.FCount == 0 && FData.FTracks.FCount == 0) return;
  if (!Keeps(bytes)) {
    ChangeNotRecorded();
    return;
  }
  Record(std::make_unique<TClearStep>(FData));
}

void TSurveyHistory::RecordDepthsChange(const std::vector<TSoundingRange>& ranges, const std::string& description,
                                        bool levels) {
  FData.SyncSoundingExtras();
  // In order and without overlaps, so that every sounding is kept once.
  std::vector<TSoundingRange> sorted;
  for (const TSoundingRange& r : ranges) {
    const bool inside = r.First >= 0 && r.Count >= 0 && r.Count <= FData.FTrackRecs.FCount - r.First;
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
  if (!Keeps(bytes)) {
    ChangeNotRecorded();
    return;
  }
  Record(std::make_unique<TDepthsChangeStep>(description, std::move(valid), levels, FData));
}

TAppendMark TSurveyHistory::BeginAppend() {
  ++FAppendDepth;
  TAppendMark mark;
  mark.Soundings = FData.FTrackRecs.FCount;
  mark.Tracks = FData.FTracks.FCount;
  mark.HasLastTrack = mark.Tracks > 0;
  if (mark.HasLastTrack) mark.LastTrack = FData.FTracks.FItems[mark.Tracks - 1];
  mark.State = FData.SurveyState();
  return mark;
}

void TSurveyHistory::EndAppend(const TAppendMark& mark, const std::string& noun) {
  if (--FAppendDepth > 0) return;
  const int32_t appended = FData.FTrackRecs.FCount - mark.Soundings;
  // Appending soundings is the only way an append changes an earlier track.
  if (appended == 0 && FData.FTracks.FCount == mark.Tracks) return;
  if (!Recording()) {
    ChangeNotRecorded();
    return;
  }
  FData.SyncSoundingExtras();
  Record(std::make_unique<TAppendStep>(SoundingsPhrase(noun, appended), mark));
}

// ---------------------------------------------------------------------------

TRecordedAppend::TRecordedAppend(TScanTrackData& data, std::string noun)
    : FHistory(*data.FHistory), FNoun(std::move(noun)), FMark(FHistory.BeginAppend()) {}

TRecordedAppend::~TRecordedAppend() {
  try {
    FHistory.EndAppend(FMark, FNoun);
  } catch (...) {
    // Without its step the append cannot be undone, nor can what came before.
    FHistory.Clear();
  }
}

std::string SoundingsPhrase(const std::string& noun, int64_t count) {
  const bool singular = count % 10 == 1 && count % 100 != 11;
  return noun + " " + GroupedCount(count) + (singular ? " точки" : " точек");
}

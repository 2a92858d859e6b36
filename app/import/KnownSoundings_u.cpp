#include "KnownSoundings_u.h"

#include <cmath>

#include "GeneralHelpers_u.h"
#include "Lotvane_u.h"

namespace {

// A sounding as its file gave it, in whole units of the comparison.
struct TSoundingKey {
  int64_t Longitude, Latitude, Depth;
};

uint64_t Mix(uint64_t state, uint64_t value) {
  // splitmix64's finaliser over the state and the value.
  uint64_t z = state ^ (value + 0x9E3779B97F4A7C15ull + (state << 6) + (state >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t Mix(uint64_t state, const TSoundingKey& key) {
  return Mix(Mix(Mix(state, static_cast<uint64_t>(key.Longitude)), static_cast<uint64_t>(key.Latitude)),
             static_cast<uint64_t>(key.Depth));
}

// Fingerprints of the two kinds never meet: each starts from its own state.
constexpr uint64_t CTimedPrint = 1, CRunPrint = 2;

// A depth in centimetres as the saved .csv writes it (two decimals by
// WriteFixed), so that a depth read back from it meets the one it was saved
// from, an exact tie such as 4.125 included.
int64_t Centimetres(double depth) {
  if (!(std::fabs(depth) < 1e12)) return std::llround(depth);
  char text[CMaxFixedLength];
  const char* const end = WriteFixed(text, depth, 2);
  int64_t value = 0;
  for (const char* c = text; c < end; ++c)
    if (*c >= '0' && *c <= '9') value = value * 10 + (*c - '0');
  return text[0] == '-' ? -value : value;
}

// Whether a track's depths differ from those its file gave.
bool Corrected(const TScanTrackData& data, const TTrack& track) {
  if (track.Correction.Offset != 0 || track.Correction.Drift != 0) return true;
  for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k)
    if (data.FTrackRecExtras[static_cast<size_t>(k)].LevelCorrection != 0) return true;
  return false;
}

// The keys and times of one track's soundings, with their depths as their
// file gave them, or as the survey holds them (as its saved .csv has them).
class TTrackKeys {
public:
  TTrackKeys(const TScanTrackData& data, const TTrack& track, bool asheld) {
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) {
      const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
      const TSoundingExtra& extra = data.FTrackRecExtras[static_cast<size_t>(k)];
      const double depth = asheld ? r.Depthm : r.Depthm - extra.LevelCorrection - track.Correction.At(extra.Time);
      FKeys.push_back({std::llround(r.Longitudegrx * 1e7), std::llround(r.Latitudegry * 1e7), Centimetres(depth)});
      FTimes.push_back(extra.Time);
    }
  }

  size_t Size() const { return FKeys.size(); }
  // 0 for a sounding without a time.
  uint64_t TimedPrint(size_t k) const {
    return std::isfinite(FTimes[k]) ? Mix(Mix(CTimedPrint, FKeys[k]), static_cast<uint64_t>(std::llround(FTimes[k] * 1000))) : 0;
  }
  // The run that starts at k; 0 where fewer than CRun soundings are left.
  uint64_t RunPrint(size_t k) const {
    if (k + TKnownSoundings::CRun > FKeys.size()) return 0;
    uint64_t print = CRunPrint;
    for (size_t i = k; i < k + TKnownSoundings::CRun; ++i) print = Mix(print, FKeys[i]);
    return print;
  }

private:
  std::vector<TSoundingKey> FKeys;
  std::vector<double> FTimes;
};

}  // namespace

void TFingerprintSet::Insert(uint64_t print) {
  if (print == 0) return;
  if (2 * (FCount + 1) > FSlots.size()) Grow();
  size_t slot = Slot(print);
  while (FSlots[slot] != 0) {
    if (FSlots[slot] == print) return;
    slot = (slot + 1) & (FSlots.size() - 1);
  }
  FSlots[slot] = print;
  ++FCount;
}

bool TFingerprintSet::Contains(uint64_t print) const {
  if (print == 0 || FSlots.empty()) return false;
  for (size_t slot = Slot(print); FSlots[slot] != 0; slot = (slot + 1) & (FSlots.size() - 1))
    if (FSlots[slot] == print) return true;
  return false;
}

void TFingerprintSet::Grow() {
  std::vector<uint64_t> old(FSlots.empty() ? 16 : 2 * FSlots.size(), 0);
  old.swap(FSlots);
  FCount = 0;
  for (const uint64_t print : old)
    if (print != 0) Insert(print);
}

void TKnownSoundings::TakeInTracks(const TScanTrackData& data, int32_t endtrack) {
  for (; FTracksTaken < endtrack; ++FTracksTaken) {
    const TTrack& track = data.FTracks.FItems[FTracksTaken];
    const TTrackKeys keys(data, track, false);
    for (size_t k = 0; k < keys.Size(); ++k) {
      FPrints.Insert(keys.TimedPrint(k));
      FPrints.Insert(keys.RunPrint(k));
    }
    if (!Corrected(data, track)) continue;
    const TTrackKeys held(data, track, true);
    for (size_t k = 0; k < held.Size(); ++k) FPrints.Insert(held.RunPrint(k));
  }
}

TKnownRemoved TKnownSoundings::RemoveKnown(TScanTrackData& data, int32_t firsttrack) const {
  TKnownRemoved removed;
  auto& tracks = data.FTracks;
  const int32_t trackCount = tracks.FCount;
  if (firsttrack >= trackCount) return removed;
  int32_t write = tracks.FItems[firsttrack].begtrackrec;
  int32_t trackWrite = firsttrack;
  std::vector<char> known;
  for (int32_t t = firsttrack; t < trackCount; ++t) {
    const TTrackKeys keys(data, tracks.FItems[t], false);
    known.assign(keys.Size(), 0);
    for (size_t k = 0; k < keys.Size(); ++k) {
      if (FPrints.Contains(keys.TimedPrint(k))) known[k] = 1;
      if (FPrints.Contains(keys.RunPrint(k)))
        for (size_t i = k; i < k + CRun; ++i) known[i] = 1;
    }
    const int32_t begin = write;
    const int32_t first = tracks.FItems[t].begtrackrec;
    for (size_t k = 0; k < keys.Size(); ++k) {
      if (known[k]) continue;
      const int32_t from = first + static_cast<int32_t>(k);
      data.FTrackRecs.FItems[write] = data.FTrackRecs.FItems[from];
      data.FTrackRecExtras[static_cast<size_t>(write)] = data.FTrackRecExtras[static_cast<size_t>(from)];
      ++write;
    }
    removed.Soundings += static_cast<int64_t>(keys.Size()) - (write - begin);
    if (write == begin) continue;
    if (trackWrite != t) tracks.FItems[trackWrite] = std::move(tracks.FItems[t]);
    tracks.FItems[trackWrite].begtrackrec = begin;
    tracks.FItems[trackWrite].lasttrackrec = write - 1;
    ++trackWrite;
  }
  removed.Tracks = trackCount - trackWrite;
  // The dropped tracks' slots are cleared, as a roll-back leaves them.
  for (int32_t t = trackWrite; t < trackCount; ++t) tracks.FItems[t] = TTrack{};
  tracks.SetCount(trackWrite);
  data.FTrackRecs.SetCount(write);
  data.FTrackRecExtras.resize(static_cast<size_t>(write));
  return removed;
}

#include "KnownSoundings_u.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "GeneralHelpers_u.h"
#include "Lotvane_u.h"

namespace {

// A sounding in whole units of the comparison.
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

// The prints of a track's soundings, with their depths as their file gave
// them or as the survey holds them (as its saved .csv has them): in `timed`
// each sounding's (0 without a time), in `runs` each run of CRun soundings
// at its first (0 where fewer are left).
void TrackPrints(const TScanTrackData& data, const TTrack& track, bool asheld, std::vector<uint64_t>& timed,
                 std::vector<uint64_t>& runs) {
  constexpr size_t runLength = TKnownSoundings::CRun;
  const size_t count = static_cast<size_t>(std::max(track.lasttrackrec + 1 - track.begtrackrec, 0));
  timed.assign(count, 0);
  runs.assign(count, 0);
  TSoundingKey last[runLength];
  for (size_t k = 0; k < count; ++k) {
    const int32_t rec = track.begtrackrec + static_cast<int32_t>(k);
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[rec];
    const TSoundingExtra& extra = data.FTrackRecExtras[static_cast<size_t>(rec)];
    const double depth = asheld ? r.Depthm : r.Depthm - extra.LevelCorrection - track.Correction.At(extra.Time);
    TSoundingKey& key = last[k % runLength];
    key = {std::llround(r.Longitudegrx * 1e7), std::llround(r.Latitudegry * 1e7), Centimetres(depth)};
    if (std::isfinite(extra.Time)) timed[k] = Mix(Mix(CTimedPrint, key), static_cast<uint64_t>(std::llround(extra.Time * 1000)));
    if (k + 1 < runLength) continue;
    uint64_t print = CRunPrint;
    for (size_t i = k + 1 - runLength; i <= k; ++i) print = Mix(print, last[i % runLength]);
    runs[k + 1 - runLength] = print;
  }
}

}  // namespace

void TFingerprintSet::Insert(uint64_t print) {
  if (print == 0) return;
  if (2 * (FCount + 1) > FSlots.size()) Rehash(FSlots.empty() ? 16 : 2 * FSlots.size());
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

// A set of millions of prints lies far beyond the processor's caches: the
// slot of the print a few places ahead is fetched while this one is probed.
constexpr size_t CFetchAhead = 16;

void TFingerprintSet::InsertAll(std::span<const uint64_t> prints) {
  Reserve(FCount + prints.size());
  for (size_t i = 0; i < prints.size(); ++i) {
    if (i + CFetchAhead < prints.size()) __builtin_prefetch(&FSlots[Slot(prints[i + CFetchAhead])], 1);
    Insert(prints[i]);
  }
}

void TFingerprintSet::FindAll(std::span<const uint64_t> prints, std::vector<char>& found) const {
  found.assign(prints.size(), 0);
  if (FSlots.empty()) return;
  for (size_t i = 0; i < prints.size(); ++i) {
    if (i + CFetchAhead < prints.size()) __builtin_prefetch(&FSlots[Slot(prints[i + CFetchAhead])]);
    found[i] = Contains(prints[i]);
  }
}

void TFingerprintSet::Reserve(size_t count) {
  if (2 * count > FSlots.size()) Rehash(std::bit_ceil(2 * count));
}

void TFingerprintSet::Rehash(size_t slots) {
  std::vector<uint64_t> old(slots, 0);
  old.swap(FSlots);
  FCount = 0;
  for (const uint64_t print : old)
    if (print != 0) Insert(print);
}

void TKnownSoundings::TakeInTracks(const TScanTrackData& data, int32_t endtrack) {
  std::vector<uint64_t> timed, runs;
  for (; FTracksTaken < endtrack; ++FTracksTaken) {
    const TTrack& track = data.FTracks.FItems[FTracksTaken];
    TrackPrints(data, track, false, timed, runs);
    FPrints.InsertAll(timed);
    FPrints.InsertAll(runs);
    if (!Corrected(data, track)) continue;
    TrackPrints(data, track, true, timed, runs);
    FPrints.InsertAll(runs);
  }
}

TKnownRemoved TKnownSoundings::RemoveKnown(TScanTrackData& data, int32_t firsttrack) const {
  TKnownRemoved removed;
  auto& tracks = data.FTracks;
  const int32_t trackCount = tracks.FCount;
  if (firsttrack >= trackCount) return removed;
  int32_t write = tracks.FItems[firsttrack].begtrackrec;
  int32_t trackWrite = firsttrack;
  std::vector<uint64_t> timed, runs;
  std::vector<char> known, runKnown;
  for (int32_t t = firsttrack; t < trackCount; ++t) {
    const int32_t first = tracks.FItems[t].begtrackrec;
    TrackPrints(data, tracks.FItems[t], false, timed, runs);
    FPrints.FindAll(timed, known);
    // A run is looked up only where it would add a sounding to those its times found.
    const size_t count = known.size();
    for (size_t k = 0; k + CRun <= count; ++k)
      if (std::find(known.begin() + k, known.begin() + k + CRun, 0) == known.begin() + k + CRun) runs[k] = 0;
    FPrints.FindAll(runs, runKnown);
    for (size_t k = 0; k < count; ++k)
      if (runKnown[k]) std::fill(known.begin() + k, known.begin() + k + CRun, 1);
    const int32_t begin = write;
    for (size_t k = 0; k < count; ++k) {
      if (known[k]) continue;
      const int32_t from = first + static_cast<int32_t>(k);
      data.FTrackRecs.FItems[write] = data.FTrackRecs.FItems[from];
      data.FTrackRecExtras[static_cast<size_t>(write)] = data.FTrackRecExtras[static_cast<size_t>(from)];
      ++write;
    }
    removed.Soundings += static_cast<int64_t>(count) - (write - begin);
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

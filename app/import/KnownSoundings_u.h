// Soundings an import finds already in the survey, so that a log read twice
// (a day's file inside the next day's, the program's own saved soundings read
// back as a log) does not give every sounding twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TScanTrackData;

// A set of 64-bit fingerprints, open addressed: a few bytes a sounding
// where a node-based set would take dozens.
class TFingerprintSet {
public:
  // A print of 0 is none: it is never held. `found` gets one flag a print.
  void InsertAll(std::span<const uint64_t> prints);
  void FindAll(std::span<const uint64_t> prints, std::vector<char>& found) const;

private:
  void Insert(uint64_t print);
  bool Contains(uint64_t print) const;
  // Room for `count` prints without growing.
  void Reserve(size_t count);
  size_t Slot(uint64_t print) const { return static_cast<size_t>(print) & (FSlots.size() - 1); }
  void Rehash(size_t slots);

  std::vector<uint64_t> FSlots;  // 0: empty; a size of a power of two
  size_t FCount = 0;
};

// What RemoveKnown took out of the survey.
struct TKnownRemoved {
  int64_t Soundings = 0;
  int32_t Tracks = 0;  // emptied, and so dropped
};

// The soundings of the survey's tracks taken in so far, each by its time,
// position and depth and by the run of CRun soundings it starts in its track.
// Positions are compared at 1e-7 degrees, depths at a centimetre (a log and
// the program's saved .csv of it agree to that), times at a millisecond;
// depths as their file gave them, before water-level and track corrections,
// and for runs also as corrected (as the saved .csv has them).
class TKnownSoundings {
public:
  static constexpr int32_t CRun = 3;

  // Takes in the tracks from the first not yet taken in to `endtrack`.
  void TakeInTracks(const TScanTrackData& data, int32_t endtrack);
  // Removes from the tracks from `firsttrack` to the end of the survey (the
  // last ones appended) each sounding whose time, position and depth are
  // known, and each that lies in a run of CRun soundings whose positions and
  // depths are a known run, whatever their times; a track left empty goes.
  TKnownRemoved RemoveKnown(TScanTrackData& data, int32_t firsttrack) const;

private:
  TFingerprintSet FPrints;
  int32_t FTracksTaken = 0;
};

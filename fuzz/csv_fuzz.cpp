#include "Lotvane_u.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemoryFile file(data, size);
  TScanTrackData survey;
  survey.LoadFromFileCSV(file.Name());
  // Tracks follow one another without gaps and stay inside the soundings.
  int32_t next = survey.FTracks.FCount > 0 ? survey.FTracks.FItems[0].begtrackrec : 0;
  for (int32_t i = 0; i < survey.FTracks.FCount; ++i) {
    const TTrack& t = survey.FTracks.FItems[i];
    if (t.begtrackrec != next || t.lasttrackrec < t.begtrackrec || t.lasttrackrec >= survey.FTrackRecs.FCount)
      __builtin_trap();
    next = t.lasttrackrec + 1;
  }
  survey.DetermineCurRangesAndAveVals();
  return 0;
}

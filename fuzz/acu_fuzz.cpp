#include "Lotvane_u.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemoryFile file(data, size);
  TScanTrackData survey;
  survey.LoadFromFilesACU({file.Name()});
  // What was read must make sense: one track at most, inside the soundings.
  if (survey.FTracks.FCount > 1) __builtin_trap();
  for (int32_t i = 0; i < survey.FTracks.FCount; ++i)
    if (survey.FTracks.FItems[i].lasttrackrec >= survey.FTrackRecs.FCount) __builtin_trap();
  survey.DetermineCurRangesAndAveVals();
  return 0;
}

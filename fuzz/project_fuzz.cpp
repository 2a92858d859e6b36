// The project reader: a file that is damaged or not a project must be
// refused with a message, never read outside what it holds; one that opens
// must give a survey whose tracks lie inside its soundings.
#include "ProjectFile_u.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemoryFile file(data, size);
  TScanTrackData survey;
  try {
    OpenProject(survey, file.Name());
  } catch (const EBaseError&) {
    return 0;
  }
  for (int32_t t = 0; t < survey.FTracks.FCount; ++t)
    if (survey.FTracks.FItems[t].lasttrackrec >= survey.FTrackRecs.FCount) __builtin_trap();
  if (survey.FTrackRecExtras.size() != static_cast<size_t>(survey.FTrackRecs.FCount)) __builtin_trap();
  while (survey.FHistory->CanUndo()) survey.FHistory->Undo();
  return 0;
}

// Writes the project fuzzer's seed: a small survey of two tracks with times,
// a removal the history can undo, a shoreline and a fitted surface.
#include <cstdio>

#include "ProjectFile_u.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  TScanTrackData data;
  for (int32_t k = 0; k < 60; ++k)
    data.FTrackRecs.Add(TOriginalTrackRec{30.1 + 0.0001 * (k % 30), 60.1 + 0.0001 * (k / 30), 2 + 0.1 * k, 0, k % 7 == 0});
  data.SyncSoundingExtras();
  for (int32_t k = 0; k < 60; ++k) data.FTrackRecExtras[static_cast<size_t>(k)].Time = 1.7e9 + k;
  for (int32_t t = 0; t < 2; ++t) {
    data.FTracks.AddElement();
    TTrack& track = data.FTracks.FItems[t];
    track.Name = "T" + std::to_string(t);
    track.begtrackrec = 30 * t;
    track.lasttrackrec = 30 * t + 29;
  }
  data.FHasData = true;
  data.DetermineCurRangesAndAveVals();
  data.RemoveSelectedPoints();
  data.FOptions.FModelUseExactSolver = true;
  data.FOptions.FModelSqureLen = 5;
  data.FOptions.FModelInitSquareMult = 1;
  data.ComputeModel(nullptr);
  TProjectExtras extras;
  extras.Settings["SqLenEdit"] = "5";
  extras.Shoreline = TShoreline{"shore", {{{{30.099, 60.099}, {30.104, 60.099}, {30.104, 60.102}}}}};
  SaveProject(data, extras, argv[1]);
  return 0;
}

// A generated lake survey appended to survey data as the readers of logs
// would append it: one track per generated track, its soundings in order,
// unselected, with their times.
#pragma once

#include "Lotvane_u.h"
#include "SurveyGenerator_u.h"

inline void AddGeneratedTracks(TScanTrackData& data, const std::vector<TGenTrack>& tracks) {
  for (const TGenTrack& track : tracks) {
    const int32_t first = data.FTrackRecs.FCount;
    for (const TGenSounding& s : track.Soundings)
      data.FTrackRecs.Add(TOriginalTrackRec{s.Longitude, s.Latitude, s.Depth, 0, false});
    data.SyncSoundingExtras();
    for (size_t k = 0; k < track.Soundings.size(); ++k)
      data.FTrackRecExtras[static_cast<size_t>(first) + k].Time = track.Soundings[k].Time;
    data.FTracks.AddElement();
    TTrack& t = data.FTracks.FItems[data.FTracks.FCount - 1];
    t.Name = track.Name;
    t.begtrackrec = first;
    t.lasttrackrec = data.FTrackRecs.FCount - 1;
  }
}

inline void AddGeneratedSurvey(TScanTrackData& data, const TSurveyGenOptions& options) {
  AddGeneratedTracks(data, GenerateLakeSurvey(options));
}

// A small generated survey with a surface fitted for a few iterations on a
// 20 m grid, shown only within 40 m of a sounding, so that the tracks leave
// holes; the same surface on every machine. False when no surface came out.
inline bool FitHoledSurvey(TScanTrackData& data) {
  AddGeneratedSurvey(data, TSurveyGenOptions{3000, 4, 9});
  data.FitDataForImage(400, 300);
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 1;
  data.FOptions.FModelUseMaxFilledDist = true;
  data.FOptions.FModelMaxFilledDist = 40;
  RandSeed(4);
  int iterations = 0;
  data.ComputeModel([&](double) { return ++iterations >= 40; });
  return data.FModel->FHasData;
}

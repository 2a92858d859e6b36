// A depth profile as delimited text, for a spreadsheet or a GIS.
#pragma once

#include <string>

#include "MapMeasures_u.h"

// One line per point: "kind,distance_m,depth_m,longitude,latitude,offset_m,
// sounding" after that header line; the surface's samples first ("surface",
// the depth empty where no surface is shown, the last two fields empty), then
// the soundings ("sounding", their offset beside the line and their number in
// the survey from 1). Distances and depths to the centimetre, degrees to 6
// decimals. Raises EFCreateError or EWriteError; the file is replaced only
// when complete.
void SaveDepthProfileCsv(const TDepthProfile& profile, const std::string& filename);

// The surface's covered nodes and the cleaned soundings as delimited text in
// WGS 84 degrees, for GIS and other mapping tools that import points.
#pragma once

#include <cstdint>
#include <string>

class TScanTrackData;

// Raises EBaseError unless the name ends in .csv or .xyz (letter case ignored).
void CheckSoundingsTextFileName(const std::string& filename);

// Every visible node of the surface, row by row from the north, one line
// each: "longitude,latitude,depth" (degrees, metres positive down), the
// shortest text that reads back to the same double. A name ending in .csv
// gets that header line first; any other name gets the lines alone, as .xyz
// readers want them. Returns the nodes written. Raises EBaseError without a
// surface, EFCreateError, EWriteError; the file is replaced only when complete.
int64_t SaveGridText(const TScanTrackData& data, const std::string& filename);

// Every sounding of the survey as it stands (after removals and depth
// corrections), in the order of its tracks: "longitude,latitude,depth,time,
// track", the time in ISO 8601 UTC (empty when unknown), the track's name
// quoted where it holds a comma, a quote or a line break. A .csv gets that
// header line first, an .xyz the lines alone. Returns the soundings written.
// Raises as SaveGridText and for a bad name.
int64_t SaveSoundingsText(const TScanTrackData& data, const std::string& filename);

// Seconds since 1970 UTC as "2024-06-01T12:00:05Z", with milliseconds
// ("…05.250Z") when the time has a fraction of a second.
std::string IsoUtcText(double seconds);

// Delimited text (.csv, .txt, .xyz, .tsv, .log): one sounding a line,
// columns split by a tab, a semicolon, a comma or runs of blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "LogReading_u.h"

class TLogFile;

// How a delimited file is laid out, as its first lines tell.
struct TDelimitedLayout {
  char Separator = ',';       // '\t', ';', ',', or ' ' for runs of blanks
  bool DecimalComma = false;  // with any separator but ',': a "," in a number stands for the point
  // The first line names the columns; recognised when it names latitude,
  // longitude and depth (latitude/lat, longitude/lon/long/lng, z, or "depth"
  // with at most a unit and "in" beside it: m, metres, ft, feet, foot, fm,
  // fathom(s), as in "Depth (m)", "Depth_in_Feet", "depth ft"; without a
  // unit metres; time/timestamp); x and y are longitude and latitude when
  // the first lines' values are degrees.
  bool HasHeader = false;
  bool HeaderRecognised = false;
  std::vector<std::string> HeaderNames;
  // 0-based columns. Without a recognised header: the first three, latitude,
  // longitude and depth (for .xyz, whose columns are x y z: longitude,
  // latitude, depth); no time.
  int32_t Latitude = 0;
  int32_t Longitude = 1;
  int32_t Depth = 2;
  int32_t Time = -1;
  TDepthUnit Unit = duMetres;
};

// The layout of delimited text from its first bytes; false when they do not
// look like delimited text (no separator giving three columns, and neither a
// recognised header nor a line of three numbers).
bool DetectDelimitedLayout(std::string_view head, std::string_view extension, TDelimitedLayout& layout);

// The first `maxrows` lines that hold anything, split into their fields.
std::vector<std::vector<std::string>> DelimitedPreviewRows(std::string_view head, const TDelimitedLayout& layout,
                                                           size_t maxrows);

// One track. Columns and depth unit as the layout has them unless the
// options give them; a column named in the options that the header lacks
// raises ELogFormatError. Rows with both coordinates 0 (no fix) are skipped
// and counted.
void ReadDelimitedLog(const TLogFile& file, const TDelimitedLayout& layout, TLogReadContext& context);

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
  // unit metres); x and y are longitude and latitude when the first lines'
  // values are degrees. It may also name the time (time, timestamp,
  // datetime, or date beside a time of day) and the track (track, line, trk).
  bool HasHeader = false;
  bool HeaderRecognised = false;
  std::vector<std::string> HeaderNames;
  int32_t ColumnCount = 0;  // the most fields a line of the sample splits into
  // 0-based columns. Without a recognised header they are told by their
  // values (DetectDelimitedLayout).
  int32_t Latitude = 0;
  int32_t Longitude = 1;
  int32_t Depth = 2;
  // The time: seconds or milliseconds since 1970 or ISO 8601 in one column,
  // or with Date a time of day beside that date column. -1: none.
  int32_t Time = -1;
  int32_t Date = -1;
  int32_t Track = -1;  // one track per distinct value of this column; -1: one track
  TDepthUnit Unit = duMetres;
  // Told by the values, latitude and longitude could be the other way round
  // (both within ±90), or were not found and are the first two columns of
  // numbers. Never for .xyz, whose x y z say the order.
  bool Guessed = false;
};

// How much of a file the layout is told from: its first megabyte, cut
// after its last whole line.
std::string DelimitedHead(const TLogFile& file);

// The layout of delimited text from its first bytes; false when they do not
// look like delimited text (no separator giving three columns, and neither a
// recognised header nor a line of three numbers). Without a recognised
// header the columns are told by their values: dates, times of day, ISO
// times and numbers of seconds since 1970 give the time; latitude and
// longitude are the two columns in degrees (four decimals or more) that move
// least from line to line, the one beyond ±90 the longitude; the depth is the
// first other column of numbers none of which is negative, one with
// fractions before one of whole numbers (such as a count of satellites).
// Where nothing tells them, the first three columns are latitude, longitude
// and depth (for .xyz x y z: longitude, latitude, depth).
bool DetectDelimitedLayout(std::string_view head, std::string_view extension, TDelimitedLayout& layout);

// The header's fields (when it has one), then the first `maxrows` lines that
// hold a position in the layout's columns, each split into its fields;
// where none does, the first lines as they are.
std::vector<std::vector<std::string>> DelimitedPreviewRows(std::string_view head, const TDelimitedLayout& layout,
                                                           size_t maxrows);

// The layout's columns as the options write them: "LAT,LON,DEPTH", then
// ",TIME" ("DATE+TIME"; "0" for none) where it has a time or a track, then
// ",TRACK"; 1-based.
std::string DelimitedColumnsText(const TDelimitedLayout& layout);

// Files of one kind: the same separator, header and number of columns, so
// that a choice of columns for one holds for the other.
bool SameDelimitedShape(const TDelimitedLayout& a, const TDelimitedLayout& b);

// Columns and depth unit as the layout has them unless the options give
// them; a column named in the options that the header lacks raises
// ELogFormatError. Rows with both coordinates 0 (no fix) are skipped and
// counted, rows with depth 0 (no bottom found) too. With a track column, one
// track per distinct value in the order of their first lines; else one track.
void ReadDelimitedLog(const TLogFile& file, const TDelimitedLayout& layout, TLogReadContext& context);

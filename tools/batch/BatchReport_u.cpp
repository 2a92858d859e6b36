/*
 * Renders a TBatchReport as one JSON object built by hand. BatchReportJson writes the sections in
 * a fixed order, each through a helper in the anonymous namespace that builds its part as a
 * string. Every number goes through JsonNumber and every text through JsonString, so NaN and
 * infinity print as null and quotes and control characters are escaped. Larger sections list one
 * item per indented line through ListByLines, short ones stay on one line through ListInLine.
 */
#include "BatchReport_u.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "LogImport_u.h"

namespace {

// Numbers in JSON: 17 significant digits, which read back to the same double;
// JSON has no NaN or infinity.
std::string JsonNumber(double v) {
  // NaN and both infinities become null; JSON has no way to write them, and a parser would reject
  // the output otherwise.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // Precision 17 in general format reads back to the same double: 0.1 prints as
  // 0.10000000000000001 and 3 prints as 3. Even the longest form, with sign and exponent, stays
  // far below 64 characters.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  // to_chars writes no terminating null, so the text ends at res.ptr.
  return std::string(buf, res.ptr);
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

// A list of a section, one item a line.
template <class TItem, class TItemJson>
std::string ListByLines(const std::vector<TItem>& items, TItemJson itemJson) {
  std::string out = "[";
  // Each item opens a new line indented four spaces, with a comma before all but the first; the
  // closing bracket goes on its own line at two spaces, in line with the section keys of
  // BatchReportJson.
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n    " : "\n    ") + itemJson(items[i]);
  // An empty list prints as [] on one line instead of a bracket on its own line.
  return out + (items.empty() ? "]" : "\n  ]");
}

// A list on one line.
template <class TItem, class TItemJson>
std::string ListInLine(const std::vector<TItem>& items, TItemJson itemJson) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + itemJson(items[i]);
  return out + "]";
}

std::string RangesJson(const TSurveyFigures& figures) {
  // A survey with no soundings prints its ranges as null rather than whatever the borders hold.
  if (figures.Soundings == 0) return "null";
  const TDataBorders& b = figures.Ranges;
  std::ostringstream out;
  out << "{\"latitude\": [" << JsonNumber(b.beglatid) << ", " << JsonNumber(b.lastlatid) << "], \"longitude\": ["
      << JsonNumber(b.beglongid) << ", " << JsonNumber(b.lastlongid) << "], \"depth\": [" << JsonNumber(b.begdepth)
      << ", " << JsonNumber(b.lastdepth) << "], \"mean_latitude\": " << JsonNumber(b.AveLat)
      << ", \"mean_longitude\": " << JsonNumber(b.AveLong) << ", \"plane_x\": [" << JsonNumber(b.Begx) << ", "
      << JsonNumber(b.Lastx) << "], \"plane_y\": [" << JsonNumber(b.Begy) << ", " << JsonNumber(b.Lasty) << "]}";
  return out.str();
}

std::string LoadedJson(const TBatchReport& report) {
  const TSurveyFigures& loaded = report.Loaded;
  std::ostringstream out;
  out << "{\"soundings\": " << loaded.Soundings << ", \"tracks\": " << loaded.Tracks
      << ", \"shoreline_soundings\": " << report.ShorelineSoundings << ", \"ranges\": " << RangesJson(loaded) << "}";
  return out.str();
}

// The columns a file's import guessed and how to give others, or null.
std::string GuessedColumnsJson(const TLogImportReport& r) {
  // Null when the import guessed nothing, that is when GuessedColumns is empty; otherwise the
  // columns and the same message that goes to standard error.
  if (r.GuessedColumns.empty()) return "null";
  return "{\"columns\": " + JsonString(r.GuessedColumns) + ", \"message\": " + JsonString(GuessedColumnsMessage(r)) + "}";
}

// An imported file: its format, what it gave, the columns it guessed, what
// was skipped and why, its time span, its error.
std::string ImportJson(const TLogImportReport& r) {
  const TLogSkipCounts& s = r.Skipped;
  std::ostringstream out;
  out << "{\"file\": " << JsonString(r.FileName) << ", \"format\": \"" << LogFormatName(r.Format)
      << "\", \"records\": " << r.RecordsRead << ", \"soundings\": " << r.SoundingsKept << ", \"tracks\": " << r.Tracks
      << ", \"guessed_columns\": " << GuessedColumnsJson(r) << ", \"skipped\": {\"no_position\": " << s.NoPosition << ", \"no_depth\": " << s.NoDepth
      << ", \"bad_checksum\": " << s.BadChecksum << ", \"other_channels\": " << s.OtherChannels
      << ", \"damaged_bytes\": " << s.DamagedBytes << ", \"truncated_frames\": " << s.TruncatedFrames
      << ", \"unpaired\": " << s.Unpaired << ", \"unreadable\": " << s.Unreadable
      << ", \"duplicates\": " << s.Duplicates << "}, \"time\": ";
  // Only TimeBegin decides: when it is finite the span is written as a two-number array, otherwise
  // the field is null.
  if (std::isfinite(r.TimeBegin))
    out << "[" << JsonNumber(r.TimeBegin) << ", " << JsonNumber(r.TimeEnd) << "]";
  else
    out << "null";
  out << ", \"error\": " << (r.ErrorText.empty() ? "null" : JsonString(r.ErrorText)) << "}";
  return out.str();
}

std::string InputErrorJson(const TInputError& error) {
  return "{\"file\": " + JsonString(error.File) + ", \"message\": " + JsonString(error.Message) + "}";
}

std::string FinalJson(const TSurveyFigures& figures) {
  std::ostringstream out;
  out << "{\"soundings\": " << figures.Soundings << ", \"tracks\": " << figures.Tracks << ", \"selected\": " << figures.Selected
      << ", \"ranges\": " << RangesJson(figures) << "}";
  return out.str();
}

// The descent counts its iterations per level; the exact fit has none to count.
std::string FitJson(const TFitReport& fit) {
  const auto levelJson = [&](const TLevelReport& level) {
    std::string out = "{\"square\": " + JsonNumber(level.Square);
    // An exact-fit level prints as {"square": 3, "seconds": 0.5}, while a descent level adds its
    // iterations between the two.
    if (!fit.Exact) out += ", \"iterations\": " + std::to_string(level.Iterations);
    return out + ", \"seconds\": " + JsonNumber(level.Seconds) + "}";
  };
  std::ostringstream out;
  // The published values come from the fields Curq, CurQR and CurQD of fit.Published, the final
  // ones from Q, QR and QD of the report.
  out << "{\"method\": \"" << (fit.Exact ? "exact" : "descent") << "\", \"levels\": " << ListInLine(fit.Levels, levelJson)
      << ", \"stopped\": " << JsonBool(fit.Stopped) << ", \"seconds\": " << JsonNumber(fit.Seconds)
      << ", \"published\": {\"q\": " << JsonNumber(fit.Published.Curq) << ", \"qr\": " << JsonNumber(fit.Published.CurQR)
      << ", \"qd\": " << JsonNumber(fit.Published.CurQD) << "}, \"final\": {\"q\": " << JsonNumber(fit.Q)
      << ", \"qr\": " << JsonNumber(fit.QR) << ", \"qd\": " << JsonNumber(fit.QD) << "}, \"rms\": " << JsonNumber(fit.Rms)
      << ", \"rms_soundings\": " << fit.RmsSoundings << "}";
  return out.str();
}

std::string WaterLevelJson(const TWaterLevelRun& run) {
  std::ostringstream out;
  out << "{\"file\": " << JsonString(run.File) << ", \"corrected\": " << run.Report.Corrected
      << ", \"without_time\": " << run.Report.WithoutTime << ", \"outside_span\": " << run.Report.OutsideSpan << "}";
  return out.str();
}

const char* OffsetStateName(TGroupOffsetState state) {
  switch (state) {
    case gosEstimated: return "estimated";
    case gosReference: return "reference";
    case gosTooFewPoints: return "too_few_soundings";
    case gosNoOverlap: return "no_overlap";
  }
  // Reached only for a value outside the four named states, which then prints as an empty state
  // string.
  return "";
}

std::string BadStretchJson(const TBadStretch& s) {
  return "{\"track\": " + JsonString(s.TrackName) + ", \"first\": " + std::to_string(s.First) + ", \"last\": " +
         std::to_string(s.Last) + ", \"count\": " + std::to_string(s.Count()) + ", \"first_time\": " + JsonNumber(s.FirstTime) +
         ", \"last_time\": " + JsonNumber(s.LastTime) + ", \"median_difference\": " + JsonNumber(s.MedianDifference) + "}";
}

// Every track with its correction afterwards, and what the estimate found
// for it when it ran to the end.
std::string OffsetsJson(const TOffsetsRun& run) {
  std::ostringstream out;
  out << "{\"level_curve\": " << JsonBool(run.LevelCurve) << ", \"reference_track\": "
      << (run.ReferenceTrack.empty() ? "null" : JsonString(run.ReferenceTrack))
      << ", \"stopped\": " << JsonBool(run.Estimate.Stopped) << ", \"seconds\": " << JsonNumber(run.Seconds)
      << ", \"tracks\": [";
  // One entry per name in TrackNames; Corrections is read at every index t, so it must hold at
  // least as many entries as TrackNames.
  for (size_t t = 0; t < run.TrackNames.size(); ++t) {
    out << (t ? ",\n      " : "\n      ") << "{\"track\": " << JsonString(run.TrackNames[t]);
    // The estimate's own fields are added only where Estimate.Tracks reaches index t, so a track
    // beyond it shows just its name and correction.
    if (t < run.Estimate.Tracks.size()) {
      const TTrackOffset& track = run.Estimate.Tracks[t];
      out << ", \"state\": \"" << OffsetStateName(track.State) << "\", \"soundings\": " << track.Soundings
          << ", \"crossings\": " << track.Crossings
          << ", \"median_crossing_difference\": " << JsonNumber(track.MedianCrossingDifference)
          << ", \"offset\": " << JsonNumber(track.Offset);
    }
    const TTrackCorrection& c = run.Corrections[t];
    out << ", \"correction\": " << JsonNumber(c.Offset) << ", \"correction_drift\": " << JsonNumber(c.Drift)
        << ", \"correction_mid_time\": " << JsonNumber(c.MidTime) << "}";
  }
  // The water level at its knots: how much deeper every track read then.
  std::vector<std::pair<double, double>> knots;
  // Levels is read at every index of Times, so it must be at least as long as Times.
  for (size_t k = 0; k < run.Estimate.Level.Times.size(); ++k)
    knots.emplace_back(run.Estimate.Level.Times[k], run.Estimate.Level.Levels[k]);
  const auto knotJson = [](const std::pair<double, double>& knot) {
    return "{\"time\": " + JsonNumber(knot.first) + ", \"level\": " + JsonNumber(knot.second) + "}";
  };
  // With no tracks the array closes as [] on the same line; water_level is null unless the run
  // asked for a level curve, even when knots exist.
  out << (run.TrackNames.empty() ? "]" : "\n    ]") << ", \"bad_stretches\": " << ListInLine(run.Estimate.BadStretches, BadStretchJson)
      << ", \"water_level\": " << (run.LevelCurve ? ListInLine(knots, knotJson) : "null") << "}";
  return out.str();
}

std::string SelectionJson(const std::pair<std::string, int32_t>& selection) {
  return "{\"action\": " + JsonString(selection.first) + ", \"selected\": " + std::to_string(selection.second) + "}";
}

std::string OutlierJson(const TOutlierReport& o) {
  const auto passJson = [](const TCleanPass& pass) {
    return "{\"pass\": " + std::to_string(pass.Pass) + ", \"found\": " + std::to_string(pass.Found) +
           ", \"max_abs_difference\": " + JsonNumber(pass.MaxAbsDifference) + "}";
  };
  return "{\"action\": " + JsonString(o.Action) + ", \"passes\": " + ListInLine(o.Passes, passJson) +
         ", \"bad_stretches\": " + ListInLine(o.BadStretches, BadStretchJson) +
         ", \"removed\": " + std::to_string(o.Removed) + ", \"stopped\": " + JsonBool(o.Stopped) + "}";
}

// The figures of one region: the whole, or one lake of a shoreline.
std::string LakeFiguresJson(const TLakeFigures& f) {
  // Returns bare key-value pairs without braces, so LakeStatsJson can place the whole region's
  // figures straight into its own object and wrap each lake's in braces of its own.
  std::ostringstream out;
  // covered_area_m2 is null unless the figures were made by a shoreline, and max_depth_m and
  // max_depth_at are null when HasMaxDepth is false.
  out << "\"region_area_m2\": " << JsonNumber(f.RegionArea) << ", \"shoreline_area_m2\": " << JsonNumber(f.ShorelineArea)
      << ", \"covered_area_m2\": " << (f.ByShoreline ? JsonNumber(f.CoveredArea) : "null")
      << ", \"area_m2\": " << JsonNumber(f.Area) << ", \"volume_m3\": " << JsonNumber(f.Volume)
      << ", \"mean_depth_m\": " << JsonNumber(f.MeanDepth)
      << ", \"max_depth_m\": " << (f.HasMaxDepth ? JsonNumber(f.MaxDepth) : "null") << ", \"max_depth_at\": ";
  if (f.HasMaxDepth)
    out << "{\"longitude\": " << JsonNumber(f.MaxDepthLongitude) << ", \"latitude\": " << JsonNumber(f.MaxDepthLatitude) << "}";
  else
    out << "null";
  return out.str();
}

std::string LakeStatsJson(const TLakeStatsReport& stats) {
  const TLakeFigures& f = stats.Figures;
  std::ostringstream out;
  // The region names how the figures were bounded: shoreline when ByShoreline, otherwise visible
  // squares, with the shoreline file null in that case.
  out << "{\"file\": " << JsonString(stats.File) << ", \"region\": \"" << (f.ByShoreline ? "shoreline" : "visible squares")
      << "\", \"shoreline\": " << (f.ByShoreline ? JsonString(stats.Shoreline) : "null")
      << ", \"step\": " << JsonNumber(f.Step) << ", " << LakeFiguresJson(f) << ", \"rows\": " << f.Levels.size();
  // The lakes key is left out altogether when there are none, unlike the other optional fields,
  // which print null.
  if (!f.Lakes.empty())
    out << ", \"lakes\": "
        << ListInLine(f.Lakes, [](const TLakeFigures& lake) { return "{" + LakeFiguresJson(lake) + "}"; });
  out << "}";
  return out.str();
}

std::string TrackCopiesJson(const TTrackCopiesRun& run) {
  const TTrackCopies& c = run.Copies;
  // JsonString is passed straight as the item formatter, so each of the three lists is an array of
  // JSON strings.
  return "{\"folder\": " + JsonString(run.Folder) + ", \"copied\": " + ListInLine(c.Copied, JsonString) +
         ", \"existing\": " + ListInLine(c.Existing, JsonString) + ", \"failed\": " + ListInLine(c.Failed, JsonString) +
         ", \"without_file\": " + std::to_string(c.WithoutFile) + "}";
}

std::string PrintMapJson(const TPrintMapReport& print) {
  const TPrintMapLayout& l = print.Layout;
  std::ostringstream out;
  // The page is given in millimetres and the map raster in pixels, each as a two-number array;
  // isobath_labels is only their count.
  out << "{\"file\": " << JsonString(print.File) << ", \"scale\": " << JsonNumber(l.ScaleDenominator)
      << ", \"page_mm\": [" << JsonNumber(l.PageWidth) << ", " << JsonNumber(l.PageHeight)
      << "], \"dpi\": " << print.Settings.Dpi << ", \"map_pixels\": [" << l.RasterWidth << ", " << l.RasterHeight
      << "], \"scale_bar_m\": " << JsonNumber(l.ScaleBarMetres) << ", \"isobath_labels\": " << l.IsobathLabels.size()
      << "}";
  return out.str();
}

std::string ExportJson(const TExportRun& run) {
  std::string out = "{\"file\": " + JsonString(run.File) + ", \"kind\": " + JsonString(run.Kind);
  // Figures follow the order stored in run.Figures, each name escaped as a key; a repeated name
  // gives a repeated key.
  for (const auto& [name, value] : run.Figures) out += ", " + JsonString(name) + ": " + JsonNumber(value);
  return out + "}";
}

}  // namespace

int32_t SelectedCount(const TScanTrackData& data) {
  int32_t n = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) n += data.FTrackRecs.FItems[k].Selected;
  return n;
}

TSurveyFigures SurveyFiguresOf(const TScanTrackData& data) {
  // Soundings is the record count and Tracks the track count; the ranges copy the current data
  // borders.
  return TSurveyFigures{data.FTrackRecs.FCount, data.FTracks.FCount, SelectedCount(data), data.FCurrentDataBorders};
}

std::string GuessedColumnsMessage(const TLogImportReport& report) {
  // The file name leads and GuessedColumns is inserted unchanged after --columns, followed by the
  // form for giving other columns.
  return report.FileName + ": latitude and longitude told from the values alone, as --columns " +
         report.GuessedColumns +
         "; where they are wrong, give --columns LAT,LON,DEPTH[,TIME[,TRACK]] before its --import";
}

std::string BatchReportJson(const TBatchReport& report) {
  std::ostringstream json;
  json << "{\n  \"loaded\": " << LoadedJson(report) << ",\n";
  json << "  \"imports\": " << ListByLines(report.Imports, ImportJson) << ",\n";
  json << "  \"input_errors\": " << ListByLines(report.InputErrors, InputErrorJson) << ",\n";
  json << "  \"left_out\": " << ListByLines(report.LeftOut, InputErrorJson) << ",\n";
  json << "  \"final\": " << FinalJson(report.Final) << ",\n";
  json << "  \"fits\": " << ListByLines(report.Fits, FitJson) << ",\n";
  json << "  \"water_levels\": " << ListInLine(report.WaterLevels, WaterLevelJson) << ",\n";
  json << "  \"offsets\": " << ListByLines(report.Offsets, OffsetsJson) << ",\n";
  json << "  \"reliability_computed\": " << JsonBool(report.ReliabilityComputed) << ",\n";
  json << "  \"selections\": " << ListInLine(report.Selections, SelectionJson) << ",\n";
  json << "  \"outliers\": " << ListInLine(report.Outliers, OutlierJson) << ",\n";
  json << "  \"removed\": " << report.Removed << ",\n";
  json << "  \"lake_stats\": " << ListByLines(report.LakeStats, LakeStatsJson) << ",\n";
  json << "  \"print_maps\": " << ListByLines(report.PrintMaps, PrintMapJson) << ",\n";
  json << "  \"exports\": " << ListByLines(report.Exports, ExportJson) << ",\n";
  json << "  \"files\": " << ListInLine(report.FilesWritten, JsonString) << ",\n";
  json << "  \"folders\": " << ListInLine(report.FoldersWritten, JsonString) << ",\n";
  // The last section has no trailing comma, keeping the object valid JSON, and the text ends with
  // a newline after the closing brace.
  json << "  \"track_copies\": " << ListByLines(report.TrackCopies, TrackCopiesJson) << "\n}\n";
  return json.str();
}

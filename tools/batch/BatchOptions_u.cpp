/*
 * Turns the command line into a batch plan. One table of option groups serves both the parser and
 * the usage text: each row pairs an option's names with a function that applies it to a
 * TCommandLine. ParseBatchArguments reads the arguments left to right, finds each one's row by
 * name, and lets that row's Apply take any values from the same cursor. Inputs go straight into
 * the plan. Options change the state that each later action copies, import options travel with the
 * next --import, and the first bad argument ends the parse with EBatchUsage.
 */
#include "BatchOptions_u.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "CairoPage_u.h"
#include "GisExport_u.h"
#include "LakeFigures_u.h"
#include "ProjectFile_u.h"
#include "SurveyText_u.h"
#include "TiledMaps_u.h"

namespace {

// The command line read left to right: where the reading is, and what it has
// built so far.
class TCommandLine {
public:
  // The arguments are held by reference, so the vector given must outlive the command line and
  // every Apply that reads from it.
  explicit TCommandLine(const std::vector<std::string>& args) : FArgs(args) {}

  // Inputs, actions, seed, quiet and help land here; ParseBatchArguments returns only this, so
  // State and Import reach the run only through the actions and inputs that copied them.
  TBatchPlan Plan;
  // Act copies it into each new action, so an option given after an action leaves that action as
  // it was.
  TBatchState State;         // what the actions after this point see
  // Copied into an --import input when that input is pushed; import options given after the last
  // --import reach no input.
  TLogImportOptions Import;  // what the --import after this point reads with
  // Set by ParseBatchArguments before each Apply; rows with two names, such as --drift and
  // --no-drift, compare it to tell which one was given, and Value names it when its value is
  // missing.
  std::string Option;        // the option being read

  bool AtEnd() const { return FPos >= FArgs.size(); }
  // No bounds check here: every caller goes through AtEnd, ValueFollows or Value first.
  const std::string& Next() { return FArgs[FPos++]; }
  // Whether an optional value follows: an argument that is no option.
  bool ValueFollows() const { return !AtEnd() && FArgs[FPos].rfind("--", 0) != 0; }
  const std::string& Value() {
    // Turns an option that ends the line without its value into a usage error naming that option.
    if (AtEnd()) throw EBatchUsage("missing value after " + Option);
    return Next();
  }
  double Real() { return StrToFloat(Value()); }
  int32_t Int() { return StrToInt(Value()); }
  // A new action, with the options given so far.
  TBatchAction& Act(TBatchActionKind kind) {
    // The returned reference lasts only until the next action is added, so callers set its fields
    // at once and read any values they need before calling Act.
    TBatchAction& added = Plan.Actions.emplace_back();
    added.Kind = kind;
    added.State = State;
    return added;
  }

private:
  const std::vector<std::string>& FArgs;
  // Only moves forward: each argument is read once.
  size_t FPos = 0;
};

// A row of the usage and of the parser: the option's names, the placeholder
// of its value, its help text and what it does to the command line's state.
struct TBatchOption {
  // Several names may share one row, and FindOption returns the first row that holds a name, so
  // each name should appear in only one row.
  std::vector<std::string_view> Names;
  std::string_view Value;              // empty for an option without one
  std::vector<std::string_view> Help;  // the first line beside the names, the others under it
  // Takes the option's own values from the line and throws EBatchUsage for a value it refuses.
  void (*Apply)(TCommandLine& line);
};

// A heading of the usage and its options; a group without a title follows a
// blank line only.
struct TBatchOptionGroup {
  std::string_view Title;
  std::vector<TBatchOption> Options;
};

// A check of a core unit that fails on the command line is a usage error.
template <class TCheck>
void CheckUsage(TCheck check) {
  // Only EBaseError becomes a usage error, keeping its message; any other exception passes through
  // unchanged.
  try {
    check();
  } catch (const EBaseError& e) {
    throw EBatchUsage(e.what());
  }
}

void ParseShorelineSoundings(TCommandLine& c) {
  // Both checks read State as it stands at this point, so --shoreline and --square must come
  // before this option, and a later --square leaves this input's spacing as it was.
  if (c.State.Shoreline.empty()) throw EBatchUsage("--shoreline-as-soundings needs --shoreline FILE before it");
  if (!(c.State.SquareLen > 0)) throw EBatchUsage("--square must be above 0");
  // The third member is the spacing, copied from the --square value in effect now.
  c.Plan.Inputs.push_back({TBatchInputKind::ShorelineSoundings, c.State.Shoreline, c.State.SquareLen});
}

// A project is the starting state: the inputs after it are appended to it.
void ParseProject(TCommandLine& c) {
  // Only earlier inputs are checked, so options given before --project are still accepted.
  if (!c.Plan.Inputs.empty()) throw EBatchUsage("--project must come before every other input");
  c.Plan.Inputs.push_back({TBatchInputKind::Project, c.Value()});
}

void ParseDraft(TCommandLine& c) {
  const std::string& text = c.Value();
  // Stored before the check; the negated test also refuses NaN, so "nan" fails as well as -1 or
  // 1000.
  c.Import.Draft = StrToFloat(text);
  if (!(c.Import.Draft >= 0 && c.Import.Draft < 1000))
    throw EBatchUsage("--draft expects metres from 0 to 1000, not '" + text + "'");
}

// "LAT,LON,DEPTH[,TIME[,TRACK]]": 1-based column numbers or header names;
// the time may be DATE+TIME, and time and track 0 for none.
void ParseColumns(TCommandLine& c) {
  const std::string& text = c.Value();
  // The list starts with one empty part, so a value without commas gives one part, and "1,,3"
  // gives three parts, the middle one empty.
  std::vector<std::string> parts(1);
  for (const char ch : text)
    if (ch == ',')
      parts.emplace_back();
    else
      parts.back() += ch;
  TDelimitedColumns& columns = c.Import.Columns;
  std::string* const fields[] = {&columns.Latitude, &columns.Longitude, &columns.Depth, &columns.Time, &columns.Track};
  // Three to five parts: LAT, LON and DEPTH are required, while TIME and TRACK are optional.
  const bool counted = parts.size() >= 3 && parts.size() <= std::size(fields);
  // All five fields are written every time, so a field not given by this --columns is cleared
  // rather than left from an earlier one.
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = counted && i < parts.size() ? CuttenString(parts[i]) : "";
  // The order of the test matters: when the count is wrong, any_of is never reached, so it never
  // reads past the five fields. For example, "1,2,,4" counts four parts, but its third is empty,
  // so it fails.
  if (!counted || std::any_of(fields, fields + parts.size(), [](const std::string* field) { return field->empty(); }))
    throw EBatchUsage("--columns expects LAT,LON,DEPTH[,TIME[,TRACK]] (column numbers from 1, or header names), not '" +
                      text + "'");
}

void ParseDepthUnit(TCommandLine& c) {
  const std::string& text = c.Value();
  // Set before the unit is recognised; an unknown unit throws, which ends the parse.
  c.Import.HasDepthUnit = true;
  if (text == "m")
    c.Import.DepthUnit = duMetres;
  else if (text == "ft")
    c.Import.DepthUnit = duFeet;
  else if (text == "fathom")
    c.Import.DepthUnit = duFathoms;
  else
    throw EBatchUsage("--depth-unit expects m, ft or fathom, not '" + text + "'");
}

// The whole range of a 64-bit seed, which StrToInt does not reach.
void ParseSeed(TCommandLine& c) {
  // from_chars reads only plain digits: a sign, a space or trailing text such as "12abc" fails,
  // and a value above 18446744073709551615 fails as out of range.
  const std::string& v = c.Value();
  uint64_t seed = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), seed);
  // Throws EConvertError rather than EBatchUsage, with the same message as a bad integer.
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) throw EConvertError("'" + v + "' is not a valid integer value");
  c.Plan.HasSeed = true;
  c.Plan.Seed = seed;
}

void ParseSize(TCommandLine& c) {
  const std::string& text = c.Value();
  // Split at the first 'x': "1280x800" gives a width of 1280 and a height of 800.
  const size_t x = text.find('x');
  if (x == std::string::npos) throw EBatchUsage("--size expects WxH, such as 1280x800, not '" + text + "'");
  c.State.Width = StrToInt(text.substr(0, x));
  c.State.Height = StrToInt(text.substr(x + 1));
  // Both bounds are inclusive, so 2x2 and 20000x20000 pass.
  if (c.State.Width < 2 || c.State.Height < 2 || c.State.Width > 20000 || c.State.Height > 20000)
    throw EBatchUsage("--size must lie between 2x2 and 20000x20000");
}

void ParseMode(TCommandLine& c) {
  const std::string& v = c.Value();
  if (v != "points" && v != "model" && v != "difference" && v != "absdifference")
    throw EBatchUsage("--mode expects points, model, difference or absdifference, not '" + v + "'");
  // Kept as the text itself; only the four names listed get past the check.
  c.State.Mode = v;
}

void ParseColours(TCommandLine& c) {
  const std::string& text = c.Value();
  // "auto" only sets the flag, leaving any LO and HI given earlier in State.
  if (text == "auto") {
    c.State.AutoColours = true;
    return;
  }
  // Split at the first colon: "-5:0" gives a low of -5 and a high of 0.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw EBatchUsage("--colours expects auto or LO:HI, not '" + text + "'");
  c.State.ColoursLo = StrToFloat(text.substr(0, colon));
  c.State.ColoursHi = StrToFloat(text.substr(colon + 1));
  c.State.AutoColours = false;
}

void ParseSmoothing(TCommandLine& c) {
  // Stored first and then checked; a value outside 0 to 2 ends the parse.
  c.State.Smoothing = c.Int();
  if (c.State.Smoothing < 0 || c.State.Smoothing > 2) throw EBatchUsage("--smoothing expects 0, 1 or 2");
}

void ParseIsobathStep(TCommandLine& c) {
  c.State.IsobathStep = c.Real();
  // The core unit's own check decides what counts as a valid step; its error becomes a usage
  // error.
  CheckUsage([&] { CheckIsobathStep(c.State.IsobathStep); });
}

void ParseTrackSpacing(TCommandLine& c) {
  c.State.TrackSpacing = c.Real();
  // The negated test refuses NaN as well as values of 0 or less and values of a million or more.
  if (!(c.State.TrackSpacing > 0 && c.State.TrackSpacing < 1e6))
    throw EBatchUsage("--track-spacing expects a positive number of metres");
}

void ParseCoarserZooms(TCommandLine& c) {
  c.State.CoarserZooms = c.Int();
  if (c.State.CoarserZooms < 0 || c.State.CoarserZooms > 10) throw EBatchUsage("--coarser-zooms expects 0 to 10");
}

void ParseFamilyId(TCommandLine& c) {
  c.State.GarminFamilyId = c.Int();
  CheckUsage([&] { CheckGarminFamilyId(c.State.GarminFamilyId); });
}

// The three outlier options are checked together, as the cleaning takes them.
void ParseOutlierOption(TCommandLine& c, double TBatchState::*option) {
  // The member pointer picks which of the three fields is set. The check then sees that field
  // together with the other two as State holds them at this point.
  c.State.*option = c.Real();
  CheckUsage([&] { CheckOutlierOptions(OutlierOptions(c.State)); });
}

void ParseDpi(TCommandLine& c) {
  c.State.Print.Dpi = c.Int();
  // Both limits are inclusive and come from the page unit, so the message names them.
  if (c.State.Print.Dpi < CMinPageDpi || c.State.Print.Dpi > CMaxPageDpi)
    throw EBatchUsage("--dpi must lie between " + std::to_string(CMinPageDpi) + " and " + std::to_string(CMaxPageDpi));
}

void ParseStatsStep(TCommandLine& c) {
  c.State.StatsStep = c.Real();
  CheckUsage([&] { CheckStatsStep(c.State.StatsStep); });
}

void ParseSelectDepth(TCommandLine& c) {
  // Both values are read in order before Act, so "--select-depth 2" with nothing after it fails
  // before any action is added.
  const double lo = c.Real();
  const double hi = c.Real();
  TBatchAction& a = c.Act(TBatchActionKind::SelectDepth);
  a.Value1 = lo;
  a.Value2 = hi;
}

void ParseAutoClean(TCommandLine& c) {
  // The number of passes may be left out.
  int32_t passes = 5;
  // "--auto-clean --fit" keeps the 5 passes, because --fit is the next option; "--auto-clean 3"
  // gives 3.
  if (c.ValueFollows()) passes = c.Int();
  if (passes < 1) throw EBatchUsage("--auto-clean expects at least 1 pass");
  // The pass count travels in Value1, as the other actions' numbers do.
  c.Act(TBatchActionKind::AutoClean).Value1 = passes;
}

// An action that writes a file whose name the core unit checks before anything runs.
void ParseCheckedTarget(TCommandLine& c, TBatchActionKind kind, void (*check)(const std::string& target)) {
  // Checking the name while parsing means a bad file name fails before any input loads or any
  // action runs.
  const std::string& target = c.Value();
  CheckUsage([&] { check(target); });
  c.Act(kind).Target = target;
}

// The groups and rows are listed in the order the usage prints them. The capture-free lambdas
// convert to the rows' plain function pointers.
const std::vector<TBatchOptionGroup> COptionGroups = {
    {"Inputs",
     {
         {{"--project"}, "FILE.lvproj", {"a project as the starting state (before the other inputs)"}, ParseProject},
         {{"--acu"}, "FILE_OR_FOLDER", {"an .acu track file, or every .acu file of a folder"},
          [](TCommandLine& c) { c.Plan.Inputs.push_back({TBatchInputKind::Acu, c.Value()}); }},
         {{"--csv"}, "FILE", {"a .csv file of soundings (latitude,longitude,depth,name)"},
          [](TCommandLine& c) { c.Plan.Inputs.push_back({TBatchInputKind::Csv, c.Value()}); }},
         {{"--import"}, "FILE_OR_FOLDER",
          {"an echo sounder's log (.sl2/.sl3, NMEA 0183, GPX, delimited text),", "or every log of a folder, told by content"},
          [](TCommandLine& c) { c.Plan.Inputs.push_back({TBatchInputKind::Import, c.Value(), 0, c.Import}); }},
         // Its text has always stood two columns right of the others'; kept
         // so that the usage reads as its users know it.
         {{"--shoreline-as-soundings"}, "",
          {"  the --shoreline given before it as soundings of depth 0,", "one every --square metres, in a track of their own"},
          ParseShorelineSoundings},
     }},
    {"Import options (for the --import after them)",
     {
         {{"--draft"}, "M", {"the transducer's depth below the waterline, metres [0]"}, ParseDraft},
         {{"--columns"}, "LAT,LON,DEPTH[,TIME[,TRACK]]",
          {"delimited text: 1-based column numbers or header names;", "TIME one column or DATE+TIME, TIME and TRACK 0 for none;",
           "a track per distinct TRACK value [from the header, else the values]"},
          ParseColumns},
         {{"--depth-unit"}, "m|ft|fathom", {"delimited text: the depth column's unit"}, ParseDepthUnit},
     }},
    {"Model options (defaults in brackets)",
     {
         {{"--square"}, "M", {"square length of the finest grid, metres [3]"},
          [](TCommandLine& c) { c.State.SquareLen = c.Real(); }},
         {{"--init-mult"}, "N", {"start multiple of the square [16]"},
          [](TCommandLine& c) { c.State.InitMult = c.Int(); }},
         {{"--deriv"}, "1|2", {"smoothness by first or second differences [1]"},
          [](TCommandLine& c) { c.State.DerivN = c.Int(); }},
         {{"--smooth"}, "C", {"smoothing coefficient, 0 to 1 [0.05]"},
          [](TCommandLine& c) { c.State.SmoothCoef = c.Real(); }},
         {{"--exact"}, "", {"fit by the exact solver, one sparse solve per level [the default]"},
          [](TCommandLine& c) { c.State.Exact = true; }},
         {{"--descent"}, "", {"fit by the gradient descent instead (minutes to hours)"},
          [](TCommandLine& c) { c.State.Exact = false; }},
         {{"--step-fit", "--no-step-fit"}, "", {"the descent's step fit [on]"},
          [](TCommandLine& c) { c.State.StepFit = c.Option == "--step-fit"; }},
         {{"--min-step"}, "S", {"the descent's smallest step [0.00000001]"},
          [](TCommandLine& c) { c.State.MinStep = c.Real(); }},
         {{"--min-qchange"}, "P", {"the descent's least change of the objective, percent [0]"},
          [](TCommandLine& c) { c.State.MinQChange = c.Real(); }},
         {{"--shift-incr-prob"}, "P", {"the descent's probability of a larger shift [0.05]"},
          [](TCommandLine& c) { c.State.ShiftIncrProb = c.Real(); }},
         {{"--empty-zones", "--no-empty-zones"}, "", {"leave the surface empty away from the soundings [on]"},
          [](TCommandLine& c) {
            // Either name turns coverage on or off, and CoverageGiven records that coverage was
            // set on the command line; --filled-dist, --gap-fill and --shoreline set it too.
            c.State.EmptyZones = c.Option == "--empty-zones";
            c.State.CoverageGiven = true;
          }},
         {{"--filled-dist"}, "M", {"how far from a sounding the surface reaches, metres [20]"},
          [](TCommandLine& c) {
            c.State.FilledDist = c.Real();
            c.State.CoverageGiven = true;
          }},
         {{"--gap-fill"}, "M", {"the surface also fills gaps narrower than M between those places,", "such as the water between survey lines; 0: the distance alone [150]"},
          [](TCommandLine& c) {
            c.State.GapFill = c.Real();
            c.State.CoverageGiven = true;
          }},
         {{"--seed"}, "N", {"the random generator's seed"}, ParseSeed},
         {{"--quiet"}, "", {"no progress lines"}, [](TCommandLine& c) { c.Plan.Quiet = true; }},
     }},
    {"Map options",
     {
         {{"--size"}, "WxH", {"picture size [1280x800]"}, ParseSize},
         {{"--mode"}, "points|model|difference|absdifference", {"what the map shows [points]"}, ParseMode},
         {{"--colours"}, "auto|LO:HI", {"colour range: the values in view, or given [auto]"}, ParseColours},
         {{"--smoothing"}, "0|1|2", {"colour ramp: five colours, twenty, smooth [1]"}, ParseSmoothing},
         {{"--cycles"}, "", {"repeat the ramp"}, [](TCommandLine& c) { c.State.Cycles = true; }},
         {{"--lines"}, "", {"draw the tracks' lines"}, [](TCommandLine& c) { c.State.Lines = true; }},
         {{"--circles"}, "R", {"draw circles of R metres"},
          [](TCommandLine& c) {
            // One value gives both the switch and the radius; circles cannot be turned off again
            // later on the line.
            c.State.Circles = true;
            c.State.CirclesRadius = c.Real();
          }},
         {{"--isobaths"}, "", {"isobaths over the map"}, [](TCommandLine& c) { c.State.Isobaths = true; }},
         {{"--isobath-step"}, "M", {"isobath interval, metres [1]"}, ParseIsobathStep},
         {{"--track-spacing"}, "M", {"GPX isobaths: the least distance between a track's points, metres [2]"},
          ParseTrackSpacing},
         {{"--coarser-zooms"}, "N", {"MBTiles: zoom levels below the one of the grid's square, 0 to 10 [4]"},
          ParseCoarserZooms},
         {{"--family-id"}, "N", {"Garmin map: its family ID, 1 to 65535 [5731]"}, ParseFamilyId},
     }},
    {"Outlier options",
     {
         {{"--outlier-sigma"}, "K", {"threshold in robust sigmas of the window [3.5]"},
          [](TCommandLine& c) { ParseOutlierOption(c, &TBatchState::OutlierSigma); }},
         {{"--outlier-floor"}, "M", {"least difference to the surface, metres [0.10]"},
          [](TCommandLine& c) { ParseOutlierOption(c, &TBatchState::OutlierFloor); }},
         {{"--outlier-window"}, "M", {"side of the square windows of the scale, metres [50]"},
          [](TCommandLine& c) { ParseOutlierOption(c, &TBatchState::OutlierWindow); }},
     }},
    {"Water-level options",
     {
         {{"--level-curve", "--no-level-curve"}, "",
          {"--estimate-offsets also finds one water level of the survey that changes with time [off]"},
          [](TCommandLine& c) { c.State.LevelCurve = c.Option == "--level-curve"; }},
         {{"--drift", "--no-drift"}, "", {"the same as --level-curve and --no-level-curve"},
          [](TCommandLine& c) { c.State.LevelCurve = c.Option == "--drift"; }},
         {{"--reference-track"}, "NAME", {"the track whose offset stays 0 [the offsets' weighted mean is 0]"},
          [](TCommandLine& c) { c.State.ReferenceTrack = c.Value(); }},
     }},
    {"Print map and lake options",
     {
         {{"--paper"}, "A4|A3|WxHmm", {"paper size [A4]"},
          [](TCommandLine& c) {
            // The core unit reads the paper text into the print settings, and its error becomes a
            // usage error.
            const std::string& paper = c.Value();
            CheckUsage([&] { SetPrintPaper(c.State.Print, paper); });
          }},
         {{"--landscape"}, "", {"the paper turned sideways"}, [](TCommandLine& c) { c.State.Print.Landscape = true; }},
         {{"--dpi"}, "N", {"resolution of the map's raster and of PNG/JPEG pages [150]"}, ParseDpi},
         {{"--title"}, "TEXT", {"the page's title [the survey's folder or file name]"},
          [](TCommandLine& c) { c.State.Print.Title = c.Value(); }},
         {{"--shoreline"}, "FILE", {"a shoreline (polygons in WGS 84, any vector file GDAL reads);", "the surface is shown inside it, and nowhere else"},
          [](TCommandLine& c) {
            c.State.Shoreline = c.Value();
            c.State.CoverageGiven = true;
          }},
         {{"--stats-step"}, "M", {"depth step of the lake's table, metres [1]"}, ParseStatsStep},
     }},
    {"Actions",
     {
         {{"--fit"}, "", {"fit the surface"}, [](TCommandLine& c) { c.Act(TBatchActionKind::Fit); }},
         {{"--reliability"}, "", {"compute every sounding's reliability"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::Reliability); }},
         {{"--select-reliability-below"}, "T", {"select the soundings of reliability below T"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SelectReliabilityBelow).Value1 = c.Real(); }},
         {{"--select-depth"}, "LO HI", {"select the soundings whose shown value lies in LO..HI"}, ParseSelectDepth},
         {{"--whole-tracks"}, "", {"extend the selection to whole tracks"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::WholeTracks); }},
         {{"--remove-selected"}, "", {"remove the selected soundings"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::RemoveSelected); }},
         {{"--select-outliers"}, "",
          {"select the soundings far from the surface (the exact fit first", "when no surface fits the survey)"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SelectOutliers); }},
         {{"--select-bad-stretches"}, "",
          {"select the runs of 10 soundings or more of a track that disagree by", "more than 1 m with the tracks it crosses"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SelectBadStretches); }},
         {{"--auto-clean"}, "[PASSES]",
          {"remove the bad stretches, then find and remove outliers, refit, up", "to PASSES times [5]"},
          ParseAutoClean},
         {{"--water-level"}, "FILE", {"correct the timed soundings by a water-level table"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::WaterLevel).Target = c.Value(); }},
         {{"--estimate-offsets"}, "", {"find and apply a vertical offset per track"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::EstimateOffsets); }},
         {{"--save-csv"}, "FILE", {"save the soundings as .csv"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SaveCsv).Target = c.Value(); }},
         {{"--save-acu-to"}, "FOLDER", {"copy the tracks' source files (.acu and logs) into a folder"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SaveAcuTo).Target = c.Value(); }},
         {{"--save-grid"}, "FILE.xyz|FILE.csv", {"save the covered nodes: longitude,latitude,depth (.csv with a header)"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::SaveGrid).Target = c.Value(); }},
         {{"--save-soundings"}, "FILE.csv|FILE.xyz",
          {"save the soundings: longitude,latitude,depth,time,track (ISO 8601 UTC)"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveSoundings, CheckSoundingsTextFileName); }},
         {{"--save-geotiff"}, "FILE.tif", {"save the surface as a GeoTIFF"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveGeoTiff, CheckGeoTiffFileName); }},
         {{"--save-isobaths"}, "FILE.gpkg|FILE.geojson|FILE.gpx",
          {"save the isobaths (.gpx: tracks named by depth, for a chart plotter)"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveIsobaths, CheckIsobathsFileName); }},
         {{"--save-coverage"}, "FILE.gpkg|FILE.geojson", {"save the outline of where the surface is shown"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveCoverage, CheckCoverageFileName); }},
         {{"--save-kmz"}, "FILE.kmz",
          {"save the coloured surface, isobaths and legend for Google Earth", "(colours of --colours, --smoothing, --cycles)"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveKmz, CheckKmzFileName); }},
         {{"--save-mbtiles"}, "FILE.mbtiles",
          {"save the coloured surface with isobaths as web map tiles for", "phone chart apps and chart plotters"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveMbtiles, CheckMbtilesFileName); }},
         {{"--save-garmin"}, "FILE.img",
          {"save the isobaths and the surface's outline as a Garmin map", "(gmapsupp.img, named by --title; needs mkgmap)"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveGarmin, CheckGarminFileName); }},
         {{"--map"}, "FILE.png|.jpg", {"save a map picture"},
          [](TCommandLine& c) {
            // The format is looked up here only to check the name; its result is dropped.
            ParseCheckedTarget(c, TBatchActionKind::Map,
                               [](const std::string& target) { PictureFormatOfFile(target, "the map"); });
          }},
         {{"--print-map"}, "FILE.pdf|.svg|.png|.jpg", {"save the map laid out on a page to print"},
          [](TCommandLine& c) {
            ParseCheckedTarget(c, TBatchActionKind::PrintMap,
                               [](const std::string& target) { PageFormatOfFile(target, "the map"); });
          }},
         {{"--save-project"}, "FILE.lvproj", {"save the project: soundings, removals undoable in the window,", "corrections, surface and settings"},
          [](TCommandLine& c) { ParseCheckedTarget(c, TBatchActionKind::SaveProject, CheckProjectFileName); }},
         {{"--lake-stats"}, "FILE.csv", {"save the lake's area, volume and depth table"},
          [](TCommandLine& c) { c.Act(TBatchActionKind::LakeStats).Target = c.Value(); }},
     }},
    {"",
     {
         {{"-h", "--help"}, "", {"this text"}, [](TCommandLine& c) { c.Plan.Help = true; }},
     }},
};

// A linear search through every group and row; a name not found gives nullptr, which the parser
// reports as an unknown option.
const TBatchOption* FindOption(const std::string& name) {
  for (const TBatchOptionGroup& group : COptionGroups)
    for (const TBatchOption& option : group.Options)
      for (const std::string_view known : option.Names)
        if (known == name) return &option;
  return nullptr;
}

// The names and the value fill a column; an entry too long for it keeps
// three spaces before its text.
std::string UsageLines(const TBatchOption& option) {
  // The column is counted after the two-space indent. "--square M" is 10 characters, so it gets 15
  // spaces and its help starts at position 27. An entry of 25 characters or more, such as the
  // --print-map entry, gets three spaces instead.
  constexpr size_t CColumn = 25;
  std::string entry;
  // Names are joined by ", ", as in "-h, --help".
  for (const std::string_view name : option.Names) entry += (entry.empty() ? "" : ", ") + std::string(name);
  if (!option.Value.empty()) entry += " " + std::string(option.Value);
  std::string lines = "  " + entry + (entry.size() < CColumn ? std::string(CColumn - entry.size(), ' ') : "   ");
  for (size_t i = 0; i < option.Help.size(); ++i)
    lines += (i ? std::string(CColumn + 2, ' ') : "") + std::string(option.Help[i]) + "\n";
  return lines;
}

}  // namespace

std::string BatchUsageText() {
  std::string text =
      "usage: lotvane-batch [--acu FILE_OR_FOLDER]... [--csv FILE]... [--import FILE_OR_FOLDER]... [options] [actions]\n"
      "\n"
      "Arguments are read left to right: inputs are loaded first, in the order given;\n"
      "options change the state the actions after them use; actions run in order.\n"
      "Prints one JSON object; files are put in place only when the whole run succeeded.\n";
  // Every group begins with a blank line; the untitled last group gets that blank line alone.
  for (const TBatchOptionGroup& group : COptionGroups) {
    text += "\n";
    if (!group.Title.empty()) text += std::string(group.Title) + ":\n";
    for (const TBatchOption& option : group.Options) text += UsageLines(option);
  }
  return text;
}

TBatchPlan ParseBatchArguments(const std::vector<std::string>& args) {
  TCommandLine line(args);
  // Reading stops once help is asked for, so arguments after -h are neither read nor checked:
  // "--help --bogus" returns a help plan without an error.
  while (!line.AtEnd() && !line.Plan.Help) {
    line.Option = line.Next();
    const TBatchOption* option = FindOption(line.Option);
    // Only names listed in the table are known, and the same error points the user to the option
    // list.
    if (!option) throw EBatchUsage("unknown option '" + line.Option + "'; lotvane-batch --help lists the options");
    option->Apply(line);
  }
  // Options given after the last action reach no action; only plan-wide settings such as the seed,
  // quiet and help take effect wherever they stand.
  return line.Plan;
}

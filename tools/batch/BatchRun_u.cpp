#include "BatchRun_u.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "Lotvane_u.h"

namespace {

// ---------------------------------------------------------------------------
// Command line

class TArgReader {
public:
  explicit TArgReader(const std::vector<std::string>& args) : FArgs(args) {}
  bool AtEnd() const { return FPos >= FArgs.size(); }
  const std::string& Next() { return FArgs[FPos++]; }
  const std::string& Value(const std::string& option) {
    if (AtEnd()) throw EBatchUsage("missing value after " + option);
    return Next();
  }
  double Real(const std::string& option) { return StrToFloat(Value(option)); }
  int32_t Int(const std::string& option) { return StrToInt(Value(option)); }

private:
  const std::vector<std::string>& FArgs;
  size_t FPos = 0;
};

void ParseSize(const std::string& text, TBatchState& state) {
  const size_t x = text.find('x');
  if (x == std::string::npos) throw EBatchUsage("--size expects WxH, such as 1280x800, not '" + text + "'");
  state.Width = StrToInt(text.substr(0, x));
  state.Height = StrToInt(text.substr(x + 1));
  if (state.Width < 2 || state.Height < 2 || state.Width > 20000 || state.Height > 20000)
    throw EBatchUsage("--size must lie between 2x2 and 20000x20000");
}

void ParseColours(const std::string& text, TBatchState& state) {
  if (text == "auto") {
    state.AutoColours = true;
    return;
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw EBatchUsage("--colours expects auto or LO:HI, not '" + text + "'");
  state.ColoursLo = StrToFloat(text.substr(0, colon));
  state.ColoursHi = StrToFloat(text.substr(colon + 1));
  state.AutoColours = false;
}

}  // namespace

TBatchPlan ParseBatchArguments(const std::vector<std::string>& args) {
  TBatchPlan plan;
  TBatchState state;
  TArgReader in(args);
  const auto action = [&](TBatchActionKind kind) -> TBatchAction& {
    TBatchAction& added = plan.Actions.emplace_back();
    added.Kind = kind;
    added.State = state;
    return added;
  };
  while (!in.AtEnd()) {
    const std::string opt = in.Next();
    if (opt == "--acu")
      plan.Inputs.push_back({TBatchInputKind::Acu, in.Value(opt)});
    else if (opt == "--csv")
      plan.Inputs.push_back({TBatchInputKind::Csv, in.Value(opt)});
    else if (opt == "--square")
      state.SquareLen = in.Real(opt);
    else if (opt == "--init-mult")
      state.InitMult = in.Int(opt);
    else if (opt == "--deriv")
      state.DerivN = in.Int(opt);
    else if (opt == "--smooth")
      state.SmoothCoef = in.Real(opt);
    else if (opt == "--step-fit")
      state.StepFit = true;
    else if (opt == "--no-step-fit")
      state.StepFit = false;
    else if (opt == "--min-step")
      state.MinStep = in.Real(opt);
    else if (opt == "--min-qchange")
      state.MinQChange = in.Real(opt);
    else if (opt == "--shift-incr-prob")
      state.ShiftIncrProb = in.Real(opt);
    else if (opt == "--empty-zones")
      state.EmptyZones = true;
    else if (opt == "--filled-dist")
      state.FilledDist = in.Real(opt);
    else if (opt == "--seed") {
      const std::string& v = in.Value(opt);
      uint64_t seed = 0;
      const auto res = std::from_chars(v.data(), v.data() + v.size(), seed);
      if (res.ec != std::errc() || res.ptr != v.data() + v.size()) throw EConvertError("'" + v + "' is not a valid integer value");
      plan.HasSeed = true;
      plan.Seed = seed;
    } else if (opt == "--quiet")
      plan.Quiet = true;
    else if (opt == "--size")
      ParseSize(in.Value(opt), state);
    else if (opt == "--mode") {
      const std::string& v = in.Value(opt);
      if (v != "points" && v != "model" && v != "difference" && v != "absdifference")
        throw EBatchUsage("--mode expects points, model, difference or absdifference, not '" + v + "'");
      state.Mode = v;
    } else if (opt == "--colours")
      ParseColours(in.Value(opt), state);
    else if (opt == "--smoothing") {
      state.Smoothing = in.Int(opt);
      if (state.Smoothing < 0 || state.Smoothing > 2) throw EBatchUsage("--smoothing expects 0, 1 or 2");
    } else if (opt == "--cycles")
      state.Cycles = true;
    else if (opt == "--lines")
      state.Lines = true;
    else if (opt == "--circles") {
      state.Circles = true;
      state.CirclesRadius = in.Real(opt);
    } else if (opt == "--reliability")
      action(TBatchActionKind::Reliability);
    else if (opt == "--select-reliability-below")
      action(TBatchActionKind::SelectReliabilityBelow).Value1 = in.Real(opt);
    else if (opt == "--select-depth") {
      const double lo = in.Real(opt);
      const double hi = in.Real(opt);
      TBatchAction& a = action(TBatchActionKind::SelectDepth);
      a.Value1 = lo;
      a.Value2 = hi;
    } else if (opt == "--whole-tracks")
      action(TBatchActionKind::WholeTracks);
    else if (opt == "--remove-selected")
      action(TBatchActionKind::RemoveSelected);
    else if (opt == "--save-csv")
      action(TBatchActionKind::SaveCsv).Target = in.Value(opt);
    else if (opt == "--save-acu-to")
      action(TBatchActionKind::SaveAcuTo).Target = in.Value(opt);
    else
      throw EBatchUsage("unknown option '" + opt + "'");
  }
  return plan;
}

// ---------------------------------------------------------------------------

namespace {

// Numbers in JSON: 17 significant digits, which read back to the same double;
// JSON has no NaN or infinity.
std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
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

// Output files are written beside their targets under temporary names and
// moved into place together once the whole run has succeeded.
class TStagedOutputs {
public:
  ~TStagedOutputs() {
    for (const auto& [temporary, target] : FStaged) std::filesystem::remove(temporary, FIgnored);
  }
  std::string Stage(const std::string& target) {
    const std::string temporary = target + ".part" + std::to_string(::getpid()) + "_" + std::to_string(FStaged.size());
    FStaged.emplace_back(temporary, target);
    return temporary;
  }
  // Moves every staged file into place; returns the targets.
  std::vector<std::string> Commit() {
    std::vector<std::string> targets;
    for (const auto& [temporary, target] : FStaged) {
      std::filesystem::rename(temporary, target);
      targets.push_back(target);
    }
    FStaged.clear();
    return targets;
  }

private:
  std::vector<std::pair<std::string, std::string>> FStaged;
  std::error_code FIgnored;
};

struct TBatchReport {
  int32_t LoadedSoundings = 0;
  int32_t LoadedTracks = 0;
  std::vector<std::pair<std::string, int32_t>> Selections;
  int32_t Removed = 0;
  bool ReliabilityComputed = false;
  std::vector<std::string> FoldersWritten;
};

int32_t SelectedCount(const TScanTrackData& data) {
  int32_t n = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) n += data.FTrackRecs.FItems[k].Selected;
  return n;
}

void LoadInputs(const TBatchPlan& plan, TScanTrackData& data) {
  for (const auto& input : plan.Inputs) {
    if (input.Kind == TBatchInputKind::Csv) {
      data.LoadFromFileCSV(input.Name);
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(input.Name, ec)) {
      data.LoadFromFilesACU({input.Name});
      continue;
    }
    std::vector<std::string> files = GetFilesInDir(input.Name, "*.acu", false);
    // The listing's order is the file system's; a sorted one makes runs repeatable.
    std::sort(files.begin(), files.end());
    data.LoadFromFilesACU(files);
  }
  data.DetermineCurRangesAndAveVals();
}

void SelectByValue(TScanTrackData& data, double lo, double hi) {
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const double depth = data.FTrackRecs.FItems[k].Depthm;
    data.FTrackRecs.FItems[k].Selected = lo <= depth && depth <= hi;
  }
}

std::string RangesJson(const TScanTrackData& data) {
  const TDataBorders& b = data.FCurrentDataBorders;
  std::ostringstream out;
  if (data.FTrackRecs.FCount == 0) return "null";
  out << "{\"latitude\": [" << JsonNumber(b.beglatid) << ", " << JsonNumber(b.lastlatid) << "], \"longitude\": ["
      << JsonNumber(b.beglongid) << ", " << JsonNumber(b.lastlongid) << "], \"depth\": [" << JsonNumber(b.begdepth)
      << ", " << JsonNumber(b.lastdepth) << "], \"mean_latitude\": " << JsonNumber(b.AveLat)
      << ", \"mean_longitude\": " << JsonNumber(b.AveLong) << ", \"plane_x\": [" << JsonNumber(b.Begx) << ", "
      << JsonNumber(b.Lastx) << "], \"plane_y\": [" << JsonNumber(b.Begy) << ", " << JsonNumber(b.Lasty) << "]}";
  return out.str();
}

}  // namespace

std::string RunBatch(const TBatchPlan& plan) {
  if (plan.HasSeed) RandSeed(plan.Seed);
  TScanTrackData data;
  LoadInputs(plan, data);
  TBatchReport report;
  report.LoadedSoundings = data.FTrackRecs.FCount;
  report.LoadedTracks = data.FTracks.FCount;
  const std::string loadedRanges = RangesJson(data);

  TStagedOutputs outputs;
  for (const auto& action : plan.Actions) {
    switch (action.Kind) {
      case TBatchActionKind::Reliability:
        data.DetermineReliability();
        report.ReliabilityComputed = data.FReliabilityCalculted;
        break;
      case TBatchActionKind::SelectReliabilityBelow:
        for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k)
          data.FTrackRecs.FItems[k].Selected = data.FTrackRecs.FItems[k].Reliability < action.Value1;
        report.Selections.emplace_back("select-reliability-below", SelectedCount(data));
        break;
      case TBatchActionKind::SelectDepth:
        SelectByValue(data, action.Value1, action.Value2);
        report.Selections.emplace_back("select-depth", SelectedCount(data));
        break;
      case TBatchActionKind::WholeTracks:
        data.ExcludeSelectionByOuterTracks();
        report.Selections.emplace_back("whole-tracks", SelectedCount(data));
        break;
      case TBatchActionKind::RemoveSelected: {
        const int32_t before = data.FTrackRecs.FCount;
        data.RemoveSelectedPoints();
        report.Removed += before - data.FTrackRecs.FCount;
        break;
      }
      case TBatchActionKind::SaveCsv:
        data.SaveTracksToCsv(outputs.Stage(action.Target));
        break;
      case TBatchActionKind::SaveAcuTo:
        std::filesystem::create_directories(action.Target);
        data.SaveTracksToFolder(action.Target);
        report.FoldersWritten.push_back(action.Target);
        break;
      default:
        break;
    }
  }
  const std::vector<std::string> files = outputs.Commit();

  std::ostringstream json;
  json << "{\n  \"loaded\": {\"soundings\": " << report.LoadedSoundings << ", \"tracks\": " << report.LoadedTracks
       << ", \"ranges\": " << loadedRanges << "},\n";
  json << "  \"final\": {\"soundings\": " << data.FTrackRecs.FCount << ", \"tracks\": " << data.FTracks.FCount
       << ", \"selected\": " << SelectedCount(data) << ", \"ranges\": " << RangesJson(data) << "},\n";
  json << "  \"reliability_computed\": " << (report.ReliabilityComputed ? "true" : "false") << ",\n";
  json << "  \"selections\": [";
  for (size_t i = 0; i < report.Selections.size(); ++i)
    json << (i ? ", " : "") << "{\"action\": " << JsonString(report.Selections[i].first)
         << ", \"selected\": " << report.Selections[i].second << "}";
  json << "],\n  \"removed\": " << report.Removed << ",\n  \"files\": [";
  for (size_t i = 0; i < files.size(); ++i) json << (i ? ", " : "") << JsonString(files[i]);
  json << "],\n  \"folders\": [";
  for (size_t i = 0; i < report.FoldersWritten.size(); ++i) json << (i ? ", " : "") << JsonString(report.FoldersWritten[i]);
  json << "]\n}\n";
  return json.str();
}

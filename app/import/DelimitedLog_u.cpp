#include "DelimitedLog_u.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "LogSource_u.h"
#include "LogText_u.h"

namespace {

constexpr size_t CMaxFields = 64;
constexpr size_t CSampleLines = 20;
constexpr size_t CColumnsNeeded = 3;
// Tried in this order; the first that splits the most sample lines into three
// numbers or more wins, then the one that splits the most into three columns
// (a header alone). Beside any separator but a comma a "," in a number stands
// for the point, as exports under many locales write it: so a tab, a
// semicolon or blanks beat the decimal commas between them.
constexpr char CSeparators[] = {'\t', ';', ',', ' '};


// Lower case without blanks, quotes, brackets, points, commas, "_" or "-":
// "Depth (m)" gives "depthm".
std::string NormalisedName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (IsBlank(c) || std::strchr("\"'()[].,_-", c)) continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// x and y are longitude and latitude only where their values are degrees.
enum TColumnKind { ckOther, ckLatitude, ckLongitude, ckDepth, ckTime, ckX, ckY, CColumnKinds };

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsWordChar(char c) { return IsLower(c) || IsUpper(c) || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80; }

// The words of a name in lower case, split at anything but letters and
// digits and where a small letter meets a capital: "DepthInFeet", "Depth_in_Feet"
// and "depth (in feet)" give the same words.
std::vector<std::string> NameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : ' ';
    const bool split = !IsWordChar(c) || (IsUpper(c) && i > 0 && IsLower(name[i - 1]));
    if (split && !word.empty()) {
      words.push_back(word);
      word.clear();
    }
    if (IsWordChar(c)) word += IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return words;
}

// The unit a word of a depth's name says; false for a word that names none.
bool UnitOfWord(std::string_view word, TDepthUnit& unit) {
  static constexpr struct {
    std::string_view Word;
    TDepthUnit Unit;
  } units[] = {{"m", duMetres},  {"metres", duMetres}, {"meters", duMetres}, {"metre", duMetres},
               {"meter", duMetres}, {"ft", duFeet},     {"feet", duFeet},     {"foot", duFeet},
               {"fm", duFathoms}, {"fathom", duFathoms}, {"fathoms", duFathoms}};
  for (const auto& u : units)
    if (word == u.Word) {
      unit = u.Unit;
      return true;
    }
  return false;
}

// A depth's name holds the word "depth" (or "depth" run into a unit, such as
// "depthft") and beside it only a unit and "in": a name with any other word
// ("depth_cm", "depth quality") is not taken for the depth in metres.
bool IsDepthName(std::string_view name, TDepthUnit& unit) {
  bool depth = false;
  unit = duMetres;
  for (const std::string& word : NameWords(name)) {
    TDepthUnit wordUnit = duMetres;
    const std::string_view rest = std::string_view(word).substr(std::min<size_t>(word.size(), 5));
    if (word.rfind("depth", 0) == 0 && (rest.empty() || UnitOfWord(rest, wordUnit))) {
      depth = true;
      if (!rest.empty()) unit = wordUnit;
    } else if (UnitOfWord(word, wordUnit)) {
      unit = wordUnit;
    } else if (word != "in") {
      return false;
    }
  }
  return depth;
}

TColumnKind KindOfName(std::string_view name, TDepthUnit& unit) {
  const std::string normalised = NormalisedName(name);
  if (normalised == "latitude" || normalised == "lat") return ckLatitude;
  if (normalised == "longitude" || normalised == "lon" || normalised == "long" || normalised == "lng") return ckLongitude;
  if (normalised == "time" || normalised == "timestamp") return ckTime;
  if (normalised == "x") return ckX;
  if (normalised == "y") return ckY;
  unit = duMetres;
  if (normalised == "z") return ckDepth;
  return IsDepthName(name, unit) ? ckDepth : ckOther;
}

// The lines of `head` that hold anything, at most `maxlines`; a UTF-8
// byte-order mark is passed over.
std::vector<std::string_view> SampleLines(std::string_view head, size_t maxlines) {
  if (head.size() >= 3 && std::memcmp(head.data(), "\xEF\xBB\xBF", 3) == 0) head.remove_prefix(3);
  std::vector<std::string_view> lines;
  const char end = head.find('\n') == std::string_view::npos && head.find('\r') != std::string_view::npos ? '\r' : '\n';
  while (!head.empty() && lines.size() < maxlines) {
    const size_t stop = head.find(end);
    std::string_view line = head.substr(0, stop);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!TrimBlanks(line).empty()) lines.push_back(line);
    if (stop == std::string_view::npos) break;
    head.remove_prefix(stop + 1);
  }
  return lines;
}

size_t NumericFields(std::string_view line, const TDelimitedLayout& layout) {
  std::string_view fields[CMaxFields];
  const size_t count = SplitFields(line, layout.Separator, fields, CMaxFields);
  size_t numbers = 0;
  double value = 0;
  for (size_t i = 0; i < count; ++i) numbers += ParseLogNumber(fields[i], value, layout.DecimalComma);
  return numbers;
}

// True when the values of columns x and y in the lines after the header
// are degrees of longitude and latitude, not metres of a projection.
bool HoldDegrees(const std::vector<std::string_view>& lines, int32_t x, int32_t y, const TDelimitedLayout& layout) {
  int64_t points = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(lines[k], layout.Separator, fields, CMaxFields);
    double longitude = 0, latitude = 0;
    if (static_cast<size_t>(std::max(x, y)) >= count || !ParseLogNumber(fields[x], longitude, layout.DecimalComma) ||
        !ParseLogNumber(fields[y], latitude, layout.DecimalComma))
      continue;
    if (!(std::fabs(longitude) <= 180 && std::fabs(latitude) <= 90)) return false;
    ++points;
  }
  return points > 0;
}

// Reads the header's names (the first line) into the layout; true when it
// names latitude, longitude and depth.
bool RecogniseHeader(const std::vector<std::string_view>& lines, TDelimitedLayout& layout) {
  std::string_view fields[CMaxFields];
  const size_t count = SplitFields(lines[0], layout.Separator, fields, CMaxFields);
  int32_t found[CColumnKinds] = {-1, -1, -1, -1, -1, -1, -1};
  TDepthUnit unit = duMetres;
  for (size_t i = 0; i < count; ++i) {
    layout.HeaderNames.emplace_back(fields[i]);
    TDepthUnit nameUnit = duMetres;
    const TColumnKind kind = KindOfName(fields[i], nameUnit);
    if (kind == ckOther || found[kind] >= 0) continue;
    found[kind] = static_cast<int32_t>(i);
    if (kind == ckDepth) unit = nameUnit;
  }
  if (found[ckLatitude] < 0 && found[ckLongitude] < 0 && found[ckX] >= 0 && found[ckY] >= 0 &&
      HoldDegrees(lines, found[ckX], found[ckY], layout)) {
    found[ckLongitude] = found[ckX];
    found[ckLatitude] = found[ckY];
  }
  if (found[ckLatitude] < 0 || found[ckLongitude] < 0 || found[ckDepth] < 0) return false;
  layout.Latitude = found[ckLatitude];
  layout.Longitude = found[ckLongitude];
  layout.Depth = found[ckDepth];
  layout.Time = found[ckTime];
  layout.Unit = unit;
  return true;
}

// A column of the options: a 1-based number, or a name of the header.
int32_t ResolveColumn(const std::string& given, int32_t current, const TDelimitedLayout& layout,
                      const std::string& filename) {
  const std::string_view text = TrimBlanks(given);
  if (text.empty()) return current;
  int32_t number = 0;
  if (TryStrToInt(text, number) && number >= 1 && static_cast<size_t>(number) <= CMaxFields) return number - 1;
  const std::string wanted = NormalisedName(text);
  for (size_t i = 0; i < layout.HeaderNames.size(); ++i)
    if (NormalisedName(layout.HeaderNames[i]) == wanted) return static_cast<int32_t>(i);
  throw ELogFormatError("No column \"" + std::string(text) + "\" in " + filename);
}

// The layout with the options' columns and unit put in.
TDelimitedLayout WithOptions(TDelimitedLayout layout, const TLogImportOptions& options, const std::string& filename) {
  const TDelimitedColumns& columns = options.Columns;
  layout.Latitude = ResolveColumn(columns.Latitude, layout.Latitude, layout, filename);
  layout.Longitude = ResolveColumn(columns.Longitude, layout.Longitude, layout, filename);
  const int32_t depth = ResolveColumn(columns.Depth, layout.Depth, layout, filename);
  if (depth != layout.Depth && static_cast<size_t>(depth) < layout.HeaderNames.size()) {
    // A depth column chosen by the user is in the unit its name says.
    TDepthUnit unit = duMetres;
    KindOfName(layout.HeaderNames[static_cast<size_t>(depth)], unit);
    layout.Unit = unit;
  }
  layout.Depth = depth;
  if (options.HasDepthUnit) layout.Unit = options.DepthUnit;
  return layout;
}

TFieldResult ReadField(const std::string_view* fields, size_t count, int32_t column, bool decimalcomma,
                       double& value) {
  if (static_cast<size_t>(column) >= count || fields[column].empty()) return frEmpty;
  return ParseLogNumber(fields[column], value, decimalcomma) ? frValue : frBad;
}

}  // namespace

bool DetectDelimitedLayout(std::string_view head, std::string_view extension, TDelimitedLayout& layout) {
  layout = TDelimitedLayout{};
  if (head.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string_view> lines = SampleLines(head, CSampleLines);
  if (lines.empty()) return false;
  std::pair<size_t, size_t> best{0, 0};  // lines of three numbers, lines of three columns
  for (const char separator : CSeparators) {
    TDelimitedLayout trial;
    trial.Separator = separator;
    trial.DecimalComma = separator != ',';
    std::pair<size_t, size_t> score{0, 0};
    std::string_view fields[CColumnsNeeded];
    for (const auto line : lines) {
      score.first += NumericFields(line, trial) >= CColumnsNeeded;
      score.second += SplitFields(line, separator, fields, CColumnsNeeded) == CColumnsNeeded;
    }
    if (score <= best) continue;
    best = score;
    layout.Separator = trial.Separator;
    layout.DecimalComma = trial.DecimalComma;
  }
  if (best.second == 0) return false;
  if (extension == ".xyz") std::swap(layout.Latitude, layout.Longitude);

  const bool firstIsData = NumericFields(lines[0], layout) >= CColumnsNeeded;
  if (!firstIsData) {
    layout.HasHeader = true;
    layout.HeaderRecognised = RecogniseHeader(lines, layout);
    if (layout.HeaderRecognised) return true;
  }
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view line) { return NumericFields(line, layout) >= CColumnsNeeded; });
}

std::vector<std::vector<std::string>> DelimitedPreviewRows(std::string_view head, const TDelimitedLayout& layout,
                                                           size_t maxrows) {
  std::vector<std::vector<std::string>> rows;
  for (const auto line : SampleLines(head, maxrows)) {
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(line, layout.Separator, fields, CMaxFields);
    rows.emplace_back(fields, fields + count);
  }
  return rows;
}

void ReadDelimitedLog(const TLogFile& file, const TDelimitedLayout& detected, TLogReadContext& context) {
  const TDelimitedLayout layout = WithOptions(detected, context.Options, file.Name());
  TLogImportReport& report = context.Report;
  const double draft = context.Options.Draft;
  const size_t needed = static_cast<size_t>(std::max({layout.Latitude, layout.Longitude, layout.Depth, layout.Time})) + 1;
  TLineReader lines(file);
  std::string_view line;
  bool overlong = false;
  bool headerPending = layout.HasHeader;
  while (lines.Next(line, overlong)) {
    if (context.Progress.At(lines.Position())) return;
    if (overlong) {
      ++report.RecordsRead;
      ++report.Skipped.Unreadable;
      continue;
    }
    if (TrimBlanks(line).empty()) continue;
    if (headerPending) {
      headerPending = false;
      continue;
    }
    ++report.RecordsRead;
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(line, layout.Separator, fields, needed);
    double latitude = 0, longitude = 0, depth = 0;
    const TFieldResult lat = ReadField(fields, count, layout.Latitude, layout.DecimalComma, latitude);
    const TFieldResult lon = ReadField(fields, count, layout.Longitude, layout.DecimalComma, longitude);
    const TFieldResult dep = ReadField(fields, count, layout.Depth, layout.DecimalComma, depth);
    if (lat == frBad || lon == frBad || dep == frBad) {
      ++report.Skipped.Unreadable;
    } else if (lat == frEmpty || lon == frEmpty) {
      ++report.Skipped.NoPosition;
    } else if (dep == frEmpty) {
      ++report.Skipped.NoDepth;
    } else {
      double time = std::numeric_limits<double>::quiet_NaN();
      if (layout.Time >= 0 && static_cast<size_t>(layout.Time) < count) ParseLogTime(fields[layout.Time], time);
      context.Out.Add(longitude, latitude, DepthToMetres(depth, layout.Unit) + draft, time);
    }
  }
}

#include "DelimitedLog_u.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "IsoTime_u.h"
#include "LogSource_u.h"
#include "LogText_u.h"
#include "Lotvane_u.h"

namespace {

constexpr size_t CMaxFields = 64;
constexpr size_t CSampleLines = 20;
constexpr size_t CColumnsNeeded = 3;
// The columns are told from the first megabyte: enough lines to see a
// logger's positions move, whatever the file's size.
constexpr size_t CDetectBytes = size_t(1) << 20;
// Tried in this order; the first that splits the most sample lines into three
// numbers or more wins, then the one that splits the most into three columns
// (a header alone). Beside any separator but a comma a "," in a number stands
// for the point, as exports under many locales write it: so a tab, a
// semicolon or blanks beat the decimal commas between them.
constexpr char CSeparators[] = {'\t', ';', ',', ' '};
// Four decimals of a degree place a sounding within about 11 m: a position
// is written with at least so many, a depth, a speed or a temperature seldom.
constexpr int CPositionDecimals = 4;
// From one line to the next a position moves by less than this on average
// (about a kilometre); a depth or a speed changes by more.
constexpr double CMaxMeanStepDegrees = 0.01;
// Numbers from here on are seconds (or milliseconds) since 1970: 1973 on.
constexpr double CMinEpochSeconds = 1e8;
constexpr double CMaxEpochMilliseconds = 1e13;
// Deeper than any sea.
constexpr double CMaxDepthValue = 12000;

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
enum TColumnKind { ckOther, ckLatitude, ckLongitude, ckDepth, ckTime, ckDate, ckTrack, ckX, ckY, CColumnKinds };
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
  if (normalised == "time" || normalised == "timestamp" || normalised == "datetime") return ckTime;
  if (normalised == "date") return ckDate;
  if (normalised == "track" || normalised == "line" || normalised == "trk" || normalised == "trackname" ||
      normalised == "linename")
    return ckTrack;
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

// Digits after the point (or comma) but the trailing zeros: "60.123400" has four.
int Decimals(std::string_view number) {
  const size_t point = number.find_first_of(".,");
  if (point == std::string_view::npos) return 0;
  size_t end = point + 1;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  size_t last = end;
  while (last > point + 1 && number[last - 1] == '0') --last;
  return static_cast<int>(last - point - 1);
}

// What the sample's lines hold in one column. Zeros are left out of the
// numbers' figures: loggers write them for no fix and no bottom.
struct TColumnValues {
  int32_t Filled = 0;  // fields that hold anything
  int32_t Numbers = 0;
  int32_t Dates = 0;
  int32_t Clocks = 0;  // times of day
  int32_t Stamps = 0;  // ISO times
  int32_t NonZero = 0;
  int32_t Whole = 0;  // whole numbers
  int32_t Fine = 0;   // numbers with CPositionDecimals decimals or more
  int32_t Steps = 0;  // from one number to the next
  int32_t Rises = 0;  // steps that do not fall
  double StepSum = 0;
  double Min = std::numeric_limits<double>::infinity();
  double Max = -std::numeric_limits<double>::infinity();
  double Last = 0;

  void Take(std::string_view field, bool decimalcomma) {
    if (field.empty()) return;
    ++Filled;
    double value = 0;
    if (ParseLogNumber(field, value, decimalcomma)) return TakeNumber(value, field);
    Dates += ParseLogDate(field, value);
    Clocks += ParseLogClock(field, value);
    Stamps += ParseIsoTime(field, value);
  }
  void TakeNumber(double value, std::string_view field) {
    ++Numbers;
    if (value == 0) return;
    if (NonZero++ > 0) {
      ++Steps;
      Rises += value >= Last;
      StepSum += std::fabs(value - Last);
    }
    Last = value;
    Whole += value == std::floor(value);
    Fine += Decimals(field) >= CPositionDecimals;
    Min = std::min(Min, value);
    Max = std::max(Max, value);
  }

  // Nine in ten of the filled fields: a stray text does not hide a column.
  bool Mostly(int32_t count) const { return Filled > 0 && count * 10 >= Filled * 9; }
  bool Numeric() const { return Mostly(Numbers); }
  bool DateColumn() const { return Mostly(Dates); }
  bool ClockColumn() const { return Mostly(Clocks); }
  bool TimeColumn() const {
    const bool epoch = Numeric() && NonZero > 0 && Min >= CMinEpochSeconds && Max < CMaxEpochMilliseconds &&
                       Rises * 10 >= Steps * 9;
    return epoch || Mostly(Stamps);
  }
  // Degrees of a moving logger: fine, varying, and moving little from line to line.
  bool Degrees() const {
    return Numeric() && Steps > 0 && Min >= -180 && Max <= 180 && Min < Max && Fine * 2 >= NonZero &&
           MeanStep() <= CMaxMeanStepDegrees;
  }
  bool WithinLatitude() const { return Min >= -90 && Max <= 90; }
  bool DepthColumn() const { return Numeric() && NonZero > 0 && Min > 0 && Max < CMaxDepthValue; }
  bool WholeNumbers() const { return Whole == NonZero; }
  double MeanStep() const { return Steps > 0 ? StepSum / Steps : 0; }
};

std::vector<TColumnValues> ValuesOfColumns(std::span<const std::string_view> lines, const TDelimitedLayout& layout) {
  std::vector<TColumnValues> columns;
  for (const auto line : lines) {
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(line, layout.Separator, fields, CMaxFields);
    if (columns.size() < count) columns.resize(count);
    for (size_t i = 0; i < count; ++i) columns[i].Take(fields[i], layout.DecimalComma);
  }
  return columns;
}

// True when the values of columns x and y in the lines after the header
// are degrees of longitude and latitude, not metres of a projection.
bool HoldDegrees(const std::vector<TColumnValues>& values, int32_t x, int32_t y) {
  const auto degrees = [&](int32_t c, double limit) {
    const TColumnValues& v = values[static_cast<size_t>(c)];
    return v.Numbers > 0 && v.Min >= -limit && v.Max <= limit;
  };
  return static_cast<size_t>(std::max(x, y)) < values.size() && degrees(x, 180) && degrees(y, 90);
}

// The columns the header's names give, -1 for a kind it does not name, and
// the unit its depth's name says.
struct TNamedColumns {
  int32_t Found[CColumnKinds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  TDepthUnit Unit = duMetres;
};

TNamedColumns ReadHeaderNames(std::string_view header, const std::vector<TColumnValues>& values,
                              TDelimitedLayout& layout) {
  TNamedColumns named;
  std::string_view fields[CMaxFields];
  const size_t count = SplitFields(header, layout.Separator, fields, CMaxFields);
  for (size_t i = 0; i < count; ++i) {
    layout.HeaderNames.emplace_back(fields[i]);
    TDepthUnit nameUnit = duMetres;
    const TColumnKind kind = KindOfName(fields[i], nameUnit);
    if (kind == ckOther || named.Found[kind] >= 0) continue;
    named.Found[kind] = static_cast<int32_t>(i);
    if (kind == ckDepth) named.Unit = nameUnit;
  }
  int32_t* found = named.Found;
  if (found[ckLatitude] < 0 && found[ckLongitude] < 0 && found[ckX] >= 0 && found[ckY] >= 0 &&
      HoldDegrees(values, found[ckX], found[ckY])) {
    found[ckLongitude] = found[ckX];
    found[ckLatitude] = found[ckY];
  }
  return named;
}

bool IsClockColumn(const std::vector<TColumnValues>& values, int32_t column) {
  return column >= 0 && static_cast<size_t>(column) < values.size() && values[size_t(column)].ClockColumn();
}

// The time from the header's names: a time column, or a date beside a time of day.
void TimeFromNames(const TNamedColumns& named, const std::vector<TColumnValues>& values, TDelimitedLayout& layout) {
  layout.Time = named.Found[ckTime];
  layout.Date = IsClockColumn(values, layout.Time) ? named.Found[ckDate] : -1;
  layout.Track = named.Found[ckTrack];
}

// The time from the values where the names give none: the first column of
// ISO times or of seconds since 1970, else the first dates beside the first
// times of day.
void TimeFromValues(const std::vector<TColumnValues>& values, TDelimitedLayout& layout) {
  if (layout.Time >= 0) return;
  int32_t date = -1, clock = -1;
  for (size_t c = 0; c < values.size(); ++c) {
    const auto column = static_cast<int32_t>(c);
    if (values[c].TimeColumn()) {
      layout.Time = column;
      return;
    }
    if (date < 0 && values[c].DateColumn()) date = column;
    if (clock < 0 && values[c].ClockColumn()) clock = column;
  }
  if (date < 0 || clock < 0) return;
  layout.Date = date;
  layout.Time = clock;
}

bool TakenForTime(const TDelimitedLayout& layout, int32_t column) {
  return column == layout.Time || column == layout.Date || column == layout.Track;
}

// Where the values tell nothing: the first three columns of numbers that
// hold no time (x y z of an .xyz file: longitude, latitude, depth).
void FirstNumberColumns(const std::vector<TColumnValues>& values, std::string_view extension,
                        TDelimitedLayout& layout) {
  const bool xyz = extension == ".xyz";
  layout.Guessed = !xyz;
  int32_t chosen[CColumnsNeeded] = {0, 1, 2};
  size_t found = 0;
  for (size_t c = 0; c < values.size() && found < CColumnsNeeded; ++c)
    if (values[c].Numeric() && !TakenForTime(layout, static_cast<int32_t>(c))) chosen[found++] = static_cast<int32_t>(c);
  layout.Latitude = chosen[xyz ? 1 : 0];
  layout.Longitude = chosen[xyz ? 0 : 1];
  layout.Depth = chosen[2];
}

// Latitude and longitude by their values (the two columns of degrees that
// move least from line to line; where both lie within ±90 the first is the
// latitude and the layout is a guess, but in .xyz, whose columns are x y z,
// the longitude), then the depth.
void ColumnsFromValues(const std::vector<TColumnValues>& values, std::string_view extension,
                       TDelimitedLayout& layout) {
  std::vector<int32_t> degrees;
  for (size_t c = 0; c < values.size(); ++c)
    if (values[c].Degrees() && !TakenForTime(layout, static_cast<int32_t>(c))) degrees.push_back(static_cast<int32_t>(c));
  std::stable_sort(degrees.begin(), degrees.end(),
                   [&](int32_t a, int32_t b) { return values[size_t(a)].MeanStep() < values[size_t(b)].MeanStep(); });
  if (degrees.size() < 2) return FirstNumberColumns(values, extension, layout);
  const int32_t first = std::min(degrees[0], degrees[1]), second = std::max(degrees[0], degrees[1]);
  const bool firstLatitude = values[size_t(first)].WithinLatitude(),
             secondLatitude = values[size_t(second)].WithinLatitude();
  if (!firstLatitude && !secondLatitude) return FirstNumberColumns(values, extension, layout);
  const bool xyz = extension == ".xyz";
  const bool either = firstLatitude && secondLatitude;
  layout.Guessed = either && !xyz;
  const bool firstIsLatitude = either ? !xyz : firstLatitude;
  layout.Latitude = firstIsLatitude ? first : second;
  layout.Longitude = firstIsLatitude ? second : first;

  int32_t depth = -1;
  for (const bool wholeToo : {false, true})
    for (size_t c = 0; c < values.size() && depth < 0; ++c) {
      const auto column = static_cast<int32_t>(c);
      if (column != first && column != second && !TakenForTime(layout, column) && values[c].DepthColumn() &&
          (wholeToo || !values[c].WholeNumbers()))
        depth = column;
    }
  if (depth < 0) return FirstNumberColumns(values, extension, layout);
  layout.Depth = depth;
}

// A column of the options: a 1-based number, or a name of the header;
// "0" with `nonegiven` for none.
int32_t ResolveColumn(std::string_view given, int32_t current, const TDelimitedLayout& layout,
                      const std::string& filename, bool nonegiven = false) {
  const std::string_view text = TrimBlanks(given);
  if (text.empty()) return current;
  if (nonegiven && text == "0") return -1;
  int32_t number = 0;
  if (TryStrToInt(text, number) && number >= 1 && static_cast<size_t>(number) <= CMaxFields) return number - 1;
  const std::string wanted = NormalisedName(text);
  for (size_t i = 0; i < layout.HeaderNames.size(); ++i)
    if (NormalisedName(layout.HeaderNames[i]) == wanted) return static_cast<int32_t>(i);
  throw ELogFormatError("No column \"" + std::string(text) + "\" in " + filename);
}

// The options' time into the layout: a column, "DATE+TIME", or "0" for none.
void ResolveTime(std::string_view given, TDelimitedLayout& layout, const std::string& filename) {
  if (TrimBlanks(given).empty()) return;
  const size_t plus = given.find('+');
  layout.Date = plus == std::string_view::npos ? -1 : ResolveColumn(given.substr(0, plus), -1, layout, filename);
  layout.Time = ResolveColumn(plus == std::string_view::npos ? given : given.substr(plus + 1), -1, layout, filename,
                              plus == std::string_view::npos);
}

// The layout with the options' columns and unit put in.
TDelimitedLayout WithOptions(TDelimitedLayout layout, const TLogImportOptions& options, const std::string& filename) {
  const TDelimitedColumns& columns = options.Columns;
  layout.Latitude = ResolveColumn(columns.Latitude, layout.Latitude, layout, filename);
  layout.Longitude = ResolveColumn(columns.Longitude, layout.Longitude, layout, filename);
  if (!TrimBlanks(columns.Latitude).empty() && !TrimBlanks(columns.Longitude).empty()) layout.Guessed = false;
  const int32_t depth = ResolveColumn(columns.Depth, layout.Depth, layout, filename);
  if (depth != layout.Depth && static_cast<size_t>(depth) < layout.HeaderNames.size()) {
    // A depth column chosen by the user is in the unit its name says.
    TDepthUnit unit = duMetres;
    KindOfName(layout.HeaderNames[static_cast<size_t>(depth)], unit);
    layout.Unit = unit;
  }
  layout.Depth = depth;
  ResolveTime(columns.Time, layout, filename);
  layout.Track = ResolveColumn(columns.Track, layout.Track, layout, filename, true);
  if (options.HasDepthUnit) layout.Unit = options.DepthUnit;
  return layout;
}

TFieldResult ReadField(const std::string_view* fields, size_t count, int32_t column, bool decimalcomma,
                       double& value) {
  if (column < 0 || static_cast<size_t>(column) >= count || fields[column].empty()) return frEmpty;
  return ParseLogNumber(fields[column], value, decimalcomma) ? frValue : frBad;
}

// The time of a line: its time column, or its date and time of day; NaN where they do not parse.
double TimeOfLine(const std::string_view* fields, size_t count, const TDelimitedLayout& layout) {
  double time = std::numeric_limits<double>::quiet_NaN();
  const auto field = [&](int32_t column) {
    return column >= 0 && static_cast<size_t>(column) < count ? fields[column] : std::string_view();
  };
  if (layout.Date < 0) {
    if (layout.Time >= 0) ParseLogTime(field(layout.Time), time, layout.DecimalComma);
    return time;
  }
  double day = 0, clock = 0;
  return ParseLogDate(field(layout.Date), day) && ParseLogClock(field(layout.Time), clock) ? day + clock : time;
}

bool HoldsPosition(std::string_view line, const TDelimitedLayout& layout) {
  std::string_view fields[CMaxFields];
  const size_t count = SplitFields(line, layout.Separator, fields, CMaxFields);
  double latitude = 0, longitude = 0;
  return ReadField(fields, count, layout.Latitude, layout.DecimalComma, latitude) == frValue &&
         ReadField(fields, count, layout.Longitude, layout.DecimalComma, longitude) == frValue &&
         IsPosition(longitude, latitude);
}

std::string ColumnNumber(int32_t column) { return std::to_string(column + 1); }

// A sounding held until its track's turn comes.
struct TRowSounding {
  double Longitude, Latitude, Depth, Time;
};

// The soundings of a file with a track column, one list per distinct value
// in the order of their first lines: a track's soundings must follow one
// another in the survey, and a file may come back to a line it left.
class TTrackLists {
public:
  void Add(std::string_view track, const TRowSounding& sounding) {
    const auto [at, added] = FIndex.try_emplace(std::string(track), FLists.size());
    if (added) FLists.emplace_back(std::string(track), std::vector<TRowSounding>());
    FLists[at->second].second.push_back(sounding);
  }
  // Tracks of a file that holds several are told apart by their values,
  // without the blanks and quotes around them; one alone is the file's.
  void AppendTo(TLogAppender& out) const {
    for (const auto& [name, list] : FLists) {
      out.StartTrack(FLists.size() > 1 ? CsvTrackName(name) : std::string());
      for (const TRowSounding& s : list) out.Add(s.Longitude, s.Latitude, s.Depth, s.Time);
    }
  }

private:
  std::unordered_map<std::string, size_t> FIndex;
  std::vector<std::pair<std::string, std::vector<TRowSounding>>> FLists;
};

}  // namespace

std::string DelimitedHead(const TLogFile& file) {
  std::string head = file.Head(CDetectBytes);
  if (static_cast<int64_t>(head.size()) < file.Size()) {
    const size_t end = head.find_last_of("\r\n");
    if (end != std::string::npos) head.resize(end + 1);
  }
  return head;
}

bool DetectDelimitedLayout(std::string_view head, std::string_view extension, TDelimitedLayout& layout) {
  layout = TDelimitedLayout{};
  if (head.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string_view> lines = SampleLines(head, std::numeric_limits<size_t>::max());
  if (lines.empty()) return false;
  const std::span<const std::string_view> first(lines.data(), std::min(lines.size(), CSampleLines));
  std::pair<size_t, size_t> best{0, 0};  // lines of three numbers, lines of three columns
  for (const char separator : CSeparators) {
    TDelimitedLayout trial;
    trial.Separator = separator;
    trial.DecimalComma = separator != ',';
    std::pair<size_t, size_t> score{0, 0};
    std::string_view fields[CColumnsNeeded];
    for (const auto line : first) {
      score.first += NumericFields(line, trial) >= CColumnsNeeded;
      score.second += SplitFields(line, separator, fields, CColumnsNeeded) == CColumnsNeeded;
    }
    if (score <= best) continue;
    best = score;
    layout.Separator = trial.Separator;
    layout.DecimalComma = trial.DecimalComma;
  }
  if (best.second == 0) return false;
  for (const auto line : first) {
    std::string_view fields[CMaxFields];
    layout.ColumnCount =
        std::max(layout.ColumnCount, static_cast<int32_t>(SplitFields(line, layout.Separator, fields, CMaxFields)));
  }

  layout.HasHeader = NumericFields(lines[0], layout) < CColumnsNeeded;
  const std::span<const std::string_view> data = std::span(lines).subspan(layout.HasHeader ? 1 : 0);
  const std::vector<TColumnValues> values = ValuesOfColumns(data, layout);
  if (layout.HasHeader) {
    const TNamedColumns named = ReadHeaderNames(lines[0], values, layout);
    TimeFromNames(named, values, layout);
    const int32_t* found = named.Found;
    layout.HeaderRecognised = found[ckLatitude] >= 0 && found[ckLongitude] >= 0 && found[ckDepth] >= 0;
    if (layout.HeaderRecognised) {
      layout.Latitude = found[ckLatitude];
      layout.Longitude = found[ckLongitude];
      layout.Depth = found[ckDepth];
      layout.Unit = named.Unit;
      TimeFromValues(values, layout);
      return true;
    }
  }
  if (std::none_of(data.begin(), data.end(),
                   [&](std::string_view line) { return NumericFields(line, layout) >= CColumnsNeeded; }))
    return false;
  TimeFromValues(values, layout);
  ColumnsFromValues(values, extension, layout);
  return true;
}

std::vector<std::vector<std::string>> DelimitedPreviewRows(std::string_view head, const TDelimitedLayout& layout,
                                                           size_t maxrows) {
  const std::vector<std::string_view> lines = SampleLines(head, std::numeric_limits<size_t>::max());
  const std::span<const std::string_view> data = std::span(lines).subspan(layout.HasHeader && !lines.empty() ? 1 : 0);
  std::vector<std::string_view> shown(lines.begin(), lines.begin() + static_cast<long>(lines.size() - data.size()));
  const size_t headerRows = shown.size();
  for (const auto line : data)
    if (shown.size() - headerRows < maxrows && HoldsPosition(line, layout)) shown.push_back(line);
  if (shown.size() == headerRows)
    shown.insert(shown.end(), data.begin(), data.begin() + static_cast<long>(std::min(maxrows, data.size())));
  std::vector<std::vector<std::string>> rows;
  for (const auto line : shown) {
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(line, layout.Separator, fields, CMaxFields);
    rows.emplace_back(fields, fields + count);
  }
  return rows;
}

std::string DelimitedColumnsText(const TDelimitedLayout& layout) {
  std::string text = ColumnNumber(layout.Latitude) + "," + ColumnNumber(layout.Longitude) + "," + ColumnNumber(layout.Depth);
  if (layout.Time >= 0 || layout.Track >= 0) {
    text += ",";
    if (layout.Date >= 0) text += ColumnNumber(layout.Date) + "+";
    text += layout.Time >= 0 ? ColumnNumber(layout.Time) : "0";
  }
  if (layout.Track >= 0) text += "," + ColumnNumber(layout.Track);
  return text;
}

bool SameDelimitedShape(const TDelimitedLayout& a, const TDelimitedLayout& b) {
  return a.Separator == b.Separator && a.DecimalComma == b.DecimalComma && a.HasHeader == b.HasHeader &&
         a.HeaderNames == b.HeaderNames && a.ColumnCount == b.ColumnCount;
}

void ReadDelimitedLog(const TLogFile& file, const TDelimitedLayout& detected, TLogReadContext& context) {
  const TDelimitedLayout layout = WithOptions(detected, context.Options, file.Name());
  TLogImportReport& report = context.Report;
  if (layout.Guessed) report.GuessedColumns = DelimitedColumnsText(layout);
  const double draft = context.Options.Draft;
  const size_t needed = static_cast<size_t>(std::max({layout.Latitude, layout.Longitude, layout.Depth, layout.Time,
                                                      layout.Date, layout.Track})) + 1;
  TTrackLists tracks;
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
      // A depth of 0 is a sounder's "no bottom found": the appender counts
      // it as without a depth, after a position it lacks.
      const double metres = depth == 0 ? std::numeric_limits<double>::quiet_NaN() : DepthToMetres(depth, layout.Unit) + draft;
      const TRowSounding sounding{longitude, latitude, metres, TimeOfLine(fields, count, layout)};
      if (layout.Track < 0)
        context.Out.Add(sounding.Longitude, sounding.Latitude, sounding.Depth, sounding.Time);
      else
        tracks.Add(static_cast<size_t>(layout.Track) < count ? fields[layout.Track] : std::string_view(), sounding);
    }
  }
  tracks.AppendTo(context.Out);
}

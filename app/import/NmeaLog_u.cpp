#include "NmeaLog_u.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>

#include "LogSource_u.h"
#include "LogText_u.h"

namespace {

constexpr double CNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr double CMaxPositionAge = 2;  // seconds
constexpr double CHalfDay = 43200;
constexpr double CDay = 86400;
constexpr size_t CMaxFields = 24;

// Depth sentences, in the order of preference: DPT carries the transducer's
// offset, DBS is already below the surface, DBT needs the draft, DBK is
// below the keel.
enum TDepthKind : int { dkNone = -1, dkDpt, dkDbs, dkDbt, dkDbk };

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sentence's body between "$" and "*" when its checksum, if it has one,
// matches; false for a mismatch.
bool CheckedBody(std::string_view sentence, std::string_view& body) {
  while (!sentence.empty() && static_cast<unsigned char>(sentence.back()) <= 32) sentence.remove_suffix(1);
  const size_t star = sentence.rfind('*');
  if (star == std::string_view::npos) {
    body = sentence.substr(1);
    return true;
  }
  if (sentence.size() != star + 3) return false;
  const int high = HexValue(sentence[star + 1]);
  const int low = HexValue(sentence[star + 2]);
  if (high < 0 || low < 0) return false;
  unsigned sum = 0;
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(sentence[i]);
  body = sentence.substr(1, star - 1);
  return sum == static_cast<unsigned>(high * 16 + low);
}

std::string_view Field(const std::string_view* fields, size_t count, size_t index) {
  return index < count ? fields[index] : std::string_view();
}

// "hhmmss" with any decimals: seconds of the day.
bool ParseTimeOfDay(std::string_view text, double& seconds) {
  if (text.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[2] - '0') * 10 + (text[3] - '0');
  double secs = 0;
  if (!ParseLogNumber(text.substr(4), secs)) return false;
  if (hours > 23 || minutes > 59 || !(secs >= 0 && secs < 61)) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

// "ddmmyy": days since 1970 (years 80 to 99 are the 1900s).
bool ParseDate(std::string_view text, int64_t& days) {
  if (text.size() != 6) return false;
  int v[3];
  for (int k = 0; k < 3; ++k) {
    const char a = text[2 * k], b = text[2 * k + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    v[k] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] < 1 || v[0] > 31 || v[1] < 1 || v[1] > 12) return false;
  days = DaysFromCivil(v[2] < 80 ? 2000 + v[2] : 1900 + v[2], v[1], v[0]);
  return true;
}

// "ddmm.mmmm" (or "dddmm.mmmm") and its hemisphere: degrees, negative south and west.
TFieldResult ParseCoordinate(std::string_view text, std::string_view hemisphere, char negative, char positive,
                             double& degrees) {
  if (text.empty() && hemisphere.empty()) return frEmpty;
  double value = 0;
  if (!ParseLogNumber(text, value) || value < 0 || hemisphere.size() != 1) return frBad;
  if (hemisphere[0] != negative && hemisphere[0] != positive) return frBad;
  const double whole = std::floor(value / 100);
  const double minutes = value - whole * 100;
  if (minutes >= 60) return frBad;
  degrees = (whole + minutes / 60) * (hemisphere[0] == negative ? -1 : 1);
  return frValue;
}

TFieldResult ParseDepthField(std::string_view text, double& value) {
  if (text.empty()) return frEmpty;
  return ParseLogNumber(text, value) ? frValue : frBad;
}

// A depth of DBT, DBS or DBK: metres (field 3) where given, else feet (1), else fathoms (5).
TFieldResult ParseUnitDepth(const std::string_view* fields, size_t count, double& metres) {
  const struct {
    size_t Index;
    TDepthUnit Unit;
  } order[] = {{3, duMetres}, {1, duFeet}, {5, duFathoms}};
  for (const auto& f : order) {
    double value = 0;
    const TFieldResult r = ParseDepthField(Field(fields, count, f.Index), value);
    if (r == frEmpty) continue;
    if (r == frValue) metres = DepthToMetres(value, f.Unit);
    return r;
  }
  return frEmpty;
}

// "hh:mm:ss" with any decimals, as loggers stamp their lines: seconds of the day.
bool ParseClockTime(std::string_view text, double& seconds) {
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
  const std::string_view digits[3] = {text.substr(0, 2), text.substr(3, 2), text.substr(6)};
  int32_t hours = 0, minutes = 0;
  double secs = 0;
  if (!TryStrToInt(digits[0], hours) || !TryStrToInt(digits[1], minutes) || !ParseLogNumber(digits[2], secs))
    return false;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !(secs >= 0 && secs < 61)) return false;
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

// The "c:" field (seconds since 1970) of a tag block, such as
// \s:sounder,c:1685613600*5B\ before the "$".
bool ParseTagBlockTime(std::string_view text, double& seconds) {
  if (text.size() < 2 || text.front() != '\\') return false;
  text.remove_prefix(1);
  const size_t end = text.find_first_of("*\\");
  std::string_view fields[8];
  const size_t count = SplitFields(text.substr(0, end), ',', fields, 8);
  for (size_t i = 0; i < count; ++i)
    if (fields[i].size() > 2 && fields[i].substr(0, 2) == "c:") return ParseLogTime(fields[i].substr(2), seconds);
  return false;
}

// The clocks a log may have. A position's age is measured by each that has a
// time both then and now: the GPS's time of day (any sentence with a time),
// and the stamps a logger wrote before the sentences, of the day or since
// 1970 (kept apart, as a log may have both).
enum TClock : int { clGps, clStampOfDay, clStampSince1970, CClocks };

// The depth sentences of one kind between fixes: how many since the latest
// fix, and how many the log typically has between two (the median, kept up
// to date as each interval ends, so that a depth costs no search).
class TDepthsPerFix {
public:
  void Count() { ++FSinceFix; }
  void NewFix() {
    if (FHadFix) Record(std::min(FSinceFix, CCap));
    FHadFix = true;
    FSinceFix = 0;
  }
  // True while the latest fix has served at most the typical count and one
  // more; always before the log has shown what is typical.
  bool WithinTypical() const { return FIntervals == 0 || FTypical >= CCap || FSinceFix <= FTypical + 1; }

private:
  static constexpr int64_t CCap = 255;  // counts from here on are not limited

  // The median is the least count that half the intervals or more do not exceed.
  void Record(int64_t count) {
    ++FCounts[count];
    ++FIntervals;
    if (count < FTypical) ++FBelow;
    while (2 * (FBelow + FCounts[FTypical]) < FIntervals) FBelow += FCounts[FTypical++];
    while (FTypical > 0 && 2 * FBelow >= FIntervals) FBelow -= FCounts[--FTypical];
  }

  int64_t FCounts[CCap + 1] = {};
  int64_t FIntervals = 0;
  int64_t FTypical = 0;  // the median of the intervals' counts
  int64_t FBelow = 0;    // intervals of fewer depths than that
  int64_t FSinceFix = 0;
  bool FHadFix = false;
};

constexpr int CDepthKinds = 4;

// Reads the sentences of one pass over the file. The soundings of one kind
// are appended: the `fixed` one, or with dkNone the most preferred seen so
// far (what another gave is taken back when a better one shows up); every
// kind is tallied, for the choice after the pass.
class TNmeaReader {
public:
  TNmeaReader(TLogReadContext& context, TDepthKind fixed)
      : FContext(context), FReport(context.Report), FFixed(fixed), FAppended(fixed) {}

  void Sentence(std::string_view sentence) {
    ++FReport.RecordsRead;
    std::string_view body;
    if (!CheckedBody(sentence, body)) {
      ++FReport.Skipped.BadChecksum;
      return;
    }
    std::string_view fields[CMaxFields];
    const size_t count = SplitFields(body, ',', fields, CMaxFields);
    const std::string_view address = fields[0];
    if (address.size() != 5) return;
    const std::string_view type = address.substr(2);
    if (type == "GGA")
      Position(Field(fields, count, 1), Field(fields, count, 2), Field(fields, count, 3), Field(fields, count, 4),
               Field(fields, count, 5), Field(fields, count, 6) != "" && Field(fields, count, 6) != "0");
    else if (type == "RMC") {
      Position(Field(fields, count, 1), Field(fields, count, 3), Field(fields, count, 4), Field(fields, count, 5),
               Field(fields, count, 6), Field(fields, count, 2) == "A");
      int64_t days = 0;
      if (ParseDate(Field(fields, count, 9), days) && std::isfinite(FClocks[clGps])) {
        FDateDays = days;
        FDateClock = FClocks[clGps];
      }
    } else if (type == "GLL") {
      // Logs of old receivers have no status field.
      const std::string_view status = Field(fields, count, 6);
      Position(Field(fields, count, 5), Field(fields, count, 1), Field(fields, count, 2), Field(fields, count, 3),
               Field(fields, count, 4), status.empty() || status == "A");
    } else if (type == "ZDA" || type == "GNS" || type == "GST" || type == "GBS" || type == "GRS") {
      double timeOfDay = 0;
      if (ParseTimeOfDay(Field(fields, count, 1), timeOfDay)) FClocks[clGps] = timeOfDay;
    } else if (type == "DPT")
      Depth(dkDpt, fields, count);
    else if (type == "DBS")
      Depth(dkDbs, fields, count);
    else if (type == "DBT")
      Depth(dkDbt, fields, count);
    else if (type == "DBK")
      Depth(dkDbk, fields, count);
  }

  // What a logger wrote before a sentence: a tag block with a time, or a
  // time stamp since 1970 or of the day.
  void Stamp(std::string_view text) {
    text = TrimBlanks(text);
    double seconds = 0;
    if (ParseTagBlockTime(text, seconds) || ParseLogTime(text, seconds))
      FClocks[clStampSince1970] = seconds;
    else if (ParseClockTime(text, seconds))
      FClocks[clStampOfDay] = seconds;
  }

  // The kind to read, from what each gave in this pass.
  TDepthKind Chosen() const {
    int64_t soundings[CDepthKinds];
    for (int kind = 0; kind < CDepthKinds; ++kind)
      soundings[kind] = FTally[kind].Sentences > 0 ? FTally[kind].Soundings : -1;
    return static_cast<TDepthKind>(ChooseDepthKind(soundings));
  }
  TDepthKind Appended() const { return FAppended; }

  // Counts what the pass skipped into the report.
  void Finish() {
    FReport.Skipped.NoPosition += FNoFix;
    for (int kind = 0; kind < CDepthKinds; ++kind) {
      const TDepthTally& tally = FTally[kind];
      if (kind != FAppended) {
        FReport.Skipped.OtherChannels += tally.Sentences;
        continue;
      }
      FReport.Skipped.NoDepth += tally.NoDepth;
      FReport.Skipped.Unpaired += tally.Unpaired;
      FReport.Skipped.Unreadable += tally.Unreadable;
    }
  }

private:
  struct TDepthTally {
    int64_t Sentences = 0;
    int64_t Soundings = 0;
    int64_t NoDepth = 0;
    int64_t Unpaired = 0;
    int64_t Unreadable = 0;
    TDepthsPerFix PerFix;
  };

  void Position(std::string_view time, std::string_view lat, std::string_view ns, std::string_view lon,
                std::string_view ew, bool valid) {
    double timeOfDay = 0;
    if (ParseTimeOfDay(time, timeOfDay)) FClocks[clGps] = timeOfDay;
    if (!valid) {
      ++FNoFix;
      return;
    }
    double latitude = 0, longitude = 0;
    const TFieldResult latResult = ParseCoordinate(lat, ns, 'S', 'N', latitude);
    const TFieldResult lonResult = ParseCoordinate(lon, ew, 'W', 'E', longitude);
    if (latResult == frBad || lonResult == frBad) {
      ++FReport.Skipped.Unreadable;
      return;
    }
    if (latResult == frEmpty || lonResult == frEmpty) {
      ++FNoFix;
      return;
    }
    // RMC and GGA of one fix say the same time: the second is no new fix.
    const bool sameFix = FHasPosition && FClocks[clGps] == FPositionClocks[clGps];
    FHasPosition = true;
    FLatitude = latitude;
    FLongitude = longitude;
    std::copy(std::begin(FClocks), std::end(FClocks), std::begin(FPositionClocks));
    if (sameFix) return;
    for (TDepthTally& tally : FTally)
      if (tally.Sentences > 0) tally.PerFix.NewFix();
  }

  void Depth(TDepthKind kind, const std::string_view* fields, size_t count) {
    if (FFixed == dkNone && (FAppended == dkNone || kind < FAppended)) {
      FContext.Out.Restart();
      FAppended = kind;
    }
    TDepthTally& tally = FTally[kind];
    if (tally.Sentences++ == 0 && FHasPosition) tally.PerFix.NewFix();
    tally.PerFix.Count();
    double depth = 0;
    TFieldResult result;
    if (kind == dkDpt) {
      result = ParseDepthField(Field(fields, count, 1), depth);
      double offset = 0;
      const TFieldResult offsetResult = ParseDepthField(Field(fields, count, 2), offset);
      if (offsetResult == frBad) result = frBad;
      depth += offsetResult == frValue && offset > 0 ? offset : FContext.Options.Draft;
    } else {
      result = ParseUnitDepth(fields, count, depth);
      if (kind != dkDbs) depth += FContext.Options.Draft;
    }
    if (result == frBad) {
      ++tally.Unreadable;
      return;
    }
    if (result == frEmpty) {
      ++tally.NoDepth;
      return;
    }
    if (!PositionIsRecent(tally.PerFix)) {
      ++tally.Unpaired;
      return;
    }
    tally.Soundings += IsPosition(FLongitude, FLatitude) && std::isfinite(depth);
    if (kind == FAppended) FContext.Out.Add(FLongitude, FLatitude, depth, AbsoluteTime(FClocks[clGps]));
  }

  // A position is recent while no clock says it is more than 2 s old. Where
  // no clock has moved since it came (the log has none but the positions', or
  // they stopped with the GPS) it serves the log's typical count of depths
  // between fixes and one more: a GPS gone silent does not place the rest of
  // the log on its last fix.
  bool PositionIsRecent(const TDepthsPerFix& perfix) const {
    if (!FHasPosition) return false;
    bool moved = false;
    for (int clock = 0; clock < CClocks; ++clock) {
      if (!std::isfinite(FClocks[clock]) || !std::isfinite(FPositionClocks[clock])) continue;
      double age = FClocks[clock] - FPositionClocks[clock];
      if (age < -CHalfDay) age += CDay;  // past midnight
      if (std::fabs(age) > CMaxPositionAge) return false;
      moved = moved || age != 0;
    }
    return moved || perfix.WithinTypical();
  }

  // Seconds since 1970 of a time of day, on the date of the latest RMC (the
  // next day when the time of day has gone round midnight since).
  double AbsoluteTime(double timeOfDay) const {
    if (FDateDays < 0 || !std::isfinite(timeOfDay)) return CNoValue;
    const int64_t days = FDateDays + (timeOfDay < FDateClock - CHalfDay ? 1 : 0);
    return static_cast<double>(days) * CDay + timeOfDay;
  }

  TLogReadContext& FContext;
  TLogImportReport& FReport;
  double FClocks[CClocks] = {CNoValue, CNoValue, CNoValue};  // the latest time of each
  int64_t FDateDays = -1;  // the latest RMC date, and its GPS time of day
  double FDateClock = CNoValue;
  bool FHasPosition = false;
  double FLatitude = 0, FLongitude = 0;
  double FPositionClocks[CClocks] = {CNoValue, CNoValue, CNoValue};  // the clocks when the position came
  int64_t FNoFix = 0;
  const TDepthKind FFixed;
  TDepthKind FAppended;
  TDepthTally FTally[CDepthKinds];
};

// One pass over the file; false when the caller asked to stop.
bool ReadSentences(const TLogFile& file, TNmeaReader& reader, TImportProgress& progress) {
  TLineReader lines(file);
  std::string_view line;
  bool overlong = false;
  while (lines.Next(line, overlong)) {
    if (progress.At(lines.Position())) return false;
    const size_t dollar = line.find('$');
    if (dollar == std::string_view::npos) continue;
    if (dollar > 0) reader.Stamp(line.substr(0, dollar));
    reader.Sentence(line.substr(dollar));
  }
  return true;
}

}  // namespace

bool LooksLikeNmea(std::string_view head) {
  for (size_t pos = head.find('$'); pos != std::string_view::npos; pos = head.find('$', pos + 1)) {
    if (pos + 7 > head.size()) break;
    bool address = true;
    for (size_t i = 1; i <= 5; ++i) address = address && IsAlnum(head[pos + i]);
    if (address && head[pos + 6] == ',') return true;
  }
  return false;
}

void ReadNmeaLog(const TLogFile& file, TLogReadContext& context) {
  TNmeaReader reader(context, dkNone);
  if (!ReadSentences(file, reader, context.Progress)) return;
  const TDepthKind chosen = reader.Chosen();
  if (chosen == dkNone || chosen == reader.Appended()) {
    reader.Finish();
    return;
  }
  // A stray sentence of a preferred kind took the pass's place: the file is
  // read again for the kind chosen.
  context.Out.RestartFile();
  TNmeaReader again(context, chosen);
  if (ReadSentences(file, again, context.Progress)) again.Finish();
}

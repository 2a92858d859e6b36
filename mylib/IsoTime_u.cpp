/*
 * Reads ISO 8601 date-times into seconds since 1970, UTC, and turns a day count back into a civil
 * date. A cursor walks the text from left to right: each reader takes the date, an optional time
 * and then a zone, and any step that fails returns false. The zone must end the text. ParseIsoTime
 * trims blanks, requires a time and lets any day from 1 to 31 through, while ParseIsoDateTime
 * checks the day against its month. Both subtract the zone offset and add the fraction last.
 */
#include "IsoTime_u.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "GeneralHelpers_u.h"

namespace {

int64_t DaysInMonth(int64_t year, int64_t month) {
  static constexpr int64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, 2000 is. The caller must keep month within 1..12
  // before indexing.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

class TTextCursor {
public:
  explicit TTextCursor(std::string_view text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  bool Take(char c) {
    if (AtEnd() || FText[FPos] != c) return false;
    ++FPos;
    return true;
  }
  // Exactly `count` decimal digits.
  bool Digits(int count, int64_t& value) {
    value = 0;
    for (int k = 0; k < count; ++k, ++FPos) {
      // On failure FPos stays on the offending character and value holds the digits read so far.
      if (AtEnd() || FText[FPos] < '0' || FText[FPos] > '9') return false;
      value = value * 10 + (FText[FPos] - '0');
    }
    return true;
  }
  // After "." or ",": the digits of a fraction, at least one.
  bool FractionDigits(std::string_view& digits) {
    const size_t start = FPos;
    while (!AtEnd() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
    digits = FText.substr(start, FPos - start);
    return !digits.empty();
  }
  // Z (z too with `lowercasez`), ±hh, ±hhmm or ±hh:mm, or nothing: seconds
  // east of UTC; false unless the text ends after it.
  bool Zone(bool lowercasez, int64_t& offset) {
    offset = 0;
    // A Z must end the text, so "Z+01" fails.
    if (Take('Z') || (lowercasez && Take('z'))) return AtEnd();
    const bool east = Take('+');
    // With no sign the offset stays 0, and the text must end here.
    if (!east && !Take('-')) return AtEnd();
    int64_t hours = 0, minutes = 0;
    if (!Digits(2, hours)) return false;
    if (!AtEnd()) {
      // The colon is optional, so "+0530" and "+05:30" both read, while "+053" and "+05:" fail in
      // Digits.
      Take(':');
      if (!Digits(2, minutes)) return false;
    }
    if (!AtEnd() || hours > 23 || minutes > 59) return false;
    // "-05:30" gives -(5·3600 + 30·60) = -19800. Subtracting it moves 10:00 local to 15:30 UTC.
    offset = (east ? 1 : -1) * (hours * 3600 + minutes * 60);
    return true;
  }

private:
  std::string_view FText;
  size_t FPos = 0;
};

bool Date(TTextCursor& in, int64_t& year, int64_t& month, int64_t& day) {
  return in.Digits(4, year) && in.Take('-') && in.Digits(2, month) && in.Take('-') && in.Digits(2, day);
}

}  // namespace

bool ParseIsoTime(std::string_view text, double& seconds) {
  TTextCursor in(TrimBlanks(text));
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Date(in, year, month, day)) return false;
  // Checked before the time so that a date alone is refused.
  if (!in.Take('T') && !in.Take('t') && !in.Take(' ')) return false;
  if (!in.Digits(2, hour) || !in.Take(':') || !in.Digits(2, minute)) return false;
  double fraction = 0;
  if (in.Take(':')) {
    if (!in.Digits(2, second)) return false;
    if (in.Take('.') || in.Take(',')) {
      std::string_view digits;
      if (!in.FractionDigits(digits) || !TryStrToFloat("0." + std::string(digits), fraction)) return false;
    }
  }
  int64_t zone = 0;
  // A second of 60 adds 60 to the sum, so 23:59:60 gives the same seconds as the next day's
  // 00:00:00.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
      !in.Zone(true, zone))
    return false;
  seconds = static_cast<double>(DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone) +
            fraction;
  return true;
}

bool ParseIsoDateTime(std::string_view text, double& seconds) {
  TTextCursor in(text);
  int64_t year = 0, month = 0, day = 0;
  if (!Date(in, year, month, day)) return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  double daySeconds = 0;
  // With no time the date stands for its midnight and daySeconds stays 0.
  if (in.Take('T') || in.Take(' ')) {
    int64_t hour = 0, minute = 0, whole = 0;
    double second = 0;
    if (!in.Digits(2, hour) || !in.Take(':') || !in.Digits(2, minute)) return false;
    if (in.Take(':')) {
      if (!in.Digits(2, whole)) return false;
      second = static_cast<double>(whole);
      if (in.Take('.') || in.Take(',')) {
        std::string_view digits;
        if (!in.FractionDigits(digits)) return false;
        // Rebuilds "ss.fff" from the whole seconds and the fraction digits, so that from_chars
        // reads the whole second: whole 7 and digits "25" give "07.25", which is 7.25.
        const std::string text = std::to_string(whole / 10) + std::to_string(whole % 10) + "." + std::string(digits);
        if (std::from_chars(text.data(), text.data() + text.size(), second).ec != std::errc()) return false;
      }
    }
    // Written as !(second < 61) so that NaN is refused too, while 60.999 passes.
    if (hour > 23 || minute > 59 || !(second < 61)) return false;
    daySeconds = static_cast<double>(hour * 3600 + minute * 60) + second;
  }
  int64_t zone = 0;
  if (!in.Zone(false, zone)) return false;
  seconds = static_cast<double>(DaysFromCivil(year, month, day) * 86400 - zone) + daySeconds;
  return true;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Counts days from 0000-03-01, so each year starts in March and its leap day falls at its end.
  days += 719468;
  // Floors the division for negative counts, so dates before that epoch fall in the era below.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Trace for day 0: dayOfEra 135080 gives yearOfEra 369, dayOfYear 306 and shifted 10, which is
  // 1970-01-01.
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

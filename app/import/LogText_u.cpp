/*
 * Reads numbers, dates and times of text logs through TryStrToFloat, ParseIsoTime and
 * DaysFromCivil. ParseLogDate gives a date column's midnight and ParseLogClock gives a time-of-day
 * column's seconds since midnight.
 */
#include "LogText_u.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "GeneralHelpers_u.h"
#include "IsoTime_u.h"

// A field holding a comma is copied into a 64-byte buffer with every comma made a point, so "12,5"
// reads as 12.5. Such a field of 64 or more characters fails.
bool ParseLogNumber(std::string_view field, double& value, bool decimalcomma) {
  if (!decimalcomma || field.find(',') == std::string_view::npos) return TryStrToFloat(field, value);
  char copy[64];
  if (field.size() >= sizeof copy) return false;
  for (size_t i = 0; i < field.size(); ++i) copy[i] = field[i] == ',' ? '.' : field[i];
  return TryStrToFloat(std::string_view(copy, field.size()), value);
}

bool ParseLogTime(std::string_view field, double& seconds, bool decimalcomma) {
  double number = 0;
  if (ParseLogNumber(field, number, decimalcomma)) {
    // A magnitude of 1e11 or more is taken as milliseconds, so 1685613600000 becomes 1685613600.
    seconds = std::fabs(number) >= 1e11 ? number / 1000 : number;
    return true;
  }
  return ParseIsoTime(field, seconds);
}

namespace {

// Three groups of digits split by `separator`, such as "2023-06-01"; the
// number of digits of each in `lengths`.
bool ThreeNumbers(std::string_view text, char separator, int64_t (&values)[3], size_t (&lengths)[3]) {
  // Up to 4 digits per group; a separator counts only after a non-empty group, at most twice.
  // Anything else fails, so "2023-06-01" gives {2023, 6, 1} with lengths {4, 2, 2}, but "2023-06-"
  // fails.
  size_t group = 0;
  values[0] = lengths[0] = 0;
  for (const char c : text) {
    if (c == separator && group < 2 && lengths[group] > 0) {
      ++group;
      values[group] = lengths[group] = 0;
    } else if (c >= '0' && c <= '9' && lengths[group] < 4) {
      values[group] = values[group] * 10 + (c - '0');
      ++lengths[group];
    } else {
      return false;
    }
  }
  return group == 2 && lengths[2] > 0;
}

}  // namespace

bool ParseLogDate(std::string_view field, double& seconds) {
  const std::string_view text = TrimBlanks(field);
  for (const char separator : {'-', '/', '.'}) {
    int64_t v[3] = {};
    size_t n[3] = {};
    if (!ThreeNumbers(text, separator, v, n)) continue;
    // A 4-digit first group means year first, unless separated by dots; a 4-digit last group after
    // at most 2 digits means day first, unless separated by dashes. So "01-06-2023" and
    // "2023.06.01" are both refused.
    const bool yearFirst = n[0] == 4 && separator != '.';
    const bool dayFirst = n[2] == 4 && n[0] <= 2 && separator != '-';
    if (!yearFirst && !dayFirst) return false;
    const int64_t year = yearFirst ? v[0] : v[2], month = v[1], day = yearFirst ? v[2] : v[0];
    // The month must be at most 2 digits; the day is not checked against its month.
    if (n[1] > 2 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    seconds = static_cast<double>(DaysFromCivil(year, month, day) * 86400);
    return true;
  }
  return false;
}

bool ParseLogClock(std::string_view field, double& seconds) {
  const std::string_view text = TrimBlanks(field);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
  int64_t hours = 0, minutes = 0, whole = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    hours = hours * 10 + (text[i] - '0');
  }
  const std::string_view rest = text.substr(colon + 1);
  const auto twoDigits = [](std::string_view digits, int64_t& value) {
    if (digits.size() != 2 || digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return false;
    value = (digits[0] - '0') * 10 + (digits[1] - '0');
    return true;
  };
  if (!twoDigits(rest.substr(0, 2), minutes)) return false;
  double fraction = 0;
  if (rest.size() > 2) {
    // Seconds follow only as ":SS"; a fraction of 1 to 11 digits after "." or "," is read as "0" +
    // tail, so "7:05:30,25" gives 25200 + 300 + 30 + 0.25 = 25530.25.
    if (rest[2] != ':' || !twoDigits(rest.substr(3, 2), whole)) return false;
    const std::string_view tail = rest.substr(std::min<size_t>(rest.size(), 5));
    if (!tail.empty()) {
      if ((tail[0] != '.' && tail[0] != ',') || tail.size() < 2 || tail.size() > 12 ||
          !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          !ParseLogNumber("0" + std::string(tail), fraction, true))
        return false;
    }
  }
  // Up to 60 seconds is allowed, for a leap second.
  if (hours > 23 || minutes > 59 || whole > 60) return false;
  seconds = static_cast<double>(hours * 3600 + minutes * 60 + whole) + fraction;
  return true;
}

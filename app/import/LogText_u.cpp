#include "LogText_u.h"

#include <cmath>
#include <cstring>

#include "GeneralHelpers_u.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// The zone after the time: Z, +hh:mm, +hhmm, +hh or nothing; seconds east of UTC.
bool ParseZone(std::string_view text, size_t pos, int& offset) {
  offset = 0;
  if (pos == text.size()) return true;
  if (text[pos] == 'Z' || text[pos] == 'z') return pos + 1 == text.size();
  if (text[pos] != '+' && text[pos] != '-') return false;
  const int sign = text[pos++] == '-' ? -1 : 1;
  int hours = 0, minutes = 0;
  if (!Digits(text, pos, 2, hours)) return false;
  if (pos < text.size() && text[pos] == ':') ++pos;
  if (pos < text.size() && !Digits(text, pos, 2, minutes)) return false;
  if (pos != text.size() || hours > 23 || minutes > 59) return false;
  offset = sign * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

bool ParseLogNumber(std::string_view field, double& value, bool decimalcomma) {
  if (!decimalcomma || field.find(',') == std::string_view::npos) return TryStrToFloat(field, value);
  char copy[64];
  if (field.size() >= sizeof copy) return false;
  for (size_t i = 0; i < field.size(); ++i) copy[i] = field[i] == ',' ? '.' : field[i];
  return TryStrToFloat(std::string_view(copy, field.size()), value);
}

bool ParseIsoTime(std::string_view text, double& seconds) {
  text = TrimBlanks(text);
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, day))
    return false;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return false;
  ++pos;
  if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute)) return false;
  double fraction = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!Digits(text, pos, 2, second)) return false;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      const size_t begin = pos++;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
      std::string fractionText(text.substr(begin, pos - begin));
      fractionText[0] = '.';
      if (fractionText.size() < 2 || !TryStrToFloat("0" + fractionText, fraction)) return false;
    }
  }
  int zone = 0;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
      !ParseZone(text, pos, zone))
    return false;
  seconds = static_cast<double>(DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone) +
            fraction;
  return true;
}

bool ParseLogTime(std::string_view field, double& seconds) {
  double number = 0;
  if (ParseLogNumber(field, number)) {
    seconds = std::fabs(number) >= 1e11 ? number / 1000 : number;
    return true;
  }
  return ParseIsoTime(field, seconds);
}

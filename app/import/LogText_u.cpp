#include "LogText_u.h"

#include <cmath>

#include "GeneralHelpers_u.h"
#include "IsoTime_u.h"

bool ParseLogNumber(std::string_view field, double& value, bool decimalcomma) {
  if (!decimalcomma || field.find(',') == std::string_view::npos) return TryStrToFloat(field, value);
  char copy[64];
  if (field.size() >= sizeof copy) return false;
  for (size_t i = 0; i < field.size(); ++i) copy[i] = field[i] == ',' ? '.' : field[i];
  return TryStrToFloat(std::string_view(copy, field.size()), value);
}

bool ParseLogTime(std::string_view field, double& seconds) {
  double number = 0;
  if (ParseLogNumber(field, number)) {
    seconds = std::fabs(number) >= 1e11 ? number / 1000 : number;
    return true;
  }
  return ParseIsoTime(field, seconds);
}

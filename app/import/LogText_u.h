// Numbers, dates and times as the text logs write them, read without regard
// to the process locale.
#pragma once

#include <cstdint>
#include <string_view>

// What a field of a record holds: nothing, a value, or text that is not one.
enum TFieldResult { frEmpty, frValue, frBad };

// A plain decimal number (blanks around it allowed, no "inf" or "nan");
// with `decimalcomma` a "," stands for the point.
bool ParseLogNumber(std::string_view field, double& value, bool decimalcomma = false);

// A time column: an ISO time as loggers write it (ParseIsoTime), or a number of seconds since 1970 (milliseconds
// when it is 1e11 or more, as some exports write them).
bool ParseLogTime(std::string_view field, double& seconds);

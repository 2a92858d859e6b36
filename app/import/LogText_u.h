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
// when it is 1e11 or more, as some exports write them); with `decimalcomma` a "," in the number stands for the point.
bool ParseLogTime(std::string_view field, double& seconds, bool decimalcomma = false);

// A date as loggers write it in a column of its own: YYYY-MM-DD or YYYY/MM/DD,
// or the day first, DD.MM.YYYY or DD/MM/YYYY; its midnight in seconds since
// 1970, UTC. Any day from 1 to 31, as ParseIsoTime takes it.
bool ParseLogDate(std::string_view field, double& seconds);

// A time of day beside such a date: H:MM, HH:MM:SS or HH:MM:SS.fff (or ",fff"),
// in seconds since midnight.
bool ParseLogClock(std::string_view field, double& seconds);

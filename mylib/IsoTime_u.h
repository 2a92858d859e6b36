// Times written as ISO 8601 text, read without regard to the process locale,
// as seconds since 1970, UTC. Two readers that differ on purpose:
// - ParseIsoTime reads the time stamps that loggers and plotters write, and
//   takes what they write as it comes: blanks around the stamp, "T", "t" or a
//   blank between date and time, a "z" in either case, and any day from 1 to
//   31 (the logger's clock decides the date, not the reader). Hours and
//   minutes are required: a stamp without them is not a logger's.
// - ParseIsoDateTime reads the times a person types into a table (the water
//   levels): a date alone is its midnight, only "T" or a blank and "Z", and a
//   day the month does not have is refused, so that a typing error is
//   reported instead of being read as a day of the next month.
// Both take seconds with a fraction after "." or ",", and a zone as Z, ±hh,
// ±hhmm or ±hh:mm; without a zone the time is UTC.
#pragma once

#include <cstdint>
#include <string_view>

bool ParseIsoTime(std::string_view text, double& seconds);
bool ParseIsoDateTime(std::string_view text, double& seconds);

// The civil date (proleptic Gregorian) of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

// NMEA 0183 text logs: positions from GGA, RMC and GLL of any talker, depths
// from DPT, DBS, DBT and DBK, the date from RMC. Text before the "$" of a
// line is read only for a time stamp or a tag block's time.
#pragma once

#include <string_view>

#include "LogReading_u.h"

class TLogFile;

// True when a line of the text starts a sentence ("$" and a five-character address).
bool LooksLikeNmea(std::string_view head);

// One track. A sentence whose checksum does not match is skipped and counted.
// A depth takes the latest position when that is at most 2 s older by every
// clock the log has (the GPS's time of day from any sentence with a time,
// ZDA among them; time stamps and tag blocks before the "$"), else it is
// unpaired. Where no clock has moved since the position came, the position
// takes at most one depth sentence more than the log typically has between
// two fixes.
// Depth below the surface: DBS as it stands; DPT plus its offset when that is
// positive; DBT, DBK and DPT without a positive offset plus the draft; the
// metres field where there is one, else feet, else fathoms. A log that gives
// several kinds of depth sentence is read from the one that gives the most
// soundings (ChooseDepthKind: where they give the same depths, DPT, else DBS,
// else DBT, else DBK); the others are counted with the other channels.
void ReadNmeaLog(const TLogFile& file, TLogReadContext& context);

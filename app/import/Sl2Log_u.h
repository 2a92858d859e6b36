// The sonar logs of chart plotters, .sl2 and .sl3: little-endian, an 8-byte
// file header (u16 format: 1 slg, 2 sl2, 3 sl3; u16 version; u16 block size;
// u16 reserved), then frames back to back, each a header and its echo
// samples. The file is read a block at a time; only the frame headers are
// looked at.
#pragma once

#include <string_view>

#include "LogReading_u.h"

class TLogFile;

// lfSl2, lfSl3 or lfSlg when the file's first bytes are such a log: the
// format field, and the first frame's own offset (or, where a damaged first
// frame hides it, the extension); else lfUnknown.
TLogFormat SlFormatOfHead(std::string_view head, std::string_view extension);

// One track of one channel, never side imaging: of 0, 1 and 2 the one that
// gives the most soundings (ChooseDepthKind: channel 0 where the channels
// sound the same pings); one sounding per ping; finite depths above 0 (feet)
// at positions other than x = y = 0. Damage is passed over to the next frame
// whose own-offset field matches its place.
void ReadSlLog(const TLogFile& file, TLogFormat format, TLogReadContext& context);

// Delimited text: the layout told from the file's first bytes, then the
// reader. Byte 0 chooses the options a user could give (columns by number or
// by name, with a date and time and a track, a depth unit); the rest is the
// file. A named column the header lacks is the documented error.
#include "DelimitedLog_u.h"
#include "LogFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TLogImportOptions options;
  if (data[0] & 1) options.Columns = TDelimitedColumns{"2", "1", "3", "", ""};
  if (data[0] & 2) options.Columns = TDelimitedColumns{"lat", "lon", "depth", "", ""};
  if (data[0] & 32) options.Columns = TDelimitedColumns{"4", "5", "3", "1+2", "6"};
  options.HasDepthUnit = (data[0] & 4) != 0;
  options.DepthUnit = (data[0] & 8) != 0 ? duFathoms : duFeet;
  const std::string_view extension = (data[0] & 16) != 0 ? ".xyz" : ".csv";
  FuzzLogReader(data + 1, size - 1, options, [&](const TLogFile& file, TLogReadContext& context) {
    TDelimitedLayout layout;
    DetectDelimitedLayout(DelimitedHead(file), extension, layout);
    try {
      ReadDelimitedLog(file, layout, context);
    } catch (const ELogFormatError&) {
      // A column named in the options that the header lacks: the file's documented error.
    }
  });
  return 0;
}
